// Opening folders without following symbolic links, so that a file operation
// acts on the path it was given and never in the target of a link that was
// put in its way (a Destination folder replaced by a link after its scan).
//
// Paths are native. An absolute path is resolved from "/", a relative one
// (a transfer path) from the current folder; every component after that
// start must be a real folder: a link anywhere fails with ELOOP. The
// opened folders are O_PATH descriptors, good as the folder argument of the
// *at calls (openat, unlinkat, mkdirat, fchmodat, linkat, renameat2) and
// nothing else. "." and ".." segments are resolved as the kernel does; what
// may reach these functions is the callers' business.
//
// Every function gives 0 or an errno value and leaves its output closed on
// failure. They keep no state and may be called from any thread.
#pragma once

#include <string>

#include "platform/posix_file.h"

namespace kalidor {

// Opens the folder `nativeFolder` without following a link on the way or at
// its end. Uses openat2 with RESOLVE_NO_SYMLINKS, or the walk below where the
// kernel has no openat2 or a sandbox refuses it.
int OpenFolderNoFollow(const std::string& nativeFolder, UniqueFd& folder);

// The same by a walk of one component at a time (O_PATH | O_NOFOLLOW |
// O_DIRECTORY): the fallback for kernels without openat2, public so that
// tests check both ways alike.
int OpenFolderByWalk(const std::string& nativeFolder, UniqueFd& folder);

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
int OpenParentNoFollow(const std::string& nativePath, ParentFolder& parent);

}  // namespace kalidor
