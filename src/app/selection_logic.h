// The selection as paths and the states of the popup items of the grid and
// the tree, decided without a GUI toolkit: the window only hands in what is
// selected and which control has the focus.
//
// A row path stands for one row of the visible list: the side root (the
// Destination root for a ToLeft row, the Source root otherwise; left out for
// relative paths), then the folder (a folder row's Name; for a file row the
// Name of the nearest folder row above it), then a file row's own Name.
// Without relative paths a folder's path has no trailing backslash.
#pragma once

#include <string>
#include <vector>

#include "compare/visible_rows.h"
#include "snapshot/item_info.h"

namespace kalidor {

struct SelectionRoots {
  std::string srcRoot;
  std::string dstRoot;
};

// The row path of visible row `index` (internal form).
std::string RowPath(const VisibleRows& visible, std::size_t index, const SelectionRoots& roots,
                    bool RelativePaths);

// The grid's part of GetCurSelection: the row paths of the grid rows `top` to
// `bottom` (grid rows count from 1; rows that show no visible row are passed
// over), top to bottom; ToLeft rows only `WithToLeft`.
std::vector<std::string> GridSelection(const VisibleRows& visible, int top, int bottom,
                                       const SelectionRoots& roots, bool WithToLeft,
                                       bool RelativePaths);

// What GetCurSelection looks at: the tree's part when it has the focus, the
// grid's selected range otherwise (whether or not the grid has the focus).
struct SelectionSource {
  bool treeFocused = false;
  ResultRow treeNodeRow;  // the selected node's row; null: no node selected
  int gridTop = 0;        // the grid's selected range, data rows from 1
  int gridBottom = -1;
};

// GetCurSelection: the row paths of the selection (internal form). A tree
// node's row that is no longer visible gives nothing; ToLeft rows only
// `WithToLeft`.
std::vector<std::string> GetCurSelection(const VisibleRows& visible, const SelectionSource& source,
                                         const SelectionRoots& roots, bool WithToLeft,
                                         bool RelativePaths);

// What pm1Popup looks at.
struct PopupConditions {
  bool treeFocused = false;
  ResultRow treeNodeRow;  // the selected node's row; null: no node selected
  bool treeNodeHasChildren = false;
  bool treeHasNodes = false;
  bool gridFocused = false;
  int gridRow = 0;                       // current grid row, data rows from 1
  bool singleRowSelected = false;        // the grid's selected range is one row
  const VisibleRows* visible = nullptr;  // required
};

struct PopupStates {
  bool open = false;
  bool copy = false;
  bool copyName = false;
  bool addToExceptions = false;
  bool expandVisible = false;
  bool collapseVisible = false;
  bool find = false;
  bool operator==(const PopupStates&) const = default;
};

// The states of pm1's items when it opens.
PopupStates pm1Popup(const PopupConditions& conditions);

}  // namespace kalidor
