#include "snapshot/key_sort.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/work_pool.h"

namespace kalidor {
namespace {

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

// The elements of names [begin, end) with views of the keys made for them.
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

}  // namespace

KeySort::KeySort(std::size_t count, KeyMaker makeKeys)
    : count_(count), makeKeys_(std::move(makeKeys)) {
  if (count >= kNamesPerThread) {
    const std::size_t threads = WorkPool::Shared().ComputeThreads() + 1;
    parts_ = std::min<std::size_t>({count / kNamesPerThread + 1, threads, kMaxThreads});
  }
  buffers_.resize(parts_);
  made_.resize(parts_);
}

bool KeySort::Sort(std::vector<KeyedName>& sorted) {
  // Each thread fills objects of its own and hands them over at the end:
  // objects side by side in one array would share cache lines.
  OnThreads(parts_, [&](std::size_t part) {
    std::string buffer;
    std::vector<std::size_t> ends;
    makeKeys_(Bound(part), Bound(part + 1), buffer, ends);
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
  sorted.resize(count_);
  OnThreads(parts_, [&](std::size_t part) {
    std::vector<std::size_t> place = places[part];
    const std::vector<std::uint8_t>& rangeOf = ranges[part];
    for (std::size_t k = 0; k < made_[part].size(); ++k)
      sorted[place[rangeOf[k]]++] = made_[part][k];
  });
  std::vector<char> distinct(parts_);
  OnThreads(parts_, [&](std::size_t range) {
    distinct[range] =
        RadixSort(sorted.data() + rangeStarts[range], rangeStarts[range + 1] - rangeStarts[range]);
  });
  return std::all_of(distinct.begin(), distinct.end(), [](char yes) { return yes != 0; });
}

void KeySort::ChooseSplitters() {
  std::vector<std::string_view> samples;
  std::size_t wanted = kSamplesPerRange * parts_;
  for (std::size_t k = 0; k < wanted; ++k) {
    std::size_t from = count_ * k / wanted;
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

std::uint8_t KeySort::RangeOf(std::string_view key) const {
  return static_cast<std::uint8_t>(std::upper_bound(splitters_.begin(), splitters_.end(), key) -
                                   splitters_.begin());
}

}  // namespace kalidor
