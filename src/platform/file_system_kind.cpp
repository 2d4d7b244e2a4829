#include "platform/file_system_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/posix_file.h"
#include "platform/sys_calls.h"

namespace kalidor {
namespace {

// The magic numbers of statfs's f_type (linux/magic.h; the exFAT and ntfs3
// drivers keep theirs in their own sources).
constexpr unsigned long kMsdosMagic = 0x4d44;  // vfat and msdos
constexpr unsigned long kExfatMagic = 0x2011BAB0;
constexpr unsigned long kNtfsMagic = 0x5346544e;   // the old ntfs driver
constexpr unsigned long kNtfs3Magic = 0x7366746e;  // ntfs3
constexpr unsigned long kFuseMagic = 0x65735546;   // fuse and fuseblk

// Mount tables of thousands of lines exist (containers); more than this is
// not a mount table.
constexpr std::size_t kMaxMountInfoSize = std::size_t{16} << 20;

constexpr std::size_t kSectorSize = 512;

FileSystemKind KindOfMagic(unsigned long magic) {
  switch (magic) {
    case kMsdosMagic:
      return FileSystemKind::kFat;
    case kExfatMagic:
      return FileSystemKind::kExfat;
    case kNtfsMagic:
    case kNtfs3Magic:
      return FileSystemKind::kNtfs;
    default:
      return FileSystemKind::kOther;
  }
}

FileSystemTraits Named(std::string name) {
  FileSystemTraits traits;
  traits.name = std::move(name);
  return traits;
}

// ---- The mount table ------------------------------------------------------

// Splits off the text up to the next blank; false when it is empty.
bool NextField(std::string_view& rest, std::string_view& field) {
  auto blank = rest.find(' ');
  field = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return !field.empty();
}

bool ParseUnsigned(std::string_view text, unsigned& value) {
  if (text.empty() || text.front() == '+') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseDevice(std::string_view text, unsigned& major, unsigned& minor) {
  auto colon = text.find(':');
  return colon != std::string_view::npos && ParseUnsigned(text.substr(0, colon), major) &&
         ParseUnsigned(text.substr(colon + 1), minor);
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes a blank, tab, newline and backslash of a path as a
// backslash and three octal digits.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    std::string_view digits = text.substr(i + 1, 3);
    if (digits.size() != 3 || !IsOctal(digits[0]) || !IsOctal(digits[1]) || !IsOctal(digits[2]) ||
        digits[0] > '3') {
      return false;
    }
    out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
    i += 3;
  }
  return true;
}

// The whole content of a small file of /proc; empty when it cannot be read.
std::string ReadProcFile(const char* path) {
  std::string text;
  UniqueFd file(sys::Open(path, O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) return text;
  std::array<char, 16384> buffer{};
  for (;;) {
    ssize_t got = sys::Read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || text.size() + static_cast<std::size_t>(got) > kMaxMountInfoSize) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

// ---- FUSE ----------------------------------------------------------------

// The kind named by the boot sector of the block device `source`, when it is
// the device `device` (the mount table's word is not taken for it: a source
// may name anything) and can be read.
FileSystemKind KindOfDevice(const std::string& source, dev_t device) {
  if (source.empty() || source.front() != '/') return FileSystemKind::kOther;
  UniqueFd file(sys::Open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!file.IsOpen() || fstat(file.get(), &info) != 0 || !S_ISBLK(info.st_mode) ||
      info.st_rdev != device) {
    return FileSystemKind::kOther;
  }
  std::array<char, kSectorSize> sector{};
  ssize_t got = sys::Pread(file.get(), sector.data(), sector.size(), 0);
  if (got != static_cast<ssize_t>(sector.size())) return FileSystemKind::kOther;
  return KindOfBootSector(std::string_view(sector.data(), sector.size()));
}

FileSystemTraits TraitsOfFuse(int base, const std::string& existingPath) {
  struct stat info {};
  if (sys::FstatAt(base, existingPath.c_str(), &info, 0) != 0) return Named("fuse");
  std::optional<MountInfo> mount =
      FindMount(ReadProcFile("/proc/self/mountinfo"), major(info.st_dev), minor(info.st_dev));
  if (!mount) return Named("fuse");
  FileSystemKind kind = KindOfFuseType(mount->type);
  if (kind == FileSystemKind::kOther && (mount->type == "fuseblk" || mount->type == "fuse"))
    kind = KindOfDevice(mount->source, info.st_dev);
  return kind == FileSystemKind::kOther ? Named(mount->type) : TraitsOf(kind);
}

// The type that the mount table gives the file system of `existingPath`.
FileSystemTraits TraitsOfOther(int base, const std::string& existingPath, unsigned long magic) {
  struct stat info {};
  std::optional<MountInfo> mount;
  if (sys::FstatAt(base, existingPath.c_str(), &info, 0) == 0) {
    mount = FindMount(ReadProcFile("/proc/self/mountinfo"), major(info.st_dev), minor(info.st_dev));
  }
  if (mount) return Named(mount->type);
  // Not in the table by its device (a btrfs subvolume has a number of its
  // own): the magic number at least tells one kind from another.
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "type 0x%lx", magic);
  return Named(text.data());
}

// statfs of `path` in the folder `base`: by its name where the kernel can
// take one (an absolute path, or one in the current folder), else through
// a descriptor of it (which follows links as statfs does).
int StatfsAt(int base, const std::string& path, struct statfs& info) {
  if (base == AT_FDCWD || path.front() == '/') return sys::Statfs(path.c_str(), &info);
  UniqueFd opened(sys::OpenAt(base, path.c_str(), O_PATH | O_CLOEXEC));
  return opened.IsOpen() ? sys::Fstatfs(opened.get(), &info) : -1;
}

// The path one folder up: "a/b" -> "a", "/a" -> "/", "a" -> "."; false when
// there is none ("/", ".").
bool Parent(std::string& path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return false;  // "/" or ""
  auto slash = path.rfind('/', end);
  if (slash == std::string::npos) {
    if (path.substr(0, end + 1) == ".") return false;
    path = ".";
    return true;
  }
  auto folderEnd = path.find_last_not_of('/', slash);
  path = folderEnd == std::string::npos ? "/" : path.substr(0, folderEnd + 1);
  return true;
}

}  // namespace

FileSystemTraits TraitsOf(FileSystemKind kind) {
  FileSystemTraits traits;
  traits.kind = kind;
  switch (kind) {
    case FileSystemKind::kOther:
      return traits;
    case FileSystemKind::kFat:
      traits.name = "FAT";
      traits.maxFileSize = (std::uint64_t{1} << 32) - 1;
      break;
    case FileSystemKind::kExfat:
      traits.name = "exFAT";
      break;
    case FileSystemKind::kNtfs:
      traits.name = "NTFS";
      break;
  }
  traits.ignoresCase = true;
  traits.keepsPermissions = false;
  return traits;
}

FileSystemTraits FileSystemOf(const std::string& nativePath) {
  return FileSystemOf(AT_FDCWD, nativePath);
}

FileSystemTraits FileSystemOf(int base, const std::string& nativePath) {
  std::string path = nativePath.empty() ? std::string(".") : nativePath;
  struct statfs info {};
  while (StatfsAt(base, path, info) != 0) {
    if ((errno != ENOENT && errno != ENOTDIR) || !Parent(path)) return Named("unknown");
  }
  auto magic = static_cast<unsigned long>(info.f_type);
  FileSystemKind kind = KindOfMagic(magic);
  if (kind != FileSystemKind::kOther) return TraitsOf(kind);
  if (magic == kFuseMagic) return TraitsOfFuse(base, path);
  return TraitsOfOther(base, path, magic);
}

bool ParseMountInfoLine(std::string_view line, MountInfo& mount) {
  std::string_view rest = line;
  std::string_view field;
  unsigned id = 0;
  // mount ID, parent ID, major:minor, root, mount point, mount options
  if (!NextField(rest, field) || !ParseUnsigned(field, id)) return false;
  if (!NextField(rest, field) || !ParseUnsigned(field, id)) return false;
  MountInfo parsed;
  if (!NextField(rest, field) || !ParseDevice(field, parsed.major, parsed.minor)) return false;
  std::string root;  // of the mount in its file system
  if (!NextField(rest, field) || !Unescape(field, root)) return false;
  if (!NextField(rest, field) || !Unescape(field, parsed.mountPoint)) return false;
  if (!NextField(rest, field)) return false;  // mount options
  // Optional fields ("shared:1", "master:2"...), up to the separator.
  for (;;) {
    if (!NextField(rest, field)) return false;
    if (field == "-") break;
  }
  if (!NextField(rest, field)) return false;
  parsed.type = field;
  if (!NextField(rest, field) || !Unescape(field, parsed.source)) return false;
  // The super options end the line: one field, no blank after it.
  if (rest.empty() || rest.find(' ') != std::string_view::npos) return false;
  mount = std::move(parsed);
  return true;
}

std::optional<MountInfo> FindMount(std::string_view mountInfo, unsigned major, unsigned minor) {
  while (!mountInfo.empty()) {
    auto end = mountInfo.find('\n');
    std::string_view line = mountInfo.substr(0, end);
    mountInfo = end == std::string_view::npos ? std::string_view() : mountInfo.substr(end + 1);
    MountInfo mount;
    if (ParseMountInfoLine(line, mount) && mount.major == major && mount.minor == minor)
      return mount;
  }
  return std::nullopt;
}

FileSystemKind KindOfFuseType(std::string_view type) {
  std::string_view subtype;
  if (type.starts_with("fuse.")) {
    subtype = type.substr(5);
  } else if (type.starts_with("fuseblk.")) {
    subtype = type.substr(8);
  } else {
    return FileSystemKind::kOther;
  }
  struct Name {
    std::string_view subtype;
    FileSystemKind kind;
  };
  static constexpr Name kNames[] = {
      {"exfat", FileSystemKind::kExfat},     {"exfat-fuse", FileSystemKind::kExfat},
      {"ntfs", FileSystemKind::kNtfs},       {"ntfs-3g", FileSystemKind::kNtfs},
      {"lowntfs-3g", FileSystemKind::kNtfs}, {"vfat", FileSystemKind::kFat},
      {"fat", FileSystemKind::kFat},         {"fusefat", FileSystemKind::kFat},
  };
  for (const Name& name : kNames) {
    if (name.subtype == subtype) return name.kind;
  }
  return FileSystemKind::kOther;
}

FileSystemKind KindOfBootSector(std::string_view sector) {
  if (sector.size() < kSectorSize || sector[510] != '\x55' || sector[511] != '\xaa')
    return FileSystemKind::kOther;
  auto holds = [&](std::size_t offset, std::string_view signature) {
    return sector.substr(offset, signature.size()) == signature;
  };
  if (holds(3, "EXFAT   ")) return FileSystemKind::kExfat;
  if (holds(3, "NTFS    ")) return FileSystemKind::kNtfs;
  if (holds(82, "FAT32   ") || holds(54, "FAT16   ") || holds(54, "FAT12   "))
    return FileSystemKind::kFat;
  return FileSystemKind::kOther;
}

}  // namespace kalidor
