// The check of a path read from outside the program: a snapshot's header
// line and entries, an exception entry, a script's parameters.
//
// Nothing read from a file may name a place outside its root. A path is
// refused when one of its segments (the texts between backslashes, or
// slashes, which the file system would take for separators) is "." or
// "..", or is empty (a doubled backslash, or a leading one where the path is
// relative), when it holds a control character (a byte below 32, or 127: NUL
// would cut the path short at the file system, the others have no place in a
// name the program writes), or when it is longer than Linux can name. The
// check walks the path once and allocates nothing; the reasons are the texts
// the user reads.
#pragma once

#include <climits>
#include <cstddef>
#include <string_view>

namespace kalidor {

// The longest path Linux can name: PATH_MAX counts the closing NUL.
constexpr std::size_t kMaxPathBytes = PATH_MAX - 1;

enum class PathForm {
  kRelative,  // below a root: every segment named ("Photos\2020\a.jpg", "Photos\")
  kRooted,    // a root or a path that may start at one ("\home\ann\", "D:\x", or relative)
};

// Why `path` is refused, or an empty text when it is accepted. A trailing
// backslash (a folder) is no empty segment; `kRooted` also allows one leading
// backslash and the empty path (a snapshot without root), `kRelative` names
// at least one segment. The length counted is the path's own: a reader that knows the
// root and folder in front of a name checks their sum with PathTooLong.
std::string_view PathRefusal(std::string_view path, PathForm form);

// True when a path of `bytes` bytes is longer than Linux can name.
constexpr bool PathTooLong(std::size_t bytes) { return bytes > kMaxPathBytes; }

// The reason PathRefusal gives for a path that is too long.
std::string_view TooLongReason();

}  // namespace kalidor
