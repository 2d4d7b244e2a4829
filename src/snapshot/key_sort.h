// Sorting the byte-string sort keys of many names, on several threads when
// there are many: the sort under the path order's keyed sorts
// (SortNameOrder, snapshot/path_order.h), which make the keys (collation
// keys, see platform/collation.h) and then need only their byte order.
//
// It is a sample sort: each thread makes the keys of a part of the names; a
// sample of them gives key ranges, one for each thread; each thread sorts out
// the keys of its names by range, and then sorts the keys of one range (most
// significant byte first). The ranges, one after the other, give all keys in
// order. Equal keys fall into one range, where its sort finds them: a sort
// that meets two equal keys stops and says so, since the order of repeated
// names is the quicksort's, not a byte order's.
//
// Ownership: a KeySort owns the keys' bytes; the views it hands out (the
// keys of Sort's result) live as long as it does. It borrows nothing after
// Sort returns.
//
// Threads: Sort runs the key maker and its own parts on the calling thread
// and on threads of the program's work pool (platform/work_pool.h), and
// returns when all are done, passing on the first exception. A KeySort is
// used by one thread; the key maker is called on several at once, for
// different names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalidor {

// One element of a keyed sort: its key (in a buffer that does not move while
// the elements do) and the index of the name it was made of.
struct KeyedName {
  std::string_view key;
  std::uint32_t from = 0;
};

class KeySort {
 public:
  // Appends to `buffer` the keys of the names [begin, end), one after the
  // other, and to `ends` where each of them ends in `buffer`.
  using KeyMaker = std::function<void(std::size_t begin, std::size_t end, std::string& buffer,
                                      std::vector<std::size_t>& ends)>;

  // The sort of the keys of `count` names (below 2^32), made by `makeKeys`.
  KeySort(std::size_t count, KeyMaker makeKeys);
  KeySort(const KeySort&) = delete;
  KeySort& operator=(const KeySort&) = delete;

  // Sorts the keys into `sorted`, by their bytes; false when two keys are
  // equal, and then `sorted` holds every key, in no particular order.
  bool Sort(std::vector<KeyedName>& sorted);

 private:
  static constexpr std::size_t kSamplesPerRange = 32;

  std::size_t Bound(std::size_t part) const { return count_ * part / parts_; }
  // Keys taken evenly from all names, sorted, and every kSamplesPerRange-th
  // of them as the lower end of a range.
  void ChooseSplitters();
  // The range of a key: the number of splitters not above it.
  std::uint8_t RangeOf(std::string_view key) const;

  const std::size_t count_;
  const KeyMaker makeKeys_;
  std::size_t parts_ = 1;
  std::vector<std::string> buffers_;          // the keys' bytes, one buffer for each part
  std::vector<std::vector<KeyedName>> made_;  // the keys of each part, in the names' order
  std::vector<std::string_view> splitters_;   // lower ends of ranges 1 to parts - 1
};

}  // namespace kalidor
