// Text that comes from outside the program (snapshots, exception files,
// scripts, the command line): the check of the paths it names, and the small
// helpers that read lines written by hand and keywords typed on the command
// line. Plain functions on plain texts, no state; any thread.
//
// The path check: nothing read from a file may name a place outside its root.
// A path is refused when one of its segments (the texts between backslashes,
// or slashes, which the file system would take for separators) is "." or
// "..", or is empty (a doubled backslash, or a leading one where the path is
// relative), when it holds a control character (a byte below 32, or 127: NUL
// would cut the path short at the file system, the others have no place in a
// name the program writes), or when it is longer than Linux can name. The
// check walks the path once and allocates nothing; the reasons are the texts
// the user reads. The text helpers know nothing of paths or their order
// (that is snapshot/path_order.h).
#pragma once

#include <climits>
#include <cstddef>
#include <string>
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

// --- Lines written by hand, keywords typed -------------------------------

// `text` without its leading and trailing characters with a code of 32 or
// less (blanks, tabs and other control characters; bytes above 127 stay).
std::string_view TrimControls(std::string_view text);

// `text` with the letters a to z in upper case; every other byte unchanged.
std::string UpperAscii(std::string_view text);

}  // namespace kalidor
