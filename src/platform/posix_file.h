// Small pieces shared by the units that call the file system directly: a
// descriptor that closes itself, a write of a whole buffer, the name of a
// temporary file beside a target, and the removal of such files that a
// killed run left behind.
#pragma once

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

}  // namespace kalidor
