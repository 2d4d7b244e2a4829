// The shell twin of a synchronization script: beside each ".bat" a POSIX sh
// script ("1_Source-Copy.sh", ...) that does the same lines with mkdir, cat,
// chmod, touch, ln, rm and rmdir, for a computer where the program copy
// beside the scripts cannot run (the command interpreter of the ".bat" does
// not exist on Linux).
//
// Its first lines change into its own folder (the transfer folder, where the
// relative transfer paths resolve) and hand the work to the program copy
// when it lies there and runs ("./kalidor /BAT 1_Source-Copy.bat /EXIT"),
// as the ".bat" does. Otherwise it does the lines itself, by the rules of
// the program's executor (scripts/line_actions.h), so that the user gets the
// same result and the same totals whichever runs:
// - Before the first line: the script's marked root folder must be there
//   ("is its disk mounted?"), the sibling scripts of the set (".bat" and
//   ".sh") and Dest-Copy's transfer record must carry the twin's set line
//   ("# Set <id> <date>"); else no line runs and the exit status is 1.
// - A line whose effect is in place is already done: rm, chmod of a file
//   that is gone, rmdir of a folder that is gone ("gone": nothing has the
//   name and the first folder on its way that is there can be searched;
//   without a marked root its own folder must be there), mkdir of a real
//   folder that exists, a copy whose target has the size, the time (within
//   two seconds) and the content (cmp -s, or the recorded checksum) of what
//   it would copy. A target that differs fails the line and is never
//   replaced; mkdir where something that is no folder stands fails.
// - Source-Copy writes the transfer record (transfer_record.h) all or
//   nothing: a temporary file in its folder moved into place at the end,
//   one entry per file copied or found already done (size, whole seconds,
//   permission bits, "cksum:" of the copy read back). Dest-Copy, when the
//   record is there, copies only files it lists with their recorded size,
//   into a temporary file whose checksum must match ("cksum:" with cksum,
//   "xxh128:" with xxhsum -H2 where that is installed), then gives it the
//   recorded permission bits (& 0777) and time and its name. Without a
//   record a file out of a file system without permission bits (stat -f:
//   msdos, vfat, exfat, fuseblk) gets 0666 less the umask, never 0777.
// - Each failing line is printed with its reason and the next one follows;
//   the end prints what the lines did as RunTotalsText (line_actions.h)
//   prints it; exit status 1 when a line failed.
//
// Every name stands in single quotes, a ' in it written as '\'', and "--"
// comes before the names, so that no name (blanks, $, backticks, *, a
// leading -) is read as anything but itself. The twin's own temporary files
// are named as the program names its own (".kalidor-<pid>-<n>.tmp"), so that
// the program's next copy into that folder removes those a killed run left.
// The races that remain (a shell cannot open a path without following
// links) are said in the twin's own head comment (kRaces in the source).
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
#include "scripts/script_marks.h"
#include "scripts/script_text.h"

namespace kalidor {

// `text` in single quotes for sh, a ' in it as '\''.
std::string ShellQuoted(std::string_view text);
// Appends ShellQuoted(text) to `out`; with `native`, of the text's native
// form (each "\\" as "/"), as the twin's paths stand.
void AppendShellQuoted(std::string& out, std::string_view text, bool native);

// The twin's file name for a script's (internal form): ".bat" at its end
// becomes ".sh".
std::string ShellTwinName(const std::string& batFileName);

class ShellTwinWriter {
 public:
  // Begins the twin of the script `batFileName` (bare) of `kind` with the
  // script's `marks` (copied) under `stagingName`; `twinName` is the twin's
  // own name, `programFileName` the program copy's bare name. `mode` is how
  // the file is written (TextFileWriter): kCreate for a fresh staging name
  // that the caller's StagedFiles syncs and puts in place.
  ShellTwinWriter(const std::string& stagingName, const std::string& twinName, ScriptKind kind,
                  const ScriptMarks& marks, const std::string& programFileName,
                  const std::string& batFileName,
                  TextFileWriter::Mode mode = TextFileWriter::Mode::kReplace);

  // A command line; the paths in internal form (ANSI), `second` for copy.
  void Line(ScriptCommand command, std::string_view first, std::string_view second = {});
  // The record of the file the next chmod and rm lines name.
  void Record(std::string_view path, std::int64_t size, TDateTime time);
  // A totals text the script was planned with ("Copied Folders: 1 ..."):
  // written as a comment, the run prints what it did.
  void Totals(const std::string& text);
  // Writes the end, completes the file (executable where the file system
  // keeps the bit) under its staging name.
  void Finish();

 private:
  void WriteChecks(const std::string& twinName, const std::string& batFileName);

  std::string stagingName_;
  TextFileWriter out_;
  ScriptKind kind_;
  ScriptMarks marks_;
  std::vector<std::string> totals_;
  std::string line_;  // the line being made, kept for its capacity
};

}  // namespace kalidor
