#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/sys_calls.h"

namespace kalidor {

FolderLock::FolderLock(const std::string& folder, const std::function<void()>& waiting) {
  const std::string path = WithoutTrailingBackslash(folder);
  folder_ = UniqueFd(sys::Open(ToNativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_.IsOpen()) ThrowIoError(errno, path);
  if (flock(folder_.get(), LOCK_EX | LOCK_NB) == 0) return;
  if (errno != EWOULDBLOCK) ThrowIoError(errno, path);
  if (waiting) waiting();
  // The interrupt handlers are installed without SA_RESTART: a signal ends
  // the wait with EINTR, and the check turns a stop into Interrupted.
  while (flock(folder_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) ThrowIoError(errno, path);
    CheckInterrupt();
  }
}

}  // namespace kalidor
