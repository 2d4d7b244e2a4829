#include "platform/errors.h"

#include <cerrno>
#include <cstring>

#include "platform/native_path.h"

namespace kalidor {

void AssertFail(const std::string& text, const char* file, int line) {
  const std::string_view path = file;
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  throw AssertionError(text + " (" + std::string(name) + ", line " + std::to_string(line) + ")");
}

std::string IoErrorText(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
      return "File not found";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      // The system's words tell which: no permission, a read-only disk, a
      // folder where a file was meant.
      return std::string("File access denied: ") + std::strerror(errnoValue);
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case ENAMETOOLONG:
    case EINVAL:
      return "Invalid filename";
    case ENOSPC:
    case EDQUOT:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(errnoValue) + ": " + std::strerror(errnoValue);
  }
}

std::string LineExcerpt(std::string_view line) {
  std::string excerpt(line.substr(0, kMaxQuotedLine));
  for (char& c : excerpt) {
    auto byte = static_cast<unsigned char>(c);
    // The unsigned byte keeps UTF-8 bytes from 128 up out of this test; as signed chars they would
    // be negative and become "?".
    if ((byte < 32 && byte != '\t') || byte == 127) c = '?';
  }
  if (line.size() <= kMaxQuotedLine) return excerpt;
  std::size_t cut = kMaxQuotedLine;
  // Back up over continuation bytes to the start of the cut sequence (at
  // most three: bytes that are no UTF-8 are cut where they stand).
  for (int step = 0; step < 3 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80; ++step) {
    --cut;
  }
  // If a three-byte character starts at index 199, index 200 is a continuation byte and 199 is
  // not, so the excerpt keeps 199 bytes before the dots.
  excerpt.resize(cut);
  return excerpt + "...";
}

std::string FileLinePlace(const std::string& path, std::int64_t line) {
  return "File " + ToNativePath(path) + ", line " + std::to_string(line);
}

void ThrowIoError(int errnoValue, const std::string& path) {
  std::string message = IoErrorText(errnoValue);
  if (!path.empty()) message += "\r" + ToNativePath(path);
  throw IoError(message, errnoValue);
}

}  // namespace kalidor
