// The program folder: where the program writes the working files that the
// user does not name ("dummy.nst", "Temp.exc", "SrcDiff.nst", "DstDiff.nst").
//
// It is the executable's folder when that folder is writable (a build folder,
// or a transfer disk the program travels on), so that such a run keeps its
// files beside it. An installed program lives in a folder its users cannot
// write (/usr/local/bin): its files then go to the user's data folder,
// $XDG_DATA_HOME/kalidor, else ~/.local/share/kalidor, which is created when
// a file is first written there.
#pragma once

#include <string>

namespace kalidor {

// The choice itself, for the executable's folder `executableFolder`
// (internal form, ending with a backslash), whether it is writable, and the
// values of XDG_DATA_HOME and HOME (null when not set). A relative or empty
// XDG_DATA_HOME is not used, as the XDG rules say. Without either variable the
// executable's folder stays the choice. Ends with a backslash.
std::string ChooseProgramFolder(const std::string& executableFolder, bool writable,
                                const char* xdgDataHome, const char* home);

// True for the folders where installed programs live (/usr/..., /bin,
// /sbin; internal form): never a program folder, even for root, who may
// write there.
bool IsSystemProgramFolder(const std::string& folder);

// The choice for this process: `executableFolder` counts as writable when it
// is no system folder and the system lets this process write there; the
// environment is the process's own.
std::string ProgramFolderFor(const std::string& executableFolder);

// Creates the folder `folder` (internal form) and its missing parents;
// throws IoError when one cannot be made.
void EnsureFolder(const std::string& folder);

}  // namespace kalidor
