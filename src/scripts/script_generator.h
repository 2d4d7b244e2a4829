// The writer of the three synchronization scripts that carry the visible
// difference from the Source to the Destination through a transfer folder:
// "1_Source-Copy.bat" (run on the Source computer: copies new and changed
// files into the transfer folder), "2_Dest-Del.bat" (run on the Destination
// computer: deletes what is to go) and "3_Dest-Copy.bat" (copies the carried
// files into the Destination folders).
//
// The scripts are written from the visible list only. Paths stand in them in
// internal form (backslashes): Source and Destination paths as root followed
// by relative path, transfer paths relative to the transfer folder. The
// Destination snapshot is read once into a tree that follows, step by step,
// what the scripts do, so that the last totals line tells the Destination as
// it will be afterwards.
//
// A path holding a double quote cannot stand inside a quoted script argument
// (the executor and the command interpreter would read another name): it gets
// a "Warning" box and no command line, nor does anything below such a folder;
// the totals count only the lines written. A root holding one, or a missing
// or unreadable snapshot of either side, stops the command before any script
// is created. The three scripts and the program copy beside them are written
// under temporary names and put in place together when all four are
// complete (StagedFiles): a failure leaves the folder as it was.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compare/visible_rows.h"
#include "platform/gui.h"
#include "platform/staged_files.h"
#include "scripts/program_copy.h"
#include "scripts/script_text.h"
#include "snapshot/item_info.h"
#include "snapshot/my_tree.h"

namespace kalidor {

// The names that no script line can hold (a double quote would end the
// quoted argument early), each once, with the sides it is on: a changed
// file is on both, a new one on the Source alone.
class UnwritableNames {
 public:
  // `relative`: the entry's path below its root (folders with their
  // backslash); `fullPath`: root and path (internal form).
  void Add(const std::string& relative, const std::string& fullPath, ScriptSide side, bool folder);
  // One "Warning" box per name, in the order they were first added.
  void Show(Gui& gui) const;

 private:
  struct Name {
    std::string paths[2];  // by side; empty where the name is not
    bool folder = false;
  };
  std::vector<Name> names_;
  std::map<std::string, std::size_t> index_;  // relative path -> names_
};

// What the scripts are made from; everything is borrowed for the call.
struct ScriptSources {
  const VisibleRows* visibleList = nullptr;  // borrowed
  std::string srcRoot, dstRoot;              // the comparison's header lines (internal form)
  std::string srcNstFile;                    // the Source snapshot file; empty when none is chosen
  std::string dstNstFile;   // the Destination snapshot file; empty when none is chosen
  std::string programPath;  // the running executable (internal form)
  ProgramCopy programCopy;  // what is copied beside the scripts as programPath's file name
  // The set the scripts belong to (script_marks.h): CreateBatFiles makes a
  // new one. With an empty id the writers below write no mark lines.
  std::string setId;
  std::string setDate;     // local, "yyyy-mm-dd hh:mm:ss"
  std::string recordName;  // the transfer record's bare name
  // Collects the names no line can hold, shown once each by the caller;
  // null: each writer shows those of its own script when it ends.
  UnwritableNames* unwritable = nullptr;
};

// The three writers below write their script for `fileName` (internal path;
// its file name part is the script's own name in it) under a temporary name
// and hand it to `staged`, which puts it in place on Publish().

// The Destination deletion script; gives back the tree of the Destination
// snapshot without what the script removes. Fails before the script is
// begun when the Destination snapshot is missing or unreadable.
// `done`, when given, receives what the script's lines do (its totals).
std::unique_ptr<TMyTree> CreateDestDelBat(const std::string& fileName, const ScriptSources& sources,
                                          Gui& gui, StagedFiles& staged,
                                          ScriptTotals* done = nullptr);

// The script that copies new and changed Source files into the transfer
// folder.
void CreateSourceCopyBat(const std::string& fileName, const ScriptSources& sources, Gui& gui,
                         StagedFiles& staged, ScriptTotals* done = nullptr);

// The script that copies the carried files into the Destination; adds what
// it creates to `dstTree` (the tree CreateDestDelBat gave back).
void CreateDestCopyBat(const std::string& fileName, const ScriptSources& sources, TMyTree& dstTree,
                       Gui& gui, StagedFiles& staged, ScriptTotals* done = nullptr);

// What the three scripts will do, as their Copied and Removed totals say.
struct BatFilesSummary {
  ScriptTotals sourceCopy, destDel, destCopy;
};

// The file name of one of the three scripts behind the chosen prefix:
// "1_Source-Copy.bat", "2_Dest-Del.bat" or "3_Dest-Copy.bat".
const char* ScriptFileName(ScriptKind kind);

// What one of the three scripts will do: "copies 3 files (1500 bytes) into
// 2 new folders" (Source-Copy), "deletes 1 file (1 byte) and removes 0
// folders" (Dest-Del), "copies 3 files (1500 bytes) into place and makes 1
// folder" (Dest-Copy).
std::string ScriptDoes(ScriptKind kind, const BatFilesSummary& summary);

// "1_Source-Copy copies 3 files (1500 bytes) into 2 new folders; ..." for
// the three scripts, on one line.
std::string SummaryText(const BatFilesSummary& summary);

// Writes prefix + "2_Dest-Del.bat", prefix + "1_Source-Copy.bat" and
// prefix + "3_Dest-Copy.bat" into `folder` (internal form) with the program
// copy (sources.programCopy, under the running program's file name) beside
// them, all four or none: on any error (the checks above, an I/O error, a
// program copy that fails) it throws and the folder keeps its old files
// unchanged, with no temporary file left. A copy that needs the shared
// libraries gets a "Warning" box saying so.
//
// The Destination tree is loaded, and the Source side that both copy
// scripts carry is made, on the work pool while the deletion lines are
// written on the calling thread (which alone talks to `gui`); the files of
// the set are synced together when they are put in place.
//
// Before anything is put in place it asks (a "Warning" box with Yes and No)
// when the scripts would wipe the Destination: delete every file of the
// Destination snapshot, or remove a top folder of the Destination while a
// top folder of another name is copied from the Source (Photos\ against
// Photos-backup\: the wrong folders were compared). No writes nothing and
// gives false. `summary`, when given, receives what the scripts will do.
bool CreateBatFiles(const std::string& folder, const std::string& prefix,
                    const ScriptSources& sources, Gui& gui, BatFilesSummary* summary = nullptr);

}  // namespace kalidor
