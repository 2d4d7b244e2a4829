// What the result grid shows and how wide its columns are, decided without a
// GUI toolkit: the texts of the cells, the status text of a selected row and
// the column-width rules of resize, splitter move, the drag on the state
// column's header and its double click. The window only maps these onto
// widgets, so the rules are tested here without a display.
#pragma once

#include <string>

#include "compare/result_rows.h"
#include "snapshot/item_info.h"

namespace kalidor {

// The grid's three columns: Source name, state icon, Destination name.
inline constexpr int kSrcColumn = 0;
inline constexpr int kStateColumn = 1;
inline constexpr int kDstColumn = 2;

// The header text of a column ("Src difference", "", "Dst difference").
const char* GridHeaderText(int column);

// Whether a name column shows the row's Name: Source for Unequal and
// ToRight rows, Destination for Unequal and ToLeft rows; never the state
// column.
bool ShowsName(const ResultRow& row, int column);

// The status-line text of a selected row: sizes and times of the sides that
// it has, e.g. "Size: 12  Time: 05.03.2024  10:00.00".
std::string RowStatusText(const ResultRow& row);

// The sizes the width rules work with, in the window's pixels. The constants
// of the rules (a state column of 20, a name column of at least 50, 70 kept
// for the others, 6 for the grid's frame and lines) are multiplied by
// `scale`, the window's size factor.
struct GridGeometry {
  int gridWidth = 0;       // W
  int scrollBarWidth = 0;  // SB
  double scale = 1.0;
  int Scaled(int pixels) const;
};

struct ColumnWidths {
  int w0 = 0;
  int w1 = 0;
  int w2 = 0;
  bool operator==(const ColumnWidths&) const = default;
};

// Resize of the window: state column 20, the name columns equal halves of the rest.
ColumnWidths WidthsOnResize(const GridGeometry& grid);
// Splitter moved: the Destination column takes the remaining width.
ColumnWidths WidthsOnSplitterMove(const GridGeometry& grid, ColumnWidths widths);
// The grid narrowed or widened by the folder tree beside it (shown, hidden,
// its splitter moved): both name columns share the new width in the ratio
// they had, so the tree never squeezes the Destination column alone.
ColumnWidths WidthsOnTreeResize(const GridGeometry& grid, ColumnWidths widths);
// Double click on the state column's header: equal name columns, w1 kept.
ColumnWidths WidthsOnEqualize(const GridGeometry& grid, ColumnWidths widths);

// The drag on the state column's header, from the press to the release.
class ColumnDrag {
 public:
  // A left press at `x` on the state column's header starts it.
  void Start(int x, int currentW0);
  void Stop() { active_ = false; }
  bool active() const { return active_; }
  // The widths for the mouse at `x`: the Source column follows the mouse,
  // kept between 50 and W - w1 - 70; the Destination column takes the rest.
  // `shrinkW2First` tells which column must be changed first so that the
  // columns never exceed the grid.
  ColumnWidths MoveTo(int x, const GridGeometry& grid, ColumnWidths widths,
                      bool* shrinkW2First) const;

 private:
  bool active_ = false;
  int startX_ = 0;
  int startWidth_ = 0;
};

// The Source half of the top panel: half the window's client width.
inline int SourcePanelWidth(int clientWidth) { return clientWidth / 2; }

}  // namespace kalidor
