#include "snapshot/folder_scanner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <iterator>
#include <thread>
#include <utility>

#include "platform/date_time.h"
#include "platform/errors.h"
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
constexpr unsigned kMaxReadAheadThreads = 8;

// A name that would read back as something else: a TAB splits the entry's
// fields, CR and LF end its line, a backslash makes it a path.
bool IsRecordable(const std::string& name) {
  return name.find_first_of("\t\r\n\\") == std::string::npos;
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
      default: result += c;
    }
  }
  return result;
}

std::string WithBackslash(const std::string& path) {
  return !path.empty() && path.back() == '\\' ? path : path + '\\';
}

std::string WithoutBackslash(const std::string& path) {
  return !path.empty() && path.back() == '\\' ? path.substr(0, path.size() - 1) : path;
}

// The folder that contains `path`: its text up to and including the last
// backslash before its final character.
std::string ParentOf(const std::string& path) {
  int end = RPosEx("\\", path, static_cast<int>(path.size()) - 1);
  return path.substr(0, static_cast<std::size_t>(end));
}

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

// Sorts records with one of the sorts of the path order, through pointers so
// that the records themselves move only once.
template <typename Sort>
void SortRecords(std::vector<TItemInfo>& records, Sort sort) {
  if (records.size() < 2) return;
  std::vector<TItemInfo*> order;
  order.reserve(records.size());
  for (auto& record : records) order.push_back(&record);
  sort(order, 0, static_cast<int>(order.size()) - 1);
  std::vector<TItemInfo> sorted;
  sorted.reserve(records.size());
  for (TItemInfo* record : order) sorted.push_back(std::move(*record));
  records = std::move(sorted);
}

std::string CountsText(const ScanSummary& counts) {
  return "Folders: " + std::to_string(counts.folderCount) +
         "  Files: " + std::to_string(counts.fileCount);
}

// Enables the panels again however the scan ends.
class PanelsDisabled {
 public:
  explicit PanelsDisabled(Gui& gui) : gui_(gui) { gui_.EnablePanels(false); }
  ~PanelsDisabled() { gui_.EnablePanels(true); }
  PanelsDisabled(const PanelsDisabled&) = delete;
  PanelsDisabled& operator=(const PanelsDisabled&) = delete;

 private:
  Gui& gui_;
};

}  // namespace

// Folders read on worker threads before the scan reaches them. The scanning
// thread asks for folders in batches of siblings, in the order it will take
// them, and takes them in that order. A folder that no worker has started is
// read by the scanning thread itself. A worker takes one batch at a time and
// hands each folder over through its slot's state, so that a folder costs
// neither a lock, an allocation nor a wake-up of its own: a tree of tiny
// folders has them by the hundred thousand. Only FolderScanner::ReadFolder
// runs on the workers.
class FolderReadAhead {
 public:
  enum SlotState : int { kQueued, kReading, kDone };

  struct Slot {
    std::string path;  // the worker's until kDone, then the scanning thread's
    std::atomic<int> state{kQueued};
    // Written by whoever claimed the slot, before the state becomes kDone.
    FolderContent content;
    std::exception_ptr error;
  };

