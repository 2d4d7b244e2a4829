// The system calls whose failure matters, behind one seam.
//
// Every unit of the platform layer that opens, reads, writes, syncs, closes,
// renames, links, makes or removes files calls them through the functions
// below instead of calling the system directly. Each one behaves exactly as
// the system call of the same name (the result, and errno on failure), so
// that the callers' error handling is what runs in production.
//
// Why a seam: the failures that decide whether a user loses data (a disk
// that fills up half-way through a snapshot, a rename that fails after the
// temporary file is complete, a read error in the middle of a script) cannot
// be provoked on a healthy machine. Tests arm a FaultPlan (ScopedFault) that
// makes chosen calls fail with a chosen errno, optionally after a number of
// calls that succeed, optionally only for paths holding a given text (and
// calls with given flags), and for read and write optionally after
// transferring part of the data; several plans may be armed together.
//
// Tests can also arm a stand-in (SysCallStandIn, ScopedSysCallStandIn) that
// makes the calls on names, modes and sizes in place of the system, so that
// a folder behaves like another kind of file system
// (platform/file_system_stand_in.h makes one a FAT or exFAT stick). Fault
// plans and a stand-in may be armed together: the plans decide first, and a
// call that they let run is made by the stand-in.
//
// Threads: the calls may be made from any thread. Arming and disarming plans
// or a stand-in is for tests only, from one thread, in the reverse order of
// their arming; with nothing armed each call costs one atomic load above the
// system call (no path is copied, no lock taken).
#pragma once

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kalidor {

// The kinds of calls a plan can make fail.
enum class SysCall {
  kOpen,   // Open, OpenAt and OpenAt2
  kRead,   // Read, Pread, Getdents64, and CopyFileRange for its source
  kWrite,  // Write, Pwrite, and CopyFileRange for its target
  kFsync,
  kClose,
  kRename,    // Rename and RenameAt2
  kLink,      // LinkAt
  kMkdir,     // MkdirAt
  kUnlink,    // UnlinkAt (files and folders)
  kStatvfs,   // Statvfs and Fstatvfs
  kStat,      // FstatAt
  kStatfs,    // Statfs and Fstatfs
  kTruncate,  // Ftruncate
  kChmod,     // Fchmod and FchmodAt
  kThread,    // ThreadStart: a thread the program is about to start
};

namespace sys {

int Open(const char* path, int flags, mode_t mode = 0);
int OpenAt(int dirFd, const char* path, int flags, mode_t mode = 0);
// The openat2 system call (the C library has no wrapper): a descriptor, or
// -1 and errno (ENOSYS on a kernel without it).
int OpenAt2(int dirFd, const char* path, const struct open_how& how);
ssize_t Read(int fd, void* buffer, std::size_t size);
ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset);
// The getdents64 system call: the records of a folder's next names.
ssize_t Getdents64(int fd, void* buffer, std::size_t size);
ssize_t Write(int fd, const void* data, std::size_t size);
ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset);
// copy_file_range: a plan for kRead strikes on the source's path, then one
// for kWrite on the target's.
ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t size);
int Fsync(int fd);
int Close(int fd);
int Rename(const char* from, const char* to);
int RenameAt2(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags);
int MkdirAt(int dirFd, const char* path, mode_t mode);
int UnlinkAt(int dirFd, const char* path, int flags);
int Statvfs(const char* path, struct statvfs* info);
// Asked right before the program starts a thread: 0, or -1 and errno when a
// plan says that the thread cannot start (as a small `ulimit -v` or `-u`
// makes it), so that tests drive what follows.
int ThreadStart();
int Fstatvfs(int fd, struct statvfs* info);
int FstatAt(int dirFd, const char* path, struct stat* info, int flags);
int Statfs(const char* path, struct statfs* info);
int Fstatfs(int fd, struct statfs* info);
int Ftruncate(int fd, off_t length);
int Fchmod(int fd, mode_t mode);
int FchmodAt(int dirFd, const char* path, mode_t mode, int flags);

}  // namespace sys

