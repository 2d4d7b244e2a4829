// Path ordering: the orders of folder paths, file names and whole paths and
// the sorts on them, on which every sort and merge of the program rests, and
// the split of a folder list.
//
// Strings are byte strings. Path texts: a folder path is a sequence of
// segments each ending with a backslash ("Photos\2010\"); a file name has no
// backslash.
// Every comparison gives a negative value when A sorts before B.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/collation.h"

namespace kalidor {

// Folder paths segment by segment: -1/1 by the first differing segment, 0 for
// the same folder, -100 when A is an ancestor of B, 100 when A lies inside B.
// A path without its closing backslash fails with the assertion
// "Illegal path\r" followed by the path (A is tested before B).
int DirCompare(std::string_view a, std::string_view b);

// File names by extension first (from the last "." not followed by "\" or
// ":"), then by the name without extension: -1, 0 or 1.
int FileNameCompare(std::string_view a, std::string_view b);

// Where FileNameCompare splits a file name: the position of its extension
// (the last "." not followed by "\" or ":"), the name's size without one.
std::size_t FileNameExtensionStart(std::string_view name);

// Folder part (up to the last backslash) by DirCompare, then the name part by
// FileNameCompare. A path without backslash fails in DirCompare.
int PathCompare(std::string_view a, std::string_view b);

// The texts between the ";" of a folder list; empty texts stay elements, an
// empty list gives none.
std::vector<std::string> SplitList(const std::string& s);

namespace detail {

// Whether an element's text lives outside the element, so that it stays in
// place while the quicksort moves the elements: true for pointers to records
// and for indices.
template <typename T>
inline constexpr bool kTextOutsideElement = std::is_pointer_v<T>;
template <typename U>
inline constexpr bool kTextOutsideElement<std::unique_ptr<U>> = true;
// An index into texts held elsewhere.
template <>
inline constexpr bool kTextOutsideElement<std::uint32_t> = true;

// The pivot of QuickSortRange: a view of the middle element's text when that
// text does not move with the element (and `key` hands out an existing text,
// not a new one), else a copy.
template <typename T, typename Key>
using PivotText =
    std::conditional_t<kTextOutsideElement<T> &&
                           (std::is_lvalue_reference_v<std::invoke_result_t<Key&, const T&>> ||
                            std::is_same_v<std::invoke_result_t<Key&, const T&>, std::string_view>),
                       std::string_view, std::string>;

}  // namespace detail

// The quicksort shared by all sorts: an inclusive range [left, right], the
// pivot the middle element's key (a copy, or a view where the text does not
// move), not stable. `key` gives the text of an element, `compare` orders two
// texts.
template <typename T, typename A, typename Key, typename Compare>
void QuickSortRange(std::vector<T, A>& items, int left, int right, Key key, Compare compare) {
  int i = left;
  int j = right;
  const detail::PivotText<T, Key> pivot(key(items[static_cast<size_t>((left + right) / 2)]));
  do {
    while (compare(key(items[static_cast<size_t>(i)]), pivot) < 0) ++i;
    while (compare(key(items[static_cast<size_t>(j)]), pivot) > 0) --j;
    if (i <= j) {
      std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (left < j) QuickSortRange(items, left, j, key, compare);
  if (i < right) QuickSortRange(items, i, right, key, compare);
}

// Appends the sort key of a name for FileNameCompare: the collation key of
// the extension, that of the name without extension, then the name's bytes.
// Two keys compare in byte order as FileNameCompare compares their names.
void AppendFileNameKey(std::string_view name, std::string& key);

// The orders that SortNameOrder works out.
enum class NameOrder { kFileNameCompare, kCompareNoCase };

// The arrangement in which QuickSortRange(names, 0, n - 1, ..., compare)
// leaves `names`, with compare the function `order` names: element k of the
// result is the index in `names` of the text that ends at position k. Works
// on sort keys made once per text: every comparison gives the same result as
// the compare function, so the arrangement is the same, also for repeated
// texts. Many names are worked on by a few threads of the program's work pool
// (snapshot/key_sort.h). The views must stay valid during the call.
std::vector<std::uint32_t> SortNameOrder(const std::vector<std::string_view>& names,
                                         NameOrder order);

// The arrangement in which SortFiles (kFileNameCompare) or SortNames
// (kCompareNoCase) leave records with the names `names`: element k of the
// result is the index of the name that ends at position k. For callers that
// hold records by value and move each once.
std::vector<std::uint32_t> SortedArrangement(const std::vector<std::string_view>& names,
                                             NameOrder order);

namespace detail {
struct NameOf {
  template <typename P>
  const std::string& operator()(const P& item) const {
    return (*item).Name;
  }
};
struct TextOf {
  const std::string& operator()(const std::string& text) const { return text; }
};

// Ranges from this size on are sorted on keys: below it, making the keys
// costs more than the comparisons it saves.
inline constexpr int kKeyedSortFrom = 24;

// True when the names of [left, right] ascend strictly: then they are the one
// sorted arrangement of distinct names, which the quicksort leaves as it is.
template <typename P, typename A, typename Compare>
bool StrictlyAscending(const std::vector<P, A>& items, int left, int right, Compare compare) {
  for (int k = left + 1; k <= right; ++k) {
    if (compare((*items[static_cast<std::size_t>(k - 1)]).Name,
                (*items[static_cast<std::size_t>(k)]).Name) >= 0) {
      return false;
    }
  }
  return true;
}

// QuickSortRange by Name under `compare`, on keys for big ranges.
template <typename P, typename A, typename Compare>
void SortByName(std::vector<P, A>& items, int left, int right, NameOrder order, Compare compare) {
  // Levels read from a snapshot are mostly in order already; a range that
  // is not costs a comparison or two here.
  if (StrictlyAscending(items, left, right, compare)) return;
  if (right - left + 1 < kKeyedSortFrom) {
    QuickSortRange(items, left, right, NameOf{}, compare);
    return;
  }
  const auto first = static_cast<std::size_t>(left);
  const auto count = static_cast<std::size_t>(right - left + 1);
  std::vector<std::string_view> names;
  names.reserve(count);
  for (std::size_t k = 0; k < count; ++k) names.emplace_back((*items[first + k]).Name);
  // The middle of [left, right] is left plus the middle of [0, count - 1],
  // so the keyed sort of [0, count - 1] splits exactly as this range would.
  std::vector<std::uint32_t> arrangement = SortNameOrder(names, order);
  std::vector<P, A> sorted(items.get_allocator());
  sorted.reserve(count);
  for (std::uint32_t from : arrangement) sorted.push_back(std::move(items[first + from]));
  std::move(sorted.begin(), sorted.end(), items.begin() + static_cast<std::ptrdiff_t>(first));
}
}  // namespace detail

// Records (any pointer-like element to TItemInfo, in a vector of any
// allocator) by Name.
template <typename P, typename A>
void SortFiles(std::vector<P, A>& items, int left, int right) {
  detail::SortByName(items, left, right, NameOrder::kFileNameCompare, FileNameCompare);
}
template <typename P, typename A>
void SortNames(std::vector<P, A>& items, int left, int right) {
  detail::SortByName(items, left, right, NameOrder::kCompareNoCase, CompareNoCase);
}
template <typename P, typename A>
void SortDirs(std::vector<P, A>& items, int left, int right) {
  QuickSortRange(items, left, right, detail::NameOf{}, DirCompare);
}
// Texts by PathCompare; `key` gives an element's text (for lists whose
// elements carry more than the text).
template <typename T, typename A, typename Key = detail::TextOf>
void SortPaths(std::vector<T, A>& items, int left, int right, Key key = Key{}) {
  QuickSortRange(items, left, right, key, PathCompare);
}

}  // namespace kalidor
