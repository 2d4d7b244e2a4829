#include "snapshot/folder_read_ahead.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/rethrow.h"
#include "platform/work_pool.h"

namespace kalidor {
namespace {

// What a folder read ahead holds, for the bound on reading ahead: its
// entries (its files also once they are made into lines), and the folder
// itself.
std::size_t Weight(const FolderContent& content) {
  return 1 + std::max(content.files.size(), content.fileCount) + content.subfolders.size();
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Takes the read-ahead's lock, first trying a while without going to
// sleep: many workers take it once a folder and hold it for a microsecond
// or so, and a worker put to sleep on it and woken again costs more than
// that wait (most of the scan's context switches were sleeps on it).
std::unique_lock<std::mutex> LockSoon(std::mutex& mutex) {
  constexpr int kTries = 64;
  for (int tries = 0; tries < kTries; ++tries) {
    if (mutex.try_lock()) return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
    CpuRelax();
  }
  return std::unique_lock<std::mutex>(mutex);
}

// Waits until a worker has read `node`. Most folders take a worker some
// microseconds, less than going to sleep and being woken would cost the
// scanning thread, so it first watches the node for a while.
void WaitUntilRead(ScanNode& node) {
  constexpr auto kWatch = std::chrono::microseconds(50);
  auto until = std::chrono::steady_clock::now() + kWatch;
  int state = node.state.load(std::memory_order_acquire);
  for (unsigned round = 1; state != ScanNode::kDone; ++round) {
    if (round % 64 == 0 && std::chrono::steady_clock::now() > until) break;
    CpuRelax();
    state = node.state.load(std::memory_order_acquire);
  }
  while (state != ScanNode::kDone) {
    node.state.wait(state, std::memory_order_acquire);
    state = node.state.load(std::memory_order_acquire);
  }
}

}  // namespace

// The folders a scan holds open so that their subfolders are opened in them
// by name, without the kernel walking each subfolder's path from the listed
// folder again: at most a number at once. One is reserved before a folder
// is listed, and given back at once when the folder has no subfolders (or
// could not be listed), else when the last of its subfolders has been
// opened. With none left, folders are opened through the listed folder.
// Thread-safe; the handles shared out keep the object alive.
class HeldFolders : public std::enable_shared_from_this<HeldFolders> {
 public:
  explicit HeldFolders(unsigned most) : left_(static_cast<int>(most)) {}

  bool Reserve() {
    if (left_.fetch_sub(1, std::memory_order_relaxed) > 0) return true;
    GiveBack();
    return false;
  }
  void GiveBack() { left_.fetch_add(1, std::memory_order_relaxed); }

  // `handle` (reserved) shared by the subfolders; its reservation is given
  // back when the last of them lets it go.
  std::shared_ptr<const FolderHandle> Share(FolderHandle handle) {
    return std::shared_ptr<const FolderHandle>(new FolderHandle(std::move(handle)),
                                               [self = shared_from_this()](const FolderHandle* h) {
                                                 delete h;
                                                 self->GiveBack();
                                               });
  }

