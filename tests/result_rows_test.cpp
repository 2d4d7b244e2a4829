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
  EXPECT_EQ(&rows.back(), places.back());
  rows.clear();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.begin(), rows.end());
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
