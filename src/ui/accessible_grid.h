// The result grid as screen readers see it: an accessible table over the
// visible list (one row per entry, the grid's three columns), whose cells
// read what the grid shows: the Source name, the row's state with its name
// ("Different: f.txt"), the Destination name.
//
// Qt gives its own table only to QTableView, QTreeView and QListView; the
// grid is a QAbstractItemView of its own, which Qt reads as a bare scroll
// area (a "filler" without rows). This unit's factory gives the grid the
// table instead.
//
// Memory: nothing is kept per row. Cells are made when an assistive
// technology asks for one and are registered with QAccessible, which owns
// them by id; the table remembers at most kMaxCachedCells of them and deletes
// the oldest beyond that, never one of a row on the screen, so walking a
// million rows keeps the memory bounded. Every cell is deleted when the list
// is rebuilt (the model's reset), so no cell reads a row that has gone. The
// three column header cells live as long as the table. GUI thread only.
#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QMetaObject>
#include <deque>

namespace kalidor::ui {

class ResultGrid;

// Installs the factory once per process, and makes sure `grid`'s interface is
// the table: an interface cached for it while its base classes were being
// built (when a screen reader was already listening) is replaced. The grid
// calls this from its constructor.
void UseAccessibleTable(ResultGrid& grid);

class AccessibleGrid : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  // The most cells kept at once (those of the rows on the screen are never
  // given up while there).
  static constexpr int kMaxCachedCells = 600;

  explicit AccessibleGrid(ResultGrid& grid);
  ~AccessibleGrid() override;
  AccessibleGrid(const AccessibleGrid&) = delete;
  AccessibleGrid& operator=(const AccessibleGrid&) = delete;

  ResultGrid& grid() const;
  // The index of the cell at `row`, `column` among the table's children
  // (the three header cells come first).
  static int ChildIndex(int row, int column);
  // The data cells kept now (a test hook for the bound).
  int CachedCellCount() const { return static_cast<int>(cells_.size()); }
  // Deletes every data cell (the list changed).
  void DropCells();

  // QAccessibleInterface
  QAccessible::Role role() const override { return QAccessible::Table; }
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  // QAccessibleTableInterface
  QAccessibleInterface* cellAt(int row, int column) const override;
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QString columnDescription(int column) const override;
  QString rowDescription(int) const override { return {}; }
  int columnCount() const override;
  int rowCount() const override;
  int selectedCellCount() const override;
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override;
  // The selected cells of the rows on the screen (a selection of a million
  // rows is not made into a million cells).
  QList<QAccessibleInterface*> selectedCells() const override;
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override;
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override;
  // Makes `row` the current row, as a click on it does.
  bool selectRow(int row) override;
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent* event) override;

  // The header cell of `column` (owned by the table).
  QAccessibleInterface* HeaderCell(int column) const;

 private:
  bool RowOnScreen(int row) const;
  void MakeRoom() const;

  QList<QMetaObject::Connection> connections_;
  // Data cells by child index, and their ids from the oldest to the newest.
  mutable QHash<int, QAccessible::Id> cells_;
  mutable std::deque<int> order_;
  mutable QAccessible::Id headers_[3] = {0, 0, 0};
};

}  // namespace kalidor::ui
