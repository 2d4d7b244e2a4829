// Small pieces shared by the units that call the file system directly: a
// descriptor that closes itself, a write of a whole buffer, the name of a
// temporary file beside a target, the removal of such files that a killed
// run left behind, and the sync of a folder's names. Their system calls go
// through platform/sys_calls.h.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <string>

namespace kalidor {

// Owns one file descriptor (or none, -1) and closes it when destroyed,
// leaving errno as it was. The one guard of descriptors in the program.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes now and gives close's own error as an errno value, or 0 (delayed
  // write errors show here).
  int CloseChecked();

 private:
  int fd_;
};

// Writes all `size` bytes, going on after interruptions; 0 or an errno value.
int WriteAll(int fd, const char* data, std::size_t size);

// A new name for a temporary file in the folder of `nativeTarget` (a native
// path); short, so that it fits even beside a name as long as a name may be.
// The name is ".kalidor-<pid>-<n>.tmp": the process that owns it and a count.
std::string TempPathBeside(const std::string& nativeTarget);

// Removes the temporary files named as TempPathBeside names them that lie
// directly in the folder `folder` (a descriptor; O_PATH is enough) and whose
// owner process is gone (a run that was killed or lost its power). Files of
// a living process, folders, links and every other name are kept. Gives how
// many files it removed; a folder it cannot list counts as none.
// Where a disk travels between computers, a pid names a process of this
// computer only: call it for folders that a run of this computer writes.
int RemoveStaleTempFiles(int folder);
// The same for a native folder path.
int RemoveStaleTempFiles(const std::string& nativeFolder);
// RemoveStaleTempFiles of `folder` the first time this process calls it for
// that folder (by device and inode), so that the sweep costs one listing per
// folder and run however many files are written there; later calls do
// nothing. Safe from several threads.
void RemoveStaleTempFilesOnce(int folder);
// For tests: forgets the folders swept so far, so that a new temporary
// folder that got the inode of an old one is swept again.
void ForgetSweptFoldersForTests();

// Makes the names in `folder` (a descriptor; O_PATH is enough) durable: a
// file just moved or linked there keeps its name after a power cut. Best
// effort: the file is in place already whatever the disk says, so a failure
// is not reported.
void SyncFolder(int folder);

// Sets the writing of the file `fd`'s bytes to the disk going, on a pool
// thread: sync_file_range waits while the disk's queue is full, and the
// writer goes on meanwhile. A hint: a failure shows in the file's later sync.
void StartWriteback(int fd);

// The folder holding the native path `nativePath` (its last component
// taken away; "." for a bare name), opened O_PATH; not open on failure. A
// relative path resolves in the folder `base` (AT_FDCWD: the current one).
UniqueFd OpenFolderOf(const std::string& nativePath, int base = AT_FDCWD);

}  // namespace kalidor
