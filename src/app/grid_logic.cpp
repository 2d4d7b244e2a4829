#include "app/grid_logic.h"

#include <cmath>
#include <cstdio>

namespace kalidor {
namespace {

constexpr int kStateWidth = 20;
constexpr int kMinSrcWidth = 50;
constexpr int kKeptForOthers = 70;
constexpr int kFrame = 6;

// "dd.mm.yyyy  hh:nn.ss": date, two blanks, time.
std::string DateAndTime(TDateTime value) {
  DateTimeParts parts = DecodeDateTime(value);
  char text[48];
  std::snprintf(text, sizeof(text), "%02d.%02d.%04d  %02d:%02d.%02d", parts.day, parts.month,
                parts.year, parts.hour, parts.minute, parts.second);
  return text;
}

int NameSpace(const GridGeometry& grid, int w1) {
  return grid.gridWidth - w1 - grid.scrollBarWidth - grid.Scaled(kFrame);
}

}  // namespace

int GridGeometry::Scaled(int pixels) const { return static_cast<int>(std::lround(pixels * scale)); }

const char* GridHeaderText(int column) {
  if (column == kSrcColumn) return "Src difference";
  if (column == kDstColumn) return "Dst difference";
  return "";
}

bool ShowsName(const ResultRow& row, int column) {
  const TItemState state = row.State();
  if (column == kSrcColumn) return state == Unequal || state == ToRight;
  if (column == kDstColumn) return state == Unequal || state == ToLeft;
  return false;
}

std::string RowStatusText(const ResultRow& row) {
  bool unequal = row.State() == Unequal;
  if (row.IsDir()) {
    if (unequal)
      return "LTime: " + DateAndTime(row.Time()) + "     RTime: " + DateAndTime(row.RTime());
    return "Time: " + DateAndTime(row.Time());
  }
  if (unequal) {
    return "LSize: " + std::to_string(row.Size()) + "  LTime: " + DateAndTime(row.Time()) +
           "     RSize: " + std::to_string(row.RSize()) + "  RTime: " + DateAndTime(row.RTime());
  }
  return "Size: " + std::to_string(row.Size()) + "  Time: " + DateAndTime(row.Time());
}

ColumnWidths WidthsOnResize(const GridGeometry& grid) {
  ColumnWidths widths;
  widths.w1 = grid.Scaled(kStateWidth);
  widths.w0 = NameSpace(grid, widths.w1) / 2;
  widths.w2 = widths.w0;
  return widths;
}

ColumnWidths WidthsOnSplitterMove(const GridGeometry& grid, ColumnWidths widths) {
  widths.w2 = NameSpace(grid, widths.w1) - widths.w0;
  return widths;
}

ColumnWidths WidthsOnTreeResize(const GridGeometry& grid, ColumnWidths widths) {
  int space = NameSpace(grid, widths.w1);
  long long before = static_cast<long long>(widths.w0) + widths.w2;
  if (before <= 0) return WidthsOnEqualize(grid, widths);
  widths.w0 = static_cast<int>(static_cast<long long>(widths.w0) * space / before);
  widths.w0 = std::max(widths.w0, grid.Scaled(kMinSrcWidth));
  widths.w2 = space - widths.w0;
  return widths;
}

ColumnWidths WidthsOnEqualize(const GridGeometry& grid, ColumnWidths widths) {
  widths.w0 = NameSpace(grid, widths.w1) / 2;
  widths.w2 = widths.w0;
  return widths;
}

void ColumnDrag::Start(int x, int currentW0) {
  active_ = true;
  startX_ = x;
  startWidth_ = currentW0;
}

ColumnWidths ColumnDrag::MoveTo(int x, const GridGeometry& grid, ColumnWidths widths,
                                bool* shrinkW2First) const {
  int w = x + startWidth_ - startX_;
  int upper = grid.gridWidth - widths.w1 - grid.Scaled(kKeptForOthers);
  if (w < grid.Scaled(kMinSrcWidth)) {
    w = grid.Scaled(kMinSrcWidth);
  } else if (w > upper) {
    w = upper;
  }
  if (shrinkW2First != nullptr) *shrinkW2First = w > widths.w0;
  widths.w0 = w;
  widths.w2 = NameSpace(grid, widths.w1) - w;
  return widths;
}

}  // namespace kalidor
