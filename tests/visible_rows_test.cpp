/*
 * Checks a list of shown rows against the result list it refers to. Each test fills a ResultRows
 * first, then pushes indices into a VisibleRows built over it, and compares what comes back with
 * the rows themselves.
 */
#include "compare/visible_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_rows.h"

namespace kalidor {
namespace {

TItemInfo Named(const std::string& name) { return testing::RowItem(name, false, Excluded); }

// The visible list holds indices: its rows are those of the result list at
// them, in the list's order, across the result list's blocks.
TEST(VisibleRowsTest, RowsAreTheResultRowsAtTheIndicesShown) {
  ResultRows rows;
  const std::size_t count = 2 * ResultRows::kBlockRows + 3;
  for (std::size_t k = 0; k < count; ++k) rows.Add(Named(std::to_string(k)));
  VisibleRows visible(rows);
  EXPECT_TRUE(visible.empty());
  // The indices are out of order at the end, 8194 before 8191, so a list that sorted them would
  // fail. With blocks of 4096 rows, count is 8195 and 8194 is the last row.
  const std::vector<std::uint32_t> shown = {0, 5, 4095, 4096, 4097, 8194, 8191};
  for (std::uint32_t index : shown) visible.push_back(index);
  ASSERT_EQ(visible.size(), shown.size());
  EXPECT_EQ(&visible.Rows(), &rows);
  std::size_t at = 0;
  for (const ResultRow row : visible) {
    EXPECT_TRUE(row == rows[shown[at]]);
    EXPECT_TRUE(visible[at] == rows[shown[at]]);
    EXPECT_EQ(visible.IndexAt(at), shown[at]);
    EXPECT_EQ(row.Name(), std::to_string(shown[at]));
    ++at;
  }
  // Catches an iteration that ends early, which the checks inside the loop would miss.
  EXPECT_EQ(at, shown.size());
}

TEST(VisibleRowsTest, FindGivesThePositionOfAShownRow) {
  ResultRows rows;
  for (const char* name : {"a", "b", "c", "d"}) rows.Add(Named(name));
  VisibleRows visible(rows);
  visible.push_back(3);
  visible.push_back(1);
  // Find returns the place in the visible list, not the index: row 3 was pushed first, so it is at
  // 0.
  EXPECT_EQ(visible.Find(rows[3]), 0u);
  EXPECT_EQ(visible.Find(rows[1]), 1u);
  EXPECT_EQ(visible.Find(rows[0]), VisibleRows::npos);  // in the list, not shown
  EXPECT_EQ(visible.Find(ResultRow()), VisibleRows::npos);
  visible.clear();
  EXPECT_TRUE(visible.empty());
  EXPECT_EQ(visible.Find(rows[3]), VisibleRows::npos);
  visible.reserve(100);
  EXPECT_GE(visible.capacity(), 100u);
}

}  // namespace
}  // namespace kalidor
