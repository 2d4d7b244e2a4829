// Running the program with its window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/program_entry.h"

namespace kalidor::ui {

// Opens the window "Kalidor" for the executable `exe` (native form) with the
// command line `args` and the state set by `start`, and runs it until it is
// closed: gives the exit status. Gives nothing, having shown nothing, when
// no display can be opened.
std::optional<int> RunWindow(int& argc, char** argv, const std::vector<std::string>& args,
                             const std::string& exe, const StartOptions& start);

}  // namespace kalidor::ui
