// The shell twin of a synchronization script: beside each ".bat" a POSIX sh
// script ("1_Source-Copy.sh", ...) that does the same lines with mkdir,
// cp -p, chmod u+w, rm and rmdir, for a computer where the program copy
// beside the scripts cannot run (the command interpreter of the ".bat" does
// not exist on Linux).
//
// Its first lines change into its own folder (the transfer folder, where the
// relative transfer paths resolve) and hand the work to the program copy
// when it lies there and runs ("./kalidor /BAT 1_Source-Copy.bat /EXIT"),
// as the ".bat" does. Otherwise it runs the lines itself: each failing line
// is printed with its reason and the next one follows; the totals and the
// number of failed lines end it (exit status 1 when a line failed).
//
// Every name stands in single quotes, a ' in it written as '\'', and "--"
// comes before the names, so that no name (blanks, $, backticks, *, a
// leading -) is read as anything but itself. A copy never overwrites: the
// target is tested first and cp runs only when nothing has that name. Between
// the test and the copy another program could create the target; the twin
// runs where the user works by hand, on a folder that only this script
// fills, and the program's executor (which never replaces a target, see
// platform/file_ops.h) is the way for anything else. A copy that fails
// part-way has its partial target removed.
//
// The Destination deletion twin checks each file's recorded size and time
// (change_guard.h) before its chmod and rm lines, with `stat -L -c '%s %Y'`
// and `date -d @SECONDS` (GNU coreutils and BusyBox both have them) in local
// time at two-second resolution, as the executor compares them; where
// neither tells, the file is kept with a message: a file that cannot be
// checked is never deleted.
//
// One writer per twin, not shared between threads; the twin is written under
// a temporary name and handed to StagedFiles like its ".bat".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/staged_files.h"
#include "platform/text_file.h"
#include "scripts/script_executor.h"
#include "scripts/script_text.h"

namespace kalidor {

// `text` in single quotes for sh, a ' in it as '\''.
std::string ShellQuoted(std::string_view text);

// The twin's file name for a script's (internal form): ".bat" at its end
// becomes ".sh".
std::string ShellTwinName(const std::string& batFileName);

class ShellTwinWriter {
 public:
  // Begins the twin of the script `batFileName` (internal form) under
  // `stagingName`; `programFileName` is the program copy's bare name.
  ShellTwinWriter(const std::string& stagingName, const std::string& twinName, ScriptKind kind,
                  const std::string& programFileName, const std::string& batFileName);

  // A command line; the paths in internal form (ANSI), `second` for copy.
  void Line(ScriptCommand command, const std::string& first, const std::string& second = {});
  // The record of the file the next chmod and rm lines name.
  void Record(const std::string& path, std::int64_t size, TDateTime time);
  // A totals text, printed at the end ("Copied Folders: 1  Files: 2 ...").
  void Totals(const std::string& text);
  // Writes the end, completes the file (executable where the file system
  // keeps the bit) under its staging name.
  void Finish();

 private:
  std::string stagingName_;
  TextFileWriter out_;
  std::vector<std::string> totals_;
};

}  // namespace kalidor
