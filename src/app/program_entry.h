// The program's entry, shared by the builds with and without the window:
// reads the program's own options (--help, --version, --headless,
// --time-shift=H, ...), then runs the window when one is built and a display
// can be opened, and the console front end otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scripts/program_copy.h"

namespace kalidor {

class TMain;

// What the program's own options set in the state of the run, with the
// window as without it. They come before the keywords and hold for every
// comparison of the run (the window's controls show them and may change
// them).
struct StartOptions {
  int timeShift = 0;  // --time-shift=H: TMainFields::timeShift
};

// Puts `options` into the fields of `main`, before the command line runs;
// starts nothing.
void ApplyStartOptions(const StartOptions& options, TMain& main);

// Runs the window with `args` (the arguments after the options) for the
// executable `exe` (native form), its state set by `start`. Gives the exit
// status, or nothing when no display can be opened: then nothing has been
// shown and the console front end runs instead. `argc` and `argv` are the
// process's, for the toolkit.
using WindowRunner =
    std::function<std::optional<int>(int& argc, char** argv, const std::vector<std::string>& args,
                                     const std::string& exe, const StartOptions& start)>;

// The whole program: gives the exit status. `runWindow` may be empty (a build
// without the window). `build` tells the travelling copy from the others.
int RunProgram(int argc, char** argv, const WindowRunner& runWindow,
               ProgramBuild build = ProgramBuild::kWithLibraries);

}  // namespace kalidor
