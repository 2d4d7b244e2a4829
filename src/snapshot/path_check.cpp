#include "snapshot/path_check.h"

namespace kalidor {
namespace {

constexpr std::string_view kDotSegment = "Illegal path: a \".\" or \"..\" segment";
constexpr std::string_view kEmptySegment = "Illegal path: an empty segment";
constexpr std::string_view kControl = "Illegal path: a control character";
constexpr std::string_view kTooLong = "Illegal path: longer than 4095 bytes";

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// The backslash of the internal form, and the slash: no Linux name holds
// one, so the file system would take it for a separator too.
bool IsSeparator(unsigned char c) { return c == '\\' || c == '/'; }

// A segment of one or two dots, or none at all; a trailing backslash ends
// the path without an empty segment after it.
std::string_view SegmentRefusal(std::size_t length, std::size_t dots) {
  if (length == 0) return kEmptySegment;
  if (dots == length && length <= 2) return kDotSegment;
  return {};
}

}  // namespace

std::string_view TooLongReason() { return kTooLong; }

std::string_view PathRefusal(std::string_view path, PathForm form) {
  if (PathTooLong(path.size())) return kTooLong;
  std::size_t at = 0;
  if (form == PathForm::kRooted && !path.empty() && IsSeparator(path.front())) at = 1;
  std::size_t length = 0;  // of the segment being walked
  std::size_t dots = 0;
  for (; at < path.size(); ++at) {
    auto c = static_cast<unsigned char>(path[at]);
    if (IsControl(c)) return kControl;
    if (!IsSeparator(c)) {
      ++length;
      if (c == '.') ++dots;
      continue;
    }
    if (std::string_view reason = SegmentRefusal(length, dots); !reason.empty()) return reason;
    length = 0;
    dots = 0;
  }
  if (path.empty()) return form == PathForm::kRelative ? kEmptySegment : std::string_view();
  if (length == 0) return {};  // a folder: its path ends with a backslash
  return SegmentRefusal(length, dots);
}

}  // namespace kalidor