  // Folders asked for together: consecutive subfolders of one open folder,
  // `depth` open folders deep.
  struct Batch {
    Batch(std::size_t size, std::size_t folderDepth) : slots(size), depth(folderDepth) {}
    std::vector<Slot> slots;
    std::size_t depth;
    std::size_t handedOut = 0;  // slots [0, handedOut) went to workers; guarded by the queue's mutex
  };
  using BatchPtr = std::shared_ptr<Batch>;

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
        queue_.insert(place, std::move(batch));
      }
    }
    if (batches.size() == 1) {
      work_.notify_one();
    } else {
      work_.notify_all();
    }
    batches.clear();
  }

  // Fills `path` and `content` with a requested folder, read ahead or now.
  void Take(Slot& slot, std::string& path, FolderContent& content) {
    if (Claim(slot)) {
      content = FolderScanner::ReadFolder(slot.path, lister_);
    } else {
      int state = slot.state.load(std::memory_order_acquire);
      while (state != kDone) {
        slot.state.wait(state, std::memory_order_acquire);
        state = slot.state.load(std::memory_order_acquire);
      }
      if (slot.error) std::rethrow_exception(slot.error);
      content = std::move(slot.content);
    }
    path = std::move(slot.path);
  }

 private:
  static bool Claim(Slot& slot) {
    int queued = kQueued;
    return slot.state.compare_exchange_strong(queued, kReading, std::memory_order_acq_rel);
  }

  void ReadInto(Slot& slot) {
    try {
      slot.content = FolderScanner::ReadFolder(slot.path, lister_);
    } catch (...) {
      slot.error = std::current_exception();
    }
    slot.state.store(kDone, std::memory_order_release);
    slot.state.notify_one();  // costs nothing unless the scanning thread waits
  }

  // Each worker takes one folder at a time, so that siblings that the scan
  // takes one right after the other are read at the same time.
  void Work() {
    for (;;) {
      BatchPtr batch;
      std::size_t slot = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        batch = queue_.front();
        slot = batch->handedOut++;
        if (batch->handedOut == batch->slots.size()) queue_.pop_front();
      }
      if (Claim(batch->slots[slot])) ReadInto(batch->slots[slot]);  // else the scanning thread has it
    }
  }

  const FolderLister& lister_;
  std::mutex mutex_;
  std::condition_variable work_;
  bool stop_ = false;
  std::deque<BatchPtr> queue_;  // asked for, not yet taken by a worker
  std::vector<std::thread> workers_;
};

unsigned DefaultReadAheadThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores, kMaxReadAheadThreads);
}

struct FolderScanner::OpenFolder {
  std::string path;
  std::vector<TItemInfo> subfolders;
  std::size_t next = 0;       // the subfolder to visit next
  std::size_t requested = 0;  // subfolders before this one were asked for ahead
  // The batches that hold subfolders [next, requested), when they were
  // asked for; subfolder `next` is slot `slotAt` of batches[batchAt].
  std::vector<std::shared_ptr<FolderReadAhead::Batch>> batches;
  std::size_t batchAt = 0;
  std::size_t slotAt = 0;
};

FolderScanner::FolderScanner(Gui& gui, FolderLister lister, unsigned readAheadThreads)
    : gui_(gui), lister_(std::move(lister)), readAheadThreads_(readAheadThreads) {}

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
  SortRecords(listed, [](auto& items, int left, int right) { SortDirs(items, left, right); });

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
    FolderEntry found;
    if (!StatPath(WithoutBackslash(element), found) || !found.isDir) {
      CantSetDirectory(element);
      continue;
    }
    std::string folderPath = WithBackslash(element);
    TItemInfo record;
    record.Name = folderPath.substr(rootLength_);
    record.Time = found.time;
    record.IsDir = true;
    Emit(record);
    ScanFolder(folderPath);
    gui_.SetStatus(CountsText(counts_) + "  - Done.");
  }
  sink_ = nullptr;
  return counts_;
}

FolderContent FolderScanner::ReadFolder(const std::string& folderPath, const FolderLister& lister) {
  FolderContent content;
  std::vector<FolderEntry> entries;
  content.listed = lister(folderPath, entries);
  if (!content.listed) return content;
  for (FolderEntry& entry : entries) {
    if (!entry.name.empty() && entry.name.front() == '.') continue;
    if (!IsRecordable(entry.name)) {
      content.leftOut.push_back(ToNativePath(folderPath) + entry.name);
      continue;
    }
    TItemInfo record;
    record.Name = std::move(entry.name);
    record.Size = entry.size;
    record.Time = entry.time;
    record.IsDir = entry.isDir;
    (entry.isDir ? content.subfolders : content.files).push_back(std::move(record));
  }
  // Listing order is arbitrary; the report names them in a fixed order.
  std::sort(content.leftOut.begin(), content.leftOut.end());
  SortRecords(content.files, [](auto& items, int left, int right) { SortFiles(items, left, right); });
  SortRecords(content.subfolders, [](auto& items, int left, int right) { SortNames(items, left, right); });
  return content;
}

