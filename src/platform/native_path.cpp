#include "platform/native_path.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace kalidor {

std::string ToInternalPath(const std::string& nativePath) {
  std::string result = nativePath;
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

std::string ToNativePath(const std::string& internalPath) {
  std::string result = internalPath;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) ThrowIoError(errno, "");
    buffer.resize(buffer.size() * 2);
  }
  std::string folder = ToInternalPath(buffer.data());
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

namespace {

// Drops "." segments and empty ones (doubled backslashes), and lets ".."
// take back the segment before it; ".." at the root stays at the root.
std::string CleanAbsolute(const std::string& absolute) {
  std::vector<std::string_view> kept;
  std::string_view rest(absolute);
  while (!rest.empty()) {
    std::size_t end = std::min(rest.find('\\'), rest.size());
    std::string_view segment = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  std::string clean;
  for (std::string_view segment : kept) clean.append("\\").append(segment);
  // A folder keeps its closing backslash; so does a path ending in "." or "..".
  const bool folder =
      absolute.back() == '\\' || absolute.ends_with("\\.") || absolute.ends_with("\\..");
  if (clean.empty() || folder) clean += '\\';
  return clean;
}

}  // namespace

std::string MakeAbsolute(const std::string& internalPath) {
  if (internalPath.empty()) return CurrentFolder();
  if (internalPath.front() == '\\') return CleanAbsolute(internalPath);
  return CleanAbsolute(CurrentFolder() + internalPath);
}

std::string WithTrailingBackslash(const std::string& path) {
  return path.empty() || path.back() == '\\' ? path : path + '\\';
}

std::string WithoutTrailingBackslash(const std::string& path) {
  return path.empty() || path.back() != '\\' ? path : path.substr(0, path.size() - 1);
}

std::string FolderPart(const std::string& path) {
  auto slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BareFileName(const std::string& path) {
  auto slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kalidor
