#include "snapshot/path_order.h"

#include "platform/errors.h"

namespace kalidor {
namespace {

[[noreturn]] void IllegalPath(std::string_view path) {
  AssertFail("Illegal path\r" + std::string(path), __LINE__);
}

// The extension of a file name: from its last "." to the end, provided no
// backslash or colon follows that dot; empty when there is none.
std::string_view::size_type ExtensionStart(std::string_view name) {
  for (auto at = name.size(); at > 0; --at) {
    char c = name[at - 1];
    if (c == '.') return at - 1;
    if (c == '\\' || c == ':') break;
  }
  return name.size();
}

}  // namespace

int PosEx(std::string_view sub, std::string_view s, int start) {
  if (sub.empty() || s.empty()) return 0;
  if (start < 1) start = 1;
  if (static_cast<std::size_t>(start) > s.size()) return 0;
  auto found = s.find(sub, static_cast<std::size_t>(start - 1));
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

int RPosEx(std::string_view sub, std::string_view s, int end) {
  if (sub.empty() || s.empty()) return 0;
  if (end < 0) return 0;
  std::size_t limit = static_cast<std::size_t>(end) > s.size() ? s.size() : static_cast<std::size_t>(end);
  if (limit < sub.size()) return 0;
  auto found = s.substr(0, limit).rfind(sub);
  return found == std::string_view::npos ? 0 : static_cast<int>(found + sub.size());
}

int SubStrCount(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  if (s.empty()) return -1;
  int count = 0;
  for (auto at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + 1)) ++count;
  return count;
}

int DirCompare(std::string_view a, std::string_view b) {
  std::size_t posA = 0;
  std::size_t posB = 0;
  for (;;) {
    auto endA = a.find('\\', posA);
    if (endA == std::string_view::npos) IllegalPath(a);
    auto endB = b.find('\\', posB);
    if (endB == std::string_view::npos) IllegalPath(b);
    int result = CompareNoCase(a.substr(posA, endA - posA), b.substr(posB, endB - posB));
    if (result != 0) return result;
    bool lastA = endA + 1 == a.size();
    bool lastB = endB + 1 == b.size();
    if (lastA && lastB) return 0;
    if (lastA) return -100;
    if (lastB) return 100;
    posA = endA + 1;
    posB = endB + 1;
  }
}

int FileNameCompare(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  auto extA = ExtensionStart(a);
  auto extB = ExtensionStart(b);
  // Collation alone first, so that letter case orders only names that are
  // otherwise equal; then the bytes of the whole names.
  int result = CollateNoCase(a.substr(extA), b.substr(extB));
  if (result != 0) return result;
  result = CollateNoCase(a.substr(0, extA), b.substr(0, extB));
  if (result != 0) return result;
  return a < b ? -1 : 1;
}

int PathCompare(std::string_view a, std::string_view b) {
  auto splitA = a.rfind('\\');
  auto splitB = b.rfind('\\');
  std::string_view folderA = splitA == std::string_view::npos ? std::string_view() : a.substr(0, splitA + 1);
  std::string_view folderB = splitB == std::string_view::npos ? std::string_view() : b.substr(0, splitB + 1);
  int result = DirCompare(folderA, folderB);
  if (result != 0) return result;
  return FileNameCompare(a.substr(folderA.size()), b.substr(folderB.size()));
}

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    auto semicolon = s.find(';', start);
    if (semicolon == std::string::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, semicolon - start));
    start = semicolon + 1;
  }
}

}  // namespace kalidor
