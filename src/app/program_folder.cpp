/*
 * Decides which folder holds the program's own working files, and creates folders on request.
 * ProgramFolderFor collects the facts from the system and the environment; ChooseProgramFolder
 * decides from its arguments alone. Choosing creates nothing, so EnsureFolder is a separate call.
 */
#include "app/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/native_path.h"

namespace kalidor {

std::string ChooseProgramFolder(const std::string& executableFolder, bool writable,
                                const char* xdgDataHome, const char* home) {
  if (writable) return executableFolder;
  std::string data;
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
    data = xdgDataHome;
  } else if (home != nullptr && home[0] == '/') {
    data = std::string(home) + "/.local/share";
  } else {
    return executableFolder;
  }
  return MakeAbsolute(WithTrailingBackslash(ToInternalPath(data)) + "kalidor\\");
}

bool IsSystemProgramFolder(const std::string& folder) {
  return folder.starts_with("\\usr\\") || folder == "\\bin\\" || folder == "\\sbin\\";
}

std::string ProgramFolderFor(const std::string& executableFolder) {
  const bool writable = !IsSystemProgramFolder(executableFolder) &&
                        access(ToNativePath(executableFolder).c_str(), W_OK) == 0;
  return ChooseProgramFolder(executableFolder, writable, std::getenv("XDG_DATA_HOME"),
                             std::getenv("HOME"));
}

// Works upwards first, since mkdir makes a single level: the recursion ends at a parent that
// exists or at the root.
void EnsureFolder(const std::string& folder) {
  const std::string native = ToNativePath(WithoutTrailingBackslash(folder));
  struct stat info {};
  if (native.empty() || stat(native.c_str(), &info) == 0) return;
  const auto slash = native.rfind('/');
  if (slash != std::string::npos && slash > 0)
    EnsureFolder(ToInternalPath(native.substr(0, slash)));
  // Another process may create the folder after the stat above; EEXIST then counts as success.
  if (mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) ThrowIoError(errno, folder);
}

}  // namespace kalidor
