#include "snapshot/folder_scanner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <iterator>
#include <thread>
#include <utility>

#include "platform/date_time.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

constexpr std::uint32_t kProgressInterval = 500;  // ms between progress texts
constexpr std::size_t kLeftOutShown = 5;           // names the warning lists
constexpr std::size_t kEntriesAhead = 16384;      // entries read ahead and not yet used, roughly
constexpr std::size_t kMinFoldersAhead = 32;       // folders read ahead and not yet used
constexpr std::size_t kMaxFoldersAhead = 1024;
constexpr std::size_t kFramesAhead = 4;            // open folders whose subfolders are read ahead
constexpr std::size_t kMaxBatch = 16;              // folders a worker takes at once
constexpr std::size_t kWideFolder = 4096;          // subfolders from which some are read early
constexpr std::size_t kEarlyFolders = 65536;       // subfolders offered for reading early
constexpr unsigned kMaxReadAheadThreads = 8;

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
      case '\t': result += "\\t"; break;
      case '\r': result += "\\r"; break;
      case '\n': result += "\\n"; break;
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
void SortEntries(std::vector<FolderEntry>& records, NameOrder order, std::vector<std::uint32_t>* origin = nullptr) {
  if (origin != nullptr) {
    origin->resize(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) (*origin)[k] = static_cast<std::uint32_t>(k);
  }
  if (records.size() < 2) return;
  std::vector<std::string_view> names;
  names.reserve(records.size());
  for (const FolderEntry& record : records) names.emplace_back(record.name);
  std::vector<std::uint32_t> arrangement = SortedArrangement(names, order);
  names.clear();  // views of the names that are about to move
  if (origin != nullptr) *origin = arrangement;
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

// Folders read on worker threads before the scan reaches them. The scanning
// thread asks for folders in batches of siblings, in the order it will take
// them, and takes them in that order. A folder that no worker has started is
// read by the scanning thread itself, and while a worker still reads the one
// it needs, it reads one of the next. Workers take the folders of a batch
// one or a few at a time and hand each over through its slot's state, so
// that a folder costs neither a lock, an allocation nor a wake-up of its own:
// a tree of tiny folders has them by the hundred thousand. Batches of depth
// 0 hold folders read early (see ReadWideFolder); only so much of them is
// read and not yet taken at a time, the rest is given up (kDropped) and read
// like any other folder. Only ReadFolderAt and ReadFolderIn run on the workers.
class FolderReadAhead {
 public:
  enum SlotState : int { kQueued, kReading, kDone, kDropped };

  struct Slot {
    // The subfolder's name: a view of its entry in its open folder, which
    // stays in place until the scan has taken the slot (see Settle), or of
    // the batch's own names.
    std::string_view name;
    std::atomic<int> state{kQueued};
    // Written by whoever claimed the slot, before the state becomes kDone.
    FolderContent content;
    std::exception_ptr error;
  };

  // Folders asked for together: consecutive subfolders of one open folder
  // (its path `parent`), `depth` open folders deep.
  struct Batch {
    Batch(std::string parentPath, std::size_t size, std::size_t folderDepth, std::shared_ptr<const ScanTop> scanTop)
        : parent(std::move(parentPath)), slots(size), depth(folderDepth), top(std::move(scanTop)) {}
    const std::string parent;
    std::vector<Slot> slots;
    std::size_t depth;
    // The listed folder the batch lies in, kept open while the batch lives;
    // null with a stand-in lister.
    const std::shared_ptr<const ScanTop> top;
    std::vector<std::string> names;  // the slots' names, when the batch holds them itself
    std::size_t handedOut = 0;  // slots [0, handedOut) went to workers; guarded by the queue's mutex
  };
  using BatchPtr = std::shared_ptr<Batch>;

  // Batches with a listed folder held open (the platform's listing) are
  // read through it, and workers list their folders in the open parent
  // (ListFolderIn); the others with `lister`.
  FolderReadAhead(const FolderLister& lister, unsigned threads) : lister_(lister) {
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }

  ~FolderReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  FolderReadAhead(const FolderReadAhead&) = delete;
  FolderReadAhead& operator=(const FolderReadAhead&) = delete;

  std::size_t Workers() const { return workers_.size(); }

  // Queues batches, each of one open folder, in the order the scan takes
  // the folders of each. The queue stays in the order the scan needs the
  // folders: the scan takes the subfolders of a deeper open folder before it
  // returns to the next ones of a folder further out, so a batch goes before
  // every batch of a shallower folder (and after those of its own folder).
  void Request(std::vector<BatchPtr>& batches) {
    if (batches.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (BatchPtr& batch : batches) {
        auto place = std::find_if(queue_.begin(), queue_.end(),
                                  [&](const BatchPtr& queued) { return queued->depth < batch->depth; });
        queuedSlots_ += batch->slots.size();
        queue_.insert(place, std::move(batch));
      }
    }
    work_.notify_one();
    batches.clear();
  }

  // The content of slot `index` of `batch`, read ahead or now; `next` is
  // the batch the scan takes after this one, if asked for already. While a
  // worker still reads the folder, the scanning thread reads one of the next
  // few that nobody has started rather than only wait.
  FolderContent Take(Batch& batch, std::size_t index, Batch* next) {
    Slot& slot = batch.slots[index];
    // Looked at before claiming: a failed claim would take the slot's cache
    // line away from the worker that writes it.
    int state = slot.state.load(std::memory_order_acquire);
    while (state == kQueued && !Claim(slot)) state = slot.state.load(std::memory_order_acquire);
    if (state == kQueued || state == kDropped) {  // claimed here, or given up: read it now
      struct Done {
        Slot& slot;
        ~Done() { slot.state.store(kDone, std::memory_order_release); }
      } done{slot};
      return FolderScanner::ReadFolderAt(batch.parent + std::string(slot.name) + '\\', lister_, batch.top.get());
    }
    while (slot.state.load(std::memory_order_acquire) != kDone && ReadOneLater(batch, index + 1, next)) {
    }
    WaitUntilDone(slot);
    if (batch.depth == 0) earlyHeld_.fetch_sub(Weight(slot.content), std::memory_order_relaxed);
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(slot.content);
  }

  // Makes sure no worker reads any slot of `batches` from now on: first
  // those not started are given up, all at once, so that the workers find
  // nothing more to start; then those being read are waited for. For a scan
  // that ends early, before the names the slots view go.
  template <typename Batches>
  static void Settle(const Batches& batches) {
    for (const auto& batch : batches) {
      for (Slot& slot : batch->slots) {
        int queued = kQueued;
        slot.state.compare_exchange_strong(queued, kDropped, std::memory_order_acq_rel);
      }
    }
    for (const auto& batch : batches) {
      for (Slot& slot : batch->slots) {
        if (slot.state.load(std::memory_order_acquire) == kReading) WaitUntilDone(slot);
      }
    }
  }

  // Gives up a slot read early that the scan will not take: one being read
  // is waited for, and what it holds no longer counts.
  void Forget(Slot& slot) {
    if (!KeepEarly(slot)) return;
    WaitUntilDone(slot);
    earlyHeld_.fetch_sub(Weight(slot.content), std::memory_order_relaxed);
    slot.content = FolderContent{};
  }

  // Whether the scan takes a slot read early from there: true when a worker
  // reads or has read it; else it is given up (if it was not already), and
  // the folder is asked for again.
  static bool KeepEarly(Slot& slot) {
    int state = slot.state.load(std::memory_order_acquire);
    if (state == kQueued) {
      slot.state.compare_exchange_strong(state, kDropped, std::memory_order_acq_rel);
    }
    return state == kReading || state == kDone;
  }

 private:
  // Waits for a worker to finish reading `slot`. Most folders take a worker
  // some microseconds, less than going to sleep and being woken would cost
  // the scanning thread, so it first watches the slot for a while.
  static void WaitUntilDone(Slot& slot) {
    constexpr auto kWatch = std::chrono::microseconds(50);
    auto until = std::chrono::steady_clock::now() + kWatch;
    int state = slot.state.load(std::memory_order_acquire);
    for (unsigned round = 1; state != kDone; ++round) {
      if (round % 64 == 0 && std::chrono::steady_clock::now() > until) break;
      CpuRelax();
      state = slot.state.load(std::memory_order_acquire);
    }
    while (state != kDone) {
      slot.state.wait(state, std::memory_order_acquire);
      state = slot.state.load(std::memory_order_acquire);
    }
  }

  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  // Reads the first of the next few slots from `index` of `batch` on (and
  // then of `next`, if any) that nobody has started; false when there is none.
  bool ReadOneLater(Batch& batch, std::size_t index, Batch* next) {
    constexpr std::size_t kLookAhead = 8;
    std::size_t looked = 0;
    Batch* const batches[] = {&batch, next};
    for (Batch* in : batches) {
      for (std::size_t k = index; in != nullptr && k < in->slots.size() && looked < kLookAhead; ++k, ++looked) {
        Slot& later = in->slots[k];
        if (later.state.load(std::memory_order_acquire) == kQueued && Claim(later)) {
          ReadInto(*in, later);
          return true;
        }
      }
      index = 0;
    }
    return false;
  }

  // What a folder read early holds, for the bound on reading early: its
  // entries, and the folder itself.
  static std::size_t Weight(const FolderContent& content) {
    return 1 + content.files.size() + content.subfolders.size();
  }
  static constexpr std::size_t kEarlyWeight = 1 << 17;

  static bool Claim(Slot& slot) {
    int queued = kQueued;
    return slot.state.compare_exchange_strong(queued, kReading, std::memory_order_acq_rel);
  }

  // Reads a slot; `parent` is the batch's folder held open, or null.
  void ReadInto(const Batch& batch, Slot& slot, const FolderHandle* parent = nullptr) {
    try {
      thread_local std::string path;
      path.assign(batch.parent).append(slot.name).push_back('\\');
      if (parent != nullptr) {
        thread_local std::string name;
        name.assign(slot.name);
        slot.content = FolderScanner::ReadFolderIn(*parent, path, name);
      } else {
        slot.content = FolderScanner::ReadFolderAt(path, lister_, batch.top.get());
      }
    } catch (...) {
      slot.error = std::current_exception();
    }
    if (batch.depth == 0) earlyHeld_.fetch_add(Weight(slot.content), std::memory_order_relaxed);
    slot.state.store(kDone, std::memory_order_release);
    slot.state.notify_one();  // costs nothing unless the scanning thread waits
  }

  // A worker takes a few folders at a time when many are queued (tiny
  // folders by the thousand), else one: the scan may take siblings one
  // right after the other, and one worker would read them one after the
  // other.
  void Work() {
    // The folder of the batches this worker reads, held open while they have
    // the same one and are big enough (siblings by the dozen) to gain by it.
    constexpr std::size_t kOpenParentFrom = 4;
    FolderHandle parent;
    std::string parentPath;
    for (;;) {
      BatchPtr batch;
      std::size_t first = 0;
      std::size_t count = 0;
      bool more = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        batch = queue_.front();
        first = batch->handedOut;
        std::size_t left = batch->slots.size() - first;
        count = std::min(left, std::max<std::size_t>(queuedSlots_ / (4 * workers_.size()), 1));
        batch->handedOut += count;
        queuedSlots_ -= count;
        if (batch->handedOut == batch->slots.size()) queue_.pop_front();
        more = !queue_.empty();
      }
      // The scanning thread wakes one worker for what it asks for; each
      // worker that finds more wakes the next, off the scanning thread.
      if (more) work_.notify_one();
      for (std::size_t k = first; k < first + count; ++k) {
        Slot& slot = batch->slots[k];
        if (batch->depth == 0 && earlyHeld_.load(std::memory_order_relaxed) >= kEarlyWeight) {
          // Enough read early and not yet taken: the rest is given up, to be
          // read in the scan's order like any other folder.
          int queued = kQueued;
          slot.state.compare_exchange_strong(queued, kDropped, std::memory_order_acq_rel);
          continue;
        }
        if (!Claim(slot)) continue;  // the scanning thread has it
        const ScanTop* top = batch->top.get();
        if (top != nullptr && batch->slots.size() >= kOpenParentFrom && parentPath != batch->parent) {
          parent = FolderHandle::Below(top->handle, batch->parent.substr(top->pathLength));
          parentPath = batch->parent;
        }
        bool inParent = top != nullptr && parentPath == batch->parent && parent.IsOpen();
        ReadInto(*batch, slot, inParent ? &parent : nullptr);
      }
    }
  }

  const FolderLister& lister_;
  std::mutex mutex_;
  std::condition_variable work_;
  bool stop_ = false;
  std::deque<BatchPtr> queue_;  // asked for, not yet taken by a worker
  std::size_t queuedSlots_ = 0;  // their folders not yet handed out
  // Entries (and folders) read early and not yet taken; see Weight.
  std::atomic<std::size_t> earlyHeld_{0};
  std::vector<std::thread> workers_;
};

