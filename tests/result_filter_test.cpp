#include "compare/result_filter.h"

#include <gtest/gtest.h>

#include "fake_gui.h"
#include "platform/errors.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::EndsWithCheckPlace;
using testing::FakeGui;
using testing::JoinCrLf;
using testing::TempFolder;
using testing::WithoutCheckLine;

TItemInfo Row(const std::string& name, TItemState state) {
  TItemInfo row;
  row.Name = name;
  row.IsDir = !name.empty() && name.back() == '\\';
  row.State = state;
  return row;
}

// A result list in merge order, with every kind of row.
ResultRows SampleResults() {
  ResultRows rows;
  rows.Add(Row("lead.txt", ToRight));
  rows.Add(Row("A\\", Unequal));
  rows.Add(Row("a1", ToRight));
  rows.Add(Row("a2", ToLeft));
  rows.Add(Row("a3", Unequal));
  rows.Add(Row("A\\B\\", ToRight));
  rows.Add(Row("a1", ToRight));
  rows.Add(Row("C\\", ToLeft));
  rows.Add(Row("c1", ToLeft));
  rows.Add(Row("D\\", Unequal));
  rows.Add(Row("d1", Unequal));
  rows.Add(Row("E\\", ToLeft));
  return rows;
}

class ResultFilterTest : public ::testing::Test {
 protected:
  // Reads the exception file made of `lines`.
  void Exceptions(const std::vector<std::string>& lines) {
    temp.WriteFile("list.exc", JoinCrLf(lines));
    exceptions.MarkChosen();
    exceptions.RereadExc(temp.Internal("list.exc"), "[Exception File Name]", gui,
                         [](const std::exception& error) { ADD_FAILURE() << error.what(); });
  }

  // Filters `results` and gives the visible rows' names.
  std::vector<std::string> Visible(FilterButtons buttons = {}) {
    FilterResults(exceptions, buttons, visible, counters);
    return Names();
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const ResultRow& row : visible) names.emplace_back(row.Name());
    return names;
  }

  TempFolder temp;
  FakeGui gui;
  ExceptionList exceptions;
  ResultRows results = SampleResults();
  VisibleRows visible{results};
  std::array<int, 5> counters{};
};

TEST_F(ResultFilterTest, ButtonsChooseTheKindsShown) {
  struct Case {
    FilterButtons buttons;
    std::vector<std::string> visible;
    std::array<int, 5> counters;  // Excuded, Equal (untouched), Unequal, ToLeft, ToRight
  };
  const Case cases[] = {
      {{true, true, true},
       {"lead.txt", "A\\", "a1", "a2", "a3", "A\\B\\", "a1", "C\\", "c1", "D\\", "d1", "E\\"},
       {0, 42, 2, 2, 3}},
      {{false, false, false}, {}, {7, 42, 0, 0, 0}},
      // An Unequal folder row stays only with a shown file row.
      {{true, false, true},
       {"lead.txt", "A\\", "a1", "a2", "A\\B\\", "a1", "C\\", "c1", "E\\"},
       {2, 42, 0, 2, 3}},
      // A hidden ToRight folder hides its files too.
      {{false, true, true}, {"A\\", "a2", "a3", "C\\", "c1", "D\\", "d1", "E\\"}, {3, 42, 2, 2, 0}},
      {{true, true, false},
       {"lead.txt", "A\\", "a1", "a3", "A\\B\\", "a1", "D\\", "d1"},
       {2, 42, 2, 0, 3}},
      {{true, false, false}, {"lead.txt", "A\\", "a1", "A\\B\\", "a1"}, {4, 42, 0, 0, 3}},
      {{false, false, true}, {"A\\", "a2", "C\\", "c1", "E\\"}, {5, 42, 0, 2, 0}},
  };
  for (const auto& c : cases) {
    counters = {9, 42, 9, 9, 9};
    EXPECT_EQ(Visible(c.buttons), c.visible)
        << c.buttons.toRight << c.buttons.notEqual << c.buttons.toLeft;
    EXPECT_EQ(counters, c.counters) << c.buttons.toRight << c.buttons.notEqual << c.buttons.toLeft;
    // Every file row is counted once.
    EXPECT_EQ(counters[0] + counters[2] + counters[3] + counters[4], 7);
  }
}

TEST_F(ResultFilterTest, AFolderEntryHidesTheFolderAndEverythingBelowFromBothSides) {
  Exceptions({"A\\"});
  EXPECT_EQ(Visible(), (std::vector<std::string>{"lead.txt", "C\\", "c1", "D\\", "d1", "E\\"}));
  EXPECT_EQ(counters[Excluded], 4);
}

TEST_F(ResultFilterTest, AFileEntryHidesOnlyThatFileOfThatFolder) {
  Exceptions({"A\\a1", "C\\c1", "D\\d1"});
  // A\B\a1 stays; the ToLeft folder C\ stays on its own; D\ goes with d1.
  EXPECT_EQ(Visible(), (std::vector<std::string>{"lead.txt", "A\\", "a2", "a3", "A\\B\\", "a1",
                                                 "C\\", "E\\"}));
  EXPECT_EQ(counters, (std::array<int, 5>{3, 0, 1, 1, 2}));
}

