#include "platform/desktop.h"

#include <spawn.h>
#include <sys/wait.h>

#include "platform/native_path.h"

extern char** environ;

namespace kalidor {

bool OpenWithDesktop(const std::string& path) {
  std::string native = ToNativePath(path);
  // The path is one argument of its own: nothing in it can change the command.
  char program[] = "xdg-open";
  char* argv[] = {program, native.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) return false;
  // xdg-open hands the file to the application and returns at once.
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kalidor
