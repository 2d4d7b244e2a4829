// The grid's texts and column-width rules, without a window.
#include "app/grid_logic.h"

#include <gtest/gtest.h>

#include "compare/result_rows.h"

namespace kalidor {
namespace {

// The two sides get different sizes and times, so a text that mixes them up cannot match.
TItemInfo Row(const std::string& name, bool isDir, TItemState state) {
  TItemInfo row;
  row.Name = name;
  row.IsDir = isDir;
  row.State = state;
  DateTimeParts left{2024, 3, 5, 10, 0, 8};
  DateTimeParts right{2023, 12, 31, 23, 59, 58};
  TryEncodeDateTime(left, row.Time);
  TryEncodeDateTime(right, row.RTime);
  row.Size = 12;
  row.RSize = -3;
  return row;
}

TEST(GridLogicTest, HeaderTextsAndWhichNameColumnsShowARow) {
  EXPECT_STREQ(GridHeaderText(0), "Src difference");
  EXPECT_STREQ(GridHeaderText(1), "");
  EXPECT_STREQ(GridHeaderText(2), "Dst difference");
  struct Case {
    TItemState state;
    bool src;
    bool dst;
  };
  for (Case c :
       {Case{Unequal, true, true}, Case{ToRight, true, false}, Case{ToLeft, false, true}}) {
    ResultRows rows;
    const ResultRow row = rows.Add(Row("a", false, c.state));
    EXPECT_EQ(ShowsName(row, kSrcColumn), c.src) << int(c.state);
    EXPECT_EQ(ShowsName(row, kDstColumn), c.dst) << int(c.state);
    EXPECT_FALSE(ShowsName(row, kStateColumn));
  }
}

TEST(GridLogicTest, StatusTextOfEachKindOfRow) {
  struct Case {
    bool isDir;
    TItemState state;
    const char* text;
  };
  const Case cases[] = {
      {false, Unequal,
       "LSize: 12  LTime: 05.03.2024  10:00.08     RSize: -3  RTime: 31.12.2023  23:59.58"},
      {false, ToLeft, "Size: 12  Time: 05.03.2024  10:00.08"},
      {false, ToRight, "Size: 12  Time: 05.03.2024  10:00.08"},
      {true, Unequal, "LTime: 05.03.2024  10:00.08     RTime: 31.12.2023  23:59.58"},
      {true, ToLeft, "Time: 05.03.2024  10:00.08"},
      {true, ToRight, "Time: 05.03.2024  10:00.08"},
  };
  ResultRows rows;
  for (const Case& c : cases) {
    EXPECT_EQ(RowStatusText(rows.Add(Row("Grüße\\", c.isDir, c.state))), c.text);
  }
}

TEST(GridLogicTest, ResizeSplitterAndEqualizeFollowTheFormulas) {
  GridGeometry grid{807, 17, 1.0};
  // (807 - 20 - 17 - 6) / 2 = 382, rounded toward zero.
  EXPECT_EQ(WidthsOnResize(grid), (ColumnWidths{382, 20, 382}));
  grid.gridWidth = 600;
  // w0 and w1 stay as given and w2 takes the rest: 600 - 382 - 20 - 17 - 6 = 175.
  EXPECT_EQ(WidthsOnSplitterMove(grid, {382, 20, 382}), (ColumnWidths{382, 20, 175}));
  // w1 keeps its 33 and the outer columns share the rest: (600 - 33 - 17 - 6) / 2 = 272.
  EXPECT_EQ(WidthsOnEqualize(grid, {100, 33, 400}), (ColumnWidths{272, 33, 272}));
  // Scaled constants: a window at 1.5 times the size.
  GridGeometry big{1000, 20, 1.5};
  // The constants 20 and 6 grow to 30 and 9, while the grid's own 1000 and 20 are used as they
  // are: 941 / 2 gives 470.
  EXPECT_EQ(WidthsOnResize(big),
            (ColumnWidths{(1000 - 30 - 20 - 9) / 2, 30, (1000 - 30 - 20 - 9) / 2}));
}

// The tree beside the grid takes its width from both name columns in their
// ratio: equal columns stay equal, a dragged ratio stays, and the Source
// column keeps its least width.
TEST(GridLogicTest, TheTreeNarrowsBothNameColumnsAlike) {
  struct Case {
    int gridWidth;
    ColumnWidths before;
    ColumnWidths after;
  };
  // Name space = W - 20 - 17 - 6.
  const Case cases[] = {
      {600, {382, 20, 382}, {278, 20, 279}},  // shown: 557 shared equally
      {807, {278, 20, 279}, {381, 20, 383}},  // hidden again
      {600, {191, 20, 573}, {139, 20, 418}},  // a quarter stays a quarter
      {200, {60, 20, 700}, {50, 20, 107}},    // the least Source width
      {600, {0, 20, 0}, {278, 20, 278}},      // no widths yet: equal halves
  };
  for (const Case& c : cases) {
    GridGeometry grid{c.gridWidth, 17, 1.0};
    EXPECT_EQ(WidthsOnTreeResize(grid, c.before), c.after) << c.gridWidth;
  }
}

TEST(GridLogicTest, TheDragKeepsTheSourceColumnWithinItsLimits) {
  GridGeometry grid{800, 17, 1.0};
  ColumnWidths start{378, 20, 379};
  ColumnDrag drag;
  EXPECT_FALSE(drag.active());
  // The distance between the mouse and the width, 390 - 378 = 12, is kept during the drag, so x =
  // 400 gives 388. The upper limit is 800 - 20 - 70 = 710, which leaves 47 for w2.
  drag.Start(390, start.w0);
  EXPECT_TRUE(drag.active());
  struct Case {
    int x;
    int w0;
    bool w2First;
  };
  const Case cases[] = {
      {400, 388, true},  // follows the mouse
      {300, 288, false},
      {-500, 50, false},  // at least 50
      {2000, 710, true},  // at most W - w1 - 70
  };
  for (const Case& c : cases) {
    bool w2First = false;
    // The same start widths are passed for each position, so no case builds on another. w2First is
    // true where w0 ends above its starting 378.
    ColumnWidths widths = drag.MoveTo(c.x, grid, start, &w2First);
    EXPECT_EQ(widths.w0, c.w0) << c.x;
    EXPECT_EQ(widths.w1, 20);
    EXPECT_EQ(widths.w2, 800 - c.w0 - 20 - 17 - 6) << c.x;
    EXPECT_EQ(w2First, c.w2First) << c.x;
  }
  drag.Stop();
  EXPECT_FALSE(drag.active());
}

TEST(GridLogicTest, TheSourcePanelIsHalfTheClientWidth) {
  // An odd pixel is dropped: 1001 / 2 gives 500.
  EXPECT_EQ(SourcePanelWidth(1001), 500);
  EXPECT_EQ(SourcePanelWidth(626), 313);
}

}  // namespace
}  // namespace kalidor
