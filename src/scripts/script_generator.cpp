#include "scripts/script_generator.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/errors.h"
#include "platform/file_ops.h"
#include "platform/file_system_kind.h"
#include "platform/folder_lock.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/pool_task.h"
#include "platform/posix_file.h"
#include "platform/sys_calls.h"
#include "platform/text_file.h"
#include "scripts/change_guard.h"
#include "scripts/queued_twin.h"
#include "scripts/script_marks.h"
#include "scripts/script_text.h"
#include "scripts/shell_twin.h"
#include "scripts/space_check.h"
#include "scripts/transfer_paths.h"

namespace kalidor {
namespace {

const char* const kAttribLine = "attrib.exe -H -S -D ";

// The name under which a file for `target` (internal form) is written
// before it is put in place, internal form.
std::string StagingName(const std::string& target) {
  return ToInternalPath(TempPathBeside(ToNativePath(target)));
}

// A root of this computer's kind: an absolute Linux folder ("\home\ann\"),
// not a drive ("D:\Data\") or a share ("\\server\share\") of another
// computer's snapshot.
bool IsLinuxRoot(const std::string& root) {
  return root.size() >= 2 && root[0] == '\\' && root[1] != '\\';
}

// The mark lines of a script of `kind` (script_marks.h); none without a set.
ScriptMarks MarksOf(ScriptKind kind, const ScriptSources& sources) {
  ScriptMarks marks;
  if (sources.setId.empty()) return marks;
  marks.setId = sources.setId;
  marks.setDate = sources.setDate;
  marks.sourceFolder = kind == ScriptKind::kSourceCopy;
  const std::string& root = marks.sourceFolder ? sources.srcRoot : sources.dstRoot;
  if (IsLinuxRoot(root)) marks.folder = root;
  if (kind != ScriptKind::kDestDel) marks.recordName = sources.recordName;
  return marks;
}

// `path`, once no symbolic link stands at it: the files of a set are the
// program's own, and a link planted at one of their names is refused.
std::string RefusingLink(const std::string& path) {
  RefuseLinkAt(path);
  return path;
}

// One script being written, and its shell twin: the head on creation, the
// command lines, then the totals and the end on Finish, which completes both
// under their staging names and hands them to `staged`.
class ScriptWriter {
 public:
  ScriptWriter(const std::string& fileName, ScriptKind kind, const ScriptSources& sources,
               StagedFiles& staged)
      : fileName_(RefusingLink(fileName)),
        stagingName_(StagingName(fileName)),
        twinName_(RefusingLink(ShellTwinName(fileName))),
        twinStagingName_(StagingName(twinName_)),
        staged_(staged),
        marks_(MarksOf(kind, sources)),
        out_(stagingName_, TextFileWriter::Mode::kCreate, fileName),
        twin_(std::make_unique<ShellTwinWriter>(
            twinStagingName_, twinName_, kind, marks_, BareFileName(sources.programPath),
            BareFileName(fileName), TextFileWriter::Mode::kCreate)) {
    WriteScriptHead(out_, kind, BareFileName(sources.programPath), BareFileName(fileName));
    WriteScriptMarks(out_, marks_);
  }

  // A command line with its quoted arguments (OEM text); `second` for copy.
  void Line(ScriptCommand command, const std::string& first, const std::string& second = {}) {
    line_.assign(CommandWord(command)).append("\"").append(first).append("\"");
    if (command == ScriptCommand::kCopy) line_.append(" \"").append(second).append("\"");
    out_.WriteLine(line_);
    twin_.Line(command, FromOem(first), FromOem(second));
  }
  // The record line of a file about to be deleted (`path` in OEM text).
  void Record(const std::string& path, std::int64_t size, TDateTime time) {
    out_.WriteLine(RecordLine(path, size, time));
    twin_.Record(FromOem(path), size, time);
  }
  void Totals(TotalsKind kind, const ScriptTotals& totals) {
    totalsLines_.push_back(TotalsLine(kind, totals));
    twin_.Totals(totalsLines_.back().substr(std::string_view("@ECHO ").size()));
  }

  void Finish() {
    WriteCommandsEnd(out_);
    for (const std::string& line : totalsLines_) out_.WriteLine(line);
    WriteScriptEnd(out_);
    staged_.Add(ToNativePath(stagingName_), fileName_);  // removed by `staged_` from now on
    staged_.Add(ToNativePath(twinStagingName_), twinName_);
    // The script first, then its twin: a failure names the same file
    // whatever the threads do.
    out_.Commit();
    twin_.Finish();
  }

