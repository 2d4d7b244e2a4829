// The program's own executor of synchronization scripts.
//
// It understands exactly the commands the script writers produce (attrib.exe,
// del, rd, md and copy with quoted paths in internal form), skips the frame
// (empty lines, labels and comments, "@" lines, "SET " lines), shows the
// progress in the status line and stops at every failing line with a choice
// of Abort, Retry or Ignore. The work folder becomes the process's current
// folder so that the scripts' relative transfer paths resolve inside it; it
// stays so after the run.
#pragma once

#include <string>

#include "platform/gui.h"

namespace kalidor {

enum class BatOutcome { kCompleted, kAborted };

// Runs the script at `scriptPath` (internal form, absolute or relative to the
// current folder). `programFolder` is the folder of the executable (internal
// form, trailing backslash); it is the work folder when the script path holds
// no backslash, otherwise the script's own folder is.
//
// The panels are disabled while the lines run; the run ends with "Done!" and
// a beep, after Abort too. Errors that end the run early are thrown: the
// script cannot be opened (IoError), the work folder cannot be made current
// ("Can't set current directory"), and a read error part-way (after the
// panels are enabled again). An interrupt stops the run after the line it
// came in (Interrupted, see platform/interrupt.h; no "Done!").
BatOutcome ExecuteBat(const std::string& scriptPath, const std::string& programFolder, Gui& gui);

}  // namespace kalidor
