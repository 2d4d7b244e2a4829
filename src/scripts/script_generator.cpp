#include "scripts/script_generator.h"

#include <string_view>

#include "platform/errors.h"
#include "platform/file_ops.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "scripts/script_text.h"

namespace kalidor {
namespace {

const char* const kAttribLine = "attrib.exe -H -S -D ";

// One script being written: the head on creation, the command lines, then
// the totals and the end on Finish, which moves the file into place.
class ScriptWriter {
 public:
  ScriptWriter(const std::string& fileName, ScriptKind kind, const ScriptSources& sources)
      : out_(fileName, TextFileWriter::Mode::kReplace) {
    WriteScriptHead(out_, kind, BareFileName(sources.programPath), BareFileName(fileName));
  }

  // `command` followed by the quoted arguments.
  void Line(std::string_view command, const std::string& argument) {
    line_.assign(command).append("\"").append(argument).append("\"");
    out_.WriteLine(line_);
  }
  void Line(std::string_view command, const std::string& first, const std::string& second) {
    line_.assign(command).append("\"").append(first).append("\" \"").append(second).append("\"");
    out_.WriteLine(line_);
  }
  void Totals(TotalsKind kind, const ScriptTotals& totals) { totalsLines_.push_back(TotalsLine(kind, totals)); }

  void Finish() {
    WriteCommandsEnd(out_);
    for (const std::string& line : totalsLines_) out_.WriteLine(line);
    WriteScriptEnd(out_);
    out_.Commit();
  }

