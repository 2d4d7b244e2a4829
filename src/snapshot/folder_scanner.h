// The folder scanner: turns a ";"-separated list of live folders into the
// entries of a snapshot, in snapshot order, and writes them as an NST file.
// It is the only part of the program that reads folders.
//
// A scan hands its records one at a time to a sink and keeps nothing but the
// folders still to be visited, so that a scan of millions of files does not
// hold them all; the records passed to the sink are borrowed for the call.
// The first record is the root record (Name = the root path, the header line),
// then every folder and file in snapshot order: a folder line, its files by
// FileNameCompare, then each subfolder by CompareNoCase with all its content.
//
// Reading one folder (listing, leaving out what cannot be recorded, sorting)
// is kept apart from handing out the records: threads of the shared work
// pool read folders ahead, many at once across the whole tree (a folder read
// ahead has its subfolders queued at once, so reading runs ahead below it),
// the ones the scan reaches first going first, while the scanning thread
// alone hands out the records, talks to the user and counts, in depth-first
// order (snapshot/folder_read_ahead.h). The output is therefore the same
// whatever the number of workers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/gui.h"
#include "snapshot/item_info.h"

namespace kalidor {

struct ScanSummary {
  int folderCount = 0;  // subfolders found (the listed folders not counted)
  int fileCount = 0;
};

// The checked folder list of a scan.
struct ScanPlan {
  // The parent of the first listed folder, ending with a backslash.
  std::string rootPath;
  // The listed folders, absolute, in DirCompare order, without repeats.
  std::vector<std::string> folders;
};

// The content of one folder, ready to be handed out.
struct FolderContent {
  bool listed = false;             // false: the folder could not be listed
  std::vector<FolderEntry> files;  // sorted by FileNameCompare
  // With a scan that hands out file lines (FolderScanner::Scan with
  // `fileLines`): the snapshot lines of the files, in their order, made by
  // the thread that read the folder; `files` then stays empty.
  std::string fileLines;
  std::size_t fileCount = 0;            // the files, in `files` or in `fileLines`
  std::vector<FolderEntry> subfolders;  // sorted by CompareNoCase
  std::vector<std::string> leftOut;     // native paths of names the format cannot hold
  // Native paths of entries longer than a snapshot can hold (PathTooLong of
  // the line a reader adds up): the folder is then marked as not listed.
  std::vector<std::string> tooLong;
  ListingSkips skips;  // what the listing left out by rule
};

// The listed folder being scanned, held open: with the platform's listing,
// every folder below it is opened through it without following links (see
// FolderHandle), on the scanning thread and on the workers alike.
struct ScanTop {
  FolderHandle handle;
  std::size_t pathLength = 0;  // of its internal path with the backslash
};

// Where a folder of a scan lies: in the listed folder `top`, as `path`
// (internal form, ending with a backslash), which is `top` itself or lies
// below it; and when the scan holds the folder's parent open, `parent` (else
// null), in which the folder has its last name.
struct FolderPlace {
  const ScanTop& top;
  const std::string& path;
  const FolderHandle* parent = nullptr;
};

// Where a scan reads its folders: the platform's listing, or a stand-in in
// tests. Lists one folder as ListFolder does: the kinds it records, no names
// beginning with "."; false when it cannot be listed. Called from several
// threads at once, so it must be safe for that.
class FolderSource {
 public:
  virtual ~FolderSource() = default;
  // Lists the folder at `place`; adds to `skips` what the listing leaves
  // out by rule. `keepOpen`, when given, may receive the folder held open,
  // to be the parent of its subfolders' places (a source that opens nothing
  // leaves it closed).
  virtual bool List(const FolderPlace& place, std::vector<FolderEntry>& entries,
                    ListingSkips& skips, FolderHandle* keepOpen) const = 0;
};

// The platform's listing: every folder below the listed one is opened
// through its parent when that is held open, else through the listed folder,
// never following a link (ListFolderBelow).
std::shared_ptr<const FolderSource> PlatformFolders();

// A stand-in listing by path, for tests: `lister` is called as a
// FolderSource is.
using FolderLister = std::function<bool(const std::string&, std::vector<FolderEntry>&)>;
std::shared_ptr<const FolderSource> FoldersFrom(FolderLister lister);

struct ScanNode;  // a folder of a scan (snapshot/folder_read_ahead.h)

// The number of worker threads a scan uses to read folders ahead (0: none):
// the threads of the shared work pool.
unsigned DefaultReadAheadThreads();

class FolderScanner {
 public:
  using EntrySink = std::function<void(const TItemInfo&)>;
  // The snapshot lines (nst_format.h, FormatEntry) of the files of one
  // folder, all at once; the text is borrowed for the call.
  using LinesSink = std::function<void(std::string_view lines)>;

  // `gui` shows progress and messages; it must outlive the scanner. Folders
  // are read from `source` on up to `readAheadThreads` threads of the shared
  // work pool at once and on the scanning thread.
  explicit FolderScanner(Gui& gui, std::shared_ptr<const FolderSource> source = PlatformFolders(),
                         unsigned readAheadThreads = DefaultReadAheadThreads());
  // A scanner with the platform's listing.
  FolderScanner(Gui& gui, unsigned readAheadThreads)
      : FolderScanner(gui, PlatformFolders(), readAheadThreads) {}
  ~FolderScanner();
  FolderScanner(const FolderScanner&) = delete;
  FolderScanner& operator=(const FolderScanner&) = delete;

  // Checks the folder list (internal form) before anything is read. Empty
  // elements are passed over, relative ones made absolute, and two or more
  // are sorted by DirCompare (an element without its closing backslash then
  // fails with "Illegal path\r"). Throws KalidorError for a list that cannot
  // be recorded truthfully: no folder at all, the file-system root, a folder
  // name with a TAB or line break, folders that do not share one parent.
  static ScanPlan Plan(const std::string& listText);

