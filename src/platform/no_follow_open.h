// Opening folders without following symbolic links, so that a file operation
// acts on the path it was given and never in the target of a link that was
// put in its way (a Destination folder replaced by a link after its scan).
//
// Paths are native. An absolute path is resolved from "/", a relative one
// (a transfer path) from the folder `base` of the *At forms: a descriptor of
// an open folder (borrowed for the call; O_PATH is enough); the plain forms
// start from the current folder. Every component after that start must be a real folder: a link
// anywhere fails with ELOOP; `base` itself is where the caller put it. The
// opened folders are O_PATH descriptors, good as the folder argument of the
// *at calls (openat, unlinkat, mkdirat, fchmodat, linkat, renameat2) and
// nothing else. "." and ".." segments are resolved as the kernel does; what
// may reach these functions is the callers' business.
//
// Every function gives 0 or an errno value and leaves its output closed on
// failure. They keep no state and may be called from any thread.
#pragma once

#include <fcntl.h>

#include <string>

#include "platform/posix_file.h"

namespace kalidor {

// Opens the folder `nativeFolder` without following a link on the way or at
// its end. Uses openat2 with RESOLVE_NO_SYMLINKS, or the walk below where the
// kernel has no openat2 or a sandbox refuses it.
int OpenFolderNoFollowAt(int base, const std::string& nativeFolder, UniqueFd& folder);
inline int OpenFolderNoFollow(const std::string& nativeFolder, UniqueFd& folder) {
  return OpenFolderNoFollowAt(AT_FDCWD, nativeFolder, folder);
}

// The same by a walk of one component at a time (O_PATH | O_NOFOLLOW |
// O_DIRECTORY): the fallback for kernels without openat2, public so that
// tests check both ways alike.
int OpenFolderByWalkAt(int base, const std::string& nativeFolder, UniqueFd& folder);
inline int OpenFolderByWalk(const std::string& nativeFolder, UniqueFd& folder) {
  return OpenFolderByWalkAt(AT_FDCWD, nativeFolder, folder);
}

// The folder holding the last component of a path, and that component.
struct ParentFolder {
  UniqueFd folder;   // an O_PATH descriptor of the folder
  std::string name;  // the last component: no "/", never empty
};

// Opens the folder of the last component of `nativePath` as
// OpenFolderNoFollow does; the last component itself is not looked at, so
// the caller decides whether it may be a link. Slashes at the end belong to
// no component ("a/b/" names "b" in "a"). A path without a last component
// ("", "/") fails with EINVAL.
int OpenParentNoFollowAt(int base, const std::string& nativePath, ParentFolder& parent);
inline int OpenParentNoFollow(const std::string& nativePath, ParentFolder& parent) {
  return OpenParentNoFollowAt(AT_FDCWD, nativePath, parent);
}

}  // namespace kalidor
