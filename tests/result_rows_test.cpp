#include "compare/result_rows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "test_rows.h"

namespace kalidor {
namespace {

TItemInfo Named(const std::string& name) { return testing::RowItem(name, false, Excluded); }

// Every field of `row` is the one of `item` it was made of.
void ExpectRowOf(ResultRow row, const TItemInfo& item) {
  EXPECT_EQ(row.Name(), item.Name);
  EXPECT_EQ(row.Size(), item.Size);
  EXPECT_EQ(row.RSize(), item.RSize);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(row.Time()), std::bit_cast<std::uint64_t>(item.Time));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(row.RTime()), std::bit_cast<std::uint64_t>(item.RTime));
  EXPECT_EQ(row.IsDir(), item.IsDir);
  EXPECT_EQ(row.State(), item.State);
}

// Names of every length (the one-byte length ends at 254; records bigger
// than a quarter chunk get a chunk of their own), sizes of every width, rows
// with and without the Destination's values: each row gives back exactly
// what it was made of, however many rows follow it.
TEST(ResultRowsTest, EveryRowGivesBackExactlyItsFields) {
  const std::size_t lengths[] = {0,   1,    15,    16,    254,   255,
                                 256, 1000, 16384, 16385, 70000, ResultRows::kChunkBytes + 3};
  const std::int64_t sizes[] = {0,
                                1,
                                255,
                                256,
                                65536,
                                std::int64_t{1} << 40,
                                std::numeric_limits<std::int64_t>::max(),
                                -1,
                                std::numeric_limits<std::int64_t>::min()};
  struct Destination {
    std::int64_t rsize;
    TDateTime rtime;
  };
  const Destination destinations[] = {{0, 0},     {0, 45000.25}, {4096, 0},
                                      {-3, -0.0}, {7, 1e-9},     {1, std::nan("")}};
  // Times of whole seconds pack into 5 bytes; every other value is kept as
  // it is (before the year 1900, fractions of a second, beyond the packed
  // days, -0.0, not a number).
  TDateTime encoded = 0;
  ASSERT_TRUE(TryEncodeDateTime({2024, 2, 29, 23, 59, 59}, encoded));
  const TDateTime times[] = {0,    encoded, 43600.5,   -2.75, 45000.1234567, 1e-9,
                             -0.0, 8388607, 8388608.5, 3.7e9, std::nan("")};
  std::vector<TItemInfo> items;
  int serial = 0;
  for (std::size_t length : lengths) {
    for (std::int64_t size : sizes) {
      for (const Destination& destination : destinations) {
        TItemInfo item;
        item.Name = std::string(length, static_cast<char>('a' + serial % 26));
        if (length > 1) item.Name[length / 2] = '\xC3';  // bytes as they are, not text
        item.Size = size;
        item.Time = times[static_cast<std::size_t>(serial) % std::size(times)];
        item.RSize = destination.rsize;
        item.RTime = destination.rtime;
        item.IsDir = serial % 3 == 0;
        item.State = static_cast<std::uint8_t>(serial % 5);
        items.push_back(item);
        ++serial;
      }
    }
  }
  ResultRows rows;
  std::vector<ResultRow> places;
  for (const TItemInfo& item : items) {
    const ResultRow row = rows.Add(item);
    ExpectRowOf(row, item);
    places.push_back(row);
  }
  ASSERT_EQ(rows.size(), items.size());
  for (std::size_t k = 0; k < items.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(rows[k] == places[k]);
    ExpectRowOf(rows[k], items[k]);
    const TItemInfo back = rows[k].ToItem();
    ExpectRowOf(rows[k], back);
    EXPECT_EQ(back.Children, nullptr);
  }
}

