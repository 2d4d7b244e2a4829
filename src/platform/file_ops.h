// The file operations that the script executor and the script generator carry
// out on Linux: clearing read-only, deleting a file, removing and making one
// folder, copying a file without ever replacing its target, changing the
// current folder, and copying the program's own executable.
//
// Every operation takes paths in internal form (backslashes) and converts them
// with ToNativePath at the system call; the calls whose failure matters go
// through platform/sys_calls.h, so that tests can make them fail. Whether it succeeded is a value,
// not an exception: a failing operation is an expected outcome that the caller reports in its own
// way; the errno value is kept for the message.
//
// The operations of the executor (ClearReadOnly, DeleteFile, RemoveFolder,
// MakeFolder, CopyFileNoReplace, and ReadFileStamp and ChecksumOfFile for
// its checks) take a `base` last: the folder in which their relative paths
// (the transfer paths) resolve, a descriptor of an open folder (borrowed for
// the call; O_PATH is enough), or AT_FDCWD, the current folder, when none is
// given; an absolute path ignores it. They act on the path they are given
// and never through a symbolic link: the folder holding the last component
// is opened without following links (platform/no_follow_open.h: an absolute
// path from "/", a relative one from `base`), and the operation is done in
// that folder. A link in any folder of the path fails with ELOOP, so a
// Destination folder replaced by a link after its scan makes the line fail
// instead of acting in the link's target. A link as the last component is
// the link itself: it is deleted, never changed through. The one exception is
// the source of a copy, whose last component may be a link to a regular
// file: the scanner records such a link as that file, and the copy copies
// its content.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/checksum.h"

namespace kalidor {

// The outcome of one file operation.
struct FileOpResult {
  int error = 0;  // 0 on success, else the errno value that tells why not

  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }
  // The system's reason for the failure (strerror); empty on success.
  std::string Reason() const;
};

// What a snapshot records of a file (its size and last-write time), and
// what a copy of it keeps besides.
struct FileSizeAndTime {
  std::int64_t size = 0;
  std::time_t mtime = 0;      // seconds since the epoch
  long mtimeNanoseconds = 0;  // and the part of a second
  mode_t mode = 0;            // permission bits (07777)
};

// The failure of a checked copy whose bytes do not have the expected
// checksum (CopyControl::expectedChecksum).
inline constexpr int kChecksumDiffers = EBADMSG;

// What a copy does beyond copying content, permission bits and time.
struct CopyControl {
  // When given, receives the checksum text of the bytes copied (of
  // `checksumKind`), computed from those the copy holds as they are
  // written; borrowed for the call.
  std::string* checksum = nullptr;
  ChecksumKind checksumKind = ChecksumKind::kXxh128;
  // When not empty ("xxh128:...", "cksum:..."): the copy gets its name only
  // when the bytes it copied have this checksum, else it fails with
  // kChecksumDiffers and leaves nothing.
  std::string expectedChecksum;
  // When given, receives the source's stamp as the copy saw it (the size
  // it copied, its time and permission bits); borrowed for the call.
  FileSizeAndTime* sourceStamp = nullptr;
  // The permission bits and the last-write time the copy gets instead of
  // the source's.
  std::optional<mode_t> mode;
  std::optional<struct timespec> mtime;
};

// The stamp of the regular file at `path`, seen as the scanner sees it: the
// folders of the path are opened without following links, a link as the
// last component gives its target's stamp. Fails for a folder (EISDIR) and
// for anything else that is no regular file (EINVAL).
FileOpResult ReadFileStamp(const std::string& path, FileSizeAndTime& stamp, int base = AT_FDCWD);

// Clears the read-only state of a file or folder: gives its owner write
// permission. Hidden and system flags have no meaning on Linux. A link has
// no permission of its own: for a link it succeeds and changes nothing; so
// it does for a file with other hard links, whose mode is the mode of the
// other names too (a file linked in from another tree).
FileOpResult ClearReadOnly(const std::string& path, int base = AT_FDCWD);

// Deletes one file, or a symbolic link itself (never its target); fails for
// a folder.
FileOpResult DeleteFile(const std::string& path, int base = AT_FDCWD);

// What a checked delete looks at: why the file as it is now must stay (its
// stamp as ReadFileStamp gives it), or an empty text when it may go.
using KeepReason = std::string (*)(const FileSizeAndTime& now, const void* context);

// Deletes the file at `path` only when `keep` gives an empty text for it,
// so that a file saved under its name while the check runs (editors save by
// renaming a new file over the old one) is never the one deleted: the file
// is first moved aside in its folder (".kalidor-<pid>-<n>-<name>.deleting",
// or ".kalidor-<pid>-<n>.deleting" where that is too long; never over
// anything), looked at there and unlinked there. When it must stay, it
// is moved back under its name, or, when a new file took the name
// meanwhile, kept as "<name>.kalidor-kept" (or the aside name, when that
// cannot be made) beside it; `kept` then says why and where, and the result
// fails with EBUSY. A crash between the two moves leaves the file under the
// aside name, which RestoreLeftAside gives its name again. Where the file system cannot move
// without replacing, the check and the unlink act on the name as DeleteFile does.
FileOpResult DeleteFileUnlessKept(const std::string& path, KeepReason keep, const void* context,
                                  std::string& kept, int base = AT_FDCWD);

