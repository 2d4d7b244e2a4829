#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/native_path.h"
#include "platform/posix_file.h"

namespace kalidor {
namespace {

FileOpResult Success() { return FileOpResult{}; }
FileOpResult Failure(int error) { return FileOpResult{error}; }
FileOpResult FromCall(int result) { return result == 0 ? Success() : Failure(errno); }

// Opens `nativeSource` for reading into `file` and checks that it is a
// regular file (a FIFO must not block the copy, hence O_NONBLOCK). Gives 0 or
// an errno value; `file` stays closed on failure.
int OpenRegularFile(const std::string& nativeSource, UniqueFd& file, struct stat& info) {
  UniqueFd opened(open(nativeSource.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!opened.IsOpen()) return errno;
  if (fstat(opened.get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  file = std::move(opened);
  return 0;
}

int CopyByReadWrite(int from, int to) {
  std::vector<char> buffer(1 << 18);
  for (;;) {
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (int error = WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) return error;
  }
}

// Copies the whole content; lets the kernel do it where it can.
int CopyContent(int from, int to) {
  bool copiedAny = false;
  for (;;) {
    ssize_t copied = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied > 0) {
      copiedAny = true;
      continue;
    }
    if (copied == 0) return 0;
    if (errno == EINTR) continue;
    bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                       errno == EOPNOTSUPP || errno == EBADF || errno == EPERM;
    if (!unsupported || copiedAny) return errno;
    return CopyByReadWrite(from, to);
  }
}

// Writes a complete copy of the open file `from` into a new temporary file
// beside `nativeTarget`: content, permission bits (where the file system
// holds them) and, with `keepTime`, access and last-write time. On success
// `tempPath` names the closed temporary file; on failure nothing is left.
int WriteTempCopy(int from, const struct stat& info, const std::string& nativeTarget,
                  bool keepTime, std::string& tempPath) {
  tempPath = TempPathBeside(nativeTarget);
  int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  UniqueFd out(fd);
  int error = CopyContent(from, out.get());
  // Permission bits are kept where the file system can hold them; a FAT disk
  // refuses them, and the copy is still good there.
  if (error == 0) (void)fchmod(out.get(), info.st_mode & 0777);
  if (error == 0 && keepTime) {
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (futimens(out.get(), times) != 0) error = errno;
  }
  int closeError = out.CloseChecked();
  if (error == 0) error = closeError;
  if (error != 0) unlink(tempPath.c_str());
  return error;
}

// Moves the finished temporary file to `nativeTarget` unless something of
// that name exists; the check and the move are one step. Removes the
// temporary file in every case.
int MoveIntoPlaceNoReplace(const std::string& tempPath, const std::string& nativeTarget) {
  if (renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, nativeTarget.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    // The file system cannot rename without replacing: a hard link fails
    // just as well when the target exists.
    if (link(tempPath.c_str(), nativeTarget.c_str()) == 0) {
      unlink(tempPath.c_str());
      return 0;
    }
    error = errno;
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
      // Nor hard links (FAT over some drivers): claim the name with an
      // exclusive create, then move the copy over that empty claim.
      int claim = open(nativeTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (claim < 0) {
        error = errno;
      } else {
        close(claim);
        if (rename(tempPath.c_str(), nativeTarget.c_str()) == 0) return 0;
        error = errno;
        unlink(nativeTarget.c_str());
      }
    }
  }
  unlink(tempPath.c_str());
  return error;
}

}  // namespace

std::string FileOpResult::Reason() const { return error == 0 ? std::string() : std::strerror(error); }

FileOpResult ClearReadOnly(const std::string& path) {
  std::string native = ToNativePath(path);
  struct stat info {};
  if (stat(native.c_str(), &info) != 0) return Failure(errno);
  if ((info.st_mode & S_IWUSR) != 0) return Success();
  return FromCall(chmod(native.c_str(), (info.st_mode & 07777) | S_IWUSR));
}

FileOpResult DeleteFile(const std::string& path) {
  return FromCall(unlink(ToNativePath(path).c_str()));
}

FileOpResult RemoveFolder(const std::string& path) {
  return FromCall(rmdir(ToNativePath(path).c_str()));
}

FileOpResult MakeFolder(const std::string& path) {
  return FromCall(mkdir(ToNativePath(path).c_str(), 0777));
}

FileOpResult CopyFileNoReplace(const std::string& source, const std::string& target) {
  UniqueFd in;
  struct stat info {};
  if (int error = OpenRegularFile(ToNativePath(source), in, info)) return Failure(error);
  std::string nativeTarget = ToNativePath(target);
  // An existing target fails at once, without copying anything first; the
  // final move checks again, so a target appearing meanwhile is safe too.
  struct stat existing {};
  if (lstat(nativeTarget.c_str(), &existing) == 0) return Failure(EEXIST);
  std::string tempPath;
  if (int error = WriteTempCopy(in.get(), info, nativeTarget, true, tempPath)) return Failure(error);
  return Failure(MoveIntoPlaceNoReplace(tempPath, nativeTarget));
}

FileOpResult CopyExecutable(const std::string& source, const std::string& target) {
  UniqueFd in;
  struct stat info {};
  if (int error = OpenRegularFile(ToNativePath(source), in, info)) return Failure(error);
  std::string nativeTarget = ToNativePath(target);
  struct stat existing {};
  if (stat(nativeTarget.c_str(), &existing) == 0 && existing.st_dev == info.st_dev &&
      existing.st_ino == info.st_ino) {
    return Success();  // the program already lies there
  }
  std::string tempPath;
  if (int error = WriteTempCopy(in.get(), info, nativeTarget, false, tempPath)) return Failure(error);
  if (rename(tempPath.c_str(), nativeTarget.c_str()) == 0) return Success();
  int error = errno;
  unlink(tempPath.c_str());
  return Failure(error);
}

FileOpResult ChangeCurrentFolder(const std::string& folder) {
  return FromCall(chdir(ToNativePath(folder).c_str()));
}

}  // namespace kalidor