// One planned failure.
struct FaultPlan {
  SysCall call = SysCall::kOpen;
  int error = 5;  // the errno value of the failure (EIO); 0: the call runs (for onStrike)
  // Only calls whose path holds this text; for calls on a descriptor, the
  // path it was opened with while the plan was armed. Empty: every call.
  std::string pathPart;
  int skip = 0;   // matching calls that succeed before the first failure
  int count = 1;  // failures in a row, then calls succeed again; -1: for ever
  // Read and write: the first failing call still transfers half of what it
  // was asked (at least one byte) and reports that; the failure comes with
  // the next matching call. Shows the handling of short transfers.
  bool partFirst = false;
  // Only calls whose flags hold all of these: the open flags of kOpen
  // (O_TMPFILE: only the opens of unnamed files), the flags of kRename
  // (RENAME_NOREPLACE) and kLink. 0: any flags.
  unsigned flags = 0;
  // Run on the calling thread each time the plan strikes, before the call
  // fails (or runs): lets a test change the file system at that moment
  // (a target that appears while a copy runs). Must make no call that the
  // plan matches.
  std::function<void()> onStrike;
};

struct ArmedFault;
struct ArmedSeams;

// Arms `plan` (or several plans at once) while it lives; tells how often
// they struck. Every plan counts every call it matches; the first plan in
// the list that strikes decides the call.
class ScopedFault {
 public:
  explicit ScopedFault(FaultPlan plan);
  explicit ScopedFault(std::vector<FaultPlan> plans);
  ~ScopedFault();
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;

  // How many calls the plans made fail (a part transfer counts too), all
  // together and of the plan at index `plan`.
  int strikes() const;
  int strikes(std::size_t plan) const;

 private:
  std::unique_ptr<ArmedFault> fault_;
  std::unique_ptr<ArmedSeams> seams_;
};

// For tests: the calls that a stand-in for another kind of file system makes
// in place of the system while it is armed, with the same arguments, result
// and errno contract as the sys:: function of the same name (Write also
// stands for Pwrite: `offset` null means the file's position). Abstract so
// that this unit knows no particular stand-in
// (platform/file_system_stand_in.h has the one for FAT and exFAT sticks).
// The calls of sys:: not listed here (reads, listings, syncs, closes,
// statvfs) always reach the system. A stand-in makes its own calls to the
// system directly, never back through sys::; it is called from any thread
// that makes a call.
class SysCallStandIn {
 public:
  virtual ~SysCallStandIn() = default;
  virtual int OpenAt(int dirFd, const char* path, int flags, mode_t mode) = 0;
  virtual int OpenAt2(int dirFd, const char* path, const struct open_how& how) = 0;
  virtual ssize_t Write(int fd, const void* data, std::size_t size, const off_t* offset) = 0;
  virtual ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset,
                                std::size_t size) = 0;
  virtual int RenameAt2(int fromDir, const char* from, int toDir, const char* to,
                        unsigned flags) = 0;
  virtual int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags) = 0;
  virtual int MkdirAt(int dirFd, const char* path, mode_t mode) = 0;
  virtual int UnlinkAt(int dirFd, const char* path, int flags) = 0;
  virtual int FstatAt(int dirFd, const char* path, struct stat* info, int flags) = 0;
  virtual int Statfs(const char* path, struct statfs* info) = 0;
  virtual int Fstatfs(int fd, struct statfs* info) = 0;
  virtual int Ftruncate(int fd, off_t length) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int FchmodAt(int dirFd, const char* path, mode_t mode, int flags) = 0;
};

// Arms `standIn` (borrowed: it must outlive this object) while this lives.
// One stand-in at a time; it may be armed inside or around a ScopedFault.
class ScopedSysCallStandIn {
 public:
  explicit ScopedSysCallStandIn(SysCallStandIn& standIn);
  ~ScopedSysCallStandIn();
  ScopedSysCallStandIn(const ScopedSysCallStandIn&) = delete;
  ScopedSysCallStandIn& operator=(const ScopedSysCallStandIn&) = delete;

 private:
  std::unique_ptr<ArmedSeams> seams_;
};

}  // namespace kalidor
