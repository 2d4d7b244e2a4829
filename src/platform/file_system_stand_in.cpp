#include "platform/file_system_stand_in.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/sys_calls.h"

namespace kalidor {
namespace {

// The f_type that the kernel's drivers give (linux/magic.h, fs/exfat).
constexpr long kVfatMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;

// What every file and folder on the stick shows.
constexpr mode_t kStickMode = 0777;

int Fail(int error) {
  errno = error;
  return -1;
}

// ---- Names ---------------------------------------------------------------

// Each code point of `name` replaced by its simple case folding; nothing
// when `name` is not well-formed UTF-8.
std::optional<std::u32string> Folded(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  auto length = static_cast<std::int32_t>(name.size());
  std::u32string folded;
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return std::nullopt;
    folded += static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
  }
  return folded;
}

// Why a new entry cannot have the name `name`: EILSEQ for ill-formed UTF-8,
// ENOENT for a character the stick refuses or a final dot or blank; 0 when
// it can.
int NameProblem(std::string_view name) {
  if (!Folded(name)) return EILSEQ;
  constexpr std::string_view kRefused = "\"*:<>?|\\";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || kRefused.find(c) != std::string_view::npos)
      return ENOENT;
  }
  return name.back() == '.' || name.back() == ' ' ? ENOENT : 0;
}

// The entry of the folder `folder` that `name` is: `name` itself when it
// exists, else its case twin (the first in byte order); "" when none.
std::string EntryFor(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::string();
  std::optional<std::u32string> folded = Folded(name);
  std::string twin;
  bool exists = false;
  while (const dirent* entry = readdir(dir)) {
    std::string_view entryName = entry->d_name;
    if (entryName == name) {
      exists = true;
      break;
    }
    if (folded && entryName != "." && entryName != ".." && (twin.empty() || entryName < twin) &&
        Folded(entryName) == folded) {
      twin = entryName;
    }
  }
  closedir(dir);
  return exists ? name : twin;
}

// ---- Paths ---------------------------------------------------------------

// The text of the link `link`; "" when it cannot be read.
std::string ReadLink(const std::string& link) {
  char text[PATH_MAX];
  ssize_t length = readlink(link.c_str(), text, sizeof text);
  return length <= 0 || length == static_cast<ssize_t>(sizeof text)
             ? std::string()
             : std::string(text, static_cast<std::size_t>(length));
}

std::string PathOfFd(int fd) { return ReadLink("/proc/self/fd/" + std::to_string(fd)); }

// The real path of the folder `dirFd` (AT_FDCWD: the current folder); ""
// when it cannot be told.
std::string FolderOf(int dirFd) {
  if (dirFd != AT_FDCWD) return PathOfFd(dirFd);
  char text[PATH_MAX];
  return getcwd(text, sizeof text) == nullptr ? std::string() : std::string(text);
}

std::string Join(const std::string& folder, std::string_view name) {
  return (folder == "/" ? folder : folder + '/') + std::string(name);
}

