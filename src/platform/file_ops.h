// The file operations that the script executor and the script generator carry
// out on Linux: clearing read-only, deleting a file, removing and making one
// folder, copying a file without ever replacing its target, changing the
// current folder, and copying the program's own executable.
//
// Every operation takes paths in internal form (backslashes) and converts them
// with ToNativePath at the system call. Whether it succeeded is a value, not
// an exception: a failing operation is an expected outcome that the caller
// reports in its own way; the errno value is kept for the message.
#pragma once

#include <string>

namespace kalidor {

// The outcome of one file operation.
struct FileOpResult {
  int error = 0;  // 0 on success, else the errno value that tells why not

  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }
  // The system's reason for the failure (strerror); empty on success.
  std::string Reason() const;
};

// Clears the read-only state of a file or folder: gives its owner write
// permission. Hidden and system flags have no meaning on Linux.
FileOpResult ClearReadOnly(const std::string& path);

// Deletes one file (or a symbolic link); fails for a folder.
FileOpResult DeleteFile(const std::string& path);

// Removes one empty folder.
FileOpResult RemoveFolder(const std::string& path);

// Makes one folder whose parent exists; fails when anything of that name
// exists already.
FileOpResult MakeFolder(const std::string& path);

// Copies the regular file `source` to `target` with its content, permission
// bits and last-write time; a link to a file is copied as that file. Never
// replaces an existing target, even one that appears while the copy runs: the
// content goes into a temporary file in the target's folder, which is moved
// into place only when it is complete, and only when nothing has that name.
// A failed copy leaves no target and no temporary file behind. The permission
// bits are kept where the target's file system can hold them (a FAT disk
// cannot); the content and the time always are, or the copy fails.
FileOpResult CopyFileNoReplace(const std::string& source, const std::string& target);

// Copies the executable `source` to `target` keeping its permission bits (so
// that the copy can run), replacing a file of that name in one step. Copying
// a file onto itself does nothing and succeeds.
FileOpResult CopyExecutable(const std::string& source, const std::string& target);

// Makes `folder` the process's current folder.
FileOpResult ChangeCurrentFolder(const std::string& folder);

}  // namespace kalidor
