// For tests: makes a folder of an ordinary file system behave like the root
// of a FAT or exFAT stick, so that the program's handling of such a transfer
// folder can be tested on any machine, without root or a real stick.
//
// While a ScopedFileSystemStandIn lives, the calls of platform/sys_calls.h
// that name an entry in the folder or below it, or that act on a descriptor
// of a file there, behave as exfat-fuse (the exFAT driver of this
// machine, measured) and Linux's FAT drivers behave:
// - FileSystemOf (platform/file_system_kind.h) reports the stand-in's kind:
//   Statfs and Fstatfs give the magic number of the kernel's driver for it.
// - Names ignore letter case: each code point's Unicode simple case folding
//   (ICU), ill-formed UTF-8 compared byte for byte. A name that matches an
//   entry of its folder ignoring case, but not byte for byte, is that entry's
//   case twin. Looking a twin up (a plain open, O_CREAT without O_EXCL,
//   FstatAt, UnlinkAt, FchmodAt, Statfs, the source of a rename or link, a
//   folder on the way of any path) finds the existing entry, so a copy to a
//   twin reads the other file's content. Creating a twin fails with EEXIST
//   (O_CREAT | O_EXCL, MkdirAt, LinkAt, RenameAt2 with RENAME_NOREPLACE). A
//   plain rename onto a twin replaces the existing entry, and the result
//   bears the new name's case.
// - A new name is refused when it holds " * : < > ? | \ or a control
//   character (below 0x20), or ends in "." or " ": ENOENT, as exfat-fuse
//   refuses the characters (the kernel's vfat and exfat drivers drop a final
//   dot or blank without a word, and Windows does too: the stand-in refuses
//   such names rather than keep them as exfat-fuse does). A name that is not
//   well-formed UTF-8 is refused with EILSEQ (exfat-fuse refuses "\xff" so,
//   and takes some other ill-formed names, encoded surrogates and overlong
//   forms, into a state in which listing its folder kills it).
// - Every file and folder there shows mode 0777: the constructor makes
//   everything below the folder 0777, new files and folders get 0777, and
//   Fchmod and FchmodAt succeed and leave 0777.
// - FAT only: no file grows past 4 GiB - 1. A write, pwrite or
//   copy_file_range that would pass it transfers up to it, one at or past
//   it fails with EFBIG, and Ftruncate beyond it fails with EFBIG, as the
//   kernel does at a file system's largest file.
//
// What it does not imitate: the stick being a file system of its own
// (renames and links across the folder's edge work here, fail with EXDEV
// there); exfat-fuse's lack of O_TMPFILE (EOPNOTSUPP), hard links (EPERM),
// rename flags (EINVAL), symbolic links (ENOSYS) and owners (chown EPERM),
// which a test adds with fault plans (platform/sys_calls.h ScopedFault,
// armed inside or around the stand-in); time resolution (FAT keeps 2 s,
// exFAT 10 ms); the length of names (the stick counts 255 UTF-16 units, the
// folder below it its own limit, 255 bytes on ext4); names that are twins
// under simple case folding but not under the stick's upcase table (measured
// on exfat-fuse: KELVIN SIGN and "k", MICRO SIGN and mu, capital sharp s and
// "ß", the title-case digraphs, Cherokee, and letters beyond the first
// 65536 code points are different names there, twins here: the stand-in
// errs toward a collision); Windows' device names (CON, NUL...), which the
// stick itself holds; calls that bypass sys_calls.h (stat, opendir).
// Entries that are twins of each other before the stand-in is armed cannot
// be on a stick: the first in byte order is the one a lookup finds.
//
// Paths are compared as the kernel names them: the folder's real path
// (realpath at construction) against a descriptor's path (/proc/self/fd/N),
// the current folder (getcwd) and the path given, "." and ".." resolved as
// written; a path that reaches the folder through a link is not seen.
//
// Threads: the calls may come from any thread; the stand-in keeps no state
// that changes. One stand-in at a time; it must not end while calls are
// under way, and ends in the reverse order of ScopedFault objects armed
// around or inside it.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system_kind.h"

namespace kalidor {

class SysCallStandIn;
class ScopedSysCallStandIn;

class ScopedFileSystemStandIn {
 public:
  // `nativeFolder` must exist; `kind` is kFat or kExfat (else
  // std::invalid_argument). Throws std::runtime_error when the folder cannot
  // be resolved.
  ScopedFileSystemStandIn(const std::string& nativeFolder, FileSystemKind kind);
  ~ScopedFileSystemStandIn();
  ScopedFileSystemStandIn(const ScopedFileSystemStandIn&) = delete;
  ScopedFileSystemStandIn& operator=(const ScopedFileSystemStandIn&) = delete;

  // The folder's real path, without a "/" at its end.
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::unique_ptr<SysCallStandIn> calls_;
  std::unique_ptr<ScopedSysCallStandIn> armed_;
};

}  // namespace kalidor
