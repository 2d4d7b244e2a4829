#include "snapshot/folder_scanner.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/date_time.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "platform/work_pool.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_check.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

constexpr std::uint32_t kProgressInterval = 500;  // ms between progress texts
constexpr std::size_t kLeftOutShown = 5;          // names the warning lists

// A name that would read back as something else, or not at all: a TAB
// splits the entry's fields, CR and LF end its line, a backslash makes it a
// path, and the readers refuse every other control character too.
bool IsRecordable(const std::string& name) {
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') return false;
  }
  return true;
}

// A native path as a person can read it in one line of a message box.
std::string Printable(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t':
        result += "\\t";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\n':
        result += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          static const char kHex[] = "0123456789abcdef";
          auto byte = static_cast<unsigned char>(c);
          result += "\\x";
          result += kHex[byte >> 4];
          result += kHex[byte & 15];
        } else {
          result += c;
        }
    }
  }
  return result;
}

// The folder that contains the folder or file `path`.
std::string ParentOf(const std::string& path) { return FolderPart(WithoutTrailingBackslash(path)); }

// "\home\\ann" and "//x" name the same folders as "\home\ann" and "\x".
std::string CollapseBackslashes(const std::string& path) {
  std::string result;
  result.reserve(path.size());
  for (char c : path) {
    if (c == '\\' && !result.empty() && result.back() == '\\') continue;
    result += c;
  }
  return result;
}

// Sorts entries as the path order's sorts sort records of those names
// (SortFiles, SortNames), moving each entry about once and allocating no
// second list.
void SortEntries(std::vector<FolderEntry>& records, NameOrder order) {
  if (records.size() < 2) return;
  std::vector<std::string_view> names;
  names.reserve(records.size());
  for (const FolderEntry& record : records) names.emplace_back(record.name);
  std::vector<std::uint32_t> arrangement = SortedArrangement(names, order);
  names.clear();  // views of the names that are about to move
  // In place, cycle by cycle: position k gets the record from
  // arrangement[k]; a position done points to itself.
  for (std::size_t start = 0; start < records.size(); ++start) {
    if (arrangement[start] == start) continue;
    FolderEntry first = std::move(records[start]);
    std::size_t at = start;
    while (arrangement[at] != start) {
      std::size_t from = arrangement[at];
      records[at] = std::move(records[from]);
      arrangement[at] = static_cast<std::uint32_t>(at);
      at = from;
    }
    records[at] = std::move(first);
    arrangement[at] = static_cast<std::uint32_t>(at);
  }
}

// Sorts the listed folders by DirCompare, through pointers so that the
// records themselves move only once.
void SortListed(std::vector<TItemInfo>& records) {
  if (records.size() < 2) return;
  std::vector<TItemInfo*> order;
  order.reserve(records.size());
  for (auto& record : records) order.push_back(&record);
  SortDirs(order, 0, static_cast<int>(order.size()) - 1);
  std::vector<TItemInfo> sorted;
  sorted.reserve(records.size());
  for (TItemInfo* record : order) sorted.push_back(std::move(*record));
  records = std::move(sorted);
}

std::string CountsText(const ScanSummary& counts) {
  return "Folders: " + std::to_string(counts.folderCount) +
         "  Files: " + std::to_string(counts.fileCount);
}

}  // namespace

// One folder of a scan, from the moment its parent is read until the scan
// has handed out everything below it. Whoever reads it (a worker or the
// scanning thread) claims it first; its content and children are written by
// that thread alone before the state becomes kDone, and read by the scanning
// thread after that.
struct ScanNode {
  enum State : int { kQueued, kReading, kDone };

  ScanNode(std::string folderPath, std::vector<std::uint32_t> position,
           std::shared_ptr<const ScanTop> scanTop)
      : path(std::move(folderPath)), place(std::move(position)), top(std::move(scanTop)) {}

