#include "compare/time_shift.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/date_time.h"

namespace kalidor {
namespace {

// The Destination's time of every row; the Source's lies some seconds off.
TDateTime DestinationTime() {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime({2024, 3, 5, 10, 0, 0}, value));
  return value;
}

// A group of rows alike: `count` file rows of `state` whose Source time is
// `seconds` after the Destination's, with equal sizes or not.
struct Rows {
  int count;
  std::int64_t seconds;
  bool sameSize = true;
  std::uint8_t state = Unequal;
  bool isDir = false;
};

ResultRows Results(const std::vector<Rows>& groups) {
  ResultRows results;
  int serial = 0;
  for (const Rows& group : groups) {
    for (int k = 0; k < group.count; ++k) {
      TItemInfo row;
      row.Name =
          group.isDir ? "f" + std::to_string(serial++) + "\\" : std::to_string(serial++) + ".jpg";
      row.IsDir = group.isDir;
      row.State = group.state;
      row.Size = 100;
      row.RSize = group.sameSize ? 100 : 101;
      row.RTime = DestinationTime();
      row.Time = row.RTime + static_cast<double>(group.seconds) / 86400.0;
      results.Add(row);
    }
  }
  return results;
}

constexpr std::int64_t kHour = 3600;

TEST(TimeShiftTest, FindsTheShiftThatMostUnequalFilesOfEqualSizeShare) {
  const CompareOptions date{true, true};
  const struct {
    const char* what;
    std::vector<Rows> rows;
    CompareOptions options;
    int hours;
    std::size_t files;
    std::size_t sameSize;
  } cases[] = {
      {"one hour ahead", {{12, kHour}}, date, 1, 12, 12},
      {"one hour behind", {{12, -kHour}}, date, -1, 12, 12},
      {"two hours, with a few edited files", {{7, 2 * kHour}, {3, 40}}, date, 2, 7, 10},
      {"within two seconds either way", {{3, kHour + 2}, {3, kHour - 2}}, date, 1, 6, 6},
      {"an hour and four seconds is no shift", {{12, kHour + 4}}, date, 0, 0, 12},
      {"an hour and three seconds is no shift", {{12, -kHour - 3}}, date, 0, 0, 12},
      {"the farthest zones", {{6, 14 * kHour}}, date, 14, 6, 6},
      {"beyond the farthest zones", {{6, -15 * kHour}}, date, 0, 0, 6},
      {"mixed shifts, none the majority", {{5, kHour}, {5, 2 * kHour}, {2, 60}}, date, 0, 0, 12},
      {"half is not more than half", {{5, kHour}, {5, 60}}, date, 0, 0, 10},
      {"more than half", {{6, kHour}, {5, 60}}, date, 1, 6, 11},
      {"too few files", {{4, kHour}}, date, 0, 0, 4},
      {"equal times are no shift", {{12, 0}}, date, 0, 0, 12},
      {"files whose size changed do not count", {{12, kHour, false}, {2, 60}}, date, 0, 0, 2},
      {"... nor against the majority",
       {{5, kHour}, {20, 60, false}, {20, kHour, false}},
       date,
       1,
       5,
       5},
      {"folder rows and one-sided rows do not count",
       {{5, kHour}, {9, 60, true, Unequal, true}, {9, 60, true, ToLeft}, {9, 60, true, ToRight}},
       date,
       1,
       5,
       5},
      {"no shift without the date compared", {{12, kHour}}, {true, false}, 0, 0, 0},
      {"another shift than the one set", {{12, 2 * kHour}}, {true, true, 1}, 2, 12, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TimeShiftFinding found = FindTimeShift(Results(c.rows), c.options);
    EXPECT_EQ(found.hours, c.hours);
    EXPECT_EQ(found.files, c.files);
    EXPECT_EQ(found.sameSize, c.sameSize);
  }
  EXPECT_EQ(FindTimeShift(ResultRows(), date).hours, 0);
}

TEST(TimeShiftTest, WarningNamesTheCountTheShiftItsSignAndHowToCountThemEqual) {
  EXPECT_EQ(TimeShiftWarning({1, 12, 12}),
            "12 files differ by exactly 1 hour: the snapshots may come from computers in "
            "different time zones (the Source's times are 1 hour ahead of the Destination's)\r"
            "To count them as Equal, give --time-shift=1 or set \"Shift h\" to 1 in the window "
            "(the shift is Source time minus Destination time)");
  EXPECT_EQ(TimeShiftWarning({-2, 7, 10}),
            "7 files differ by exactly -2 hours: the snapshots may come from computers in "
            "different time zones (the Source's times are 2 hours behind the Destination's)\r"
            "To count them as Equal, give --time-shift=-2 or set \"Shift h\" to -2 in the window "
            "(the shift is Source time minus Destination time)");
  EXPECT_EQ(TimeShiftWarning({-1, 1, 1}).substr(0, 33), "1 file differs by exactly -1 hour");
}

// Times across midnight and the end of a year, in whole seconds.
TEST(TimeShiftTest, ShiftedByCountsWholeHoursWithinTwoSeconds) {
  auto at = [](int year, int month, int day, int hour, int minute, int second) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDateTime({year, month, day, hour, minute, second}, value));
    return value;
  };
  const TDateTime newYear = at(2024, 1, 1, 0, 0, 0);
  const struct {
    const char* what;
    TDateTime source;
    TDateTime destination;
    int hours;
    bool shifted;
  } cases[] = {
      {"across midnight", at(2024, 1, 1, 0, 30, 0), at(2023, 12, 31, 23, 30, 0), 1, true},
      {"two seconds off", at(2023, 12, 31, 23, 0, 2), newYear, -1, true},
      {"three seconds off", at(2023, 12, 31, 23, 0, 3), newYear, -1, false},
      {"the farthest zones", at(2024, 1, 1, 13, 59, 58), newYear, 14, true},
      {"the sign counts", at(2024, 1, 1, 1, 0, 0), newYear, -1, false},
      {"no shift", newYear, newYear, 0, true},
      {"no shift, two seconds off", at(2024, 1, 1, 0, 0, 2), newYear, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShiftedBy(c.source, c.destination, c.hours), c.shifted);
  }
  EXPECT_EQ(SecondsBetween(at(2024, 1, 1, 1, 0, 2), newYear), 3602);
  EXPECT_EQ(SecondsBetween(newYear, at(2024, 1, 1, 1, 0, 2)), -3602);
}

TEST(TimeShiftTest, ParsesWholeHoursFromMinus14To14) {
  const struct {
    const char* value;
    bool valid;
    int hours;
  } cases[] = {
      {"1", true, 1},     {"-1", true, -1},
      {"+2", true, 2},    {"14", true, 14},
      {"-14", true, -14}, {"0", true, 0},
      {"-0", true, 0},    {"07", true, 7},
      {"15", false, 0},   {"-15", false, 0},
      {"", false, 0},     {"+", false, 0},
      {"-", false, 0},    {"1.5", false, 0},
      {"1h", false, 0},   {" 1", false, 0},
      {"1 ", false, 0},   {"+-1", false, 0},
      {"--1", false, 0},  {"0x1", false, 0},
      {"one", false, 0},  {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    int hours = 99;
    EXPECT_EQ(ParseTimeShift(c.value, hours), c.valid);
    EXPECT_EQ(hours, c.valid ? c.hours : 99) << "unchanged when refused";
  }
}

}  // namespace
}  // namespace kalidor
