#include "platform/outside_text.h"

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

// Whether a byte needs a closer look: a control character, a separator or a
// dot. Every other byte (letters, digits, most punctuation, every byte of a
// multi-byte character) is above '/'; the backslash and DEL are not plain.
bool IsPlain(unsigned char c) { return c > '/' && c != '\\' && c != 127; }

// A segment of one or two dots, or none at all.
std::string_view SegmentRefusal(std::string_view segment) {
  if (segment.empty()) return kEmptySegment;
  if (segment.size() <= 2 && segment.find_first_not_of('.') == std::string_view::npos)
    return kDotSegment;
  return {};
}

}  // namespace

std::string_view TooLongReason() { return kTooLong; }

std::string_view PathRefusal(std::string_view path, PathForm form) {
  if (PathTooLong(path.size())) return kTooLong;
  if (path.empty()) return form == PathForm::kRelative ? kEmptySegment : std::string_view();
  std::size_t at = form == PathForm::kRooted && IsSeparator(path.front()) ? 1 : 0;
  std::size_t segment = at;  // where the segment being walked begins
  for (; at < path.size(); ++at) {
    auto c = static_cast<unsigned char>(path[at]);
    if (IsPlain(c)) continue;
    if (IsControl(c)) return kControl;
    if (!IsSeparator(c)) continue;
    if (std::string_view reason = SegmentRefusal(path.substr(segment, at - segment));
        !reason.empty())
      return reason;
    segment = at + 1;
  }
  // A trailing backslash ends a folder's path without an empty segment after it.
  if (segment == path.size()) return {};
  return SegmentRefusal(path.substr(segment));
}

std::string_view TrimControls(std::string_view text) {
  auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isControl(text[begin])) ++begin;
  while (end > begin && isControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace kalidor
