/*
 * Turns the running program's path into the choice of executable by probing the disk anew on each
 * call, keeping no state. Probing works on native paths, while paths enter and leave in internal
 * form. A failed probe raises no error; it only passes the choice on to the next candidate.
 */
#include "scripts/program_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/native_path.h"

#ifndef KALIDOR_TRAVEL_FROM_BIN
// Appended to the program's folder, so a build that overrides it must give a relative path.
#define KALIDOR_TRAVEL_FROM_BIN "../libexec/kalidor"
#endif

namespace kalidor {
namespace {

// The full path of `nativePath` without "." and ".." segments or links when
// it names a regular file that may be run; empty otherwise.
std::string RunnableFile(const std::string& nativePath) {
  struct stat info {};
  // stat follows links, so a link to a regular file passes; folders must be excluded here because
  // they can pass the X_OK test too.
  if (stat(nativePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  if (access(nativePath.c_str(), X_OK) != 0) return {};
  // With a null buffer realpath allocates the result by malloc, hence the free deleter; it yields
  // null if the file has vanished since the checks.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(nativePath.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

ProgramCopy ChooseProgramCopy(const std::string& programPath, ProgramBuild build) {
  if (build == ProgramBuild::kTravelling) return {programPath, false};
  const std::string folder = ToNativePath(FolderPart(programPath));
  // For /usr/bin/kalidor the second candidate is /usr/bin/../libexec/kalidor/kalidor_travel, which
  // RunnableFile resolves to /usr/libexec/kalidor/kalidor_travel.
  for (const std::string& candidate :
       {folder + kTravellingCopyName, folder + KALIDOR_TRAVEL_FROM_BIN "/" + kTravellingCopyName}) {
    std::string found = RunnableFile(candidate);
    if (!found.empty()) return {ToInternalPath(found), false};
  }
  return {programPath, true};
}

std::string ProgramCopyWarning(const std::string& programPath) {
  return std::string("The travelling copy \"") + kTravellingCopyName +
         "\" was not found beside the program, so the program itself, \"" +
         ToNativePath(programPath) +
         "\", is copied beside the scripts.\rThat copy runs only on a computer that has the same "
         "shared "
         "libraries (ICU, the C++ library) installed; elsewhere use the scripts' manual path.";
}

}  // namespace kalidor