  // Scans the planned folders and hands every record to `sink`. A folder
  // that cannot be listed (also a listed folder that is missing, or a folder
  // swapped for a link) gets the box "Can't set directory\r" + path and keeps
  // its entry, marked with the size kUnlistedFolderSize, with nothing below
  // it: so that the comparison leaves the other side's copy of it alone.
  // Meanwhile, twice a second, the status line shows the counts and the rate
  // since the scan began ("Folders: %d  Files: %d  (%d entries/s)",
  // platform/work_progress.h) and the window handles its events; after each
  // listed folder found it shows "Folders: %d  Files: %d  - Done.". An
  // interrupt ends the scan at the next folder (Interrupted, see
  // platform/interrupt.h).
  ScanSummary Scan(const ScanPlan& plan, const EntrySink& sink);
  // The same, but the files of each folder go to `fileLines` as their
  // snapshot lines, where `sink` would have had them one by one; the root
  // record and the folders' records still go to `sink`. The lines are made
  // on the threads that read the folders, so that the scanning thread, which
  // hands everything out in order, only passes them on.
  ScanSummary Scan(const ScanPlan& plan, const EntrySink& sink, const LinesSink& fileLines);

  // Shows the one "Warning" box about names left out, when there were any,
  // and one about folders marked as not listed because they hold a path
  // longer than a snapshot can hold; without a window also one note that
  // counts what was left out by rule (names beginning with "." and links to
  // folders).
  void ReportLeftOut();
  int LeftOutCount() const { return leftOutCount_; }
  const ListingSkips& Skipped() const { return skipped_; }

 private:
  friend struct FolderScannerTestHooks;
  struct OpenFolder;

  void ReportSkipped();
  void ReportTooLong();

  // Reads `node`'s folder: its recordable files and subfolders, sorted, and
  // a node for each subfolder. Keeps nothing but its thread's reused
  // storage (a list, spare names), so it may run on any thread.
  // `keepOpen` as for FolderSource::List.
  // With `formatFiles`, the files are made into content.fileLines.
  static void ReadNode(ScanNode& node, const FolderSource& source,
                       const std::function<void(const std::string&)>& listedHook,
                       FolderHandle* keepOpen, bool formatFiles);
  // Leaves the recordable files of a listing in `entries` and moves its
  // recordable subfolders to content.subfolders.
  static void SplitContent(const std::string& folderPath, std::vector<FolderEntry>& entries,
                           FolderContent& content);

  // Reads one listed folder and everything below it (FolderPath ends with a
  // backslash) and hands out `own`, its entry, first (marked when the folder
  // cannot be listed).
  void ScanFolder(const std::string& folderPath, TItemInfo& own);
  // Hands out the files of a folder just taken and keeps it open when it has
  // subfolders.
  void Enter(std::shared_ptr<ScanNode> node, std::vector<OpenFolder>& open);
  void CantSetDirectory(const std::string& path);
  void ShowProgress();
  void Emit(const TItemInfo& item) { (*sink_)(item); }

  Gui& gui_;
  std::shared_ptr<const FolderSource> source_;
  unsigned readAheadThreads_;
  std::function<void(const std::string&)> listedHook_;
  unsigned heldFolders_;
  const EntrySink* sink_ = nullptr;
  const LinesSink* fileLines_ = nullptr;  // during a scan that hands out file lines
  std::size_t rootLength_ = 0;
  ScanSummary counts_;
  std::uint32_t lastProgressTick_ = 0;
  std::chrono::steady_clock::time_point began_;  // of the scan, for its rate
  TItemInfo record_;  // the record handed out, kept so that its text is not allocated anew
  int leftOutCount_ = 0;
  std::vector<std::string> tooLongShown_;  // native paths of folders marked for a too long path
  int tooLongCount_ = 0;
  std::vector<std::string> leftOutShown_;  // the first few, native form
  ListingSkips skipped_;                   // of the folders handed out so far
};

// What tests set on a scanner besides its interface, kept apart from it.
struct FolderScannerTestHooks {
  // `hook` is called with each folder's path once the folder is listed and
  // before any folder in it is opened, on the thread that listed it (a
  // worker, or the scanning thread), so it must be safe for that.
  static void SetListedHook(FolderScanner& scanner,
                            std::function<void(const std::string& folderPath)> hook) {
    scanner.listedHook_ = std::move(hook);
  }
  // At most `count` folders are held open at once for their subfolders to
  // be opened in (0: every folder is opened through the listed folder).
  static void SetHeldFolders(FolderScanner& scanner, unsigned count) {
    scanner.heldFolders_ = count;
  }
};

// Scans the ";"-separated folder list `listText` (internal form) and writes
// the snapshot to `fileName` atomically (a temporary file beside it, moved
// into place when complete). Calls gui.EnablePanels(false) at the start and
// gui.EnablePanels(true) at the end, also on error. Status texts and messages
// go through `gui`. `beforeCommit`, when set, is called once the scan is
// complete and before the file is moved into place; an exception from it
// leaves no file.
ScanSummary CreateNstFile(const std::string& listText, const std::string& fileName, Gui& gui,
                          const std::function<void()>& beforeCommit = {});

// The file name proposed for a snapshot of `folderPath`: its last name, "_",
// today's date "yyyy-mm-dd" and ".nst" ("Photos_2019-05-14.nst").
std::string DefaultNstName(const std::string& folderPath);

// The last name of `folderPath` (a trailing backslash and a drive colon
// removed): "\home\ann\Photos\" gives "Photos".
std::string LastFolderName(const std::string& folderPath);

}  // namespace kalidor