// The copy into a used record replaces every field it had.
TEST(ResultRowsTest, CopyToOverwritesAUsedRecord) {
  TItemInfo item = Named("Photos\\2010\\");
  item.IsDir = true;
  item.State = Unequal;
  item.Time = 40000.5;
  item.RTime = 40001.5;
  ResultRows rows;
  const ResultRow row = rows.Add(item);
  TItemInfo used = Named(std::string(300, 'x'));
  used.Size = 12;
  used.RSize = 13;
  used.State = ToLeft;
  row.CopyTo(used);
  EXPECT_EQ(used.Name, "Photos\\2010\\");
  EXPECT_EQ(used.Size, 0);
  EXPECT_EQ(used.RSize, 0);
  EXPECT_EQ(used.Time, 40000.5);
  EXPECT_EQ(used.RTime, 40001.5);
  EXPECT_TRUE(used.IsDir);
  EXPECT_EQ(used.State, Unequal);
}

// The visible list and the window point at rows while more are added; the
// row of an index is the one iteration reaches there.
TEST(ResultRowsTest, RowsKeepTheirPlaceAndOrderAcrossBlocks) {
  ResultRows rows;
  std::vector<ResultRow> places;
  const std::size_t count = 3 * ResultRows::kBlockRows + 5;
  for (std::size_t k = 0; k < count; ++k) places.push_back(rows.Add(Named(std::to_string(k))));
  ASSERT_EQ(rows.size(), count);
  std::size_t k = 0;
  for (const ResultRow row : rows) {
    EXPECT_TRUE(row == places[k]);
    EXPECT_TRUE(rows[k] == places[k]);
    EXPECT_EQ(row.Name(), std::to_string(k));
    ++k;
  }
  EXPECT_EQ(k, count);
  rows.clear();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.begin(), rows.end());
  rows.Add(Named("again"));
  EXPECT_EQ(rows[0].Name(), "again");
}

// Lists filled apart join in order, partly filled blocks included, and the
// joined list goes on growing after the last row. The rows of the joined
// list stay valid, and every record stays where it is.
TEST(ResultRowsTest, AppendedListsKeepTheirRowsAndNamesInOrder) {
  const std::size_t sizes[] = {0,
                               3,
                               ResultRows::kBlockRows + 1,
                               0,
                               ResultRows::kBlockRows - 4,
                               ResultRows::kBlockRows,
                               2,
                               2 * ResultRows::kBlockRows + 7};
  ResultRows joined;
  std::vector<ResultRow> joinedPlaces;  // rows of `joined`, taken after each Append
  std::vector<const char*> names;
  std::size_t next = 0;
  for (std::size_t size : sizes) {
    ResultRows part;
    for (std::size_t k = 0; k < size; ++k)
      names.push_back(part.Add(Named("row " + std::to_string(next++))).Name().data());
    joined.Append(std::move(part));
    EXPECT_TRUE(part.empty());
    ASSERT_EQ(joined.size(), next);
    for (std::size_t k = joinedPlaces.size(); k < next; ++k) joinedPlaces.push_back(joined[k]);
  }
  joinedPlaces.push_back(joined.Add(Named("row " + std::to_string(next))));
  names.push_back(joinedPlaces.back().Name().data());
  ++next;
  ASSERT_EQ(joined.size(), next);
  std::size_t k = 0;
  for (const ResultRow row : joined) {
    ASSERT_LT(k, next);
    EXPECT_TRUE(row == joinedPlaces[k]) << k;
    EXPECT_EQ(row.Name(), "row " + std::to_string(k));
    EXPECT_EQ(row.Name().data(), names[k]) << k;
    ++k;
  }
  EXPECT_EQ(k, next);
}

TEST(ResultRowsTest, AppendingToAndFromEmptyLists) {
  ResultRows empty;
  ResultRows rows;
  rows.Append(std::move(empty));
  EXPECT_TRUE(rows.empty());
  ResultRows part;
  const ResultRow first = part.Add(Named("a"));
  rows.Append(std::move(part));  // an empty list takes the other's rows as they are
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0] == first);
  rows.Append(ResultRows());
  rows.Add(Named("b"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Name(), "b");
}

}  // namespace
}  // namespace kalidor