unsigned DefaultReadAheadThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores, kMaxReadAheadThreads);
}

// A subfolder read early: its slot.
struct FolderScanner::EarlyRead {
  FolderReadAhead::Batch* batch = nullptr;  // none: not read early
  std::uint32_t index = 0;
};

struct FolderScanner::EarlyReads {
  std::vector<std::shared_ptr<FolderReadAhead::Batch>> batches;
  std::vector<EarlyRead> offered;  // in the order offered
  std::vector<EarlyRead> slots;    // for each subfolder in sorted order
};

struct FolderScanner::OpenFolder {
  std::string path;
  std::vector<FolderEntry> subfolders;
  std::size_t next = 0;       // the subfolder to visit next
  std::size_t requested = 0;  // subfolders before this one were asked for ahead
  // The batches that hold subfolders [next, requested), when they were
  // asked for; subfolder `next` is slot `slotAt` of batches[batchAt].
  std::vector<std::shared_ptr<FolderReadAhead::Batch>> batches;
  std::size_t batchAt = 0;
  std::size_t slotAt = 0;
  // Subfolders read early, while this folder's names were being sorted:
  // for each subfolder its slot, or none. Empty when there were none. The
  // batches of other subfolders leave these out.
  EarlyReads early;
};

namespace {

bool IsPlatformLister(const FolderLister& lister) {
  using Function = bool (*)(const std::string&, std::vector<FolderEntry>&);
  const Function* function = lister.target<Function>();
  return function != nullptr && *function == &ListFolder;
}

}  // namespace

