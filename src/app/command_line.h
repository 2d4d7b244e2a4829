// Command-line batch mode: the arguments are acted on one by one, strictly
// from left to right, each under an error guard, as if the user clicked.
//
// Keywords (letter case ignored): /SRC, /DST, /EXC, /BAT, /NORM, /MKBAT take
// the next argument as their value; /TREE, /NST, /SIZE, /DATE, /CMP, /EXIT take
// none. Values come in native form and are turned into internal paths here.
//
// A keyword is never a value: where a value is due, a keyword (in any letter
// case) is a missing value, an error, and is then handled as a keyword. After
// an argument has failed, /MKBAT and /BAT are reported as skipped instead of
// writing or running scripts; a front end that stops at errors (no window)
// ends the command line at the first one.
//
// A bare argument (neither a keyword nor a keyword's value: what a file
// manager's "Open with" hands over) is treated as the window treats that path
// dropped on a field (app/pickers.h): an NST file (".nst", letter case
// ignored) is loaded as the Source snapshot, a second as the Destination
// snapshot; a folder is scanned into the next side's snapshot, named in the
// save dialog (without a window it is reported and skipped); an EXC file
// becomes the exception file. Each side and the exception file is taken once:
// a snapshot or folder for a side that a keyword or a bare argument before
// filled goes to the other one, and with both taken it is refused, as a
// second exception file is; nothing is replaced. Scripts (".sh", ".bat") are
// refused, so that no delete is a double click away, as are other files and
// paths that do not exist.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/main_state.h"

namespace kalidor {

// Processes `args` (without the program name) at the first activation of the
// main window; later calls do nothing. main.CommandLineRuns is true while
// they are processed.
void FormActivate(TMain& main, const std::vector<std::string>& args);

// Turns a value into a file name: the value unchanged, or for "?" the name
// chosen in the dialog described by `spec` (empty on cancel).
std::string DealQuest(Gui& gui, const FileDialogSpec& spec, bool saveDialog,
                      const std::string& value);

// The text of --help.
std::string UsageText(const std::string& programName);

}  // namespace kalidor
