// Result rows for the tests of what reads them: a result list and the
// visible list over it, filled row by row.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "compare/result_rows.h"
#include "compare/visible_rows.h"
#include "snapshot/item_info.h"

namespace kalidor::testing {

// A record as the comparison makes a row of it.
inline TItemInfo RowItem(const std::string& name, bool isDir, TItemState state,
                         std::int64_t size = 0, TDateTime time = 0, std::int64_t rsize = 0,
                         TDateTime rtime = 0) {
  TItemInfo item;
  item.Name = name;
  item.IsDir = isDir;
  item.State = state;
  item.Size = size;
  item.Time = time;
  item.RSize = rsize;
  item.RTime = rtime;
  return item;
}

class TestRows {
 public:
  TestRows() = default;
  TestRows(const TestRows&) = delete;
  TestRows& operator=(const TestRows&) = delete;

  // Adds a row of `item`'s fields, shown unless `shown` is false; gives the
  // row (it stays where it is as more are added).
  ResultRow Add(const TItemInfo& item, bool shown = true) {
    const ResultRow row = rows.Add(item);
    if (shown) visible.push_back(static_cast<std::uint32_t>(rows.size() - 1));
    return row;
  }
  ResultRow Add(const std::string& name, bool isDir, TItemState state, std::int64_t size = 0,
                TDateTime time = 0, std::int64_t rsize = 0, TDateTime rtime = 0) {
    return Add(RowItem(name, isDir, state, size, time, rsize, rtime));
  }

  // Adds (and shows) a row of each of `items`, in order.
  void AddAll(const std::vector<TItemInfo>& items) {
    for (const TItemInfo& item : items) Add(item);
  }

  // Shows exactly `shown` (rows of this list), in that order.
  void ShowOnly(std::initializer_list<ResultRow> shown) {
    visible.clear();
    for (const ResultRow row : shown) visible.push_back(IndexOf(row));
  }

  // The index of `row` in the result list; a row of another list fails the
  // test.
  std::uint32_t IndexOf(ResultRow row) const {
    for (std::size_t index = 0; index < rows.size(); ++index) {
      if (rows[index] == row) return static_cast<std::uint32_t>(index);
    }
    ADD_FAILURE() << "not a row of this list: " << row.Name();
    return 0;
  }

  // Empties both lists.
  void clear() {
    visible.clear();
    rows.clear();
  }

  ResultRows rows;
  VisibleRows visible{rows};
};

}  // namespace kalidor::testing