  const std::string path;  // internal form, ending with a backslash
  // The positions among its siblings of the folder and of each folder above
  // it, from the listed folder on: their order is the order of the scan.
  const std::vector<std::uint32_t> place;
  const std::shared_ptr<const ScanTop> top;  // the listed folder it lies in
  // Its parent held open until the folder itself is opened; null: it is
  // opened through the listed folder.
  std::shared_ptr<const FolderHandle> parent;
  std::atomic<int> state{kQueued};
  bool readAhead = false;  // read by a worker: its entries count in the read-ahead bound
  FolderContent content;
  std::vector<std::shared_ptr<ScanNode>> children;  // of content.subfolders, in that order
  std::exception_ptr error;

  bool Claim() {
    int queued = kQueued;
    return state.compare_exchange_strong(queued, kReading, std::memory_order_acq_rel);
  }
};

namespace {

// What a folder read ahead holds, for the bound on reading ahead: its
// entries, and the folder itself.
std::size_t Weight(const FolderContent& content) {
  return 1 + content.files.size() + content.subfolders.size();
}

// The scan takes the folder with the smaller place first.
bool ScannedLater(const std::shared_ptr<ScanNode>& a, const std::shared_ptr<ScanNode>& b) {
  return std::lexicographical_compare(b->place.begin(), b->place.end(), a->place.begin(),
                                      a->place.end());
}

// Folders queued to be read ahead: the subfolders of one folder, in the
// scan's order, from `next` on. They are queued and taken as one range: a
// folder of many thousand subfolders is then one entry of the queue, not
// thousands that each take and give up the queue's lock.
struct QueuedRange {
  std::vector<std::shared_ptr<ScanNode>> nodes;
  std::size_t next = 0;
};

// The queue's order: the range whose next folder the scan reaches first.
bool RangeScannedLater(const QueuedRange& a, const QueuedRange& b) {
  return ScannedLater(a.nodes[a.next], b.nodes[b.next]);
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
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

// The most folders a scan holds open for their subfolders: each is a
// descriptor, and the process may have few (two scans may run at once, and
// the workers open the folders they read besides).
unsigned DefaultHeldFolders() {
  constexpr rlim_t kMost = 256;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return static_cast<unsigned>(std::min<rlim_t>(kMost, limit.rlim_cur / 8));
}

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

}  // namespace

// The folders of one listed folder that are known and not yet read, read
// ahead by tasks of the shared work pool. The queue is ordered by the scan's
// order: a worker always takes the folder that the scan reaches first among
// those nobody has started. A worker that has read a folder queues its
// subfolders at once, so reading runs as far ahead below a folder read ahead
// as the tree allows, across the whole tree. A task reads folders one after
// the other while there are any (it is not woken for each), and gives way to
// other tasks of the pool now and then. What is read and not yet taken is
// bounded (kHeldWeight entries); beyond it the tasks end, and the scanning
// thread starts them again as it takes folders. A folder that nobody has
// started when the scan needs it is read by the scanning thread.
//
// Threads: the queue, the counts of tasks and the stop flag are guarded by
// mutex_; held_ and the nodes' states are atomic. The pool's tasks hold the
// object by a shared_ptr, since a task may start after the scan is over;
// Settle() makes sure none reads a folder after it returns.
class FolderReadAhead : public std::enable_shared_from_this<FolderReadAhead> {
 public:
  FolderReadAhead(const FolderSource& source,
                  const std::function<void(const std::string&)>& listedHook, unsigned maxTasks,
                  unsigned heldFolders)
      : source_(source),
        listedHook_(listedHook),
        maxTasks_(maxTasks),
        heldFolders_(std::make_shared<HeldFolders>(heldFolders)) {}

  // Queues the subfolders of a folder just read, and starts tasks for them.
  void Queue(std::vector<std::shared_ptr<ScanNode>> nodes) {
    if (nodes.empty()) return;
    unsigned start = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      queuedNodes_ += nodes.size();
      queue_.push_back(QueuedRange{std::move(nodes), 0});
      std::push_heap(queue_.begin(), queue_.end(), RangeScannedLater);
      start = TasksToStart();
    }
    Start(start);
  }

