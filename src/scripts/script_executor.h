// The program's own executor of synchronization scripts.
//
// It understands exactly the commands the script writers produce (attrib.exe,
// del, rd, md and copy with quoted paths in internal form), skips the frame
// (empty lines, labels and comments, "@" lines, "SET " lines), shows the
// progress in the status line and stops at every failing line with a choice
// of Abort, Retry or Ignore. The scripts' relative transfer paths resolve in
// the work folder, which the run holds open (platform/work_folder.h): the
// process's current folder never changes.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_ops.h"
#include "platform/gui.h"

namespace kalidor {

enum class BatOutcome { kCompleted, kAborted };

enum class ScriptCommand { kAttrib, kDel, kRd, kMd, kCopy };

// One script line as it will be carried out: the command and its parameters
// (internal form, converted from OEM; `second` only for copy).
struct ScriptLine {
  ScriptCommand command = ScriptCommand::kDel;
  std::string first;   // between the 1st and the 2nd double quote
  std::string second;  // between the 3rd and the 4th
};

// True for a trimmed line of the frame, which a run skips: an empty line, a
// label or "::" comment, an "@" line (not to be echoed or run), a "SET " line.
bool IsSkippedLine(std::string_view line);

// Parses and checks one trimmed, carried-out line without touching the file
// system. Throws the line's error: the check "Can't find 1st parameter", then
// "Unknown operation", the check "Can't find 2nd parameter" for a copy, and
// "Error during operation" with the reason on a further line for a parameter
// that PathRefusal refuses as a rooted path (a "." or ".." segment, an empty
// segment, a control character, NUL included, or more than Linux can name).
// A parameter may be absolute (a root) or relative (a transfer path).
ScriptLine ParseScriptLine(std::string_view line);

// A parsed line as a person reads it, in every text a run shows: the
// command's word ("attrib", "del", "rd", "md", "copy") and its parameters
// quoted, in native form: copy "/home/ann/a.txt" "P_1_Source-Copy/a.txt".
std::string ReadableLine(const ScriptLine& line);

// Carries out a parsed line on the file system (relative paths resolve in
// the folder `base`, a descriptor borrowed for the call; AT_FDCWD: the
// current folder).
FileOpResult RunScriptLine(const ScriptLine& line, int base = AT_FDCWD);

// Runs the script at `scriptPath` (internal form, absolute or relative to the
// current folder). The work folder is the script's own folder: the current
// folder for a bare script name (where the script was opened, the transfer
// folder when a script calls the program for itself), never the program's
// folder.
//
// The panels are disabled while the lines run. Before each line the status
// shows where the run is, what the copy lines copied, the time left once it
// can be told, and the line as ReadableLine gives it (ProgressText,
// platform/work_progress.h); a failing line's Abort/Retry/Ignore box names
// it so too. The run ends with a beep and the status "Done!", or "Aborted
// at line N" after Abort on line N. Errors
// that end the run early are thrown before any line: the script cannot be
// opened or read through (IoError; it is read whole into memory once, and
// both the space check and the run go through that text, so that no read
// error can stop a run part-way), the work folder cannot be opened ("Can't
// set current directory", the text of the command interpreter), a line is
// too long, the checks before the first line fail (line_actions.h), and the
// copy lines need more space than the target's file system has free
// (space_check.h). An interrupt stops the run after the line
// it came in (Interrupted, see platform/interrupt.h; no "Done!").
//
// The md and copy lines between other lines are carried out in windows,
// ahead of their turn, the copies at once on the work pool
// (LineActions::RunAhead); the status, the boxes and the answers still
// come line by line. Abort or a stop on a line of a window removes the
// copies made ahead of the lines after it (new files of this run: a copy
// never replaces one) and the folders made ahead that are still empty.
//
// The del lines (and the rd lines after them) are carried out in windows
// too, as far as that can be undone (LineActions::RunDeletesAhead and
// RunRemovalsAhead): the files are checked and moved aside at once, and
// deleted at once after their lines' turns; the folders are checked ahead
// and removed after their turns, the deepest first. Abort or a stop gives
// the files of the lines after it their names again; a file that cannot
// be deleted after its turn is back under its name and its line is carried
// out again right then, with its box.
// `failedLines`, when given, receives how many lines failed and were given
// up with Ignore.
BatOutcome ExecuteBat(const std::string& scriptPath, Gui& gui, std::int64_t* failedLines = nullptr);

}  // namespace kalidor
