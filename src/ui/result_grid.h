// The result grid dg1: a table view over ResultModel with the grid's own
// rules: the state column's header is dragged to move the border between
// the name columns (and double-clicked to make them equal); the columns are
// set on resize and splitter moves; folder rows are silver; a selected row is
// marked in the state column only, fuchsia while the grid has the focus and
// money green without it; a Ctrl+press keeps the saved selection; a middle
// click acts as a double click.
//
// The grid reads and writes TMain's grid fields (current row, saved
// selection) and tells the window what the user asked for through signals.
// GUI thread only.
#pragma once

#include <QRgb>
#include <QTableView>

#include "app/grid_logic.h"
#include "app/main_state.h"
#include "ui/result_model.h"

namespace kalidor::ui {

// The colours of a selected state cell.
inline constexpr QRgb kSelectedWithFocus = 0xFFFF00FF;     // fuchsia
inline constexpr QRgb kSelectedWithoutFocus = 0xFFC0DCC0;  // money green

class ResultGrid : public QTableView {
  Q_OBJECT

 public:
  // `main` and `model` must outlive the grid.
  ResultGrid(TMain& main, ResultModel& model, QWidget* parent = nullptr);

  // The window's size factor: the Part's pixel sizes times this.
  void SetScale(double scale);
  double scale() const { return scale_; }

  // The width rules (FormResize, Splitter1Moved, the header's double click).
  void FormResize();
  void Splitter1Moved();
  void EqualizeColumns();
  ColumnWidths Widths() const;
  GridGeometry Geometry() const;

  // Makes the current row follow TMain's field after a filter run, without
  // writing a status text.
  void ShowCurrentRow();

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
  // Whole rows are selected: Home and End go to the first and the last row.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

 private:
  void ApplyWidths(const ColumnWidths& widths, bool shrinkW2First);
  bool HeaderEvent(QEvent* event);
  void RecordPress(const QPoint& position);
  void DoubleClick();
  void RepaintCurrentStateCell();
  void SaveSelection();
  bool RestoreSavedSelection();

  TMain& main_;
  ResultModel& model_;
  double scale_ = 1.0;
  ColumnDrag columnDrag_;
  int lastMouseRow_ = -1;
  int lastMouseColumn_ = -1;
  bool settingRow_ = false;
  bool ctrlDragArmed_ = false;
  QPoint ctrlPressAt_;
};

}  // namespace kalidor::ui
