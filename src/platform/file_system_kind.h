// What kind of file system holds a path, and what that means for the names,
// modes and sizes it can keep: a transfer folder usually lies on a FAT32 or
// exFAT stick, which ignores letter case, keeps no permission bits and (FAT)
// holds no file of 4 GiB.
//
// The kind comes from statfs: the kernel's own FAT, exFAT and NTFS drivers
// say it by their magic numbers. A file system in user space (FUSE) says only
// "FUSE"; its entry in /proc/self/mountinfo (found by the path's device
// number) names it by a subtype ("fuse.exfat"), or, for a bare "fuseblk" as
// exfat-fuse and ntfs-3g mount, the boot sector of its block device does,
// where that device can be read (as root). What cannot be told stays kOther:
// the kind is never guessed.
//
// The statfs calls go through platform/sys_calls.h, so that a test's fault
// plan or file system stand-in (platform/file_system_stand_in.h) reaches it.
// The functions keep no state and may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalidor {

enum class FileSystemKind { kOther, kFat, kExfat, kNtfs };

struct FileSystemTraits {
  FileSystemKind kind = FileSystemKind::kOther;
  // For messages: "FAT", "exFAT", "NTFS", or the type as the system names it
  // ("ext4", "tmpfs", "fuseblk"...); "unknown" when nothing could be read.
  std::string name;
  // Two names that differ only in letter case are one entry (FAT, exFAT,
  // NTFS). NTFS drivers on Linux can hold both, but Windows cannot tell them
  // apart: a name must respect this to be safe there.
  bool ignoresCase = false;
  // chmod keeps the bits. No for FAT and exFAT (their drivers show made-up
  // modes, exfat-fuse 0777 for everything) and for NTFS (whether a driver
  // maps modes, as ntfs-3g's "permissions" does, shows in no mount table).
  bool keepsPermissions = true;
  std::uint64_t maxFileSize = UINT64_MAX;  // FAT: 4 GiB - 1
};

// The traits of a kind as FileSystemOf gives them (kOther: the defaults with
// an empty name).
FileSystemTraits TraitsOf(FileSystemKind kind);

// The file system holding the native path `nativePath`, or, when it does not
// exist, its nearest existing ancestor folder (a relative path's ancestors
// end at the folder it is relative to). A relative path resolves in the
// folder `base` (a descriptor, borrowed for the call; O_PATH is enough), or
// in the current folder. A path whose file system cannot be asked (no
// permission to search a folder on the way) gives kOther named "unknown".
FileSystemTraits FileSystemOf(const std::string& nativePath);
FileSystemTraits FileSystemOf(int base, const std::string& nativePath);

// ---- Parts, public for tests ---------------------------------------------

// One line of /proc/self/mountinfo: "36 35 98:0 /mnt1 /mnt2 rw,noatime
// master:1 - ext3 /dev/root rw,errors=continue", paths with "\040"-style
// escapes (a blank, tab, newline or backslash in a path).
struct MountInfo {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mountPoint;  // unescaped
  std::string type;        // "ext4", "fuseblk", "fuse.sshfs"
  std::string source;      // unescaped; "none" and the like as written
};

// Reads one line (without its line end). False for anything that is not
// exactly that form: fields missing or left over, an empty field, a device
// number that is not two decimals, an escape that is not a backslash and
// three octal digits of a byte.
bool ParseMountInfoLine(std::string_view line, MountInfo& mount);

// The first mount of the device `major`:`minor` in the text of a mountinfo
// file; lines that do not parse are passed over.
std::optional<MountInfo> FindMount(std::string_view mountInfo, unsigned major, unsigned minor);

// The kind that a FUSE type names by its subtype ("fuse.exfat",
// "fuseblk.ntfs-3g"); kOther for a bare "fuse" or "fuseblk" and for every
// subtype it does not know.
FileSystemKind KindOfFuseType(std::string_view type);

// The kind whose signature the first sector of a volume carries (at least
// 512 bytes, ending in 55 AA): "EXFAT   " or "NTFS    " at offset 3,
// "FAT32   " at 82, "FAT16   " or "FAT12   " at 54; kOther otherwise.
FileSystemKind KindOfBootSector(std::string_view sector);

}  // namespace kalidor
