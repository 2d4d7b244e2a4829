// The selection as row paths and the popup items' states, without a window.
#include "app/selection_logic.h"

#include <gtest/gtest.h>

#include "test_rows.h"

namespace kalidor {
namespace {

class SelectionLogicTest : public ::testing::Test {
 protected:
  // The order of these calls matters: a file belongs to the nearest folder row before it, and the
  // tests address rows by position. Index 0 is a.txt and index 5 is c.txt; the grid counts from 1,
  // so grid row 3 is index 2, a.jpg.
  SelectionLogicTest() {
    Add("a.txt", false, ToRight);  // directly in the root: no folder above
    Add("Photos\\2010\\", true, Unequal);
    Add("a.jpg", false, Unequal);
    Add("b.jpg", false, ToLeft);
    Add("Grüße\\", true, ToLeft);
    Add("c.txt", false, ToLeft);
  }
  void Add(const std::string& name, bool isDir, TItemState state) { rows.Add(name, isDir, state); }
  testing::TestRows rows;
  // A reference, so rows added by the constructor body or hidden later through ShowOnly are seen
  // here at once. It must stay declared after rows, which it is bound to.
  const VisibleRows& visible = rows.visible;
  SelectionRoots roots{"D:\\Data\\", "E:\\Backup\\"};
};

TEST_F(SelectionLogicTest, RowPathsOfFolderAndFileRows) {
  struct Case {
    std::size_t index;
    const char* absolute;
    const char* relative;
  };
  const Case cases[] = {
      {0, "D:\\Data\\a.txt", "a.txt"},
      {1, "D:\\Data\\Photos\\2010", "Photos\\2010\\"},
      {2, "D:\\Data\\Photos\\2010\\a.jpg", "Photos\\2010\\a.jpg"},
      {3, "E:\\Backup\\Photos\\2010\\b.jpg", "Photos\\2010\\b.jpg"},
      {4, "E:\\Backup\\Grüße", "Grüße\\"},
      {5, "E:\\Backup\\Grüße\\c.txt", "Grüße\\c.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowPath(visible, c.index, roots, false), c.absolute) << c.index;
    EXPECT_EQ(RowPath(visible, c.index, roots, true), c.relative) << c.index;
  }
}

TEST_F(SelectionLogicTest, GridSelectionTakesTheRangeTopToBottom) {
  // Grid rows 3 and 4 are a.jpg and b.jpg. The first flag is off, so the ToLeft row b.jpg is left
  // out; the second flag is off, so the path is absolute.
  EXPECT_EQ(GridSelection(visible, 3, 4, roots, false, false),
            std::vector<std::string>{"D:\\Data\\Photos\\2010\\a.jpg"});
  EXPECT_EQ(GridSelection(visible, 3, 6, roots, true, true),
            (std::vector<std::string>{"Photos\\2010\\a.jpg", "Photos\\2010\\b.jpg", "Grüße\\",
                                      "Grüße\\c.txt"}));
  // Grid rows that show no visible row are passed over.
  EXPECT_EQ(GridSelection(visible, 6, 9, roots, true, false),
            std::vector<std::string>{"E:\\Backup\\Grüße\\c.txt"});
  // Six rows are visible, so 7 to 9 lie wholly past the end, which gives an empty list and no
  // error.
  EXPECT_TRUE(GridSelection(visible, 7, 9, roots, true, false).empty());
  ResultRows noRows;
  VisibleRows none(noRows);
  EXPECT_TRUE(GridSelection(none, 1, 1, roots, true, false).empty());
}

TEST_F(SelectionLogicTest, PopupItemsFollowFocusCurrentRowAndSelection) {
  // The same object is changed step by step below, so each expectation also depends on the
  // settings made before it.
  PopupConditions grid;
  grid.visible = &visible;
  grid.gridFocused = true;
  grid.gridRow = 3;  // a.jpg, Unequal
  grid.singleRowSelected = true;
  EXPECT_EQ(pm1Popup(grid), (PopupStates{true, true, true, true, false, false, true}));
  grid.singleRowSelected = false;  // a range: no Open, no Copy Name
  EXPECT_EQ(pm1Popup(grid), (PopupStates{false, true, false, true, false, false, true}));
  grid.gridRow = 4;  // b.jpg, ToLeft: nothing of the Destination is opened or copied
  grid.singleRowSelected = true;
  EXPECT_EQ(pm1Popup(grid), (PopupStates{false, false, true, true, false, false, true}));
  grid.gridRow = 9;  // no row there
  // The single-row flag is still set, but without a row under the cursor it enables nothing. The
  // last state stays on because it needs only some row in the grid, not a current one.
  EXPECT_EQ(pm1Popup(grid), (PopupStates{false, false, false, false, false, false, true}));
  ResultRows noRows;
  VisibleRows none(noRows);
  PopupConditions empty;
  empty.visible = &none;
  empty.gridFocused = true;
  empty.gridRow = 1;
  // PopupStates{} has every state off: with no rows at all, the last one goes off as well.
  EXPECT_EQ(pm1Popup(empty), PopupStates{});

  PopupConditions tree;
  tree.visible = &visible;
  tree.treeFocused = true;
  tree.treeHasNodes = true;
  tree.treeNodeRow = visible[1];
  tree.treeNodeHasChildren = true;
  // The fifth and sixth states are on only in this case, where the tree has the focus and its node
  // has children; the grid cases leave them off.
  EXPECT_EQ(pm1Popup(tree), (PopupStates{true, true, true, true, true, true, true}));
  tree.treeNodeRow = visible[4];  // a ToLeft folder
  tree.treeNodeHasChildren = false;
  EXPECT_EQ(pm1Popup(tree), (PopupStates{false, false, true, true, false, false, true}));
  tree.treeNodeRow = ResultRow();  // the tree has the focus but no node is selected
  EXPECT_EQ(pm1Popup(tree), (PopupStates{false, false, false, false, false, false, true}));
  tree.treeHasNodes = false;  // an empty tree: nothing to find in it
  EXPECT_EQ(pm1Popup(tree), PopupStates{});
}

// GetCurSelection for each caller's flags: the tree's node row when the tree
// has the focus, the grid's range otherwise.
TEST_F(SelectionLogicTest, CurSelectionOfTreeAndGridForEachCaller) {
  // Added as a seventh row and then hidden by ShowOnly, so the handle still names a real row that
  // is no longer among the visible ones.
  const ResultRow gone = rows.Add("Old\\", true, ToRight);
  rows.ShowOnly({visible[0], visible[1], visible[2], visible[3], visible[4], visible[5]});
  struct Case {
    const char* what;
    SelectionSource source;
    bool withToLeft;
    bool relative;
    std::vector<std::string> paths;
  };
  // The source holds the tree flag, the node row, then the first and last grid row; 0 to -1 is an
  // empty range. With no node selected the range is 2 to 2, a real grid row, so the empty result
  // shows that the tree does not fall back to the grid. The hidden row is asked for with ToLeft
  // rows allowed, so only its absence from the visible rows can empty that result.
  const Case cases[] = {
      {"tree folder, Open/Copy",
       {true, visible[1], 0, -1},
       false,
       false,
       {"D:\\Data\\Photos\\2010"}},
      {"tree folder, exceptions", {true, visible[1], 0, -1}, true, true, {"Photos\\2010\\"}},
      {"tree ToLeft, Open/Copy", {true, visible[4], 0, -1}, false, false, {}},
      {"tree ToLeft, Copy Name", {true, visible[4], 0, -1}, true, false, {"E:\\Backup\\Grüße"}},
      {"tree, no node selected", {true, ResultRow(), 2, 2}, true, false, {}},
      {"tree row no longer visible", {true, gone, 0, -1}, true, false, {}},
      {"grid range without ToLeft",
       {false, ResultRow(), 2, 4},
       false,
       false,
       {"D:\\Data\\Photos\\2010", "D:\\Data\\Photos\\2010\\a.jpg"}},
      {"grid range, Copy Name",
       {false, ResultRow(), 4, 4},
       true,
       false,
       {"E:\\Backup\\Photos\\2010\\b.jpg"}},
      {"grid range, exceptions",
       {false, ResultRow(), 3, 5},
       true,
       true,
       {"Photos\\2010\\a.jpg", "Photos\\2010\\b.jpg", "Grüße\\"}},
      {"grid, only ToLeft rows", {false, ResultRow(), 5, 6}, false, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetCurSelection(visible, c.source, roots, c.withToLeft, c.relative), c.paths)
        << c.what;
  }
}

}  // namespace
}  // namespace kalidor