 private:
  TextFileWriter out_;
  std::string line_;
  std::vector<std::string> totalsLines_;
};

// A double quote would end the quoted argument early: such a name cannot be
// written into a script line.
bool HoldsQuote(std::string_view text) { return text.find('"') != std::string_view::npos; }

void WarnUnwritable(const std::string& path, ScriptSide side, bool folder, Gui& gui) {
  std::string text = std::string("Filename/path on ") + SideNames[static_cast<std::size_t>(side)] +
                     " contains a double quote, which a BAT file cannot hold:\r" + ToNativePath(path) +
                     "\r\r" +
                     (folder ? "No line was written for it or for anything in it."
                             : "No line was written for it.") +
                     "\rYou should synchronize it manually.";
  gui.MessageBox("Warning", text, MsgIcon::kWarning, MsgButtons::kOk);
}

// A root stands in every line of its side: when it cannot be written, no
// script could carry anything, and a Destination script without its Source
// counterpart would delete old versions whose new ones never arrive.
void RequireWritableRoot(const std::string& root, ScriptSide side) {
  if (!HoldsQuote(root)) return;
  throw KalidorError(std::string("Can't create the BAT files: the ") + SideNames[static_cast<std::size_t>(side)] +
                     " folder \"" + ToNativePath(root) + "\" holds a double quote, which a BAT file cannot hold");
}

// Walks `tree` and hands each entry whose name a script line can hold to
// `onFolder` or `onFile`, with the walk's CurPath (for a folder its own
// path). An entry whose name holds a double quote gets the warning instead
// (`root` + its path), and nothing below such a folder is handed out.
template <typename OnFolder, typename OnFile>
void WalkWritable(TMyTree& tree, const std::string& root, ScriptSide side, Gui& gui, OnFolder onFolder,
                  OnFile onFile) {
  std::string skipped;  // the folder whose subtree is left out, if any
  for (TItemInfo* item = tree.GetFirst(); item != nullptr; item = tree.GetNext()) {
    CheckInterrupt();  // an entry is one step; the scripts being written go with their writers
    const std::string& curPath = tree.CurPath;
    if (!skipped.empty() && std::string_view(curPath).substr(0, skipped.size()) == skipped) continue;
    if (HoldsQuote(item->Name)) {
      WarnUnwritable(item->IsDir ? root + curPath : root + curPath + item->Name, side, item->IsDir, gui);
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

void RequireDestinationSnapshot(const std::string& dstNstFile) {
  if (dstNstFile.empty()) {
    throw KalidorError("Can't create the BAT files: no Destination snapshot is chosen");
  }
  if (!FileExists(dstNstFile)) {
    throw KalidorError("Can't create the BAT files: Destination snapshot \"" + ToNativePath(dstNstFile) +
                       "\" not found");
  }
}

// Deletes the files of the removal tree, collecting its ToLeft folders in
// walk order (every folder before the folders below it).
void WriteDeleteLines(TMyTree& removal, TMyTree& dstTree, const std::string& dstRoot,
                      std::vector<std::string>& removalFolders, ScriptWriter& script,
                      ScriptTotals& totals, Gui& gui) {
  WalkWritable(
      removal, dstRoot, kDestinationSide, gui,
      [&](const TItemInfo& folder, const std::string& curPath) {
        if (folder.State != Unequal) removalFolders.push_back(curPath);
      },
      [&](const TItemInfo& file, const std::string& curPath) {
        RemoveFromDestination(dstTree, curPath, file);
        ++totals.files;
        totals.totalSize += static_cast<double>(file.State == Unequal ? file.RSize : file.Size);
        std::string path = ToOemChecked(dstRoot + curPath + file.Name, kDestinationSide, gui);
        script.Line(kAttribLine, path);
        script.Line("del ", path);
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
    std::string path = ToOemChecked(dstRoot + WithoutTrailingBackslash(*folder), kDestinationSide, gui);
    script.Line(kAttribLine, path);
    script.Line("rd ", path);
  }
}

void WriteSourceCopyLines(TMyTree& copy, const std::string& srcRoot, ScriptWriter& script,
                          ScriptTotals& totals, Gui& gui) {
  const std::string oemRoot = ToOem(srcRoot);
  WalkWritable(
      copy, srcRoot, kSourceSide, gui,
      [&](const TItemInfo&, const std::string& curPath) {
        ++totals.folders;
        script.Line("md ", ToOemChecked(WithoutTrailingBackslash(curPath), kSourceSide, gui));
      },
      [&](const TItemInfo& file, const std::string& curPath) {
        ++totals.files;
        totals.totalSize += static_cast<double>(file.Size);
        std::string transfer = ToOemChecked(curPath + file.Name, kSourceSide, gui);
        script.Line("copy ", oemRoot + transfer, transfer);
      });
}

void WriteDestCopyLines(TMyTree& copy, TMyTree& dstTree, const std::string& dstRoot,
                        ScriptWriter& script, ScriptTotals& totals, Gui& gui) {
  const std::string oemRoot = ToOem(dstRoot);
  TItemInfo folderEntry;
  WalkWritable(
      copy, dstRoot, kDestinationSide, gui,
      [&](const TItemInfo& folder, const std::string& curPath) {
        // Finds or creates every level of the path and makes the last one
        // current, ready for the files that follow it in the walk.
        folderEntry = folder;
        folderEntry.Name = curPath;
        folderEntry.Children = nullptr;
        dstTree.AddItem(folderEntry);
        if (folder.State != Unequal) {  // an Unequal folder exists in Destination already
          ++totals.folders;
          script.Line("md ", ToOemChecked(dstRoot + WithoutTrailingBackslash(curPath), kDestinationSide, gui));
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
        std::string transfer = ToOemChecked(curPath + file.Name, kDestinationSide, gui);
        script.Line("copy ", transfer, oemRoot + transfer);
      });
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

}  // namespace

std::unique_ptr<TMyTree> CreateDestDelBat(const std::string& fileName, const ScriptSources& sources,
                                          Gui& gui) {
  RequireDestinationSnapshot(sources.dstNstFile);
  RequireWritableRoot(sources.dstRoot, kDestinationSide);
  auto dstTree = std::make_unique<TMyTree>();
  std::string header;
  dstTree->LoadFromNst(sources.dstNstFile, header);
  auto removal = BuildDiffTree(*sources.visibleList, false);
  std::vector<std::string> removalFolders;
  ScriptWriter script(fileName, ScriptKind::kDestDel, sources);
  ScriptTotals totals;
  WriteDeleteLines(*removal, *dstTree, sources.dstRoot, removalFolders, script, totals, gui);
  WriteRemoveFolderLines(removalFolders, *dstTree, sources.dstRoot, script, totals, gui);
  script.Totals(TotalsKind::kRemoved, totals);
  script.Finish();
  return dstTree;
}

void CreateSourceCopyBat(const std::string& fileName, const ScriptSources& sources, Gui& gui) {
  RequireWritableRoot(sources.srcRoot, kSourceSide);
  auto copy = BuildDiffTree(*sources.visibleList, true);
  ScriptWriter script(fileName, ScriptKind::kSourceCopy, sources);
  ScriptTotals totals;
  ToOemChecked(sources.srcRoot, kSourceSide, gui);  // only its warning matters here
  WriteSourceCopyLines(*copy, sources.srcRoot, script, totals, gui);
  script.Totals(TotalsKind::kCopied, totals);
  script.Finish();
}

void CreateDestCopyBat(const std::string& fileName, const ScriptSources& sources, TMyTree& dstTree,
                       Gui& gui) {
  RequireWritableRoot(sources.dstRoot, kDestinationSide);
  auto copy = BuildDiffTree(*sources.visibleList, true);
  ScriptWriter script(fileName, ScriptKind::kDestCopy, sources);
  ScriptTotals totals;
  ToOemChecked(sources.dstRoot, kDestinationSide, gui);  // only its warning matters here
  WriteDestCopyLines(*copy, dstTree, sources.dstRoot, script, totals, gui);
  script.Totals(TotalsKind::kCopied, totals);
  script.Totals(TotalsKind::kDestinationResult, CountTree(dstTree));
  script.Finish();
}

void CreateBatFiles(const std::string& folder, const std::string& prefix, const ScriptSources& sources,
                    Gui& gui) {
  // Everything that would stop a later script is checked before the first.
  RequireDestinationSnapshot(sources.dstNstFile);
  RequireWritableRoot(sources.srcRoot, kSourceSide);
  RequireWritableRoot(sources.dstRoot, kDestinationSide);
  const std::string base = WithTrailingBackslash(folder);
  std::unique_ptr<TMyTree> dstTree = CreateDestDelBat(base + prefix + "2_Dest-Del.bat", sources, gui);
  CreateSourceCopyBat(base + prefix + "1_Source-Copy.bat", sources, gui);
  CreateDestCopyBat(base + prefix + "3_Dest-Copy.bat", sources, *dstTree, gui);
  // The copy lets each script hand itself to the program's executor; when
  // it fails, the scripts take their manual path.
  (void)CopyExecutable(sources.programPath, base + BareFileName(sources.programPath));
}

}  // namespace kalidor
