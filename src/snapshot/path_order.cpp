#include "snapshot/path_order.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_map>

#include "platform/errors.h"
#include "snapshot/key_sort.h"

namespace kalidor {
namespace {

[[noreturn]] void IllegalPath(std::string_view path) {
  KALIDOR_FAIL("Illegal path\r" + std::string(path));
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

namespace detail {
template <>
inline constexpr bool kTextOutsideElement<KeyedName> = true;
}  // namespace detail

namespace {

using Names = std::vector<std::string_view>;
// Collation keys of extensions, by extension.
using ExtensionKeys = std::unordered_map<std::string_view, std::string>;

// AppendFileNameKey. Extensions repeat a lot, so with `extensionKeys` the key
// of an extension is made once and copied from there after that (the views
// must outlive the map).
void AppendFileNameKeyUsing(std::string_view name, ExtensionKeys* extensionKeys, std::string& key) {
  constexpr std::size_t kMaxExtensionKeys = 4096;
  auto dot = ExtensionStart(name);
  std::string_view extension = name.substr(dot);
  const std::string* known = nullptr;
  if (extensionKeys != nullptr) {
    auto found = extensionKeys->find(extension);
    if (found != extensionKeys->end()) known = &found->second;
  }
  if (known != nullptr) {
    key.append(*known);
  } else {
    std::size_t at = key.size();
    AppendCollationKey(extension, key);
    if (extensionKeys != nullptr && extensionKeys->size() < kMaxExtensionKeys) {
      extensionKeys->emplace(extension, key.substr(at));
    }
  }
  AppendCollationKey(name.substr(0, dot), key);
  key.append(name);
}

// Appends the key of one name for `order`.
void AppendKey(std::string_view name, NameOrder order, ExtensionKeys& extensionKeys,
               std::string& buffer) {
  if (order == NameOrder::kCompareNoCase) {
    AppendCompareNoCaseKey(name, buffer);
  } else {
    AppendFileNameKeyUsing(name, &extensionKeys, buffer);
  }
}

// The keys of names [begin, end), one after the other in `buffer`, and where
// each ends.
void MakeKeys(const Names& names, NameOrder order, std::size_t begin, std::size_t end,
              std::string& buffer, std::vector<std::size_t>& ends) {
  std::size_t bytes = 0;
  for (std::size_t k = begin; k < end; ++k) bytes += names[k].size();
  buffer.reserve(3 * bytes + 8 * (end - begin));
  ends.reserve(end - begin);
  ExtensionKeys extensionKeys;
  for (std::size_t k = begin; k < end; ++k) {
    AppendKey(names[k], order, extensionKeys, buffer);
    ends.push_back(buffer.size());
  }
}

int CompareKeys(std::string_view a, std::string_view b) {
  int result = a.compare(b);
  return (result > 0) - (result < 0);
}

}  // namespace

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

std::size_t FileNameExtensionStart(std::string_view name) { return ExtensionStart(name); }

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
  std::string_view folderA =
      splitA == std::string_view::npos ? std::string_view() : a.substr(0, splitA + 1);
  std::string_view folderB =
      splitB == std::string_view::npos ? std::string_view() : b.substr(0, splitB + 1);
  int result = DirCompare(folderA, folderB);
  if (result != 0) return result;
  return FileNameCompare(a.substr(folderA.size()), b.substr(folderB.size()));
}

void AppendFileNameKey(std::string_view name, std::string& key) {
  AppendFileNameKeyUsing(name, nullptr, key);
}

std::vector<std::uint32_t> SortNameOrder(const std::vector<std::string_view>& names,
                                         NameOrder order) {
  std::vector<std::uint32_t> arrangement;
  if (names.empty()) return arrangement;
  if (names.size() > std::numeric_limits<std::uint32_t>::max()) {
    KALIDOR_FAIL("Too many names to sort");
  }
  // Distinct keys have one sorted arrangement, which any sort finds, and
  // KeySort finds it fastest. Only repeated names (a snapshot may hold them)
  // need the quicksort itself, whose arrangement of equal names is the one
  // every sort of the program gives.
  std::vector<KeyedName> keyed;
  // The sort holds the keys' bytes that `keyed` views.
  KeySort sort(names.size(), [&names, order](std::size_t begin, std::size_t end,
                                             std::string& buffer, std::vector<std::size_t>& ends) {
    MakeKeys(names, order, begin, end, buffer, ends);
  });
  if (!sort.Sort(keyed)) {
    std::sort(keyed.begin(), keyed.end(),
              [](const KeyedName& a, const KeyedName& b) { return a.from < b.from; });
    QuickSortRange(
        keyed, 0, static_cast<int>(keyed.size()) - 1,
        [](const KeyedName& item) { return item.key; },
        [](std::string_view a, std::string_view b) { return CompareKeys(a, b); });
  }
  arrangement.reserve(keyed.size());
  for (const KeyedName& item : keyed) arrangement.push_back(item.from);
  return arrangement;
}

std::vector<std::uint32_t> SortedArrangement(const std::vector<std::string_view>& names,
                                             NameOrder order) {
  if (names.size() > std::numeric_limits<std::uint32_t>::max()) {
    KALIDOR_FAIL("Too many names to sort");
  }
  auto compare = order == NameOrder::kFileNameCompare ? FileNameCompare : CompareNoCase;
  std::vector<std::uint32_t> arrangement(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) arrangement[k] = static_cast<std::uint32_t>(k);
  // As SortByName does it: names in strict order stay, few are sorted
  // directly, many on keys.
  bool ascending = true;
  for (std::size_t k = 1; k < names.size() && ascending; ++k)
    ascending = compare(names[k - 1], names[k]) < 0;
  if (ascending) return arrangement;
  if (names.size() < static_cast<std::size_t>(detail::kKeyedSortFrom)) {
    QuickSortRange(
        arrangement, 0, static_cast<int>(names.size()) - 1,
        [&](std::uint32_t index) { return names[index]; }, compare);
    return arrangement;
  }
  return SortNameOrder(names, order);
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
