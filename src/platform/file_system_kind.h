// STUB until the fs-kind branch is merged.
#pragma once
#include <cstdint>
#include <string>
namespace kalidor {
enum class FileSystemKind { kOther, kFat, kExfat, kNtfs };
struct FileSystemTraits {
  FileSystemKind kind = FileSystemKind::kOther;
  std::string name;
  bool ignoresCase = false;
  bool keepsPermissions = true;
  std::uint64_t maxFileSize = UINT64_MAX;
};
inline FileSystemTraits FileSystemOf(const std::string&) { return {}; }
}  // namespace kalidor
