// The program copy: which executable is copied beside the scripts, under the
// name the scripts call (the running program's file name).
//
// The copy is to run on the other computer, which may have nothing of
// Kalidor's. The travelling copy "kalidor_travel" is the console front end
// built with ICU and the C++ library linked in, so it needs only the C
// library there. It is looked for beside the running program (a build
// folder) and in the install's libexec folder (/usr/libexec/kalidor beside
// /usr/bin). When the travelling copy itself runs, it is its own copy. When
// none is found the running program is copied, and the user is told that the
// copy needs the same shared libraries on the other computer.
#pragma once

#include <string>

namespace kalidor {

// The file name of the travelling copy wherever it lies.
inline constexpr char kTravellingCopyName[] = "kalidor_travel";

// How the running program was built.
enum class ProgramBuild {
  kWithLibraries,  // ICU, the C++ library (and Qt for the window) are shared libraries
  kTravelling,     // the travelling copy: only the C library is shared
};

// The executable to copy (internal form) and whether it needs more than the
// C library on the computer where it runs.
struct ProgramCopy {
  std::string path;
  bool needsLibraries = true;
};

// The choice for the running executable `programPath` (internal form, a
// full path) of the build `build`: itself when it is the travelling copy,
// else the travelling copy beside it, else the one in the install's libexec
// folder, else itself with needsLibraries set. A candidate counts when it is
// a regular file that may be run.
ProgramCopy ChooseProgramCopy(const std::string& programPath, ProgramBuild build);

// The text of the "Warning" box shown when the copy needs the libraries.
std::string ProgramCopyWarning(const std::string& programPath);

}  // namespace kalidor
