#include "platform/file_ops.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/no_follow_open.h"
#include "platform/posix_file.h"
#include "platform/sys_calls.h"

namespace kalidor {
namespace {

FileOpResult Success() { return FileOpResult{}; }
FileOpResult Failure(int error) { return FileOpResult{error}; }
int ErrnoOf(int result) { return result == 0 ? 0 : errno; }

// The stamp of `name` in `folder` (a link followed), or an errno value.
int StampAt(int folder, const char* name, FileSizeAndTime& stamp) {
  struct stat info {};
  if (sys::FstatAt(folder, name, &info, 0) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.mtime = info.st_mtim.tv_sec;
  stamp.mtimeNanoseconds = info.st_mtim.tv_nsec;
  stamp.mode = info.st_mode & 07777;
  return 0;
}

// Runs `operation(folder, name)` (0 or an errno value) on the last component
// of `path`, in its folder opened without following links.
template <typename Operation>
FileOpResult InParentFolder(int base, const std::string& path, Operation operation) {
  ParentFolder parent;
  if (int error = OpenParentNoFollowAt(base, ToNativePath(path), parent)) return Failure(error);
  return Failure(operation(parent.folder.get(), parent.name.c_str()));
}

// Opens `name` in `folder` for reading into `file` and checks that it is a
// regular file (a FIFO must not block the copy, hence O_NONBLOCK). A link to
// a regular file is followed. Gives 0 or an errno value; `file` stays closed
// on failure.
int OpenRegularFileAt(int folder, const char* name, UniqueFd& file, struct stat& info) {
  UniqueFd opened(sys::OpenAt(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!opened.IsOpen()) return errno;
  if (fstat(opened.get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  file = std::move(opened);
  return 0;
}

// A copy source: its folders are opened without following links, its last
// component may be a link to a regular file.
int OpenCopySource(int base, const std::string& nativeSource, UniqueFd& file, struct stat& info) {
  ParentFolder parent;
  if (int error = OpenParentNoFollowAt(base, nativeSource, parent)) return error;
  return OpenRegularFileAt(parent.folder.get(), parent.name.c_str(), file, info);
}

// ---- Content ----------------------------------------------------------

constexpr off_t kToTheEnd = std::numeric_limits<off_t>::max();

// The most one step of a copy moves: between steps a stop asked for (an
// interrupt, a window's Cancel) gives the copy up, so that a big file does
// not hold the stop for minutes.
constexpr off_t kCopyStep = off_t{16} << 20;

// ECANCELED when a stop was asked for, else 0: the copy then leaves nothing,
// and the executor's check after the command turns it into the stop. A
// window whose thread copies sees its Stop button here (PollForStop), so
// that a long copy is stopped part-way from the window too.
int StopError() {
  PollForStop();
  return StopRequested() ? ECANCELED : 0;
}

// The next range of data at or after `offset`; false when only a hole (or
// nothing) follows. A file system that cannot tell its holes gives one range
// to the end.
bool NextDataRange(int fd, off_t offset, off_t& start, off_t& end) {
  start = lseek(fd, offset, SEEK_DATA);
  if (start < 0) {
    if (errno == ENXIO) return false;
    start = offset;
    end = kToTheEnd;
    return true;
  }
  end = lseek(fd, start, SEEK_HOLE);
  if (end < 0) end = kToTheEnd;
  return true;
}

int PwriteAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t written = sys::Pwrite(fd, data, size, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return 0;
}

// What one copy computes on the way: the checksum of the bytes, when one is
// asked for (the bytes the program writes, or those the kernel copied, read
// back from the copy).
class CopyHash {
 public:
  explicit CopyHash(const CopyControl& control) {
    ChecksumKind kind = ChecksumKind::kXxh128;
    if (!control.expectedChecksum.empty()) {
      (void)ParseChecksumKind(control.expectedChecksum, kind);
      hash_.emplace(kind);
    } else if (control.checksum != nullptr) {
      hash_.emplace(control.checksumKind);
    }
  }
  bool active() const { return hash_.has_value(); }
  // The bytes up to `offset` that no range gave are a hole: zeros.
  void ZerosUpTo(off_t offset) {
    if (!active() || offset <= hashed_) return;
    hash_->UpdateZeros(static_cast<std::uint64_t>(offset - hashed_));
    hashed_ = offset;
  }
  void Add(const char* data, std::size_t size, off_t offset) {
    if (!active()) return;
    ZerosUpTo(offset);
    hash_->Update(data, size);
    hashed_ = offset + static_cast<off_t>(size);
  }
  std::string Text() { return active() ? hash_->Text() : std::string(); }

 private:
  std::optional<Checksum> hash_;
  off_t hashed_ = 0;
};

// The buffer of the copies and checksums that read and write through the
// program: one per thread, made once and never cleared, so that a copy of
// many small files does not make and zero it for each of them.
struct TransferBuffer {
  static constexpr std::size_t kBytes = std::size_t{1} << 18;
  std::unique_ptr<char[]> bytes{new char[kBytes]};
  char* data() { return bytes.get(); }
  static std::size_t size() { return kBytes; }
};
TransferBuffer& ThreadBuffer() {
  thread_local TransferBuffer buffer;
  return buffer;
}

// Copies [offset, end) by reading and writing, or up to the end of the
// file; moves `offset` past what it copied.
int CopyRangeByReadWrite(int from, int to, off_t& offset, off_t end, CopyHash& hash) {
  TransferBuffer& buffer = ThreadBuffer();
  off_t stepEnd = offset + kCopyStep;
  while (offset < end) {
    if (offset >= stepEnd) {
      if (int error = StopError()) return error;
      stepEnd = offset + kCopyStep;
    }
    auto wanted =
        static_cast<std::size_t>(std::min<off_t>(end - offset, static_cast<off_t>(buffer.size())));
    ssize_t got = sys::Pread(from, buffer.data(), wanted, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    hash.Add(buffer.data(), static_cast<std::size_t>(got), offset);
    if (int error = PwriteAll(to, buffer.data(), static_cast<std::size_t>(got), offset))
      return error;
    offset += got;
  }
  return 0;
}

// Errors of copy_file_range that say it cannot copy between these two files
// (another file system, an old kernel, a special file), not that the copy
// failed.
bool KernelCopyUnsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EBADF || error == EPERM;
}

// Adds the `size` bytes at `offset` of the copy `to`, which the kernel has
// just written, to `hash`: they are read back while they are still in the
// processor's cache, so that the checksum is of the bytes the copy holds.
int HashWritten(int to, off_t offset, std::size_t size, CopyHash& hash) {
  TransferBuffer& buffer = ThreadBuffer();
  while (size > 0) {
    ssize_t got = sys::Pread(to, buffer.data(), std::min(size, buffer.size()), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return EIO;  // the copy is shorter than the kernel said
    hash.Add(buffer.data(), static_cast<std::size_t>(got), offset);
    offset += got;
    size -= static_cast<std::size_t>(got);
  }
  return 0;
}

// Copies [offset, end) or up to the end of the file; lets the kernel do it
// while `kernelCopy` holds, and clears it when the kernel cannot. Moves
// `offset` past what it copied. With a hash the kernel copies one buffer's
// worth at a time, which is then read back from the copy (HashWritten):
// the source's bytes cross the memory once, as in a copy without a hash,
// instead of into the program and out again.
int CopyRange(int from, int to, off_t& offset, off_t end, bool& kernelCopy, CopyHash& hash) {
  const off_t step = hash.active() ? static_cast<off_t>(TransferBuffer::size()) : kCopyStep;
  off_t stepEnd = offset;
  while (kernelCopy && offset < end) {
    if (offset >= stepEnd) {
      if (int error = StopError()) return error;
      stepEnd = offset + kCopyStep;
    }
    const off_t at = offset;
    off_t out = offset;
    auto length = static_cast<std::size_t>(std::min<off_t>(end - offset, step));
    ssize_t copied = sys::CopyFileRange(from, &offset, to, &out, length);
    if (copied > 0) {
      if (!hash.active()) continue;
      if (int error = HashWritten(to, at, static_cast<std::size_t>(copied), hash)) return error;
      continue;
    }
    if (copied == 0) return 0;
    if (errno == EINTR) continue;
    if (!KernelCopyUnsupported(errno)) return errno;
    kernelCopy = false;
  }
  return CopyRangeByReadWrite(from, to, offset, end, hash);
}

// Copies the whole content of `from` into the empty file `to`, range of data
// by range of data, so that holes stay holes; the size is set at the end,
// which also makes a hole at the end. A hash sees the holes as zeros.
int CopyContent(int from, int to, CopyHash& hash, off_t& copiedSize) {
  bool kernelCopy = true;
  off_t offset = 0;
  off_t reached = 0;
  off_t start = 0;
  off_t end = 0;
  while (NextDataRange(from, offset, start, end)) {
    if (int error = StopError()) return error;
    offset = start;
    if (int error = CopyRange(from, to, offset, end, kernelCopy, hash)) return error;
    reached = std::max(reached, offset);
    if (offset < end) break;  // the end of the file came first
  }
  struct stat info {};
  if (fstat(from, &info) != 0) return errno;
  // A file whose size says nothing (some files of /proc) has the length read.
  const off_t size = std::max(info.st_size, reached);
  hash.ZerosUpTo(size);
  copiedSize = size;
  return ErrnoOf(sys::Ftruncate(to, size));
}

// Writes the content, permission bits (where the file system holds them)
// and, with `keepTime`, the access and last-write time of `info` into the
// new empty file `to`. `control` may check the bytes and set other bits and
// another time.
int WriteUnsyncedCopy(int from, int to, const struct stat& info, bool keepTime,
                      const CopyControl& control = {}) {
  CopyHash hash(control);
  off_t copiedSize = 0;
  if (int error = CopyContent(from, to, hash, copiedSize)) return error;
  const std::string copied = hash.Text();
  if (!control.expectedChecksum.empty() && copied != control.expectedChecksum)
    return kChecksumDiffers;
  if (control.checksum != nullptr) *control.checksum = copied;
  if (control.sourceStamp != nullptr) {
    control.sourceStamp->size = static_cast<std::int64_t>(copiedSize);
    control.sourceStamp->mtime = info.st_mtim.tv_sec;
    control.sourceStamp->mtimeNanoseconds = info.st_mtim.tv_nsec;
    control.sourceStamp->mode = info.st_mode & 07777;
  }
  // Permission bits are kept where the file system can hold them; a FAT disk
  // refuses them, and the copy is still good there.
  (void)sys::Fchmod(to, (control.mode ? *control.mode : info.st_mode) & 0777);
  if (keepTime) {
    struct timespec times[2] = {info.st_atim, control.mtime ? *control.mtime : info.st_mtim};
    if (control.mtime) times[0].tv_nsec = UTIME_OMIT;
    if (futimens(to, times) != 0) return errno;
  }
  return 0;
}

// A copy as above, synced: the copy gets its final name only once its data
// is on the disk, so that a power cut never leaves an empty or partial file
// under that name.
int WriteCopy(int from, int to, const struct stat& info, bool keepTime,
              const CopyControl& control = {}) {
  if (int error = WriteUnsyncedCopy(from, to, info, keepTime, control)) return error;
  return ErrnoOf(sys::Fsync(to));
}

// ---- Copy through an unnamed temporary file -----------------------------

// Opens an unnamed file in `folder`; it gets its name only by LinkIntoPlace.
int OpenUnnamedTemp(int folder, UniqueFd& out) {
  out = UniqueFd(sys::OpenAt(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  return out.IsOpen() ? 0 : errno;
}

// The errors by which a file system says it has no unnamed files (FAT,
// exFAT, network disks; EISDIR from kernels that do not know O_TMPFILE).
bool UnnamedTempUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives the unnamed file `file` the name `name` in `folder`; fails with
// EEXIST when anything has that name, and never replaces it. The link goes
// through /proc (linking the descriptor itself needs a capability); without
// /proc the descriptor is tried.
int LinkIntoPlace(int file, int folder, const char* name) {
  std::string procPath = "/proc/self/fd/" + std::to_string(file);
  if (sys::LinkAt(AT_FDCWD, procPath.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  int error = errno;
  if (error != ENOENT) return error;
  return sys::LinkAt(file, "", folder, name, AT_EMPTY_PATH) == 0 ? 0 : error;
}

int CopyThroughUnnamedTemp(int from, const struct stat& info, UniqueFd& out, int folder,
                           const char* name, const CopyControl& control) {
  if (int error = WriteCopy(from, out.get(), info, true, control)) return error;
  if (int error = LinkIntoPlace(out.get(), folder, name)) return error;
  if (int error = out.CloseChecked()) {
    sys::UnlinkAt(folder, name, 0);  // what was written may not be all there
    return error;
  }
  return 0;
}

// ---- Copy through a named temporary file --------------------------------

// Moves the finished temporary file `temp` to `name` in `folder` unless
// something of that name exists; the check and the move are one step.
// Removes the temporary file in every case.
int MoveIntoPlaceNoReplace(int folder, const std::string& temp, const char* name) {
  if (sys::RenameAt2(folder, temp.c_str(), folder, name, RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    // The file system cannot rename without replacing: a hard link fails
    // just as well when the target exists.
    if (sys::LinkAt(folder, temp.c_str(), folder, name, 0) == 0) {
      sys::UnlinkAt(folder, temp.c_str(), 0);
      return 0;
    }
    error = errno;
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
      // Nor hard links (FAT over some drivers): claim the name with an
      // exclusive create, then move the copy over that empty claim.
      UniqueFd claim(
          sys::OpenAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!claim.IsOpen()) {
        error = errno;
      } else {
        claim = UniqueFd();
        if (sys::RenameAt2(folder, temp.c_str(), folder, name, 0) == 0) return 0;
        error = errno;
        sys::UnlinkAt(folder, name, 0);
      }
    }
  }
  sys::UnlinkAt(folder, temp.c_str(), 0);
  return error;
}

int CopyThroughNamedTemp(int from, const struct stat& info, int folder, const char* name,
                         const CopyControl& control) {
  RemoveStaleTempFilesOnce(folder);
  std::string temp = TempPathBeside(name);
  UniqueFd out(
      sys::OpenAt(folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.IsOpen()) return errno;
  int error = WriteCopy(from, out.get(), info, true, control);
  int closeError = out.CloseChecked();
  if (error == 0) error = closeError;
  if (error != 0) {
    sys::UnlinkAt(folder, temp.c_str(), 0);
    return error;
  }
  return MoveIntoPlaceNoReplace(folder, temp, name);
}

}  // namespace

std::string FileOpResult::Reason() const {
  return error == 0 ? std::string() : std::strerror(error);
}

FileOpResult ReadFileStamp(const std::string& path, FileSizeAndTime& stamp, int base) {
  return InParentFolder(base, path,
                        [&](int folder, const char* name) { return StampAt(folder, name, stamp); });
}

FileOpResult ChecksumOfFile(const std::string& path, ChecksumKind kind, std::string& text,
                            int base) {
  UniqueFd in;
  struct stat info {};
  if (int error = OpenCopySource(base, ToNativePath(path), in, info)) return Failure(error);
  Checksum checksum(kind);
  TransferBuffer& buffer = ThreadBuffer();
  for (off_t offset = 0;;) {
    if (int error = StopError()) return Failure(error);
    ssize_t got = sys::Pread(in.get(), buffer.data(), buffer.size(), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure(errno);
    }
    if (got == 0) break;
    checksum.Update(buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  text = checksum.Text();
  return Success();
}

FileOpResult ClearReadOnly(const std::string& path, int base) {
  return InParentFolder(base, path, [](int folder, const char* name) {
    struct stat info {};
    if (sys::FstatAt(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    // A link has no permission of its own; its target is not ours to change.
    if (S_ISLNK(info.st_mode) || (info.st_mode & S_IWUSR) != 0) return 0;
    // A file with other hard links is shared with another tree: its mode is
    // that tree's too.
    if (S_ISREG(info.st_mode) && info.st_nlink > 1) return 0;
    return ErrnoOf(
        sys::FchmodAt(folder, name, (info.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW));
  });
}

FileOpResult DeleteFile(const std::string& path, int base) {
  return InParentFolder(base, path, [](int folder, const char* name) {
    return ErrnoOf(sys::UnlinkAt(folder, name, 0));
  });
}

namespace {

bool RenameUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

constexpr std::string_view kAsidePrefix = ".kalidor-";
constexpr std::string_view kAsideSuffix = ".deleting";

// The name a file `name` is moved aside to in its folder, with
// `carryName`: ".kalidor-<pid>-<n>-<name>.deleting", so that the files a run
// left aside when it was cut off can be given their names again
// (RestoreLeftAside); ".kalidor-<pid>-<n>.deleting" without, or where a
// name that long cannot be made (`carriesName` says which it is).
std::string AsideName(const std::string& name, bool carryName, bool* carriesName = nullptr) {
  std::string aside = TempPathBeside(name);  // ".kalidor-<pid>-<n>.tmp"
  aside.resize(aside.size() - 4);
  const bool fits = carryName && aside.size() + 1 + name.size() + kAsideSuffix.size() <= NAME_MAX;
  if (fits) aside += "-" + name;
  if (carriesName != nullptr) *carriesName = fits;
  return aside + std::string(kAsideSuffix);
}

// Moves the file `name` aside in `folder` under a new aside name, which
// carries the name where the file system takes a name that long (some allow
// fewer bytes than NAME_MAX: eCryptfs 143); 0 or the rename's errno.
int RenameAside(int folder, const char* name, std::string& aside) {
  aside = AsideName(name, true);
  if (sys::RenameAt2(folder, name, folder, aside.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != ENAMETOOLONG) return errno;
  aside = AsideName(name, false);
  return ErrnoOf(sys::RenameAt2(folder, name, folder, aside.c_str(), RENAME_NOREPLACE));
}

// The name of a file that a run moved aside as AsideName names it, and the
// run's process; false for every other name (the short form too).
bool ParseAsideName(std::string_view aside, pid_t& owner, std::string& name) {
  if (!aside.starts_with(kAsidePrefix) || !aside.ends_with(kAsideSuffix)) return false;
  aside =
      aside.substr(kAsidePrefix.size(), aside.size() - kAsidePrefix.size() - kAsideSuffix.size());
  auto digits = [&aside](long long& value) {
    auto [end, error] = std::from_chars(aside.data(), aside.data() + aside.size(), value);
    if (error != std::errc() || end == aside.data() || end == aside.data() + aside.size() ||
        *end != '-')
      return false;
    aside.remove_prefix(static_cast<std::size_t>(end - aside.data()) + 1);
    return true;
  };
  long long pid = 0;
  long long count = 0;
  if (!digits(pid) || !digits(count) || pid <= 0 || pid > 0x3fffffff || aside.empty()) return false;
  owner = static_cast<pid_t>(pid);
  name = std::string(aside);
  return true;
}

// Puts the file moved aside as `aside` back under `name`, never over a file
// that took the name meanwhile; says where it stays.
std::string PutBack(int folder, const std::string& aside, const std::string& name) {
  if (sys::RenameAt2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
    return "it is kept";
  const std::string keptName = name + ".kalidor-kept";
  if (errno == EEXIST &&
      sys::RenameAt2(folder, aside.c_str(), folder, keptName.c_str(), RENAME_NOREPLACE) == 0)
    return "another file took its name meanwhile: it is kept as \"" + keptName + "\" beside it";
  return "it is kept as \"" + aside + "\" beside it";
}

// The check and the unlink on the name, where nothing can be moved aside.
int DeleteByName(int folder, const char* name, KeepReason keep, const void* context,
                 std::string& kept) {
  FileSizeAndTime stamp;
  if (int error = StampAt(folder, name, stamp)) return error;
  kept = keep(stamp, context);
  if (!kept.empty()) return EBUSY;
  return ErrnoOf(sys::UnlinkAt(folder, name, 0));
}

// Calls `take` with each name in the open folder `listing` ("." and ".."
// too) until it gives a non-zero value, which this gives back; 0 at the
// end, or the listing's errno (EIO for what is no getdents64 record).
int ForEachNameIn(int listing, const std::function<int(const char*)>& take) {
  // The fields of a getdents64 record that are read: the record length at
  // 16 (2 bytes) and the name at 19.
  constexpr std::size_t kRecordLengthAt = 16;
  constexpr std::size_t kNameAt = 19;
  char buffer[8192];
  for (;;) {
    const ssize_t got = sys::Getdents64(listing, buffer, sizeof(buffer));
    if (got == 0) return 0;
    if (got < 0) return errno;
    for (ssize_t at = 0; at < got;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + kRecordLengthAt, sizeof(length));
      if (length == 0) return EIO;  // not a record: stop rather than loop
      if (int result = take(buffer + at + kNameAt)) return result;
      at += length;
    }
  }
}

}  // namespace

FileOpResult DeleteFileUnlessKept(const std::string& path, KeepReason keep, const void* context,
                                  std::string& kept, int base) {
  kept.clear();
  return InParentFolder(base, path, [&](int folder, const char* name) {
    std::string aside;  // never taken for a stale temporary file
    if (int error = RenameAside(folder, name, aside)) {
      if (RenameUnsupported(error)) return DeleteByName(folder, name, keep, context, kept);
      return error;
    }
    // From here on the file lies under `aside`: whatever is saved under its
    // name now is another file.
    FileSizeAndTime stamp;
    int error = StampAt(folder, aside.c_str(), stamp);
    if (error == 0) {
      kept = keep(stamp, context);
      if (kept.empty()) {
        if (sys::UnlinkAt(folder, aside.c_str(), 0) == 0) return 0;
        error = errno;
      } else {
        error = EBUSY;
      }
    }
    const std::string where = PutBack(folder, aside, name);
    kept = kept.empty() ? where : kept + "; " + where;
    return error;
  });
}

int MoveAside(int folder, const std::string& name, KeepReason keep, const void* context,
              AsideFile& file) {
  file.name = name;
  file.aside.clear();
  if (int error = StampAt(folder, name.c_str(), file.stamp)) return error;
  if (keep != nullptr && !keep(file.stamp, context).empty()) return EBUSY;
  bool carriesName = false;
  std::string aside =
      AsideName(name, true, &carriesName);  // never taken for a stale temporary file
  if (!carriesName) return ENAMETOOLONG;    // a run cut off could not give it its name again
  if (sys::RenameAt2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) != 0)
    return RenameUnsupported(errno) ? EXDEV : errno;
  file.aside = std::move(aside);
  // From here on the file lies under the aside name: whatever is saved under
  // its name now is another file. The file that goes is the one looked at.
  FileSizeAndTime moved;
  int error = StampAt(folder, file.aside.c_str(), moved);
  if (error == 0 && keep != nullptr && !keep(moved, context).empty()) error = EBUSY;
  if (error == 0) return 0;
  (void)PutBack(folder, file.aside, name);
  file.aside.clear();
  return error;
}

int UnlinkAside(int folder, const AsideFile& file) {
  return ErrnoOf(sys::UnlinkAt(folder, file.aside.c_str(), 0));
}

std::string PutBackAside(int folder, const AsideFile& file) {
  return PutBack(folder, file.aside, file.name);
}

int RestoreLeftAside(int folder) {
  UniqueFd listing(sys::OpenAt(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.IsOpen()) return 0;
  std::vector<std::string> asides;
  (void)ForEachNameIn(listing.get(), [&asides](const char* entry) {
    if (std::string_view(entry).starts_with(kAsidePrefix)) asides.emplace_back(entry);
    return 0;
  });
  int restored = 0;
  for (const std::string& aside : asides) {
    pid_t owner = 0;
    std::string name;
    if (!ParseAsideName(aside, owner, name) || kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (sys::FstatAt(folder, aside.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(info.st_mode))
      continue;
    (void)PutBack(folder, aside, name);
    ++restored;
  }
  return restored;
}

int FolderHoldsOnly(int folder, const std::string& name, const std::vector<std::string>& allowed) {
  UniqueFd listing(
      sys::OpenAt(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!listing.IsOpen()) return errno;
  return ForEachNameIn(listing.get(), [&allowed](const char* entry) {
    const bool dots = std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0;
    const bool held = dots || std::find(allowed.begin(), allowed.end(), entry) != allowed.end();
    return held ? 0 : ENOTEMPTY;
  });
}

int RemoveFolderAt(int folder, const std::string& name) {
  return ErrnoOf(sys::UnlinkAt(folder, name.c_str(), AT_REMOVEDIR));
}

FileOpResult RemoveFolder(const std::string& path, int base) {
  return InParentFolder(base, path, [](int folder, const char* name) {
    return ErrnoOf(sys::UnlinkAt(folder, name, AT_REMOVEDIR));
  });
}

FileOpResult MakeFolder(const std::string& path, int base) {
  return InParentFolder(base, path, [](int folder, const char* name) {
    return ErrnoOf(sys::MkdirAt(folder, name, 0777));
  });
}

FileOpResult CopyFileNoReplace(const std::string& source, const std::string& target,
                               const CopyControl& control, int base) {
  UniqueFd in;
  struct stat info {};
  if (int error = OpenCopySource(base, ToNativePath(source), in, info)) return Failure(error);
  return InParentFolder(base, target, [&](int folder, const char* name) {
    // An existing target fails at once, without copying anything first; the
    // final link or move checks again, so a target appearing meanwhile is
    // safe too.
    struct stat existing {};
    if (sys::FstatAt(folder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    UniqueFd out;
    int error = OpenUnnamedTemp(folder, out);
    if (error == 0) return CopyThroughUnnamedTemp(in.get(), info, out, folder, name, control);
    if (!UnnamedTempUnsupported(error)) return error;
    return CopyThroughNamedTemp(in.get(), info, folder, name, control);
  });
}

FileOpResult CopyExecutableInto(const std::string& source, const std::string& newTarget) {
  UniqueFd in;
  struct stat info {};
  if (int error = OpenRegularFileAt(AT_FDCWD, ToNativePath(source).c_str(), in, info))
    return Failure(error);
  const std::string nativeTarget = ToNativePath(newTarget);
  UniqueFd out(sys::Open(nativeTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.IsOpen()) return Failure(errno);
  int error = WriteUnsyncedCopy(in.get(), out.get(), info, false);
  if (error == 0) StartWriteback(out.get());
  const int closeError = out.CloseChecked();
  if (error == 0) error = closeError;
  if (error != 0) sys::UnlinkAt(AT_FDCWD, nativeTarget.c_str(), 0);
  return Failure(error);
}

FileOpResult ChangeCurrentFolder(const std::string& folder) {
  return Failure(ErrnoOf(chdir(ToNativePath(folder).c_str())));
}

}  // namespace kalidor