  // The content of `node`, read ahead or now. For the scanning thread:
  // while a worker still reads `node`, it reads the next folders nobody has
  // started rather than only wait (with two processors there is one worker,
  // and it would read every folder alone).
  void Take(ScanNode& node) {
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
          std::lock_guard<std::mutex> lock(mutex_);
          start = TasksToStart();
        }
        Start(start);
      }
    }
    if (node.error) std::rethrow_exception(node.error);
  }

  // No folder is read by a worker from now on: those queued are given up,
  // and those being read are waited for. For the end of a scan, also by an
  // error or an interrupt.
  void Settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();
    queuedNodes_ = 0;
    queued_.store(0, std::memory_order_relaxed);
    settled_.wait(lock, [&] { return reading_ == 0; });
  }

  // Reads `node` (claimed) and queues its subfolders; `ahead` on a worker.
  void Read(ScanNode& node, bool ahead) {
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
    Queue(std::move(children));
  }

 private:
  static constexpr std::size_t kHeldWeight = std::size_t{1} << 17;
  static constexpr int kFoldersPerTurn = 64;  // before a task lets other tasks of the pool go first

  // Reads `node` and, while the bound allows, holds its folder open for its
  // subfolders to be opened in.
  void ReadHoldingOpen(ScanNode& node) {
    FolderHandle kept;
    const bool reserved = heldFolders_->Reserve();
    try {
      FolderScanner::ReadNode(node, source_, listedHook_, reserved ? &kept : nullptr);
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

  // How many more tasks to start: as many as there are folders queued, up
  // to the most allowed. Under mutex_.
  unsigned TasksToStart() {
    queued_.store(queuedNodes_, std::memory_order_relaxed);
    if (stop_ || held_.load(std::memory_order_relaxed) >= kHeldWeight) return 0;
    unsigned running = tasks_.load(std::memory_order_relaxed);
    std::size_t wanted = std::min<std::size_t>(queuedNodes_, maxTasks_);
    if (wanted <= running) return 0;
    tasks_.store(static_cast<unsigned>(wanted), std::memory_order_relaxed);
    return static_cast<unsigned>(wanted - running);
  }

  void Start(unsigned count) {
    for (unsigned k = 0; k < count; ++k) {
      WorkPool::Shared().Post([self = shared_from_this()] { self->Work(); });
    }
  }

  // The next folder to read ahead, claimed; null when there is none (or
  // enough is read ahead, or the scan is over). For a task (`forTask`), which
  // then ends, or for the scanning thread.
  std::shared_ptr<ScanNode> Claimed(bool forTask) {
    std::lock_guard<std::mutex> lock(mutex_);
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

  // Takes the first folder of the queue's first range out of it. Under mutex_.
  std::shared_ptr<ScanNode> TakeFront() {
    std::pop_heap(queue_.begin(), queue_.end(), RangeScannedLater);
    QueuedRange& range = queue_.back();
    std::shared_ptr<ScanNode> node = std::move(range.nodes[range.next]);
    --queuedNodes_;
    if (++range.next == range.nodes.size()) {
      queue_.pop_back();
    } else {
      std::push_heap(queue_.begin(), queue_.end(), RangeScannedLater);
    }
    return node;
  }

  void Work() {
    for (;;) {
      for (int turn = 0; turn < kFoldersPerTurn; ++turn) {
        std::shared_ptr<ScanNode> node = Claimed(true);
        if (!node) return;
        Read(*node, true);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--reading_ == 0 && stop_) settled_.notify_all();
      }
      if (WorkPool::Shared().TasksWaiting()) {
        WorkPool::Shared().Post([self = shared_from_this()] { self->Work(); });
        return;
      }
    }
  }

  const FolderSource& source_;                                 // valid until Settle
  const std::function<void(const std::string&)>& listedHook_;  // valid until Settle
  const unsigned maxTasks_;
  const std::shared_ptr<HeldFolders> heldFolders_;
  std::mutex mutex_;
  std::condition_variable settled_;
  std::vector<QueuedRange> queue_;      // a heap by RangeScannedLater
  std::size_t queuedNodes_ = 0;         // folders in queue_
  std::atomic<std::size_t> queued_{0};  // queuedNodes_, for a look without the lock
  std::atomic<unsigned> tasks_{0};      // tasks started and not ended; changed under mutex_
  unsigned reading_ = 0;                // folders workers are reading
  bool stop_ = false;
  std::atomic<std::size_t> held_{0};  // weight of the folders read ahead and not yet taken
};

unsigned DefaultReadAheadThreads() { return WorkPool::Shared().Threads(); }

namespace {

class PlatformFolderSource final : public FolderSource {
 public:
  bool List(const FolderPlace& place, std::vector<FolderEntry>& entries, ListingSkips& skips,
            FolderHandle* keepOpen) const override {
    if (place.parent != nullptr) {
      // Its last name alone, in its parent: the path ends with the name and
      // a backslash.
      const std::string& path = place.path;
      std::size_t begin = path.find_last_of('\\', path.size() - 2) + 1;
      return ListFolderBelow(*place.parent, path.substr(begin, path.size() - 1 - begin), entries,
                             {}, &skips, keepOpen);
    }
    return ListFolderBelow(place.top.handle, place.path.substr(place.top.pathLength), entries, {},
                           &skips, keepOpen);
  }
};

class FunctionFolderSource final : public FolderSource {
 public:
  explicit FunctionFolderSource(FolderLister lister) : lister_(std::move(lister)) {}
  bool List(const FolderPlace& place, std::vector<FolderEntry>& entries, ListingSkips&,
            FolderHandle*) const override {
    return lister_(place.path, entries);
  }

 private:
  FolderLister lister_;
};

}  // namespace

std::shared_ptr<const FolderSource> PlatformFolders() {
  static const auto source = std::make_shared<const PlatformFolderSource>();
  return source;
}

std::shared_ptr<const FolderSource> FoldersFrom(FolderLister lister) {
  return std::make_shared<const FunctionFolderSource>(std::move(lister));
}

// A folder the scan has entered and whose subfolders it visits.
struct FolderScanner::OpenFolder {
  std::shared_ptr<ScanNode> node;
  std::size_t next = 0;  // the subfolder to visit next
};

FolderScanner::FolderScanner(Gui& gui, std::shared_ptr<const FolderSource> source,
                             unsigned readAheadThreads)
    : gui_(gui),
      source_(std::move(source)),
      readAheadThreads_(std::min(readAheadThreads, WorkPool::Shared().Threads())),
      heldFolders_(DefaultHeldFolders()) {}

FolderScanner::~FolderScanner() = default;

ScanPlan FolderScanner::Plan(const std::string& listText) {
  std::vector<TItemInfo> listed;
  for (const std::string& element : SplitList(listText)) {
    if (element.empty()) continue;
    TItemInfo record;
    record.Name = CollapseBackslashes(MakeAbsolute(element));
    if (record.Name == "\\") {
      throw KalidorError(
          "Can't scan the file-system root \"/\" into a snapshot:\r"
          "choose the folders below it.");
    }
    if (record.Name.find_first_of("\t\r\n") != std::string::npos) {
      throw KalidorError("Can't record the folder\r" + Printable(ToNativePath(record.Name)) +
                         "\rin a snapshot: its name holds a TAB or a line break.");
    }
    listed.push_back(std::move(record));
  }
  if (listed.empty()) throw KalidorError("No folder to scan.");
  SortListed(listed);

  ScanPlan plan;
  const std::string first = listed.front().Name;
  plan.rootPath = ParentOf(first);
  for (auto& record : listed) {
    if (ParentOf(record.Name) != plan.rootPath) {
      throw KalidorError("All folders of one snapshot must lie in the same folder:\r" +
                         ToNativePath(first) + "\r" + ToNativePath(record.Name));
    }
    if (!plan.folders.empty() && plan.folders.back() == record.Name) continue;
    plan.folders.push_back(std::move(record.Name));
  }
  return plan;
}

ScanSummary FolderScanner::Scan(const ScanPlan& plan, const EntrySink& sink) {
  sink_ = &sink;
  counts_ = ScanSummary{};
  lastProgressTick_ = TickCount();
  began_ = std::chrono::steady_clock::now();
  rootLength_ = plan.rootPath.size();

  TItemInfo root;
  root.Name = plan.rootPath;
  Emit(root);
  for (const std::string& element : plan.folders) {
    std::string folderPath = WithTrailingBackslash(element);
    TItemInfo record;
    record.Name = folderPath.substr(rootLength_);
    record.IsDir = true;
    FolderEntry found;
    if (!StatPath(WithoutTrailingBackslash(element), found) || !found.isDir) {
      // Recorded all the same, marked: left out, the folder would look
      // deleted, and the scripts would delete the other side's copy of it.
      record.Size = kUnlistedFolderSize;
      record.Time = NowDosDateTime();
      Emit(record);
      CantSetDirectory(element);
      continue;
    }
    record.Time = found.time;
    ScanFolder(folderPath, record);
    gui_.SetStatus(CountsText(counts_) + "  - Done.");
  }
  sink_ = nullptr;
  return counts_;
}

void FolderScanner::SplitContent(const std::string& folderPath, FolderContent& content) {
  // Names that are not recorded go; of files and subfolders, the fewer move
  // to a list of their own and the others stay where the listing put them.
  std::vector<FolderEntry>& entries = content.files;
  std::size_t kept = 0;
  std::size_t folders = 0;
  for (FolderEntry& entry : entries) {
    if (!IsRecordable(entry.name)) {
      content.leftOut.push_back(ToNativePath(folderPath) + entry.name);
      continue;
    }
    // The reader adds up the root, the folder and the name (a folder's
    // with its backslash): a longer line would make the snapshot unusable.
    if (PathTooLong(folderPath.size() + entry.name.size() + (entry.isDir ? 1 : 0))) {
      content.tooLong.push_back(ToNativePath(folderPath) + entry.name);
      continue;
    }
    folders += entry.isDir ? 1 : 0;
    if (&entries[kept] != &entry) entries[kept] = std::move(entry);
    ++kept;
  }
  entries.resize(kept);
  bool foldersMove = 2 * folders <= kept;
  std::vector<FolderEntry> moved;
  moved.reserve(foldersMove ? folders : kept - folders);
  std::size_t stay = 0;
  for (FolderEntry& entry : entries) {
    if (entry.isDir == foldersMove) {
      moved.push_back(std::move(entry));
    } else {
      if (&entries[stay] != &entry) entries[stay] = std::move(entry);
      ++stay;
    }
  }
  entries.resize(stay);
  if (foldersMove) {
    content.subfolders = std::move(moved);
  } else {
    content.subfolders = std::move(entries);
    content.files = std::move(moved);
  }
}

void FolderScanner::SortContent(FolderContent& content) {
  // Listing order is arbitrary; the report names them in a fixed order.
  std::sort(content.leftOut.begin(), content.leftOut.end());
  SortEntries(content.files, NameOrder::kFileNameCompare);
  SortEntries(content.subfolders, NameOrder::kCompareNoCase);
}

void FolderScanner::ReadNode(ScanNode& node, const FolderSource& source,
                             const std::function<void(const std::string&)>& listedHook,
                             FolderHandle* keepOpen) {
  FolderContent& content = node.content;
  const FolderPlace where{*node.top, node.path, node.parent.get()};
  content.listed = source.List(where, content.files, content.skips, keepOpen);
  if (!content.listed) return;
  if (listedHook) listedHook(node.path);
  SplitContent(node.path, content);
  if (!content.tooLong.empty()) {
    // What the folder holds cannot all be recorded, and what is left out
    // would look deleted: the folder is marked as not listed instead, which
    // comparisons leave alone on both sides.
    content.listed = false;
    content.files.clear();
    content.subfolders.clear();
    content.leftOut.clear();
    return;
  }
  SortContent(content);
  node.children.reserve(content.subfolders.size());
  std::vector<std::uint32_t> place = node.place;
  place.push_back(0);
  for (const FolderEntry& subfolder : content.subfolders) {
    node.children.push_back(
        std::make_shared<ScanNode>(node.path + subfolder.name + '\\', place, node.top));
    ++place.back();
  }
}

void FolderScanner::Enter(std::shared_ptr<ScanNode> node, std::vector<OpenFolder>& open) {
  // A folder is one step of the scan: an interrupt ends it here, and the
  // workers stop as the scan's guards go.
  CheckInterrupt();
  FolderContent& content = node->content;
  if (!content.listed) {
    if (content.tooLong.empty()) {
      CantSetDirectory(node->path);
      return;
    }
    if (tooLongShown_.size() < kLeftOutShown) tooLongShown_.push_back(ToNativePath(node->path));
    ++tooLongCount_;
    return;
  }
  ShowProgress();
  for (std::string& name : content.leftOut) {
    if (leftOutShown_.size() < kLeftOutShown) leftOutShown_.push_back(std::move(name));
  }
  leftOutCount_ += static_cast<int>(content.leftOut.size());
  skipped_.dotNames += content.skips.dotNames;
  skipped_.folderLinks += content.skips.folderLinks;
  counts_.fileCount += static_cast<int>(content.files.size());
  counts_.folderCount += static_cast<int>(content.subfolders.size());
  for (const FolderEntry& file : content.files) {
    record_.Name.assign(file.name);
    record_.Size = file.size;
    record_.Time = file.time;
    record_.IsDir = false;
    Emit(record_);
  }
  // Only the subfolders are needed from here on; a folder without any is
  // done (most are, in a wide tree).
  std::vector<FolderEntry>().swap(content.files);
  std::vector<std::string>().swap(content.leftOut);
  if (!content.subfolders.empty()) open.push_back({std::move(node), 0});
}

void FolderScanner::ScanFolder(const std::string& folderPath, TItemInfo& own) {
  auto top = std::make_shared<const ScanTop>(ScanTop{FolderHandle(folderPath), folderPath.size()});
  auto readAhead =
      std::make_shared<FolderReadAhead>(*source_, listedHook_, readAheadThreads_, heldFolders_);
  // However the scan ends (also by an error or an interrupt), no worker
  // reads a folder of it after it is over.
  struct SettleReadAhead {
    FolderReadAhead& readAhead;
    ~SettleReadAhead() { readAhead.Settle(); }
  } settle{*readAhead};
  // Depth first without recursion: each open folder keeps its subfolders
  // still to be visited.
  std::vector<OpenFolder> open;
  {
    auto node = std::make_shared<ScanNode>(folderPath, std::vector<std::uint32_t>{}, top);
    node->Claim();
    readAhead->Read(*node, false);
    if (node->error) std::rethrow_exception(node->error);
    if (!node->content.listed) own.Size = kUnlistedFolderSize;
    Emit(own);
    Enter(std::move(node), open);
  }
  while (!open.empty()) {
    OpenFolder& folder = open.back();
    if (folder.next == folder.node->children.size()) {
      open.pop_back();
      continue;
    }
    std::size_t at = folder.next++;
    std::shared_ptr<ScanNode> child = std::move(folder.node->children[at]);
    readAhead->Take(*child);
    // Its entry once it is known whether it could be listed.
    const FolderEntry& subfolder = folder.node->content.subfolders[at];
    record_.Name.assign(child->path, rootLength_);
    record_.Size = child->content.listed ? subfolder.size : kUnlistedFolderSize;
    record_.Time = subfolder.time;
    record_.IsDir = true;
    Emit(record_);
    Enter(std::move(child), open);  // may move `folder`; it is not used again
  }
}

void FolderScanner::ShowProgress() {
  std::uint32_t now = TickCount();
  if (now - lastProgressTick_ <= kProgressInterval) return;
  WorkProgress progress;
  progress.kind = WorkProgress::Kind::kScan;
  progress.done = counts_.folderCount + counts_.fileCount;
  progress.folders = counts_.folderCount;
  progress.files = counts_.fileCount;
  progress.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  gui_.SetStatus(ProgressText(progress));
  gui_.ShowProgress(progress);
  gui_.ProcessMessages();
  lastProgressTick_ = now;
}

void FolderScanner::CantSetDirectory(const std::string& path) {
  gui_.MessageBox("Error", "Can't set directory\r" + ToNativePath(path), MsgIcon::kError,
                  MsgButtons::kOk);
}

// "1 name beginning with ..." or "3 names beginning with ...".
std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Without a window nobody sees the folders, so a note says what the rules
// left out (a window shows the snapshot's tree instead).
void FolderScanner::ReportSkipped() {
  if (gui_.Policy().hasWindow || (skipped_.dotNames == 0 && skipped_.folderLinks == 0)) return;
  std::string text = "Not recorded, by rule: ";
  if (skipped_.dotNames > 0) {
    text += Counted(skipped_.dotNames, "name beginning with \".\"", "names beginning with \".\"") +
            " (with everything below them)";
  }
  if (skipped_.dotNames > 0 && skipped_.folderLinks > 0) text += " and ";
  if (skipped_.folderLinks > 0) {
    text += Counted(skipped_.folderLinks, "link to a folder", "links to folders");
  }
  gui_.MessageBox("Information", text, MsgIcon::kInformation, MsgButtons::kOk);
}

void FolderScanner::ReportTooLong() {
  if (tooLongCount_ == 0) return;
  std::string text = Counted(tooLongCount_, "folder holds", "folders hold") +
                     " a path longer than the 4095 bytes a snapshot can hold. " +
                     (tooLongCount_ == 1 ? "It is" : "They are") +
                     " recorded as not listed, so that comparisons leave " +
                     (tooLongCount_ == 1 ? "it" : "them") +
                     " and everything in them alone on both sides:";
  for (const std::string& folder : tooLongShown_) text += "\r" + Printable(folder);
  if (static_cast<std::size_t>(tooLongCount_) > tooLongShown_.size()) text += "\r...";
  gui_.MessageBox("Warning", text, MsgIcon::kWarning, MsgButtons::kOk);
}

void FolderScanner::ReportLeftOut() {
  ReportSkipped();
  ReportTooLong();
  if (leftOutCount_ == 0) return;
  std::string text = std::to_string(leftOutCount_) +
                     (leftOutCount_ == 1 ? " name was" : " names were") +
                     " left out of the snapshot: a name that holds a TAB, a line break, another "
                     "control character or a "
                     "backslash cannot be recorded.";
  for (const std::string& name : leftOutShown_) text += "\r" + Printable(name);
  if (static_cast<std::size_t>(leftOutCount_) > leftOutShown_.size()) text += "\r...";
  gui_.MessageBox("Warning", text, MsgIcon::kWarning, MsgButtons::kOk);
}

ScanSummary ScanFolders(const std::string& listText, Gui& gui,
                        const FolderScanner::EntrySink& sink) {
  PanelsDisabled disabled(gui);
  FolderScanner scanner(gui);
  ScanSummary summary = scanner.Scan(FolderScanner::Plan(listText), sink);
  scanner.ReportLeftOut();
  return summary;
}

ScanSummary CreateNstFile(const std::string& listText, const std::string& fileName, Gui& gui,
                          const std::function<void()>& beforeCommit) {
  PanelsDisabled disabled(gui);
  FolderScanner scanner(gui);
  ScanPlan plan = FolderScanner::Plan(listText);
  TextFileWriter file(fileName, TextFileWriter::Mode::kReplace);
  bool header = true;
  ScanSummary summary = scanner.Scan(plan, [&](const TItemInfo& item) {
    if (header) {
      file.WriteLine(item.Name);
      header = false;
    } else {
      WriteEntry(file, item);
    }
  });
  if (beforeCommit) beforeCommit();
  file.Commit();
  scanner.ReportLeftOut();
  return summary;
}

std::string LastFolderName(const std::string& folderPath) {
  std::string text = folderPath;
  if (!text.empty() && text.back() == '\\') text.pop_back();
  if (!text.empty() && text.back() == ':') text.pop_back();
  return BareFileName(text);
}

std::string DefaultNstName(const std::string& folderPath) {
  return LastFolderName(folderPath) + "_" + TodayText('-') + ".nst";
}

}  // namespace kalidor
