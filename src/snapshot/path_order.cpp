#include "snapshot/path_order.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <unordered_map>

#include "platform/errors.h"
#include "platform/work_pool.h"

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

// One element of a keyed sort: its key (in a buffer that does not move while
// the elements do) and where it came from.
struct KeyedName {
  std::string_view key;
  std::uint32_t from = 0;
};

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

// The elements of names [begin, end) with views of the keys MakeKeys made.
std::vector<KeyedName> ViewKeys(const std::string& buffer, const std::vector<std::size_t>& ends,
                                std::size_t begin) {
  std::vector<KeyedName> keyed;
  keyed.reserve(ends.size());
  std::size_t start = 0;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    keyed.push_back({std::string_view(buffer).substr(start, ends[k] - start),
                     static_cast<std::uint32_t>(begin + k)});
    start = ends[k];
  }
  return keyed;
}

// Byte `depth` of a key, one more than its value; 0 past the key's end, so
// that a key sorts before its extensions.
std::uint16_t ByteAt(const KeyedName& item, std::size_t depth) {
  return depth < item.key.size()
             ? static_cast<std::uint16_t>(static_cast<unsigned char>(item.key[depth]) + 1)
             : 0;
}

// Sorts a few keys that agree in their first `depth` bytes by the rest.
// Sets `repeats` when two are equal.
void InsertionSort(KeyedName* items, std::size_t count, std::size_t depth, bool& repeats) {
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t j = i; j > 0; --j) {
      int order = items[j - 1].key.substr(depth).compare(items[j].key.substr(depth));
      if (order == 0) repeats = true;
      if (order <= 0) break;
      std::swap(items[j - 1], items[j]);
    }
  }
}

// The number of bytes from `depth` on in which all keys agree (none of them
// longer than the shortest key).
std::size_t CommonLength(const KeyedName* items, std::size_t count, std::size_t depth) {
  std::string_view first = items[0].key.substr(std::min(depth, items[0].key.size()));
  std::size_t common = first.size();
  for (std::size_t k = 1; k < count && common > 0; ++k) {
    std::string_view other = items[k].key.substr(std::min(depth, items[k].key.size()));
    std::size_t limit = std::min(common, other.size());
    common = static_cast<std::size_t>(
        std::mismatch(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(limit),
                      other.begin())
            .first -
        first.begin());
  }
  return common;
}

// Sorts keys by their bytes, most significant first: the keys of a group
// that agree so far are spread by their next byte into 256 groups (and one
// for the keys that end there), and so on, with a list of the groups still
// to be sorted instead of recursion. Gives false, unfinished, as soon as two
// keys turn out equal.
bool RadixSort(KeyedName* keyed, std::size_t size) {
  constexpr std::size_t kInsertionSortBelow = 32;
  struct Group {
    std::size_t begin;
    std::size_t count;
    std::size_t depth;
  };
  std::vector<Group> groups = {{0, size, 0}};
  std::vector<KeyedName> spread(size);
  std::vector<std::uint16_t> bytes(size);
  bool repeats = false;
  while (!groups.empty() && !repeats) {
    Group group = groups.back();
    groups.pop_back();
    KeyedName* items = keyed + group.begin;
    if (group.count < kInsertionSortBelow) {
      InsertionSort(items, group.count, group.depth, repeats);
      continue;
    }
    std::array<std::size_t, 257> counts{};
    for (std::size_t k = 0; k < group.count; ++k) {
      bytes[k] = ByteAt(items[k], group.depth);
      ++counts[bytes[k]];
    }
    if (counts[0] > 1) return false;  // keys that ended together are equal
    if (counts[bytes[0]] == group.count) {
      // One byte for all: the keys go on alike, often for many bytes (a
      // common extension, a common beginning), which one pass skips.
      groups.push_back({group.begin, group.count,
                        group.depth + 1 + CommonLength(items, group.count, group.depth + 1)});
      continue;
    }
    std::array<std::size_t, 257> next{};
    std::size_t at = 0;
    for (std::size_t b = 0; b < counts.size(); ++b) {
      next[b] = at;
      if (counts[b] > 1) groups.push_back({group.begin + at, counts[b], group.depth + 1});
      at += counts[b];
    }
    for (std::size_t k = 0; k < group.count; ++k) spread[next[bytes[k]]++] = items[k];
    std::copy(spread.begin(), spread.begin() + static_cast<std::ptrdiff_t>(group.count), items);
  }
  return !repeats;
}

// From this many names on the keys are made and sorted by several threads:
// an ICU key costs some hundred nanoseconds, a thread some ten microseconds.
constexpr std::size_t kNamesPerThread = 8192;
constexpr unsigned kMaxThreads = 8;

// Runs work(part) for part 0 to parts - 1 on the calling thread and threads
// of the program's work pool, and passes on the first exception.
template <typename Work>
void OnThreads(std::size_t parts, Work work) {
  WorkPool::Shared().ForEachPart(parts, [&](std::size_t part) { work(part); });
}

