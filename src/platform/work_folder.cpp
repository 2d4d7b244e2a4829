/*
 * Holds a script's folder open as a descriptor and remembers its absolute name, so that relative
 * paths can be shown in full.
 */
#include "platform/work_folder.h"

#include <cerrno>
#include <utility>

#include "platform/native_path.h"
#include "platform/sys_calls.h"

namespace kalidor {

FileOpResult WorkFolder::Open(const std::string& folder) {
  const std::string native = folder.empty() ? std::string(".") : ToNativePath(folder);
  UniqueFd opened(sys::Open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!opened.IsOpen()) return FileOpResult{errno};
  // Reached only after a successful open, so the name and the descriptor change together.
  shown_ = WithTrailingBackslash(MakeAbsolute(folder));
  folder_ = std::move(opened);
  return FileOpResult{};
}

std::string WorkFolder::Absolute(const std::string& path) const {
  if (shown_.empty() || (!path.empty() && path.front() == '\\')) return MakeAbsolute(path);
  return MakeAbsolute(shown_ + path);
}

}  // namespace kalidor
