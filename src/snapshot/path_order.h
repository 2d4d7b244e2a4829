// Text search and path ordering (the routines of the unit MyPosEx and the path
// orders on top of them), on which every sort and merge of the program rests.
//
// Strings are byte strings; PosEx and RPosEx count positions from 1 and give 0
// for "not found". Path texts: a folder path is a sequence of segments each
// ending with a backslash ("Photos\2010\"); a file name has no backslash.
// Every comparison gives a negative value when A sorts before B.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/collation.h"

namespace kalidor {

// 1-based position of the first occurrence of sub in s at or after start (a
// start below 1 counts as 1), or 0.
int PosEx(std::string_view sub, std::string_view s, int start);

// 1-based position of the last character of the rightmost occurrence of sub
// that ends at or before end (an end beyond s counts as its length), or 0.
int RPosEx(std::string_view sub, std::string_view s, int end);

// Number of (possibly overlapping) occurrences; 0 for an empty sub, -1 for
// an empty s.
int SubStrCount(std::string_view sub, std::string_view s);

// Folder paths segment by segment: -1/1 by the first differing segment, 0 for
// the same folder, -100 when A is an ancestor of B, 100 when A lies inside B.
// A path without its closing backslash fails with the assertion
// "Illegal path\r" followed by the path (A is tested before B).
int DirCompare(std::string_view a, std::string_view b);

// File names by extension first (from the last "." not followed by "\" or
// ":"), then by the name without extension: -1, 0 or 1.
int FileNameCompare(std::string_view a, std::string_view b);

// Folder part (up to the last backslash) by DirCompare, then the name part by
// FileNameCompare. A path without backslash fails in DirCompare.
int PathCompare(std::string_view a, std::string_view b);

// The texts between the ";" of a folder list; empty texts stay elements, an
// empty list gives none.
std::vector<std::string> SplitList(const std::string& s);

// The quicksort shared by all sorts: an inclusive range [left, right], the
// pivot a copy of the middle element's key, not stable. `key` gives the text
// of an element, `compare` orders two texts.
template <typename T, typename Key, typename Compare>
void QuickSortRange(std::vector<T>& items, int left, int right, Key key, Compare compare) {
  int i = left;
  int j = right;
  const std::string pivot(key(items[static_cast<size_t>((left + right) / 2)]));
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

namespace detail {
struct NameOf {
  template <typename P>
  const std::string& operator()(const P& item) const { return (*item).Name; }
};
struct TextOf {
  const std::string& operator()(const std::string& text) const { return text; }
};
}  // namespace detail

// Records (any pointer-like element to TItemInfo) by Name.
template <typename P>
void SortFiles(std::vector<P>& items, int left, int right) {
  QuickSortRange(items, left, right, detail::NameOf{}, FileNameCompare);
}
template <typename P>
void SortNames(std::vector<P>& items, int left, int right) {
  QuickSortRange(items, left, right, detail::NameOf{}, CompareNoCase);
}
template <typename P>
void SortDirs(std::vector<P>& items, int left, int right) {
  QuickSortRange(items, left, right, detail::NameOf{}, DirCompare);
}
// Texts by PathCompare; `key` gives an element's text (for lists whose
// elements carry more than the text).
template <typename T, typename Key = detail::TextOf>
void SortPaths(std::vector<T>& items, int left, int right, Key key = Key{}) {
  QuickSortRange(items, left, right, key, PathCompare);
}

}  // namespace kalidor