 private:
  static std::string_view CommandWord(ScriptCommand command) {
    switch (command) {
      case ScriptCommand::kAttrib:
        return kAttribLine;
      case ScriptCommand::kDel:
        return "del ";
      case ScriptCommand::kRd:
        return "rd ";
      case ScriptCommand::kMd:
        return "md ";
      case ScriptCommand::kCopy:
        return "copy ";
    }
    return {};
  }

  std::string fileName_;
  std::string stagingName_;
  std::string twinName_;
  std::string twinStagingName_;
  StagedFiles& staged_;
  ScriptMarks marks_;
  TextFileWriter out_;
  QueuedShellTwin twin_;  // destroyed first: it waits for its task
  std::string line_;
  std::vector<std::string> totalsLines_;
};

// A double quote would end the quoted argument early: such a name cannot be
// written into a script line.
bool HoldsQuote(std::string_view text) { return text.find('"') != std::string_view::npos; }

// The collector a writer records its unwritable names in: the caller's,
// or one of its own that shows them when the writer is done.
class NamesToShow {
 public:
  NamesToShow(const ScriptSources& sources, Gui& gui) : given_(sources.unwritable), gui_(gui) {}
  // Shown when the writer is done, not when it fails.
  ~NamesToShow() {
    if (given_ == nullptr && std::uncaught_exceptions() == 0) own_.Show(gui_);
  }
  NamesToShow(const NamesToShow&) = delete;
  NamesToShow& operator=(const NamesToShow&) = delete;
  UnwritableNames* get() { return given_ != nullptr ? given_ : &own_; }

 private:
  UnwritableNames* given_;
  UnwritableNames own_;
  Gui& gui_;
};

// A root stands in every line of its side: when it cannot be written, no
// script could carry anything, and a Destination script without its Source
// counterpart would delete old versions whose new ones never arrive.
void RequireWritableRoot(const std::string& root, ScriptSide side) {
  if (!HoldsQuote(root)) return;
  throw KalidorError(std::string("Can't create the BAT files: the ") +
                     SideNames[static_cast<std::size_t>(side)] + " folder \"" + ToNativePath(root) +
                     "\" holds a double quote, which a BAT file cannot hold");
}

// Walks `tree` and hands each entry whose name a script line can hold to
// `onFolder` or `onFile`, with the walk's CurPath (for a folder its own
// path). An entry whose name holds a double quote goes to `names` instead
// (when given; `root` + its path), and nothing below such a folder is
// handed out.
template <typename OnFolder, typename OnFile>
void WalkWritable(TMyTree& tree, const std::string& root, ScriptSide side, UnwritableNames* names,
                  OnFolder onFolder, OnFile onFile) {
  std::string skipped;  // the folder whose subtree is left out, if any
  for (TItemInfo* item = tree.GetFirst(); item != nullptr; item = tree.GetNext()) {
    CheckInterrupt();  // an entry is one step; the scripts being written go with their writers
    const std::string& curPath = tree.CurPath;
    if (!skipped.empty() && std::string_view(curPath).substr(0, skipped.size()) == skipped)
      continue;
    if (HoldsQuote(item->Name)) {
      const std::string relative = item->IsDir ? curPath : curPath + item->Name;
      if (names != nullptr) names->Add(relative, root + relative, side, item->IsDir);
      if (item->IsDir) skipped = curPath;
      continue;
    }
    if (item->IsDir) {
      onFolder(*item, curPath);
    } else {
      onFile(*item, curPath);
    }
  }
}

// Takes a file whose lines were written out of the Destination tree. A file
// directly in the root has no folder part for RemoveFile.
void RemoveFromDestination(TMyTree& dstTree, const std::string& curPath, const TItemInfo& file) {
  if (curPath.empty()) {
    dstTree.RemoveRootFile(file.Name);
  } else {
    dstTree.RemoveFile(curPath + file.Name);
  }
}

// The files whose lines the deletion script writes, to be taken out of the
// Destination tree: noted while the tree may still be loading, and taken
// out once it is there, in the order the lines name them. Borrows the
// records of the removal tree, which must outlive it unchanged.
class PendingRemovals {
 public:
  void Add(const std::string& curPath, const TItemInfo& file) {
    if (folders_.empty() || folders_.back() != curPath) folders_.push_back(curPath);
    files_.emplace_back(folders_.size() - 1, &file);
  }
  void TakeOutOf(TMyTree& dstTree) const {
    for (const auto& [folder, file] : files_)
      RemoveFromDestination(dstTree, folders_[folder], *file);
  }