// The sort of the keys of many names, in parts on several threads (a
// sample sort): each thread makes the keys of a part of the names; a sample
// of them gives key ranges, one for each thread; each thread sorts out the
// keys of its names by range, and then sorts the keys of one range. The
// ranges, one after the other, give all keys in order. Equal keys fall into
// one range, where its sort finds them.
class KeySort {
 public:
  KeySort(const Names& names, NameOrder order) : names_(names), order_(order) {
    if (names.size() >= kNamesPerThread) {
      const std::size_t threads = WorkPool::Shared().ComputeThreads() + 1;
      parts_ = std::min<std::size_t>({names.size() / kNamesPerThread + 1, threads, kMaxThreads});
    }
    buffers_.resize(parts_);
    made_.resize(parts_);
  }

  // Sorts the keys into `sorted`; false when two keys are equal, and then
  // `sorted` holds every key, in no particular order.
  bool Sort(std::vector<KeyedName>& sorted) {
    // Each thread fills objects of its own and hands them over at the end:
    // objects side by side in one array would share cache lines.
    OnThreads(parts_, [&](std::size_t part) {
      std::string buffer;
      std::vector<std::size_t> ends;
      MakeKeys(names_, order_, Bound(part), Bound(part + 1), buffer, ends);
      buffers_[part] = std::move(buffer);
      made_[part] = ViewKeys(buffers_[part], ends, Bound(part));
    });
    if (parts_ == 1) {
      sorted = made_[0];
      return RadixSort(sorted.data(), sorted.size());
    }
    ChooseSplitters();
    std::vector<std::vector<std::size_t>> counts(parts_, std::vector<std::size_t>(parts_));
    std::vector<std::vector<std::uint8_t>> ranges(parts_);
    OnThreads(parts_, [&](std::size_t part) {
      std::vector<std::uint8_t> rangeOf;
      std::vector<std::size_t> count(parts_);
      rangeOf.reserve(made_[part].size());
      for (const KeyedName& item : made_[part]) {
        rangeOf.push_back(RangeOf(item.key));
        ++count[rangeOf.back()];
      }
      ranges[part] = std::move(rangeOf);
      counts[part] = std::move(count);
    });
    // Where each part's keys of each range go: the ranges one after the
    // other, within a range the parts one after the other.
    std::vector<std::size_t> rangeStarts(parts_ + 1);
    std::vector<std::vector<std::size_t>> places(parts_, std::vector<std::size_t>(parts_));
    std::size_t at = 0;
    for (std::size_t range = 0; range < parts_; ++range) {
      rangeStarts[range] = at;
      for (std::size_t part = 0; part < parts_; ++part) {
        places[part][range] = at;
        at += counts[part][range];
      }
    }
    rangeStarts[parts_] = at;
    sorted.resize(names_.size());
    OnThreads(parts_, [&](std::size_t part) {
      std::vector<std::size_t> place = places[part];
      const std::vector<std::uint8_t>& rangeOf = ranges[part];
      for (std::size_t k = 0; k < made_[part].size(); ++k)
        sorted[place[rangeOf[k]]++] = made_[part][k];
    });
    std::vector<char> distinct(parts_);
    OnThreads(parts_, [&](std::size_t range) {
      distinct[range] = RadixSort(sorted.data() + rangeStarts[range],
                                  rangeStarts[range + 1] - rangeStarts[range]);
    });
    return std::all_of(distinct.begin(), distinct.end(), [](char yes) { return yes != 0; });
  }

 private:
  static constexpr std::size_t kSamplesPerRange = 32;

  std::size_t Bound(std::size_t part) const { return names_.size() * part / parts_; }

  // Keys taken evenly from all names, sorted, and every kSamplesPerRange-th
  // of them as the lower end of a range.
  void ChooseSplitters() {
    std::vector<std::string_view> samples;
    std::size_t wanted = kSamplesPerRange * parts_;
    for (std::size_t k = 0; k < wanted; ++k) {
      std::size_t from = names_.size() * k / wanted;
      for (std::size_t part = 0; part < parts_; ++part) {
        if (from < Bound(part + 1)) {
          samples.push_back(made_[part][from - Bound(part)].key);
          break;
        }
      }
    }
    std::sort(samples.begin(), samples.end());
    for (std::size_t range = 1; range < parts_; ++range)
      splitters_.push_back(samples[range * kSamplesPerRange]);
  }

  // The range of a key: the number of splitters not above it.
  std::uint8_t RangeOf(std::string_view key) const {
    return static_cast<std::uint8_t>(std::upper_bound(splitters_.begin(), splitters_.end(), key) -
                                     splitters_.begin());
  }

  const Names& names_;
  NameOrder order_;
  std::size_t parts_ = 1;
  std::vector<std::string> buffers_;          // the keys' bytes, one buffer for each part
  std::vector<std::vector<KeyedName>> made_;  // the keys of each part, in the names' order
  std::vector<std::string_view> splitters_;   // lower ends of ranges 1 to parts - 1
};

int CompareKeys(std::string_view a, std::string_view b) {
  int result = a.compare(b);
  return (result > 0) - (result < 0);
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
  std::size_t limit =
      static_cast<std::size_t>(end) > s.size() ? s.size() : static_cast<std::size_t>(end);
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
  KeySort sort(names, order);  // holds the keys' bytes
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
