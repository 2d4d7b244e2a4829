// The result grid dg1: a view over ResultModel that draws the rows in view
// and keeps nothing per row (uniform row heights; the current row and the
// selection are the selection model's ranges), so a million rows cost the
// view no memory and scroll at once. A header of its own shows the three
// columns. The grid's own rules: the state column's header is dragged to move the border between
// the name columns (and double-clicked to make them equal); the columns are
// set on resize and splitter moves; folder rows are a tone apart (silver
// under a light palette); a selected row is drawn in the palette's highlight
// and its state cell fuchsia while the grid has the focus and money green
// without it; a Ctrl+press keeps the saved selection; a middle
// click acts as a double click.
//
// The grid reads and writes TMain's grid fields (current row, saved
// selection) and tells the window what the user asked for through signals.
// GUI thread only.
#pragma once

#include <QAbstractItemView>
#include <QHeaderView>

#include "app/grid_logic.h"
#include "app/main_state.h"
#include "ui/result_model.h"

class QPainter;

namespace kalidor::ui {

class ResultGrid : public QAbstractItemView {
  Q_OBJECT

 public:
  // `main` and `model` must outlive the grid.
  ResultGrid(TMain& main, ResultModel& model, QWidget* parent = nullptr);

  // The model the grid shows (the window's).
  ResultModel& resultModel() const { return model_; }

  // The window's size factor: the Part's pixel sizes times this.
  void SetScale(double scale);
  double scale() const { return scale_; }

  // The width rules (FormResize, Splitter1Moved, the header's double click).
  void FormResize();
  void Splitter1Moved();
  // The folder tree beside the grid was shown, hidden or resized.
  void TreeResized();
  void EqualizeColumns();
  ColumnWidths Widths() const;
  GridGeometry Geometry() const;
  // The colours the rows are drawn in (the model's, from the window's palette).
  const WindowColours& colours() const { return model_.colours(); }

  // Makes the current row follow TMain's field after a filter run, without
  // writing a status text.
  void ShowCurrentRow();

  // The table's geometry: the header of the three columns, the column widths,
  // the row and column at a position of the viewport, the first row in view.
  QHeaderView* horizontalHeader() const { return header_; }
  int columnWidth(int column) const;
  void setColumnWidth(int column, int width);
  int rowAt(int y) const;
  int columnAt(int x) const;
  int columnViewportPosition(int column) const;
  int rowHeight() const { return rowHeight_; }
  int firstRowInView() const;
  void selectRow(int row);

  // QAbstractItemView
  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void reset() override;

  // The cell under the last mouse press: row 0 the header, data rows from 1,
  // -1 outside any cell.
  int lastMouseRow() const { return lastMouseRow_; }
  int lastMouseColumn() const { return lastMouseColumn_; }

 signals:
  // A data row (grid row, from 1) became the current row by the user.
  void rowSelected(int gridRow);
  // A double click or middle click on a data row: open what it stands for.
  void openRequested(int gridRow);
  // A Ctrl+drag from the selection: the rows should be dragged out as files.
  void dragOutRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Whole rows are selected: the arrows, Page Up and Down, Home and End move
  // the current row.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;

 private:
  void ApplyWidths(const ColumnWidths& widths, bool shrinkW2First);
  bool HeaderEvent(QEvent* event);
  void RecordPress(const QPoint& position);
  void DoubleClick();
  void RepaintCurrentStateCell();
  void SaveSelection();
  bool RestoreSavedSelection();

  int RowsInView() const;
  void DrawRowLines(QPainter& painter, int first, int last);

  TMain& main_;
  ResultModel& model_;
  QHeaderView* header_;
  int rowHeight_ = 19;
  double scale_ = 1.0;
  ColumnDrag columnDrag_;
  int lastMouseRow_ = -1;
  int lastMouseColumn_ = -1;
  bool settingRow_ = false;
  bool ctrlDragArmed_ = false;
  QPoint ctrlPressAt_;
};

}  // namespace kalidor::ui
