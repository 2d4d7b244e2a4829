#include "snapshot/folder_scanner.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "platform/date_time.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/outside_text.h"
#include "platform/text_file.h"
#include "platform/work_pool.h"
#include "snapshot/folder_read_ahead.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

constexpr std::uint32_t kProgressInterval = 500;  // ms between progress texts
constexpr std::size_t kLeftOutShown = 5;          // names the warning lists
// The most entries' storage a thread keeps for listing its next folder.
constexpr std::size_t kListedKept = 16384;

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

// Below this many, the files of a folder are sorted by comparing their
// names (FileNameCompare) rather than on sort keys: most pairs differ in
// their extensions, which compare without the collator, so a comparison
// costs far less than a key (measured on the bench's trees: the files of
// every folder sorted in a quarter less time than on keys from 24 on).
constexpr std::size_t kDirectSortBelow = 256;

// The arrangement of `records` by their names under `order` from a sort by
// comparisons, for the files of a folder that are not many. Distinct names
// have one sorted arrangement, which any sort finds; false (and nothing
// worked out) for many names, for the folders' order, or when two names
// are the same, whose order only the path order's own sort gives.
bool DirectArrangement(const std::vector<FolderEntry>& records, NameOrder order,
                       std::vector<std::uint32_t>& arrangement) {
  if (order != NameOrder::kFileNameCompare || records.size() >= kDirectSortBelow) return false;
  // FileNameCompare with each name split once rather than at every
  // comparison: the extensions by the collation, then the names without
  // them, then the bytes of the whole names.
  struct Split {
    std::string_view extension;
    std::string_view rest;
    std::string_view whole;
  };
  thread_local std::vector<Split> splits;
  splits.clear();
  arrangement.resize(records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::string_view name = records[k].name;
    const std::size_t dot = FileNameExtensionStart(name);
    splits.push_back({name.substr(dot), name.substr(0, dot), name});
    arrangement[k] = static_cast<std::uint32_t>(k);
  }
  bool repeated = false;
  std::sort(arrangement.begin(), arrangement.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Split& x = splits[a];
    const Split& y = splits[b];
    int result = CollateNoCase(x.extension, y.extension);
    if (result == 0) result = CollateNoCase(x.rest, y.rest);
    if (result == 0) {
      result = x.whole.compare(y.whole);
      repeated = repeated || (result == 0 && a != b);
    }
    return result < 0;
  });
  return !repeated;
}

// Sorts entries as the path order's sorts sort records of those names
// (SortFiles, SortNames), moving each entry about once and allocating no
// second list.
void SortEntries(std::vector<FolderEntry>& records, NameOrder order) {
  if (records.size() < 2) return;
  std::vector<std::uint32_t> arrangement;
  if (!DirectArrangement(records, order, arrangement)) {
    std::vector<std::string_view> names;
    names.reserve(records.size());
    for (const FolderEntry& record : records) names.emplace_back(record.name);
    arrangement = SortedArrangement(names, order);
  }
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

// The snapshot lines of a folder's files, made where the folder was read.
void FormatFiles(const std::vector<FolderEntry>& files, std::string& lines) {
  std::size_t bytes = 0;
  for (const FolderEntry& file : files) bytes += file.name.size() + 32;
  lines.reserve(bytes);
  for (const FolderEntry& file : files) AppendEntryLine(lines, file.name, file.size, file.time);
}

std::string CountsText(const ScanSummary& counts) {
  return "Folders: " + std::to_string(counts.folderCount) +
         "  Files: " + std::to_string(counts.fileCount);
}

}  // namespace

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
  return Scan(plan, sink, LinesSink());
}

ScanSummary FolderScanner::Scan(const ScanPlan& plan, const EntrySink& sink,
                                const LinesSink& fileLines) {
  struct Over {  // no sink is kept once the scan is over, also by an error
    FolderScanner& scanner;
    ~Over() {
      scanner.sink_ = nullptr;
      scanner.fileLines_ = nullptr;
    }
  } over{*this};
  sink_ = &sink;
  fileLines_ = fileLines ? &fileLines : nullptr;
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
  return counts_;
}

void FolderScanner::SplitContent(const std::string& folderPath, std::vector<FolderEntry>& entries,
                                 FolderContent& content) {
  // Names that are not recorded go; the subfolders move to a list of their
  // own and the files stay where the listing put them.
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
  content.subfolders.reserve(folders);
  std::size_t stay = 0;
  for (FolderEntry& entry : entries) {
    if (entry.isDir) {
      content.subfolders.push_back(std::move(entry));
    } else {
      if (&entries[stay] != &entry) entries[stay] = std::move(entry);
      ++stay;
    }
  }
  entries.resize(stay);
}

