#include "platform/native_path.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

std::string MakeAbsolute(const std::string& internalPath) {
  if (!internalPath.empty() && internalPath.front() == '\\') return internalPath;
  std::string folder = CurrentFolder();
  std::string rest = internalPath;
  while (rest.rfind(".\\", 0) == 0) rest.erase(0, 2);
  if (rest == ".") rest.clear();
  return folder + rest;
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