FolderScanner::FolderScanner(Gui& gui, FolderLister lister, unsigned readAheadThreads)
    : gui_(gui),
      lister_(std::move(lister)),
      platformLister_(IsPlatformLister(lister_)),
      readAheadThreads_(readAheadThreads) {}

FolderScanner::~FolderScanner() = default;

ScanPlan FolderScanner::Plan(const std::string& listText) {
  std::vector<TItemInfo> listed;
  for (const std::string& element : SplitList(listText)) {
    if (element.empty()) continue;
    TItemInfo record;
    record.Name = CollapseBackslashes(MakeAbsolute(element));
    if (record.Name == "\\") {
      throw KalidorError("Can't scan the file-system root \"/\" into a snapshot:\r"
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
  rootLength_ = plan.rootPath.size();

  outstanding_ = 0;
  entriesTaken_ = 0;
  foldersTaken_ = 0;
  if (readAheadThreads_ > 0) readAhead_ = std::make_unique<FolderReadAhead>(lister_, readAheadThreads_);
  struct StopReadAhead {
    std::unique_ptr<FolderReadAhead>& readAhead;
    ~StopReadAhead() { readAhead.reset(); }
  } stopReadAhead{readAhead_};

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
    // The folder the user names is opened by its path (links followed);
    // everything below it through it.
    if (platformLister_) top_ = std::make_shared<const ScanTop>(ScanTop{FolderHandle(folderPath), folderPath.size()});
    ScanFolder(folderPath, record);
    top_.reset();
    gui_.SetStatus(CountsText(counts_) + "  - Done.");
  }
  sink_ = nullptr;
  return counts_;
}

FolderContent FolderScanner::ListContent(const std::string& folderPath, const FolderLister& lister,
                                         const ScanTop* top) {
  FolderContent content;
  if (top != nullptr) {
    content.listed = ListFolderBelow(top->handle, folderPath.substr(top->pathLength), content.files, {});
  } else {
    content.listed = lister(folderPath, content.files);
  }
  if (content.listed) SplitContent(folderPath, content);
  return content;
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

void FolderScanner::SortContent(FolderContent& content, std::vector<std::uint32_t>* subfolderOrigin) {
  // Listing order is arbitrary; the report names them in a fixed order.
  std::sort(content.leftOut.begin(), content.leftOut.end());
  SortEntries(content.files, NameOrder::kFileNameCompare);
  SortEntries(content.subfolders, NameOrder::kCompareNoCase, subfolderOrigin);
}

FolderContent FolderScanner::ReadFolderAt(const std::string& folderPath, const FolderLister& lister,
                                          const ScanTop* top) {
  FolderContent content = ListContent(folderPath, lister, top);
  if (content.listed) SortContent(content, nullptr);
  return content;
}

FolderContent FolderScanner::ReadFolderIn(const FolderHandle& parent, const std::string& folderPath,
                                          const std::string& name) {
  FolderContent content;
  content.listed = ListFolderIn(parent, name, content.files);
  if (content.listed) {
    SplitContent(folderPath, content);
    SortContent(content, nullptr);
  }
  return content;
}

void FolderScanner::OfferEarly(const std::string& folderPath, const std::vector<std::string>& names,
                               EarlyReads& early) {
  std::vector<std::shared_ptr<FolderReadAhead::Batch>> requests;
  for (std::size_t first = 0; first < names.size(); first += kMaxBatch) {
    std::size_t size = std::min(kMaxBatch, names.size() - first);
    auto batch = std::make_shared<FolderReadAhead::Batch>(folderPath, size, 0, top_);
    batch->names.assign(names.begin() + static_cast<std::ptrdiff_t>(first),
                        names.begin() + static_cast<std::ptrdiff_t>(first + size));
    for (std::size_t k = 0; k < size; ++k) {
      batch->slots[k].name = batch->names[k];
      early.offered.push_back({batch.get(), static_cast<std::uint32_t>(k)});
    }
    early.batches.push_back(batch);
    requests.push_back(std::move(batch));
  }
  readAhead_->Request(requests);
}

FolderContent FolderScanner::ReadWideFolder(const std::string& folderPath, EarlyReads& early) {
  // A folder with many subfolders: while its names are read and sorted
  // (for a hundred thousand, about a tenth of a second) the workers would
  // have nothing to do. So its subfolders (the first kEarlyFolders in the
  // listing's order) are offered to be read already, after all other
  // reading ahead (depth 0); the scan takes those read by the time it
  // reaches them. The platform's listing tells the names of folders as it
  // reads them; with another lister they are offered once it is done.
  FolderContent content;
  if (readAhead_ && top_) {
    std::vector<std::string> waiting;  // told, not yet offered
    std::size_t told = 0;
    const std::string relative = folderPath.substr(top_->pathLength);
    content.listed = ListFolderBelow(top_->handle, relative, content.files, [&](const std::vector<std::string_view>& names) {
      for (std::string_view name : names) {
        if (told == kEarlyFolders) break;
        waiting.emplace_back(name);
        ++told;
      }
      if (told >= kWideFolder) {
        OfferEarly(folderPath, waiting, early);
        waiting.clear();
      }
    });
    if (content.listed) SplitContent(folderPath, content);
  } else {
    content = ListContent(folderPath, lister_, top_.get());
    if (content.listed && readAhead_ && content.subfolders.size() >= kWideFolder) {
      std::vector<std::string> names;
      for (std::size_t k = 0; k < std::min(content.subfolders.size(), kEarlyFolders); ++k) {
        names.push_back(content.subfolders[k].name);
      }
      OfferEarly(folderPath, names, early);
    }
  }
  if (!content.listed || early.offered.empty()) {
    SortContent(content, nullptr);
    return content;
  }
  // The subfolders offered are those at the start of the listing's order,
  // as a rule all: up to the first that is not (a name that turned out to be
  // something else, or left out), each is matched with its offer; the offers
  // after that are forgotten.
  std::vector<EarlyRead> byListing;
  std::size_t matched = 0;
  while (matched < early.offered.size() && matched < content.subfolders.size() &&
         early.offered[matched].batch->slots[early.offered[matched].index].name == content.subfolders[matched].name) {
    byListing.push_back(early.offered[matched]);
    ++matched;
  }
  for (std::size_t k = matched; k < early.offered.size(); ++k) {
    readAhead_->Forget(early.offered[k].batch->slots[early.offered[k].index]);
  }
  std::vector<std::uint32_t> origin;
  SortContent(content, &origin);
  early.slots.assign(content.subfolders.size(), EarlyRead{});
  for (std::size_t k = 0; k < origin.size(); ++k) {
    if (origin[k] < byListing.size()) early.slots[k] = byListing[origin[k]];
  }
  return content;
}

void FolderScanner::ScanFolder(const std::string& folderPath, TItemInfo& own) {
  // Depth first without recursion: each open folder keeps its subfolders
  // still to be visited.
  std::vector<OpenFolder> open;
  // When the scan ends by an error, the workers are stopped from reading the
  // subfolders of the open folders (whose names those hold) before they go.
  struct SettleReadAhead {
    std::vector<OpenFolder>& open;
    ~SettleReadAhead() {
      std::vector<FolderReadAhead::Batch*> batches;
      for (OpenFolder& folder : open) {
        for (auto& batch : folder.batches) {
          if (batch) batches.push_back(batch.get());
        }
        for (auto& batch : folder.early.batches) batches.push_back(batch.get());
      }
      FolderReadAhead::Settle(batches);
    }
  } settle{open};
  // The record handed out (a file's name, a folder's path relative to the
  // root), kept from one to the next so that its text is not allocated anew.
  TItemInfo record;
  auto enter = [&](std::string path, FolderContent content, EarlyReads early) {
    // A folder is one step of the scan: an interrupt ends it here, and the
    // workers stop as the scan's guards go.
    CheckInterrupt();
    if (!content.listed) {
      CantSetDirectory(path);
      return;
    }
    if (listedHook_) listedHook_(path);
    ShowProgress();
    for (std::string& name : content.leftOut) {
      if (leftOutShown_.size() < kLeftOutShown) leftOutShown_.push_back(std::move(name));
    }
    leftOutCount_ += static_cast<int>(content.leftOut.size());
    counts_.fileCount += static_cast<int>(content.files.size());
    counts_.folderCount += static_cast<int>(content.subfolders.size());
    entriesTaken_ += content.files.size() + content.subfolders.size();
    ++foldersTaken_;
    for (const FolderEntry& file : content.files) {
      record.Name.assign(file.name);
      record.Size = file.size;
      record.Time = file.time;
      record.IsDir = false;
      Emit(record);
    }
    // A folder without subfolders is done here (most are, in a wide tree).
    if (!content.subfolders.empty()) {
      open.push_back({std::move(path), std::move(content.subfolders), 0, 0, {}, 0, 0, std::move(early)});
    }
  };

  {
    EarlyReads early;
    FolderContent content = ReadWideFolder(folderPath, early);
    if (!content.listed) own.Size = kUnlistedFolderSize;
    Emit(own);
    enter(folderPath, std::move(content), std::move(early));
  }
  while (!open.empty()) {
    if (readAhead_) RequestAhead(open);
    OpenFolder& top = open.back();
    if (top.next == top.subfolders.size()) {
      open.pop_back();
      continue;
    }
    std::size_t at = top.next++;
    const FolderEntry& subfolder = top.subfolders[at];
    FolderContent content;
    EarlyReads early;
    std::string path;
    const EarlyRead* readEarly = top.early.slots.empty() ? nullptr : &top.early.slots[at];
    if (readEarly != nullptr && readEarly->batch != nullptr) {
      content = readAhead_->Take(*readEarly->batch, readEarly->index, nullptr);
    } else if (top.batchAt == top.batches.size()) {
      top.requested = std::max(top.requested, top.next);
      path = top.path + subfolder.name + '\\';
      content = ReadWideFolder(path, early);
    } else {
      content = TakeAhead(top);
    }
    // Its entry once it is known whether it could be listed.
    record.Name.assign(top.path, rootLength_).append(subfolder.name).push_back('\\');
    record.Size = content.listed ? subfolder.size : kUnlistedFolderSize;
    record.Time = subfolder.time;
    record.IsDir = true;
    Emit(record);
    // The path is needed only for a message or to go on below the folder.
    if (path.empty() && (!content.listed || !content.subfolders.empty())) path = top.path + subfolder.name + '\\';
    enter(std::move(path), std::move(content), std::move(early));  // may move `top`; it is not used again
  }
}

FolderContent FolderScanner::TakeAhead(OpenFolder& folder) {
  FolderReadAhead::Batch& batch = *folder.batches[folder.batchAt];
  FolderReadAhead::Batch* next =
      folder.batchAt + 1 < folder.batches.size() ? folder.batches[folder.batchAt + 1].get() : nullptr;
  FolderContent content = readAhead_->Take(batch, folder.slotAt, next);
  --outstanding_;
  if (++folder.slotAt == batch.slots.size()) {
    folder.batches[folder.batchAt++].reset();
    folder.slotAt = 0;
    if (folder.batchAt == folder.batches.size()) {
      folder.batches.clear();
      folder.batchAt = 0;
    }
  }
  return content;
}

void FolderScanner::RequestAhead(std::vector<OpenFolder>& open) {
  // As many folders read ahead as make some ten thousand entries, going by
  // the folders so far: many for a tree of tiny folders, few for big ones.
  if (outstanding_ > kMaxFoldersAhead / 2) return;
  std::size_t perFolder = entriesTaken_ / std::max<std::size_t>(foldersTaken_, 1) + 1;
  std::size_t window = std::clamp(kEntriesAhead / perFolder, kMinFoldersAhead, kMaxFoldersAhead);
  // Topped up in batches, not one folder at a time.
  if (outstanding_ > window / 2) return;
  std::size_t budget = window - outstanding_;
  // Batches small enough that every worker gets some.
  std::size_t batchSize = std::clamp<std::size_t>(budget / (2 * readAhead_->Workers()), 1, kMaxBatch);
  // The scan reaches the next subfolders of the innermost open folders
  // first; their paths are formed as ScanFolder forms them.
  std::vector<std::shared_ptr<FolderReadAhead::Batch>> requests;
  std::vector<std::size_t> positions;
  std::size_t frames = std::min(open.size(), kFramesAhead);
  for (std::size_t i = 0; i < frames && budget > 0; ++i) {
    OpenFolder& folder = open[open.size() - 1 - i];
    folder.requested = std::max(folder.requested, folder.next);
    while (folder.requested < folder.subfolders.size() && budget > 0) {
      std::size_t size = std::min({batchSize, budget, folder.subfolders.size() - folder.requested});
      // The next `size` subfolders not read early; one offered for reading
      // early that no worker has started is asked for here instead.
      positions.clear();
      while (positions.size() < size && folder.requested < folder.subfolders.size()) {
        std::size_t at = folder.requested++;
        if (!folder.early.slots.empty() && folder.early.slots[at].batch != nullptr) {
          EarlyRead& early = folder.early.slots[at];
          if (FolderReadAhead::KeepEarly(early.batch->slots[early.index])) continue;
          early = EarlyRead{};
        }
        positions.push_back(at);
      }
      if (positions.empty()) break;
      auto batch = std::make_shared<FolderReadAhead::Batch>(folder.path, positions.size(), open.size() - i, top_);
      for (std::size_t k = 0; k < positions.size(); ++k) batch->slots[k].name = folder.subfolders[positions[k]].name;
      folder.batches.push_back(batch);
      requests.push_back(std::move(batch));
      budget -= positions.size();
      outstanding_ += positions.size();
    }
  }
  readAhead_->Request(requests);
}

void FolderScanner::ShowProgress() {
  std::uint32_t now = TickCount();
  if (now - lastProgressTick_ <= kProgressInterval) return;
  gui_.SetStatus(CountsText(counts_));
  gui_.ShowProgress({WorkProgress::Kind::kScan, counts_.folderCount + counts_.fileCount, -1});
  gui_.ProcessMessages();
  lastProgressTick_ = now;
}

void FolderScanner::CantSetDirectory(const std::string& path) {
  gui_.MessageBox("Error", "Can't set directory\r" + ToNativePath(path), MsgIcon::kError,
                  MsgButtons::kOk);
}

void FolderScanner::ReportLeftOut() {
  if (leftOutCount_ == 0) return;
  std::string text = std::to_string(leftOutCount_) +
                     (leftOutCount_ == 1 ? " name was" : " names were") +
                     " left out of the snapshot: a name that holds a TAB, a line break, another control character or a "
                     "backslash cannot be recorded.";
  for (const std::string& name : leftOutShown_) text += "\r" + Printable(name);
  if (static_cast<std::size_t>(leftOutCount_) > leftOutShown_.size()) text += "\r...";
  gui_.MessageBox("Warning", text, MsgIcon::kWarning, MsgButtons::kOk);
}

ScanSummary ScanFolders(const std::string& listText, Gui& gui, const FolderScanner::EntrySink& sink) {
  PanelsDisabled disabled(gui);
  FolderScanner scanner(gui);
  ScanSummary summary = scanner.Scan(FolderScanner::Plan(listText), sink);
  scanner.ReportLeftOut();
  return summary;
}

ScanSummary CreateNstFile(const std::string& listText, const std::string& fileName, Gui& gui) {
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