void FolderScanner::ReadNode(ScanNode& node, const FolderSource& source,
                             const std::function<void(const std::string&)>& listedHook,
                             FolderHandle* keepOpen, bool formatFiles) {
  // The entries are listed into a list of the thread's own, kept for its
  // next folder with its storage (and the storage of its names, see
  // ReuseNames) when the files are made into lines here.
  thread_local std::vector<FolderEntry> listed;
  struct Done {  // however the folder ends, the list is left empty and not huge
    ~Done() {
      ReuseNames(listed);
      if (listed.capacity() > kListedKept) std::vector<FolderEntry>().swap(listed);
    }
  } done;
  FolderContent& content = node.content;
  const FolderPlace where{*node.top, node.path, node.parent.get()};
  content.listed = source.List(where, listed, content.skips, keepOpen);
  if (!content.listed) return;
  if (listedHook) listedHook(node.path);
  SplitContent(node.path, listed, content);
  if (!content.tooLong.empty()) {
    // What the folder holds cannot all be recorded, and what is left out
    // would look deleted: the folder is marked as not listed instead, which
    // comparisons leave alone on both sides.
    content.listed = false;
    content.subfolders.clear();
    content.leftOut.clear();
    return;
  }
  // Listing order is arbitrary; the report names them in a fixed order.
  std::sort(content.leftOut.begin(), content.leftOut.end());
  SortEntries(listed, NameOrder::kFileNameCompare);
  SortEntries(content.subfolders, NameOrder::kCompareNoCase);
  content.fileCount = listed.size();
  if (formatFiles) {
    FormatFiles(listed, content.fileLines);
  } else {
    content.files = std::move(listed);
    listed.clear();
  }
  node.children.reserve(content.subfolders.size());
  std::vector<std::uint32_t> place = node.place;
  place.push_back(0);
  for (const FolderEntry& subfolder : content.subfolders) {
    std::string path;
    path.reserve(node.path.size() + subfolder.name.size() + 1);
    path.append(node.path).append(subfolder.name).push_back('\\');
    node.children.push_back(std::make_shared<ScanNode>(std::move(path), place, node.top));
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
  counts_.fileCount += static_cast<int>(content.fileCount);
  counts_.folderCount += static_cast<int>(content.subfolders.size());
  if (fileLines_ != nullptr) {
    if (!content.fileLines.empty()) (*fileLines_)(content.fileLines);
  } else {
    for (const FolderEntry& file : content.files) {
      record_.Name.assign(file.name);
      record_.Size = file.size;
      record_.Time = file.time;
      record_.IsDir = false;
      Emit(record_);
    }
  }
  // Only the subfolders are needed from here on; a folder without any is
  // done (most are, in a wide tree).
  std::vector<FolderEntry>().swap(content.files);
  std::string().swap(content.fileLines);
  std::vector<std::string>().swap(content.leftOut);
  if (!content.subfolders.empty()) open.push_back({std::move(node), 0});
}

void FolderScanner::ScanFolder(const std::string& folderPath, TItemInfo& own) {
  auto top = std::make_shared<const ScanTop>(ScanTop{FolderHandle(folderPath), folderPath.size()});
  auto readAhead = std::make_shared<FolderReadAhead>(
      [this, formatFiles = fileLines_ != nullptr](ScanNode& node, FolderHandle* keepOpen) {
        ReadNode(node, *source_, listedHook_, keepOpen, formatFiles);
      },
      readAheadThreads_, heldFolders_);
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

ScanSummary CreateNstFile(const std::string& listText, const std::string& fileName, Gui& gui,
                          const std::function<void()>& beforeCommit) {
  PanelsDisabled disabled(gui);
  FolderScanner scanner(gui);
  ScanPlan plan = FolderScanner::Plan(listText);
  TextFileWriter file(fileName, TextFileWriter::Mode::kReplace);
  bool header = true;
  ScanSummary summary = scanner.Scan(
      plan,
      [&](const TItemInfo& item) {
        if (header) {
          file.WriteLine(item.Name);
          header = false;
        } else {
          WriteEntry(file, item);
        }
      },
      [&](std::string_view lines) { file.Write(lines); });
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
