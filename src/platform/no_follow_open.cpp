#include "platform/no_follow_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/sys_calls.h"

namespace kalidor {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Gives 0 and `folder` for a descriptor, else errno.
int Take(int fd, UniqueFd& folder) {
  if (fd < 0) return errno;
  folder = UniqueFd(fd);
  return 0;
}

int OpenByOpenat2(int base, const std::string& nativeFolder, UniqueFd& folder) {
  struct open_how how {};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const char* path = nativeFolder.empty() ? "." : nativeFolder.c_str();
  for (;;) {
    int fd = sys::OpenAt2(base, path, how);
    if (fd >= 0 || errno != EAGAIN) return Take(fd, folder);
    // EAGAIN: a rename elsewhere raced with the lookup; it is safe to retry.
  }
}

// Opens one component below `parent`; a link there is ELOOP, as openat2
// says it (O_NOFOLLOW with O_PATH would open the link itself, and
// O_DIRECTORY then refuses it as ENOTDIR).
int OpenComponent(int parent, const std::string& name, UniqueFd& folder) {
  if (Take(sys::OpenAt(parent, name.c_str(), kFolderFlags | O_NOFOLLOW), folder) == 0) return 0;
  int error = errno;
  struct stat info {};
  if (error == ENOTDIR && fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return error;
}

}  // namespace

int OpenFolderByWalkAt(int base, const std::string& nativeFolder, UniqueFd& folder) {
  bool absolute = !nativeFolder.empty() && nativeFolder.front() == '/';
  UniqueFd current;
  if (int error = Take(sys::OpenAt(absolute ? AT_FDCWD : base, absolute ? "/" : ".", kFolderFlags),
                       current))
    return error;
  std::string_view rest = nativeFolder;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty()) continue;  // "//" and the leading "/"
    UniqueFd next;
    if (int error = OpenComponent(current.get(), name, next)) return error;
    current = std::move(next);
  }
  folder = std::move(current);
  return 0;
}

int OpenFolderNoFollowAt(int base, const std::string& nativeFolder, UniqueFd& folder) {
  int error = OpenByOpenat2(base, nativeFolder, folder);
  // ENOSYS: a kernel older than openat2 (5.6), or a sandbox that hides it;
  // older container sandboxes refuse unknown calls with EPERM instead, which
  // opening an O_PATH folder never gives otherwise. The walk is as strict.
  bool unavailable = error == ENOSYS || error == EPERM;
  return unavailable ? OpenFolderByWalkAt(base, nativeFolder, folder) : error;
}

int OpenParentNoFollowAt(int base, const std::string& nativePath, ParentFolder& parent) {
  auto end = nativePath.find_last_not_of('/');
  if (end == std::string::npos) return EINVAL;
  auto slash = nativePath.rfind('/', end);
  std::string folderPath = slash == std::string::npos ? std::string(".")
                           : slash == 0               ? std::string("/")
                                                      : nativePath.substr(0, slash);
  UniqueFd folder;
  if (int error = OpenFolderNoFollowAt(base, folderPath, folder)) return error;
  parent.folder = std::move(folder);
  auto start = slash == std::string::npos ? 0 : slash + 1;
  parent.name = nativePath.substr(start, end + 1 - start);
  return 0;
}

}  // namespace kalidor