std::string Up(const std::string& folder) {
  auto slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// Where the path of a call leads.
struct Target {
  std::string path;        // the call's path, folders on the way replaced by the entries they are
  std::string at;          // the real path of what it names; "" when that cannot be told
  std::string name;        // its last component; "" for ".", ".." and no component
  std::size_t nameAt = 0;  // where `name` begins in `path`
  std::string existing;    // the entry that `name` is (itself or its twin); "" when none
  bool onStick = false;    // `name` is an entry of the stand-in's folder or a folder below

  bool IsTwin() const { return !existing.empty() && existing != name; }
  // `path` naming the entry that is there.
  std::string Found() const {
    return IsTwin() ? path.substr(0, nameAt) + existing + path.substr(nameAt + name.size()) : path;
  }
};

// ---- The calls -------------------------------------------------------------

class StandInCalls final : public SysCallStandIn {
 public:
  StandInCalls(std::string folder, FileSystemKind kind)
      : folder_(std::move(folder)), traits_(TraitsOf(kind)) {}

  int OpenAt(int dirFd, const char* path, int flags, mode_t mode) override {
    return Open(dirFd, path, static_cast<unsigned>(flags),
                [&](const char* found) { return openat(dirFd, found, flags, mode); });
  }

  int OpenAt2(int dirFd, const char* path, const struct open_how& how) override {
    return Open(dirFd, path, static_cast<unsigned>(how.flags), [&](const char* found) {
      return static_cast<int>(syscall(SYS_openat2, dirFd, found, &how, sizeof how));
    });
  }

  ssize_t Write(int fd, const void* data, std::size_t size, const off_t* offset) override {
    if (int error = CapWrite(fd, offset, size)) return Fail(error);
    return offset == nullptr ? write(fd, data, size) : pwrite(fd, data, size, *offset);
  }

  ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset,
                        std::size_t size) override {
    if (int error = CapWrite(to, toOffset, size)) return Fail(error);
    return copy_file_range(from, fromOffset, to, toOffset, size, 0);
  }

  int RenameAt2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) override {
    std::string source = Find(fromDir, from).Found();
    Target target = Find(toDir, to);
    auto rename = [&](const std::string& toPath) {
      return flags == 0 ? renameat(fromDir, source.c_str(), toDir, toPath.c_str())
                        : renameat2(fromDir, source.c_str(), toDir, toPath.c_str(), flags);
    };
    if (!target.onStick || !target.IsTwin()) {
      if (int error = NewNameProblem(target)) return Fail(error);
      return rename(target.path);
    }
    if ((flags & RENAME_NOREPLACE) != 0) return Fail(EEXIST);
    if (flags != 0) return rename(target.Found());  // an exchange with the entry there
    // A plain rename replaces the entry there, which then bears the new
    // name's case.
    if (rename(target.Found()) != 0) return -1;
    return renameat(toDir, target.Found().c_str(), toDir, target.path.c_str());
  }

  int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags) override {
    std::string source = Find(fromDir, from).Found();
    Target target = Find(toDir, to);
    if (int error = CreateProblem(target)) return Fail(error);
    return linkat(fromDir, source.c_str(), toDir, target.path.c_str(), flags);
  }

  int MkdirAt(int dirFd, const char* path, mode_t mode) override {
    Target target = Find(dirFd, path);
    if (int error = CreateProblem(target)) return Fail(error);
    int result = mkdirat(dirFd, target.path.c_str(), mode);
    if (result == 0 && target.onStick) (void)fchmodat(dirFd, target.path.c_str(), kStickMode, 0);
    return result;
  }

  int UnlinkAt(int dirFd, const char* path, int flags) override {
    return unlinkat(dirFd, Find(dirFd, path).Found().c_str(), flags);
  }

  int FstatAt(int dirFd, const char* path, struct stat* info, int flags) override {
    return fstatat(dirFd, Find(dirFd, path).Found().c_str(), info, flags);
  }

  int Statfs(const char* path, struct statfs* info) override {
    Target target = Find(AT_FDCWD, path);
    int result = statfs(target.Found().c_str(), info);
    if (result == 0 && AtOrBelow(target.at))
      info->f_type = traits_.kind == FileSystemKind::kFat ? kVfatMagic : kExfatMagic;
    return result;
  }

  int Fstatfs(int fd, struct statfs* info) override {
    int result = fstatfs(fd, info);
    if (result == 0 && AtOrBelow(PathOfFd(fd)))
      info->f_type = traits_.kind == FileSystemKind::kFat ? kVfatMagic : kExfatMagic;
    return result;
  }

  int Ftruncate(int fd, off_t length) override {
    if (HasSizeCap() && length >= 0 && static_cast<std::uint64_t>(length) > traits_.maxFileSize &&
        AtOrBelow(PathOfFd(fd))) {
      return Fail(EFBIG);
    }
    return ftruncate(fd, length);
  }

  int Fchmod(int fd, mode_t mode) override {
    return fchmod(fd, AtOrBelow(PathOfFd(fd)) ? kStickMode : mode);
  }

  int FchmodAt(int dirFd, const char* path, mode_t mode, int flags) override {
    Target target = Find(dirFd, path);
    return fchmodat(dirFd, target.Found().c_str(), AtOrBelow(target.at) ? kStickMode : mode, flags);
  }

 private:
  // openat or openat2 by `run(path)`, the path as the stick resolves it.
  template <typename Run>
  int Open(int dirFd, const char* path, unsigned flags, Run run) const {
    Target target = Find(dirFd, path);
    bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    bool create = !unnamed && (flags & O_CREAT) != 0;
    if (create && (flags & O_EXCL) != 0) {
      if (int error = CreateProblem(target)) return Fail(error);
    } else if (create) {
      if (int error = NewNameProblem(target)) return Fail(error);
    }
    int fd = run(target.Found().c_str());
    bool made =
        unnamed ? AtOrBelow(target.at) : create && target.onStick && target.existing.empty();
    if (fd >= 0 && made) (void)fchmod(fd, kStickMode);
    return fd;
  }

  // Why `target` cannot be made as a new entry: a twin is there (EEXIST),
  // or nothing is and the name is refused; 0 when the call may go on (the
  // system then refuses an entry that exists under that very name).
  int CreateProblem(const Target& target) const {
    if (target.onStick && target.IsTwin()) return EEXIST;
    return NewNameProblem(target);
  }

  // Why the name of `target` cannot be given to a new entry when nothing is
  // there under it or a twin of it; 0 otherwise.
  static int NewNameProblem(const Target& target) {
    return target.onStick && target.existing.empty() ? NameProblem(target.name) : 0;
  }

  bool AtOrBelow(const std::string& path) const {
    return path.starts_with(folder_) &&
           (path.size() == folder_.size() || path[folder_.size()] == '/');
  }

  bool HasSizeCap() const { return traits_.maxFileSize != UINT64_MAX; }

  // Shortens a write of `size` bytes at `offset` (null: the file's
  // position) of `fd` to what the largest file leaves room for; EFBIG when
  // it leaves none.
  int CapWrite(int fd, const off_t* offset, std::size_t& size) const {
    if (!HasSizeCap() || size == 0 || !AtOrBelow(PathOfFd(fd))) return 0;
    off_t position = 0;
    struct stat info {};
    if (offset != nullptr) {
      position = *offset;
    } else if (int status = fcntl(fd, F_GETFL);
               status >= 0 && (status & O_APPEND) != 0 && fstat(fd, &info) == 0) {
      position = info.st_size;
    } else {
      position = lseek(fd, 0, SEEK_CUR);
    }
    if (position < 0) return 0;  // the system tells what is wrong
    auto at = static_cast<std::uint64_t>(position);
    if (at >= traits_.maxFileSize) return EFBIG;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, traits_.maxFileSize - at));
    return 0;
  }

  // Follows `path` from `dirFd` as the stick would: each folder on the way
  // below the stand-in's folder is the entry it is ignoring case.
  Target Find(int dirFd, const char* path) const {
    Target target;
    std::string_view rest = path == nullptr ? std::string_view() : std::string_view(path);
    target.path = std::string(rest);
    if (rest.empty()) return target;  // AT_EMPTY_PATH: the descriptor itself
    std::string folder = rest.front() == '/' ? std::string("/") : FolderOf(dirFd);
    if (folder.empty()) return target;
    std::string out;
    std::size_t at = 0;
    for (;;) {
      std::size_t start = rest.find_first_not_of('/', at);
      out.append(
          rest.substr(at, start == std::string_view::npos ? std::string_view::npos : start - at));
      if (start == std::string_view::npos) break;
      std::size_t end = std::min(rest.find('/', start), rest.size());
      std::string component(rest.substr(start, end - start));
      bool last = rest.find_first_not_of('/', end) == std::string_view::npos;
      if (component == "..") {
        folder = Up(folder);
      } else if (component != ".") {
        bool onStick = AtOrBelow(folder);
        std::string entry = onStick ? EntryFor(folder, component) : std::string();
        if (last) {
          target.name = component;
          target.nameAt = out.size();
          target.existing = entry;
          target.onStick = onStick;
        } else if (!entry.empty()) {
          component = entry;
        }
        folder = Join(folder, entry.empty() ? component : entry);
      }
      out.append(component);
      at = end;
    }
    target.path = std::move(out);
    target.at = std::move(folder);
    return target;
  }

  std::string folder_;  // real path, no "/" at the end
  FileSystemTraits traits_;
};