 private:
  std::vector<std::string> folders_;                             // the walk's folders in turn
  std::vector<std::pair<std::size_t, const TItemInfo*>> files_;  // index in folders_, record
};

// Each side's snapshot must be there and readable: a missing Source
// snapshot would make every Destination file look like one to delete.
void RequireSnapshot(const std::string& nstFile, ScriptSide side) {
  const std::string sideName = SideNames[static_cast<std::size_t>(side)];
  if (nstFile.empty()) {
    throw KalidorError("Can't create the BAT files: no " + sideName + " snapshot is chosen");
  }
  if (!FileExists(nstFile)) {
    throw KalidorError("Can't create the BAT files: " + sideName + " snapshot \"" +
                       ToNativePath(nstFile) + "\" not found");
  }
  TextFileReader readable(nstFile);  // an unreadable one fails here, naming the file
}

bool SameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  return stat(ToNativePath(first).c_str(), &a) == 0 &&
         stat(ToNativePath(second).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Copies the program copy beside the scripts under the running program's
// file name and a staging name, so that it is put in place together with
// them; nothing to do when the scripts go into the program's own folder.
void StageProgramCopy(const ScriptSources& sources, const std::string& folder, StagedFiles& staged,
                      Gui& gui) {
  if (sources.programCopy.needsLibraries) {
    gui.MessageBox("Warning", ProgramCopyWarning(sources.programPath), MsgIcon::kWarning,
                   MsgButtons::kOk);
  }
  const std::string target = RefusingLink(folder + BareFileName(sources.programPath));
  if (SameFile(sources.programPath, target)) return;
  const std::string stagingName = StagingName(target);
  staged.Add(ToNativePath(stagingName), target);
  FileOpResult copied = CopyExecutableInto(sources.programCopy.path, stagingName);
  CheckInterrupt();  // a copy given up for a stop is the stop, not an error
  if (!copied) {
    throw KalidorError("Can't create the BAT files: the program cannot be copied to \"" +
                       ToNativePath(target) + "\"\r" + copied.Reason());
  }
}

// Deletes the files of the removal tree, collecting its ToLeft folders in
// walk order (every folder before the folders below it).
void WriteDeleteLines(TMyTree& removal, PendingRemovals& removed, const std::string& dstRoot,
                      std::vector<std::string>& removalFolders, ScriptWriter& script,
                      ScriptTotals& totals, UnwritableNames* names, Gui& gui) {
  WalkWritable(
      removal, dstRoot, kDestinationSide, names,
      [&](const TItemInfo& folder, const std::string& curPath) {
        if (folder.State != Unequal) removalFolders.push_back(curPath);
      },
      [&](const TItemInfo& file, const std::string& curPath) {
        removed.Add(curPath, file);
        ++totals.files;
        totals.totalSize += static_cast<double>(file.State == Unequal ? file.RSize : file.Size);
        std::string path = ToOemChecked(dstRoot + curPath + file.Name, kDestinationSide, gui);
        // The Destination's own size and time, which the executor checks
        // before it touches the file.
        const bool changed = file.State == Unequal;
        script.Record(path, changed ? file.RSize : file.Size, changed ? file.RTime : file.Time);
        script.Line(ScriptCommand::kAttrib, path);
        script.Line(ScriptCommand::kDel, path);
      });
}

// Removes the collected folders deepest first, each only when nothing is
// left in it, so that a folder keeping content keeps its parents too.
void WriteRemoveFolderLines(const std::vector<std::string>& removalFolders, TMyTree& dstTree,
                            const std::string& dstRoot, ScriptWriter& script, ScriptTotals& totals,
                            Gui& gui) {
  for (auto folder = removalFolders.rbegin(); folder != removalFolders.rend(); ++folder) {
    if (!dstTree.IsDirEmpty(*folder)) continue;
    dstTree.RemoveDirIfEmpty(*folder);
    ++totals.folders;
    std::string path =
        ToOemChecked(dstRoot + WithoutTrailingBackslash(*folder), kDestinationSide, gui);
    script.Line(ScriptCommand::kAttrib, path);
    script.Line(ScriptCommand::kRd, path);
  }
}

void WriteSourceCopyLines(TMyTree& copy, const TransferPaths& transfer, const std::string& srcRoot,
                          ScriptWriter& script, ScriptTotals& totals, UnwritableNames* names,
                          Gui& gui) {
  const std::string oemRoot = ToOem(srcRoot);
  WalkWritable(
      copy, srcRoot, kSourceSide, names,
      [&](const TItemInfo& folder, const std::string& curPath) {
        ++totals.folders;
        ToOemChecked(WithoutTrailingBackslash(curPath), kSourceSide, gui);
        script.Line(ScriptCommand::kMd, ToOem(WithoutTrailingBackslash(transfer.Of(folder))));
      },
      [&](const TItemInfo& file, const std::string& curPath) {
        ++totals.files;
        totals.totalSize += static_cast<double>(file.Size);
        std::string source = ToOemChecked(curPath + file.Name, kSourceSide, gui);
        script.Line(ScriptCommand::kCopy, oemRoot + source, ToOem(transfer.Of(file)));
      });
}

void WriteDestCopyLines(TMyTree& copy, const TransferPaths& transfer, TMyTree& dstTree,
                        const std::string& dstRoot, ScriptWriter& script, ScriptTotals& totals,
                        Gui& gui) {
  const std::string oemRoot = ToOem(dstRoot);
  TItemInfo folderEntry;
  // Its entries are the Source's, which Source-Copy names already.
  WalkWritable(
      copy, dstRoot, kDestinationSide, nullptr,
      [&](const TItemInfo& folder, const std::string& curPath) {
        // Finds or creates every level of the path and makes the last one
        // current, ready for the files that follow it in the walk.
        folderEntry = folder;
        folderEntry.Name = curPath;
        folderEntry.Children = nullptr;
        dstTree.AddItem(folderEntry);
        if (folder.State != Unequal) {  // an Unequal folder exists in Destination already
          ++totals.folders;
          script.Line(ScriptCommand::kMd, ToOemChecked(dstRoot + WithoutTrailingBackslash(curPath),
                                                       kDestinationSide, gui));
        }
      },
      [&](const TItemInfo& file, const std::string& curPath) {
        ++totals.files;
        totals.totalSize += static_cast<double>(file.Size);
        if (curPath.empty()) {
          dstTree.AddRootFile(file);
        } else {
          dstTree.AddItem(file);
        }
        std::string target = ToOemChecked(curPath + file.Name, kDestinationSide, gui);
        script.Line(ScriptCommand::kCopy, ToOem(transfer.Of(file)), oemRoot + target);
      });
}

// The names of the set's own files in the transfer folder, which no carried
// file or folder may take there: the three scripts (of the script
// `fileName`'s prefix), their shell twins, the transfer record and the
// program copy.
std::vector<std::string> SetFileNames(const std::string& fileName, const ScriptSources& sources) {
  std::vector<std::string> names = {BareFileName(sources.programPath)};
  if (!sources.recordName.empty()) names.push_back(sources.recordName);
  const std::string bare = BareFileName(fileName);
  std::vector<std::string> scripts = SiblingScriptNames(bare);
  scripts.push_back(bare);
  for (const std::string& script : scripts) {
    names.push_back(script);
    names.push_back(BareFileName(ShellTwinName(script)));
  }
  return names;
}

// Folders, files and the size of the files of a whole tree, as a walk over
// it counts them.
ScriptTotals CountTree(TMyTree& tree) {
  const TMyTree::Totals counted = tree.CountAll();
  ScriptTotals totals;
  totals.folders = counted.folders;
  totals.files = counted.files;
  totals.totalSize = counted.totalSize;
  return totals;
}

// What the Destination script deletes, as the visible list says: a file row
// of state ToLeft or Unequal goes (its Destination size counted).
struct Deletion {
  std::int64_t files = 0;
  double bytes = 0;
  void Add(const ResultRow& file) {
    ++files;
    bytes += static_cast<double>(file.State() == Unequal ? file.RSize() : file.Size());
  }
};

bool IsTopFolder(const ResultRow& row) {
  const std::string_view name = row.Name();
  return row.IsDir() && !name.empty() && name.find('\\') == name.size() - 1;
}

std::string FilesAndBytes(const Deletion& deletion) {
  char bytes[32];
  std::snprintf(bytes, sizeof(bytes), "%.0f", deletion.bytes);
  return std::to_string(deletion.files) + (deletion.files == 1 ? " file, " : " files, ") + bytes +
         (deletion.bytes == 1 ? " byte" : " bytes");
}

// What the scripts would remove, for the questions before a wipe: every
// deleted file, the ToLeft top folders with the files deleted below them,
// and the ToRight top folders.
struct WipeCheck {
  Deletion all;
  std::vector<std::pair<std::string, Deletion>> removedTops;
  std::vector<std::string> copiedTops;
};

WipeCheck CheckWipe(const VisibleRows& visible) {
  WipeCheck check;
  std::string top;  // the top folder of the rows that follow
  for (const ResultRow& row : visible) {
    const std::string_view name = row.Name();
    if (row.IsDir()) {
      top = name.substr(0, name.find('\\') + 1);
      if (IsTopFolder(row) && row.State() == ToLeft)
        check.removedTops.push_back({std::string(name), {}});
      if (IsTopFolder(row) && row.State() == ToRight) check.copiedTops.emplace_back(name);
      continue;
    }
    if (row.State() != ToLeft && row.State() != Unequal) continue;
    check.all.Add(row);
    if (!check.removedTops.empty() && check.removedTops.back().first == top)
      check.removedTops.back().second.Add(row);
  }
  return check;
}

std::string NativeFolder(const std::string& root, const std::string& relative) {
  return ToNativePath(root + WithoutTrailingBackslash(relative));
}

// The most of the Destination's files that the scripts delete without a
// question: half of them, or fewer than kWipeAskFrom files however many.
constexpr std::int64_t kWipeAskFrom = 100;

// The reasons to ask before the scripts are made; empty when there is none.
// `left`: the files of the Destination snapshot that no line deletes.
std::string WipeReasons(const WipeCheck& check, std::int64_t left, const ScriptSources& sources) {
  std::string reasons;
  const std::int64_t deleted = check.all.files;
  if (left == 0 && deleted > 0) {
    reasons += "The BAT files would delete every file on the Destination (" +
               FilesAndBytes(check.all) + ") in \"" + ToNativePath(sources.dstRoot) +
               "\": no file there is equal to the Source.\r";
  } else if (deleted >= kWipeAskFrom && deleted > left) {
    reasons += "The BAT files would delete " + std::to_string(deleted) + " of the " +
               std::to_string(deleted + left) + " files on the Destination (" +
               FilesAndBytes(check.all) + ") in \"" + ToNativePath(sources.dstRoot) +
               "\": more than half of them.\r";
  }
  if (check.copiedTops.empty()) return reasons;
  for (const auto& [folder, deletion] : check.removedTops) {
    reasons += "The Destination folder \"" + NativeFolder(sources.dstRoot, folder) +
               "\" would be removed (" + FilesAndBytes(deletion) + ") while the Source folder \"" +
               NativeFolder(sources.srcRoot, check.copiedTops.front()) +
               "\" is copied: their names differ.\r";
  }
  return reasons;
}

// Scripts from snapshots of a Windows computer are for its command
// interpreter: the executor and the shell twins on Linux refuse their paths.
void WarnOfWindowsRoots(const ScriptSources& sources, Gui& gui) {
  std::string roots;
  for (const std::string* root : {&sources.srcRoot, &sources.dstRoot}) {
    if (IsLinuxRoot(*root)) continue;
    roots += std::string(roots.empty() ? "" : " and ") + "\"" + *root + "\"";
  }
  if (roots.empty()) return;
  gui.MessageBox("Warning",
                 "The snapshots name folders of a Windows computer (" + roots +
                     "): the BAT files are written for the command interpreter there.\r" +
                     "Kalidor's executor and the shell twins on Linux need snapshots of Linux " +
                     "folders: they refuse these scripts' paths.",
                 MsgIcon::kWarning, MsgButtons::kOk);
}

// What the transfer folder's disk cannot hold is found before anything is
// copied: a file of 4 GiB or more on FAT, more bytes than are free there.
void RequireTransferDiskHolds(const std::string& folder, const ScriptSources& sources) {
  const std::string native = ToNativePath(WithoutTrailingBackslash(folder));
  const FileSystemTraits disk = FileSystemOf(native);
  std::vector<TooBig> tooBig;
  double total = 0;
  std::string rowFolder;  // the folder of the file rows that follow
  for (const ResultRow& row : *sources.visibleList) {
    if (row.IsDir()) rowFolder = row.Name();
    if (row.IsDir() || (row.State() != ToRight && row.State() != Unequal)) continue;
    total += static_cast<double>(row.Size());
    if (static_cast<std::uint64_t>(row.Size()) <= disk.maxFileSize) continue;
    tooBig.push_back({ToNativePath(sources.srcRoot + rowFolder + std::string(row.Name())),
                      static_cast<std::uint64_t>(row.Size()), disk.name, native});
  }
  if (std::string text = TooBigText(tooBig); !text.empty())
    throw KalidorError("Can't create the BAT files: " + text);
  struct statvfs info {};
  if (sys::Statvfs(native.c_str(), &info) != 0) return;  // cannot tell
  const double free = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
  if (total <= free) return;
  char need[64], have[64];
  std::snprintf(need, sizeof(need), "%.0f", total);
  std::snprintf(have, sizeof(have), "%.0f", free);
  throw KalidorError("Can't create the BAT files: not enough free space in the transfer folder \"" +
                     native + "\": Source-Copy would carry " + need + " bytes, " + have +
                     " bytes are free");
}

// Asks before scripts that would wipe the Destination; false for No.
bool ConfirmWipe(const ScriptSources& sources, TMyTree& dstAfterDel, Gui& gui) {
  const std::string reasons =
      WipeReasons(CheckWipe(*sources.visibleList), dstAfterDel.CountAll().files, sources);
  if (reasons.empty()) return true;
  return gui.MessageBox("Warning", reasons + "\rCreate the BAT files anyway?", MsgIcon::kWarning,
                        MsgButtons::kYesNo) == MsgAnswer::kYes;
}

// The Destination snapshot as a folder tree (a big one read in parts at
// once on the work pool, see TMyTree::LoadFromNst).
std::unique_ptr<TMyTree> LoadDestination(const ScriptSources& sources) {
  auto dstTree = std::make_unique<TMyTree>();
  std::string header;
  dstTree->LoadFromNst(sources.dstNstFile, header);
  return dstTree;
}

// What both copy scripts carry: the Source side of the visible list as a
// tree, with the transfer paths of its entries. Made once for the two, and
// only walked by them (one after the other).
struct CopySide {
  std::unique_ptr<TMyTree> tree;
  std::unique_ptr<TransferPaths> transfer;  // borrows `tree`
};

// `fileName`: one of the set's scripts, whose names the transfer paths avoid.
CopySide MakeCopySide(const ScriptSources& sources, const std::string& fileName) {
  CopySide side;
  side.tree = BuildDiffTree(*sources.visibleList, true);
  side.transfer = std::make_unique<TransferPaths>(*side.tree, SetFileNames(fileName, sources));
  return side;
}

// CreateDestDelBat with the Destination tree that `takeTree` gives, asked
// for once the deletion lines are written (they do not depend on it): the
// tree may be loading on the work pool meanwhile.
template <typename TakeTree>
std::unique_ptr<TMyTree> WriteDestDelBat(const std::string& fileName, const ScriptSources& sources,
                                         TakeTree takeTree, Gui& gui, StagedFiles& staged,
                                         ScriptTotals* done) {
  RequireSnapshot(sources.dstNstFile, kDestinationSide);
  RequireWritableRoot(sources.dstRoot, kDestinationSide);
  auto removal = BuildDiffTree(*sources.visibleList, false);
  std::vector<std::string> removalFolders;
  ScriptWriter script(fileName, ScriptKind::kDestDel, sources, staged);
  ScriptTotals totals;
  NamesToShow names(sources, gui);
  PendingRemovals removed;
  WriteDeleteLines(*removal, removed, sources.dstRoot, removalFolders, script, totals, names.get(),
                   gui);
  std::unique_ptr<TMyTree> dstTree = takeTree();
  removed.TakeOutOf(*dstTree);
  WriteRemoveFolderLines(removalFolders, *dstTree, sources.dstRoot, script, totals, gui);
  script.Totals(TotalsKind::kRemoved, totals);
  script.Finish();
  if (done != nullptr) *done = totals;
  return dstTree;
}

void WriteSourceCopyBat(const std::string& fileName, const ScriptSources& sources, CopySide& copy,
                        Gui& gui, StagedFiles& staged, ScriptTotals* done) {
  RequireWritableRoot(sources.srcRoot, kSourceSide);
  ScriptWriter script(fileName, ScriptKind::kSourceCopy, sources, staged);
  ScriptTotals totals;
  ToOemChecked(sources.srcRoot, kSourceSide, gui);  // only its warning matters here
  NamesToShow names(sources, gui);
  WriteSourceCopyLines(*copy.tree, *copy.transfer, sources.srcRoot, script, totals, names.get(),
                       gui);
  script.Totals(TotalsKind::kCopied, totals);
  script.Finish();
  if (done != nullptr) *done = totals;
}

void WriteDestCopyBat(const std::string& fileName, const ScriptSources& sources, CopySide& copy,
                      TMyTree& dstTree, Gui& gui, StagedFiles& staged, ScriptTotals* done) {
  RequireWritableRoot(sources.dstRoot, kDestinationSide);
  ScriptWriter script(fileName, ScriptKind::kDestCopy, sources, staged);
  ScriptTotals totals;
  ToOemChecked(sources.dstRoot, kDestinationSide, gui);  // only its warning matters here
  WriteDestCopyLines(*copy.tree, *copy.transfer, dstTree, sources.dstRoot, script, totals, gui);
  script.Totals(TotalsKind::kCopied, totals);
  script.Totals(TotalsKind::kDestinationResult, CountTree(dstTree));
  script.Finish();
  if (done != nullptr) *done = totals;
}

}  // namespace

void UnwritableNames::Add(const std::string& relative, const std::string& fullPath, ScriptSide side,
                          bool folder) {
  auto [at, added] = index_.emplace(relative, names_.size());
  if (added) names_.push_back({});
  Name& name = names_[at->second];
  name.paths[static_cast<std::size_t>(side)] = fullPath;
  name.folder = folder;
}

void UnwritableNames::Show(Gui& gui) const {
  for (const Name& name : names_) {
    const bool onSource = !name.paths[kSourceSide].empty();
    const bool onDestination = !name.paths[kDestinationSide].empty();
    std::string sides = onSource && onDestination ? "Source and Destination"
                        : onSource                ? "Source"
                                                  : "Destination";
    std::string text =
        "Filename/path on " + sides + " contains a double quote, which a BAT file cannot hold:";
    for (const std::string& path : name.paths)
      if (!path.empty()) text += "\r" + ToNativePath(path);
    text += std::string("\r\r") +
            (name.folder ? "No line was written for it or for anything in it."
                         : "No line was written for it.") +
            "\rYou should synchronize it manually.";
    gui.MessageBox("Warning", text, MsgIcon::kWarning, MsgButtons::kOk);
  }
}

std::unique_ptr<TMyTree> CreateDestDelBat(const std::string& fileName, const ScriptSources& sources,
                                          Gui& gui, StagedFiles& staged, ScriptTotals* done) {
  // Loaded before the script is begun: a Destination snapshot with a bad
  // line makes no file.
  RequireSnapshot(sources.dstNstFile, kDestinationSide);
  RequireWritableRoot(sources.dstRoot, kDestinationSide);
  std::unique_ptr<TMyTree> dstTree = LoadDestination(sources);
  return WriteDestDelBat(
      fileName, sources, [&dstTree] { return std::move(dstTree); }, gui, staged, done);
}

void CreateSourceCopyBat(const std::string& fileName, const ScriptSources& sources, Gui& gui,
                         StagedFiles& staged, ScriptTotals* done) {
  RequireWritableRoot(sources.srcRoot, kSourceSide);
  CopySide copy = MakeCopySide(sources, fileName);
  WriteSourceCopyBat(fileName, sources, copy, gui, staged, done);
}

void CreateDestCopyBat(const std::string& fileName, const ScriptSources& sources, TMyTree& dstTree,
                       Gui& gui, StagedFiles& staged, ScriptTotals* done) {
  RequireWritableRoot(sources.dstRoot, kDestinationSide);
  CopySide copy = MakeCopySide(sources, fileName);
  WriteDestCopyBat(fileName, sources, copy, dstTree, gui, staged, done);
}

const char* ScriptFileName(ScriptKind kind) {
  switch (kind) {
    case ScriptKind::kSourceCopy:
      return "1_Source-Copy.bat";
    case ScriptKind::kDestDel:
      return "2_Dest-Del.bat";
    case ScriptKind::kDestCopy:
      return "3_Dest-Copy.bat";
  }
  return "";
}

std::string ScriptDoes(ScriptKind kind, const BatFilesSummary& summary) {
  switch (kind) {
    case ScriptKind::kSourceCopy: {
      const ScriptTotals& copy = summary.sourceCopy;
      return "copies " + FilesText(copy.files, copy.totalSize) + " into " +
             std::to_string(copy.folders) + (copy.folders == 1 ? " new folder" : " new folders");
    }
    case ScriptKind::kDestDel:
      return "deletes " + FilesText(summary.destDel.files, summary.destDel.totalSize) +
             " and removes " + FoldersText(summary.destDel.folders);
    case ScriptKind::kDestCopy:
      return "copies " + FilesText(summary.destCopy.files, summary.destCopy.totalSize) +
             " into place and makes " + FoldersText(summary.destCopy.folders);
  }
  return "";
}

std::string SummaryText(const BatFilesSummary& summary) {
  std::string text;
  for (ScriptKind kind : {ScriptKind::kSourceCopy, ScriptKind::kDestDel, ScriptKind::kDestCopy}) {
    std::string name = ScriptFileName(kind);
    name.erase(name.size() - 4);  // without ".bat"
    text += (text.empty() ? "" : "; ") + name + " " + ScriptDoes(kind, summary);
  }
  return text;
}

bool CreateBatFiles(const std::string& folder, const std::string& prefix,
                    const ScriptSources& given, Gui& gui, BatFilesSummary* summary) {
  ScriptSources sources = given;
  UnwritableNames unwritable;
  sources.unwritable = &unwritable;
  sources.setId = NewSetId();
  sources.setDate = RecordTimeText(NowDosDateTime());
  sources.recordName = TransferRecordName(prefix);
  BatFilesSummary counted;
  // Everything that would stop a later script is checked before the first.
  RequireSnapshot(sources.srcNstFile, kSourceSide);
  RequireSnapshot(sources.dstNstFile, kDestinationSide);
  RequireWritableRoot(sources.srcRoot, kSourceSide);
  RequireWritableRoot(sources.dstRoot, kDestinationSide);
  WarnOfWindowsRoots(sources, gui);
  RequireTransferDiskHolds(folder, sources);
  const std::string base = WithTrailingBackslash(folder);
  // Another run writing a set into this folder puts all of its files in
  // place before this one begins: two sets never mix.
  FolderLock lock(base, [&] {
    gui.SetStatus("Waiting for another run that writes scripts into \"" + ToNativePath(base) +
                  "\"...");
    gui.ProcessMessages();
  });
  const std::string sourceCopyName = base + prefix + ScriptFileName(ScriptKind::kSourceCopy);
  // The Destination tree is loaded, and what the copy scripts carry made,
  // on the work pool while the Destination's removal tree is made here and
  // the deletion lines written.
  PoolTask<std::unique_ptr<TMyTree>> dstTreeAhead([&sources] { return LoadDestination(sources); });
  PoolTask<CopySide> copyAhead(
      [&sources, &sourceCopyName] { return MakeCopySide(sources, sourceCopyName); });
  StagedFiles staged;
  std::unique_ptr<TMyTree> dstTree = WriteDestDelBat(
      base + prefix + ScriptFileName(ScriptKind::kDestDel), sources,
      [&dstTreeAhead] { return dstTreeAhead.Take(); }, gui, staged, &counted.destDel);
  if (!ConfirmWipe(sources, *dstTree, gui)) return false;  // `staged` removes the script begun
  CopySide copy = copyAhead.Take();
  WriteSourceCopyBat(sourceCopyName, sources, copy, gui, staged, &counted.sourceCopy);
  WriteDestCopyBat(base + prefix + ScriptFileName(ScriptKind::kDestCopy), sources, copy, *dstTree,
                   gui, staged, &counted.destCopy);
  unwritable.Show(gui);
  // The copy lets each script hand itself to the program's executor.
  StageProgramCopy(sources, base, staged, gui);
  staged.Publish();
  if (summary != nullptr) *summary = counted;
  return true;
}

}  // namespace kalidor
