// The forms in which a list of files goes onto the clipboard or into a drag,
// so that Linux file managers paste or take them as files: a text/uri-list
// of file: URLs, GNOME's "x-special/gnome-copied-files" ("copy", then the
// URLs) and KDE's "application/x-kde-cutselection" ("0": copied, not cut),
// plus the native paths as plain text. Built as bytes without a GUI toolkit,
// so that each form is tested byte for byte.
#pragma once

#include <string>
#include <vector>

namespace kalidor {

inline constexpr const char* kUriListMime = "text/uri-list";
inline constexpr const char* kGnomeCopiedFilesMime = "x-special/gnome-copied-files";
inline constexpr const char* kKdeCutSelectionMime = "application/x-kde-cutselection";

// The file: URL of an absolute native path: every byte but the unreserved
// ones (letters, digits, "-", ".", "_", "~") and "/" is percent-encoded
// ("%20" for a space, "%25" for "%", UTF-8 bytes one by one).
std::string FileUrl(const std::string& nativePath);

struct FileListForms {
  std::string uriList;      // each URL followed by CR LF
  std::string gnomeCopied;  // "copy", then each URL, on lines of their own
  std::string kdeCut;       // "0"
  std::string plainText;    // the native paths, one per line
};

// The forms of the paths (internal form, absolute).
FileListForms MakeFileListForms(const std::vector<std::string>& paths);

}  // namespace kalidor