// The checked delete of DeleteFileUnlessKept in steps, so that a delete can
// be carried out ahead of its turn and still be undone until then: MoveAside
// moves the file aside in its folder and checks it there, UnlinkAside
// deletes it, PutBackAside gives it its name again. `folder` is the file's
// folder, opened without following links (platform/no_follow_open.h;
// O_PATH is enough), `name` its last component. Any thread.
struct AsideFile {
  std::string name;       // in its folder, native
  std::string aside;      // the name it lies under meanwhile: ".kalidor-<pid>-<n>-<name>.deleting"
  FileSizeAndTime stamp;  // as its name showed it before the move
};

// Moves the regular file (or link to one) `name` aside, never over
// anything, when `keep` (nullptr: no check) gives an empty text for it both
// under its name and then under the aside name; fills `file`. Gives 0, or
// an errno value: EBUSY when it must stay, EISDIR and EINVAL for what is no
// regular file, EXDEV where the file system cannot move without replacing,
// ENAMETOOLONG for a name too long to be carried in the aside name (see
// RestoreLeftAside).
// On failure the file is where it was, or, when the look after the move
// failed, put back as PutBackAside puts it (a file saved under the name
// meanwhile keeps the name).
int MoveAside(int folder, const std::string& name, KeepReason keep, const void* context,
              AsideFile& file);

// Deletes the file moved aside: 0 or an errno value.
int UnlinkAside(int folder, const AsideFile& file);

// Gives the file moved aside its name again, never over a file that took
// the name meanwhile (it is then kept as "<name>.kalidor-kept", or under the
// aside name when that cannot be made); says where it is, as the reasons of
// DeleteFileUnlessKept do ("it is kept", ...).
std::string PutBackAside(int folder, const AsideFile& file);

// Gives the files that a run which is gone (killed, or cut off by a power
// cut) left moved aside in `folder` their names again, as PutBackAside
// does; a name that another file took meanwhile keeps that file. Only the
// names ".kalidor-<pid>-<n>-<name>.deleting" of a process that no longer
// runs on this computer are touched (the aside of a name too long to be
// carried so, ".kalidor-<pid>-<n>.deleting", cannot be given its name and
// stays). Gives how many; a folder that cannot be listed has none.
int RestoreLeftAside(int folder);

// Whether the real folder (no link) `name` in `folder` holds no name but
// those of `allowed`, so that it can be removed once they are: 0 when so,
// ENOTEMPTY when it holds another, else the errno value of opening it (a
// link: ELOOP or ENOTDIR) or reading it. Any thread.
int FolderHoldsOnly(int folder, const std::string& name, const std::vector<std::string>& allowed);

// Removes the empty folder `name` in `folder` (as RemoveFolder does once
// the folder is open): 0 or an errno value. Any thread.
int RemoveFolderAt(int folder, const std::string& name);

// Removes one empty folder; fails for a link (ENOTDIR), even to a folder.
FileOpResult RemoveFolder(const std::string& path, int base = AT_FDCWD);

// Makes one folder whose parent exists; fails when anything of that name
// exists already (a dangling link too).
FileOpResult MakeFolder(const std::string& path, int base = AT_FDCWD);

// Copies the regular file `source` to `target` with its content, permission
// bits and last-write time; a link to a file is copied as that file. Never
// replaces an existing target, even one that appears while the copy runs: the
// content goes into an unnamed file in the target's folder (O_TMPFILE), which
// gets the target's name only when it is complete, and only when nothing has
// that name; so even a copy killed part-way (kill -9) leaves nothing. Where
// the file system has no unnamed files (FAT, exFAT), a named temporary file
// (".kalidor-<pid>-<n>.tmp") is moved into place instead; the first copy of
// a run into such a folder removes the temporary files that killed runs left
// there. A failed copy leaves no target and no temporary file behind. Holes
// stay holes (a sparse file stays sparse), and the kernel copies the data
// where it can. The copy is synced to the disk before it gets its name, so
// that a power cut never leaves an empty or partial file there. The data
// goes in steps of 16 MiB; when a stop is asked for (platform/interrupt.h)
// the copy gives up between steps with ECANCELED, leaving nothing. The permission bits are kept
// where the target's file system can hold them (a FAT disk cannot); the content and the time always
// are, or the copy fails.
// With a CopyControl that asks for a checksum, the checksum is of the bytes
// the copy holds: where the kernel copies, each piece it wrote is read back
// from the copy (while still in the processor's cache), elsewhere the bytes
// pass through the program on their way; holes count as zeros.
FileOpResult CopyFileNoReplace(const std::string& source, const std::string& target,
                               const CopyControl& control = {}, int base = AT_FDCWD);

// The checksum of the content of the regular file at `path` (opened as a
// copy source is), of the kind of `checksum`; its text is in `text`.
FileOpResult ChecksumOfFile(const std::string& path, ChecksumKind kind, std::string& text,
                            int base = AT_FDCWD);

// Copies the executable `source` into the new file `newTarget` keeping its
// permission bits (so that the copy can run); a name that is taken fails
// (EEXIST). The copy's bytes are set on their way to the disk, but it is not
// synced: the caller syncs it with the files it is put in place with
// (platform/staged_files.h). On failure nothing is left. Both paths are the
// program's own (its executable, a staging name beside the scripts) and are
// opened as given.
FileOpResult CopyExecutableInto(const std::string& source, const std::string& newTarget);

// Makes `folder` the process's current folder (links in it are followed).
// No run of the program changes it: the executor works in a descriptor of
// the script's folder (platform/work_folder.h); tests and tools start in a
// folder of their choice with it.
FileOpResult ChangeCurrentFolder(const std::string& folder);

}  // namespace kalidor
