#include "snapshot/folder_scanner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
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
constexpr std::size_t kMaxReadAhead = 64;          // folders read ahead and not yet used
constexpr std::size_t kFramesAhead = 4;            // open folders whose subfolders are read ahead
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
// thread asks for folders with Request and collects them with Take; a folder
// that no worker has started yet is read by the scanning thread itself, so it
// never waits for work that is still queued. Only FolderScanner::ReadFolder
// runs on the workers.
class FolderReadAhead {
 public:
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

  std::size_t Outstanding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
  }

  void Request(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto [at, inserted] = slots_.try_emplace(path);
      if (!inserted) return;
      at->second = std::make_shared<Slot>();
      at->second->path = path;
      queue_.push_back(at->second);
    }
    work_.notify_one();
  }

  // The content of `path`: read ahead when it was requested, else read now.
  FolderContent Take(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto found = slots_.find(path);
    if (found == slots_.end()) {
      lock.unlock();
      return FolderScanner::ReadFolder(path, lister_);
    }
    std::shared_ptr<Slot> slot = found->second;
    slots_.erase(found);
    if (!slot->started) {
      slot->started = true;  // a worker that pops it later passes it over
      lock.unlock();
      return FolderScanner::ReadFolder(path, lister_);
    }
    done_.wait(lock, [&] { return slot->done; });
    if (slot->error) std::rethrow_exception(slot->error);
    return std::move(slot->content);
  }

 private:
  struct Slot {
    std::string path;
    bool started = false;
    bool done = false;
    FolderContent content;
    std::exception_ptr error;
  };

  void Work() {
    for (;;) {
      std::shared_ptr<Slot> slot;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        slot = std::move(queue_.front());
        queue_.pop_front();
        if (slot->started) continue;
        slot->started = true;
      }
      FolderContent content;
      std::exception_ptr error;
      try {
        content = FolderScanner::ReadFolder(slot->path, lister_);
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->content = std::move(content);
        slot->error = error;
        slot->done = true;
      }
      done_.notify_all();
    }
  }

  const FolderLister& lister_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  bool stop_ = false;
  std::deque<std::shared_ptr<Slot>> queue_;                         // not yet started
  std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;  // requested, not yet taken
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
  auto enter = [&](std::string path) {
    FolderContent content = readAhead_ ? readAhead_->Take(path) : ReadFolder(path, lister_);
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
    for (const TItemInfo& file : content.files) Emit(file);
    open.push_back({std::move(path), std::move(content.subfolders), 0, 0});
  };

  enter(folderPath);
  while (!open.empty()) {
    if (readAhead_) RequestAhead(open);
    OpenFolder& top = open.back();
    if (top.next == top.subfolders.size()) {
      open.pop_back();
      continue;
    }
    TItemInfo& subfolder = top.subfolders[top.next++];
    std::string path = top.path + subfolder.Name + '\\';
    subfolder.Name = path.substr(rootLength_);
    Emit(subfolder);
    enter(std::move(path));  // may move `top`; it is not used again
  }
}

void FolderScanner::RequestAhead(std::vector<OpenFolder>& open) {
  // The scan reaches the next subfolders of the innermost open folders
  // first; their paths are formed as ScanFolder forms them.
  std::size_t budget = kMaxReadAhead - std::min(kMaxReadAhead, readAhead_->Outstanding());
  std::size_t frames = std::min(open.size(), kFramesAhead);
  for (std::size_t i = 0; i < frames && budget > 0; ++i) {
    OpenFolder& folder = open[open.size() - 1 - i];
    folder.requested = std::max(folder.requested, folder.next);
    for (; folder.requested < folder.subfolders.size() && budget > 0; ++folder.requested, --budget) {
      readAhead_->Request(folder.path + folder.subfolders[folder.requested].Name + '\\');
    }
  }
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
