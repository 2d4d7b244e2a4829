#include "compare/result_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalidor {
namespace {

TItemInfo Named(const std::string& name) {
  TItemInfo row;
  row.Name = name;
  return row;
}

// The visible list and the window point at rows while more are added.
TEST(ResultRowsTest, RowsKeepTheirPlaceAndOrderAcrossBlocks) {
  ResultRows rows;
  std::vector<TItemInfo*> places;
  const std::size_t count = 3 * ResultRows::kBlockRows + 5;
  for (std::size_t k = 0; k < count; ++k) places.push_back(&rows.Add(Named(std::to_string(k))));
  ASSERT_EQ(rows.size(), count);
  std::size_t k = 0;
  for (TItemInfo& row : rows) {
    EXPECT_EQ(&row, places[k]);
    EXPECT_EQ(row.Name, std::to_string(k));
    ++k;
  }
  EXPECT_EQ(k, count);
  rows.clear();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.begin(), rows.end());
}

// Lists filled apart join without moving a row, partly filled blocks
// included, and the joined list goes on growing after the last row.
TEST(ResultRowsTest, AppendedListsKeepTheirRowsInPlaceAndInOrder) {
  const std::size_t sizes[] = {0, 3, ResultRows::kBlockRows + 1, 0, ResultRows::kBlockRows, 2};
  ResultRows joined;
  std::vector<TItemInfo*> places;
  std::size_t next = 0;
  for (std::size_t size : sizes) {
    ResultRows part;
    for (std::size_t k = 0; k < size; ++k)
      places.push_back(&part.Add(Named(std::to_string(next++))));
    joined.Append(std::move(part));
    EXPECT_TRUE(part.empty());
  }
  places.push_back(&joined.Add(Named(std::to_string(next++))));
  ASSERT_EQ(joined.size(), next);
  std::size_t k = 0;
  for (TItemInfo& row : joined) {
    ASSERT_LT(k, places.size());
    EXPECT_EQ(&row, places[k]);
    EXPECT_EQ(row.Name, std::to_string(k));
    ++k;
  }
  EXPECT_EQ(k, next);
}

// A record that the reader used for longer names holds more room than a row
// needs: the row gets a name of its own exact size, the record keeps its room.
TEST(ResultRowsTest, ACopiedRowHoldsNoMoreRoomThanItsName) {
  TItemInfo record = Named(std::string(200, 'x'));
  record.Name.assign("a name longer than the short-string room");
  const std::size_t recordRoom = record.Name.capacity();
  ResultRows rows;
  TItemInfo& row = rows.AddCopy(record);
  EXPECT_EQ(row.Name, record.Name);
  EXPECT_EQ(row.Name.capacity(), row.Name.size());
  EXPECT_EQ(record.Name.capacity(), recordRoom);
}

}  // namespace
}  // namespace kalidor