// Gives every file and folder below the stand-in's folder the stick's mode.
int MakeStickMode(const char* path, const struct stat* info, int type, struct FTW*) {
  if (type != FTW_SL && type != FTW_SLN && (info->st_mode & 07777) != kStickMode)
    (void)chmod(path, kStickMode);
  return 0;
}

// The real path of the stand-in's folder; a wrong kind is the test's
// mistake whatever the folder, and is told first.
std::string StandInFolder(const std::string& nativeFolder, FileSystemKind kind) {
  if (kind != FileSystemKind::kFat && kind != FileSystemKind::kExfat)
    throw std::invalid_argument("file system stand-in: only FAT and exFAT are imitated");
  char* real = realpath(nativeFolder.c_str(), nullptr);
  if (real == nullptr)
    throw std::runtime_error("file system stand-in: cannot resolve " + nativeFolder);
  std::string path(real);
  std::free(real);
  if (path == "/") throw std::invalid_argument("file system stand-in: not for the root folder");
  return path;
}

}  // namespace

ScopedFileSystemStandIn::ScopedFileSystemStandIn(const std::string& nativeFolder,
                                                 FileSystemKind kind)
    : folder_(StandInFolder(nativeFolder, kind)),
      calls_(std::make_unique<StandInCalls>(folder_, kind)) {
  nftw(folder_.c_str(), MakeStickMode, 16, FTW_PHYS);
  armed_ = std::make_unique<ScopedSysCallStandIn>(*calls_);
}

// The stand-in is disarmed before its calls go.
ScopedFileSystemStandIn::~ScopedFileSystemStandIn() { armed_.reset(); }

}  // namespace kalidor
