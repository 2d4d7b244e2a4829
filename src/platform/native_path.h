// Mapping between native Linux paths and the program's internal path form.
//
// Inside the program every path uses backslash separators and folders end
// with a backslash, as in snapshots and exception files; "/home/ann/" is
// "\home\ann\" inside. Native paths meet the program only at its edges:
// ToInternalPath on the way in (command line, dialogs, program folder,
// current folder), ToNativePath on every call into the file system.
#pragma once

#include <string>

namespace kalidor {

// Every "/" becomes "\".
std::string ToInternalPath(const std::string& nativePath);

// Every "\" becomes "/".
std::string ToNativePath(const std::string& internalPath);

// The process's current folder in internal form, ending with a backslash.
std::string CurrentFolder();

// An internal path made absolute against the current folder when it is
// relative (does not begin with a backslash), and cleaned: "." segments and
// doubled backslashes are dropped, ".." takes back the segment before it
// (by the text, as a shell's "cd" does). A trailing backslash is kept; an
// empty path is the current folder.
std::string MakeAbsolute(const std::string& internalPath);

// `path` ending with a backslash; an empty path stays empty.
std::string WithTrailingBackslash(const std::string& path);

// `path` without the backslash at its end, if it has one.
std::string WithoutTrailingBackslash(const std::string& path);

// The folder part of an internal path: up to and including its last
// backslash; empty when it has none.
std::string FolderPart(const std::string& path);

// The name after the last backslash of an internal path (all of it when it
// has none; empty for a folder path).
std::string BareFileName(const std::string& path);

}  // namespace kalidor
