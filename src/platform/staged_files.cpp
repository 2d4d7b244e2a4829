#include "platform/staged_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/errors.h"
#include "platform/native_path.h"
#include "platform/posix_file.h"
#include "platform/sys_calls.h"
#include "platform/work_pool.h"

namespace kalidor {
namespace {

// The file system knows no renameat2 flags (or the kernel no renameat2).
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

int RenameWith(const std::string& from, const std::string& to, unsigned flags) {
  return sys::RenameAt2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

// Syncs the complete file `nativePath` to the disk; 0 or an errno value.
int SyncFile(const std::string& nativePath) {
  UniqueFd file(sys::Open(nativePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.IsOpen()) return errno;
  if (sys::Fsync(file.get()) != 0) return errno;
  return file.CloseChecked();
}

}  // namespace

StagedFiles::~StagedFiles() { RemoveTemporaries(); }

void StagedFiles::Add(const std::string& nativeTemp, const std::string& target) {
  files_.push_back(Staged{nativeTemp, target, Placed::kNot});
}

void StagedFiles::Publish() {
  SyncFiles();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (int error = Place(files_[i])) {
      for (std::size_t j = i; j-- > 0;) Undo(files_[j]);
      const std::string failed = files_[i].target;
      RemoveTemporaries();
      ThrowIoError(error, failed);
    }
  }
  SyncFolders();
  RemoveTemporaries();
}

// Every new file is on the disk before the first takes its name, so that a
// power cut leaves the old files or complete new ones, never an empty
// script. The syncs run at once: each waits mostly for the disk, and the
// file system commits syncs that wait together in one go.
void StagedFiles::SyncFiles() {
  std::vector<int> errors(files_.size(), 0);
  WorkPool::Shared().ForEachPart(files_.size(),
                                 [&](std::size_t i) { errors[i] = SyncFile(files_[i].temp); });
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (errors[i] == 0) continue;
    const std::string failed = files_[i].target;
    RemoveTemporaries();
    ThrowIoError(errors[i], failed);
  }
}

// Makes the new names durable: each folder that got a file, once.
void StagedFiles::SyncFolders() const {
  std::vector<std::string> synced;
  for (const Staged& file : files_) {
    std::string target = ToNativePath(file.target);
    std::string folder = target.substr(0, target.rfind('/') + 1);
    if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
    synced.push_back(folder);
    if (UniqueFd opened = OpenFolderOf(target); opened.IsOpen()) SyncFolder(opened.get());
  }
}

// 0 or the errno value of the failure.
int StagedFiles::Place(Staged& file) {
  const std::string target = ToNativePath(file.target);
  struct stat info {};
  if (lstat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    int error = RenameWith(file.temp, target, RENAME_EXCHANGE);
    if (error == 0) file.placed = Placed::kExchanged;
    if (!Unsupported(error)) return error;
  } else if (errno != ENOENT) {
    return errno;
  } else {
    int error = RenameWith(file.temp, target, RENAME_NOREPLACE);
    if (error == 0) file.placed = Placed::kCreated;
    if (!Unsupported(error)) return error;
  }
  if (sys::Rename(file.temp.c_str(), target.c_str()) != 0) return errno;
  file.placed = Placed::kReplaced;
  return 0;
}

// Puts an exchanged old file back and takes a created one away again; a
// file replaced by a plain rename cannot be brought back.
void StagedFiles::Undo(Staged& file) {
  const std::string target = ToNativePath(file.target);
  if (file.placed == Placed::kExchanged && RenameWith(file.temp, target, RENAME_EXCHANGE) == 0) {
    file.placed = Placed::kNot;
  } else if (file.placed == Placed::kCreated &&
             sys::Rename(target.c_str(), file.temp.c_str()) == 0) {
    file.placed = Placed::kNot;
  }
}

// Whatever a temporary name still holds: a file never placed, or the old
// file that an exchange moved there.
void StagedFiles::RemoveTemporaries() {
  for (const Staged& file : files_) {
    if (file.placed == Placed::kNot || file.placed == Placed::kExchanged)
      sys::UnlinkAt(AT_FDCWD, file.temp.c_str(), 0);
  }
  files_.clear();
}

}  // namespace kalidor