void FolderScanner::ScanFolder(const std::string& folderPath) {
  // Depth first without recursion: each open folder keeps its subfolders
  // still to be visited.
  std::vector<OpenFolder> open;
  auto enter = [&](std::string path, FolderContent content) {
    if (!content.listed) {
      CantSetDirectory(path);
      return;
    }
    ShowProgress();
    for (std::string& name : content.leftOut) {
      if (leftOutShown_.size() < kLeftOutShown) leftOutShown_.push_back(std::move(name));
    }
    leftOutCount_ += static_cast<int>(content.leftOut.size());
    counts_.fileCount += static_cast<int>(content.files.size());
    counts_.folderCount += static_cast<int>(content.subfolders.size());
    entriesTaken_ += content.files.size() + content.subfolders.size();
    ++foldersTaken_;
    for (const TItemInfo& file : content.files) Emit(file);
    open.push_back({std::move(path), std::move(content.subfolders), 0, 0, {}, 0, 0});
  };

  enter(folderPath, ReadFolder(folderPath, lister_));
  while (!open.empty()) {
    if (readAhead_) RequestAhead(open);
    OpenFolder& top = open.back();
    if (top.next == top.subfolders.size()) {
      open.pop_back();
      continue;
    }
    TItemInfo& subfolder = top.subfolders[top.next++];
    std::string path;
    if (top.batchAt == top.batches.size()) path = top.path + subfolder.Name + '\\';
    subfolder.Name = top.path.substr(rootLength_) + subfolder.Name + '\\';
    Emit(subfolder);
    FolderContent content;
    if (top.batchAt == top.batches.size()) {
      top.requested = std::max(top.requested, top.next);
      content = ReadFolder(path, lister_);
    } else {
      TakeAhead(top, path, content);
    }
    enter(std::move(path), std::move(content));  // may move `top`; it is not used again
  }
}

void FolderScanner::TakeAhead(OpenFolder& folder, std::string& path, FolderContent& content) {
  FolderReadAhead::Batch& batch = *folder.batches[folder.batchAt];
  readAhead_->Take(batch.slots[folder.slotAt], path, content);
  --outstanding_;
  if (++folder.slotAt == batch.slots.size()) {
    folder.batches[folder.batchAt++].reset();
    folder.slotAt = 0;
    if (folder.batchAt == folder.batches.size()) {
      folder.batches.clear();
      folder.batchAt = 0;
    }
  }
}

void FolderScanner::RequestAhead(std::vector<OpenFolder>& open) {
  // As many folders read ahead as make some ten thousand entries, going by
  // the folders so far: many for a tree of tiny folders, few for big ones.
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
  std::size_t frames = std::min(open.size(), kFramesAhead);
  for (std::size_t i = 0; i < frames && budget > 0; ++i) {
    OpenFolder& folder = open[open.size() - 1 - i];
    folder.requested = std::max(folder.requested, folder.next);
    while (folder.requested < folder.subfolders.size() && budget > 0) {
      std::size_t size = std::min({batchSize, budget, folder.subfolders.size() - folder.requested});
      auto batch = std::make_shared<FolderReadAhead::Batch>(size, open.size() - i);
      for (FolderReadAhead::Slot& slot : batch->slots) {
        slot.path = folder.path + folder.subfolders[folder.requested++].Name + '\\';
      }
      folder.batches.push_back(batch);
      requests.push_back(std::move(batch));
      budget -= size;
      outstanding_ += size;
    }
  }
  readAhead_->Request(requests);
}

void FolderScanner::ShowProgress() {
  std::uint32_t now = TickCount();
  if (now - lastProgressTick_ <= kProgressInterval) return;
  gui_.SetStatus(CountsText(counts_));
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
                     " left out of the snapshot: a name that holds a TAB, a line break or a "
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
  auto backslash = text.rfind('\\');
  return backslash == std::string::npos ? text : text.substr(backslash + 1);
}

std::string DefaultNstName(const std::string& folderPath) {
  return LastFolderName(folderPath) + "_" + TodayText('-') + ".nst";
}

}  // namespace kalidor
