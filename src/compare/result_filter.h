// The result filter: builds the visible list (the rows that are shown and
// acted on) from the result list, and counts the file rows of each kind.
//
// A row is dropped when the exception list covers it or when the user
// switched its kind off with the filter buttons. A folder row of a folder on
// both sides (Unequal) is shown only together with its first shown file row;
// a ToRight or ToLeft folder row that is not hidden is shown even when all
// its files are. The walk is one pass over the result list in step with one
// pass over the sorted exception list; it relies on the merge order of the
// result list and on the sorted, grouped form of the exception list.
//
// The visible list only refers to rows that the result list owns, by index;
// it is valid until the result list is cleared. The folder list, when asked for,
// holds the positions in the visible list of its folder rows, so that the
// folder tree is built from them without a walk over every shown row; it is
// valid as long as the visible list it was built with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/exception_list.h"
#include "compare/result_rows.h"
#include "compare/visible_rows.h"
#include "snapshot/item_info.h"

namespace kalidor {

// The three filter buttons; true: the button is down and its kind is shown.
struct FilterButtons {
  bool toRight = true;
  bool notEqual = true;
  bool toLeft = true;
};

// Rebuilds `visible` (emptied first, room for 10000 rows or for every row of
// its result list reserved, so that it never grows by copying) from the
// result list it was made for.
// Sets counters[0] ("Excuded": hidden file rows) and counters[2], [3], [4]
// (shown Unequal, ToLeft, ToRight file rows); counters[1], the equal counter
// of the comparison, is not touched. Folder rows are never counted. When
// `folders` is given, it is emptied and gets the position in `visible` of
// every folder row shown, in list order (4 bytes a folder). Throws the
// exception walk's errors (an exception entry without backslash: "Illegal
// path"); `visible` and `folders` then keep the rows accepted so far.
void FilterResults(const ExceptionList& exceptions, FilterButtons buttons, VisibleRows& visible,
                   std::array<int, 5>& counters, std::vector<std::uint32_t>* folders = nullptr);

// The exception entries that hide no row of `results` (a typo in a
// hand-written file, or a file equal on both sides): folder entries as their
// folder path, file entries as folder path and file name, in list order.
// Throws as FilterResults does.
std::vector<std::string> UnusedExceptions(const ResultRows& results,
                                          const ExceptionList& exceptions);

}  // namespace kalidor
