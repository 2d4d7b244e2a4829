#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/native_path.h"

namespace kalidor {
namespace {

// Fills `entry` from a stat of the entry itself (lstat form); follows a link
// only when it leads to a regular file. False for every kind left out.
bool Classify(int dirFd, const char* name, const struct stat& own, FolderEntry& entry) {
  struct stat info = own;
  if (S_ISLNK(own.st_mode)) {
    if (fstatat(dirFd, name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
  }
  if (S_ISREG(info.st_mode)) {
    entry.isDir = false;
    entry.size = static_cast<std::int64_t>(info.st_size);
  } else if (S_ISDIR(info.st_mode)) {
    entry.isDir = true;
    entry.size = 0;
  } else {
    return false;
  }
  entry.time = FileTimeToDosDateTime(info.st_mtim.tv_sec);
  return true;
}

}  // namespace

bool ListFolder(const std::string& folderPath, std::vector<FolderEntry>& entries) {
  entries.clear();
  int dirFd = open(ToNativePath(folderPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    int error = errno;
    close(dirFd);
    errno = error;
    return false;
  }
  errno = 0;
  while (struct dirent* found = readdir(dir)) {
    if (found->d_name[0] == '.') continue;
    struct stat own {};
    if (fstatat(dirFd, found->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
    FolderEntry entry;
    if (!Classify(dirFd, found->d_name, own, entry)) continue;
    entry.name = found->d_name;
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  return true;
}

bool StatPath(const std::string& path, FolderEntry& entry) {
  // A path the user names is followed even when it is a link to a folder.
  std::string native = ToNativePath(path);
  struct stat info {};
  if (stat(native.c_str(), &info) != 0) return false;
  std::string::size_type slash = native.find_last_of('/');
  entry.name = slash == std::string::npos ? native : native.substr(slash + 1);
  return Classify(AT_FDCWD, native.c_str(), info, entry);
}

}  // namespace kalidor