 private:
  std::atomic<int> left_;
};

unsigned DefaultHeldFolders() {
  constexpr rlim_t kMost = 256;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return static_cast<unsigned>(std::min<rlim_t>(kMost, limit.rlim_cur / 8));
}

FolderReadAhead::FolderReadAhead(ReadFolder read, unsigned maxTasks, unsigned heldFolders)
    : read_(std::move(read)),
      maxTasks_(maxTasks),
      heldFolders_(std::make_shared<HeldFolders>(heldFolders)) {}

// The scan takes the folder with the smaller place first.
bool FolderReadAhead::RangeScannedLater(const QueuedRange& a, const QueuedRange& b) {
  return std::lexicographical_compare(b.nextPlace->begin(), b.nextPlace->end(),
                                      a.nextPlace->begin(), a.nextPlace->end());
}

void FolderReadAhead::Queue(std::vector<std::shared_ptr<ScanNode>> nodes) {
  if (nodes.empty()) return;
  unsigned start = 0;
  {
    std::unique_lock<std::mutex> lock = LockSoon(mutex_);
    start = QueueLocked(std::move(nodes));
  }
  Start(start);
}

unsigned FolderReadAhead::QueueLocked(std::vector<std::shared_ptr<ScanNode>> nodes) {
  if (nodes.empty() || stop_) return 0;
  queuedNodes_ += nodes.size();
  queue_.push_back(QueuedRange{});
  queue_.back().nodes = std::move(nodes);
  queue_.back().SetNext(0);
  std::push_heap(queue_.begin(), queue_.end(), RangeScannedLater);
  return TasksToStart();
}

void FolderReadAhead::Take(ScanNode& node) {
  if (node.state.load(std::memory_order_acquire) == ScanNode::kQueued && node.Claim()) {
    Read(node, false);
  } else {
    while (node.state.load(std::memory_order_acquire) != ScanNode::kDone) {
      std::shared_ptr<ScanNode> other = Claimed(false);
      if (!other) break;
      Read(*other, true);
    }
    WaitUntilRead(node);
  }
  if (node.readAhead) {
    held_.fetch_sub(Weight(node.content), std::memory_order_relaxed);
    // Tasks that ended at the bound may go on.
    if (tasks_.load(std::memory_order_relaxed) < maxTasks_ &&
        queued_.load(std::memory_order_relaxed) > 0) {
      unsigned start = 0;
      {
        std::unique_lock<std::mutex> lock = LockSoon(mutex_);
        start = TasksToStart();
      }
      Start(start);
    }
  }
  if (node.error) RethrowTaken(node.error);
}

void FolderReadAhead::Settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  stop_ = true;
  queue_.clear();
  queuedNodes_ = 0;
  queued_.store(0, std::memory_order_relaxed);
  settled_.wait(lock, [&] { return reading_ == 0; });
}

void FolderReadAhead::Read(ScanNode& node, bool ahead) { Queue(ReadAndHandOver(node, ahead)); }

std::vector<std::shared_ptr<ScanNode>> FolderReadAhead::ReadAndHandOver(ScanNode& node,
                                                                        bool ahead) {
  try {
    ReadHoldingOpen(node);
  } catch (...) {
    node.error = std::current_exception();
  }
  node.parent.reset();  // opened: the parent may close once its last subfolder is
  if (ahead) {
    node.readAhead = true;
    held_.fetch_add(Weight(node.content), std::memory_order_relaxed);
  }
  // Copied before the node is handed over: the scanning thread may take
  // its children away at once.
  std::vector<std::shared_ptr<ScanNode>> children;
  if (maxTasks_ > 0) children = node.children;
  node.state.store(ScanNode::kDone, std::memory_order_release);
  node.state.notify_one();  // costs nothing unless the scanning thread waits
  return children;
}

void FolderReadAhead::ReadHoldingOpen(ScanNode& node) {
  FolderHandle kept;
  const bool reserved = heldFolders_->Reserve();
  try {
    read_(node, reserved ? &kept : nullptr);
  } catch (...) {
    if (reserved) heldFolders_->GiveBack();
    throw;
  }
  if (!reserved) return;
  if (!kept.IsOpen() || node.children.empty()) {
    heldFolders_->GiveBack();
    return;
  }
  std::shared_ptr<const FolderHandle> shared = heldFolders_->Share(std::move(kept));
  for (const auto& child : node.children) child->parent = shared;
}

unsigned FolderReadAhead::TasksToStart() {
  queued_.store(queuedNodes_, std::memory_order_relaxed);
  if (stop_ || held_.load(std::memory_order_relaxed) >= kHeldWeight) return 0;
  unsigned running = tasks_.load(std::memory_order_relaxed);
  std::size_t wanted = std::min<std::size_t>(queuedNodes_, maxTasks_);
  if (wanted <= running) return 0;
  tasks_.store(static_cast<unsigned>(wanted), std::memory_order_relaxed);
  return static_cast<unsigned>(wanted - running);
}

void FolderReadAhead::Start(unsigned count) {
  for (unsigned k = 0; k < count; ++k) {
    WorkPool::Shared().Post([self = shared_from_this()] { self->Work(); });
  }
}

std::shared_ptr<ScanNode> FolderReadAhead::Claimed(bool forTask) {
  std::unique_lock<std::mutex> lock = LockSoon(mutex_);
  return ClaimedLocked(forTask);
}

std::shared_ptr<ScanNode> FolderReadAhead::ClaimedLocked(bool forTask) {
  while (!stop_ && !queue_.empty()) {
    QueuedRange& range = queue_.front();
    // Folders the scanning thread has claimed go from the queue first, so
    // that what they hold does not stay.
    const bool claimedAlready =
        range.nodes[range.next]->state.load(std::memory_order_relaxed) != ScanNode::kQueued;
    if (!claimedAlready && held_.load(std::memory_order_relaxed) >= kHeldWeight) break;
    std::shared_ptr<ScanNode> node = TakeFront();
    if (claimedAlready || !node->Claim()) continue;
    queued_.store(queuedNodes_, std::memory_order_relaxed);
    if (forTask) ++reading_;
    return node;
  }
  queued_.store(queuedNodes_, std::memory_order_relaxed);
  if (forTask) tasks_.fetch_sub(1, std::memory_order_relaxed);
  return nullptr;
}

std::shared_ptr<ScanNode> FolderReadAhead::TakeFront() {
  std::pop_heap(queue_.begin(), queue_.end(), RangeScannedLater);
  QueuedRange& range = queue_.back();
  std::shared_ptr<ScanNode> node = std::move(range.nodes[range.next]);
  --queuedNodes_;
  if (range.next + 1 == range.nodes.size()) {
    queue_.pop_back();
  } else {
    range.SetNext(range.next + 1);
    std::push_heap(queue_.begin(), queue_.end(), RangeScannedLater);
  }
  return node;
}

void FolderReadAhead::Work() {
  // One turn of the lock for each folder: its subfolders queued, its end
  // counted and the next folder claimed at once, so that many workers do
  // not queue for the lock three times a folder.
  std::shared_ptr<ScanNode> node = Claimed(true);
  int turn = 0;
  bool goOn = true;
  while (node) {
    std::vector<std::shared_ptr<ScanNode>> children = ReadAndHandOver(*node, true);
    node.reset();
    if (++turn == kFoldersPerTurn) {
      turn = 0;
      goOn = !WorkPool::Shared().TasksWaiting();
    }
    unsigned start = 0;
    {
      std::unique_lock<std::mutex> lock = LockSoon(mutex_);
      start = QueueLocked(std::move(children));
      if (--reading_ == 0 && stop_) settled_.notify_all();
      if (goOn) node = ClaimedLocked(true);
    }
    Start(start);
  }
  // A task that gives way to the other tasks of the pool goes on later.
  if (!goOn) WorkPool::Shared().Post([self = shared_from_this()] { self->Work(); });
}

}  // namespace kalidor