TEST_F(ResultFilterTest, ExceptionsMatchWithExactLetters) {
  Exceptions({"a\\", "A\\A1", "c\\c1"});
  EXPECT_EQ(Visible().size(), 12u);
  EXPECT_EQ(counters[Excluded], 0);
}

TEST_F(ResultFilterTest, EntriesAroundTheRowsDoNotDisturbTheWalk) {
  // An entry before every row, an ancestor with a file list (its names do
  // not reach into the subfolder), an entry below a row's folder, entries
  // between rows and after the last.
  Exceptions({"0\\", "A\\a1", "A\\B\\x\\", "B\\", "C\\c0", "C\\c1", "D\\", "Z\\"});
  EXPECT_EQ(Visible(), (std::vector<std::string>{"lead.txt", "A\\", "a2", "a3", "A\\B\\", "a1",
                                                 "C\\", "E\\"}));
  EXPECT_EQ(counters, (std::array<int, 5>{3, 0, 1, 1, 2}));
}

TEST_F(ResultFilterTest, ButtonsAndExceptionsTogether) {
  Exceptions({"A\\a1"});
  EXPECT_EQ(
      Visible({true, false, true}),
      (std::vector<std::string>{"lead.txt", "A\\", "a2", "A\\B\\", "a1", "C\\", "c1", "E\\"}));
  EXPECT_EQ(counters[Excluded], 3);
}

TEST_F(ResultFilterTest, AFileListedTwiceInTheResultIsHiddenBothTimes) {
  results.clear();
  results.Add(Row("F\\", ToRight));
  results.Add(Row("a.txt", ToRight));
  results.Add(Row("a.txt", ToRight));
  results.Add(Row("b.txt", ToRight));
  Exceptions({"F\\a.txt"});
  EXPECT_EQ(Visible(), (std::vector<std::string>{"F\\", "b.txt"}));
  EXPECT_EQ(counters[Excluded], 2);
}

TEST_F(ResultFilterTest, TheVisibleListIsRebuiltEachRun) {
  Visible();
  EXPECT_EQ(visible.size(), 12u);
  EXPECT_GE(visible.capacity(), 10000u);
  EXPECT_EQ(Visible({false, false, false}).size(), 0u);
}

// A long result list: room for all its rows at once, never a list that grew
// by doubling (which holds up to twice the room while it copies).
TEST_F(ResultFilterTest, TheVisibleListHasRoomForEveryRowAtOnce) {
  results.clear();
  results.Add(Row("F\\", ToRight));
  for (int k = 0; k < 20000; ++k) results.Add(Row("f" + std::to_string(100000 + k), ToRight));
  EXPECT_EQ(Visible().size(), 20001u);
  EXPECT_EQ(visible.capacity(), 20001u);
}

// The folder list names exactly the shown folder rows, also an Unequal
// folder row that was shown late, with its first shown file row.
TEST_F(ResultFilterTest, TheFolderListHoldsThePositionsOfTheShownFolderRows) {
  struct Case {
    FilterButtons buttons;
    std::vector<std::string> exceptions;
    std::vector<std::uint32_t> folders;
  };
  // The cases without exceptions come first: each list read stays.
  const Case cases[] = {
      {{true, true, true}, {}, {1, 5, 7, 9, 11}},
      {{false, false, false}, {}, {}},
      {{true, false, true}, {}, {1, 4, 6, 8}},
      {{false, true, true}, {"A\\"}, {0, 2, 4}},
      {{true, true, true}, {"A\\a1", "D\\d1"}, {1, 4, 6, 8}},
  };
  std::vector<std::uint32_t> folders{7, 7, 7};
  for (const auto& c : cases) {
    if (!c.exceptions.empty()) Exceptions(c.exceptions);
    FilterResults(exceptions, c.buttons, visible, counters, &folders);
    EXPECT_EQ(folders, c.folders) << ::testing::PrintToString(Names());
    for (std::uint32_t at : folders) EXPECT_TRUE(visible[at].IsDir()) << at;
    std::size_t shown = 0;
    for (const ResultRow& row : visible) shown += row.IsDir() ? 1 : 0;
    EXPECT_EQ(shown, folders.size());
  }
}

TEST_F(ResultFilterTest, AnEntryWithoutBackslashStopsTheWalkAtTheFirstFolder) {
  temp.WriteFile("bad.exc", "lonely.txt\r\n");
  exceptions.RereadExc(temp.Internal("bad.exc"), "", gui,
                       [](const std::exception& error) { ADD_FAILURE() << error.what(); });
  try {
    Visible();
    FAIL() << "no error";
  } catch (const AssertionError& error) {
    EXPECT_EQ(WithoutCheckLine(error.what()), "Illegal path\r");
    EXPECT_TRUE(EndsWithCheckPlace(error.what())) << error.what();
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"lead.txt"}));
}

}  // namespace
}  // namespace kalidor
