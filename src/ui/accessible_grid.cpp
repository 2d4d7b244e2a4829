/*
 * Presents the result grid to Qt's accessibility layer as a table whose cells are made on demand.
 * UseAccessibleTable installs a factory, through which Qt obtains an AccessibleGrid for the grid.
 * Requests by index, by row and column, by screen point or for the focus end in child() or
 * HeaderCell(), which register new cells with QAccessible and remember their ids. Cells hold only
 * a row and a column and ask the grid's model at each call. Model resets and layout changes drop
 * the data cells, while header cells stay until the table is destroyed.
 */
#include "ui/accessible_grid.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "app/grid_logic.h"
#include "ui/accessible_names.h"
#include "ui/result_grid.h"
#include "ui/result_model.h"

namespace kalidor::ui {
namespace {

// Must agree with the size of headers_ in the class, which is indexed by column.
constexpr int kColumns = 3;

// One cell of the grid, or with row -1 the header cell of a column. It
// keeps only its place; everything it says is read from the grid when asked.
class AccessibleGridCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  AccessibleGridCell(ResultGrid& grid, int row, int column)
      : grid_(&grid), row_(row), column_(column) {}

  bool IsHeader() const { return row_ < 0; }
  int row() const { return row_; }
  int column() const { return column_; }

  // QAccessibleInterface
  bool isValid() const override {
    // The row is compared with the model's present count at each call, so a cell held by a client
    // after the list has shrunk turns invalid instead of reading past the end. text(), rect() and
    // state() rely on this check.
    return !grid_.isNull() && (IsHeader() || row_ < grid_->resultModel().VisibleCount());
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return grid_.isNull() ? nullptr : grid_->window()->windowHandle();
  }
  QAccessibleInterface* parent() const override { return Table(); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override {
    return IsHeader() ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    const ResultModel& model = grid_->resultModel();
    if (IsHeader()) return model.headerData(column_, Qt::Horizontal).toString();
    // The state column is read as words with the file's name, from RowSummary, in place of the
    // model's display text. A row that tests false reads as empty.
    if (column_ == kStateColumn) {
      const ResultRow row = model.RowAt(row_);
      return !row ? QString() : RowSummary(row);
    }
    return model.data(model.index(row_, column_), Qt::DisplayRole).toString();
  }
  QRect rect() const override {
    if (!isValid()) return {};
    QRect place;
    QWidget* area = nullptr;
    if (IsHeader()) {
      QHeaderView* header = grid_->horizontalHeader();
      area = header->viewport();
      place = QRect(header->sectionViewportPosition(column_), 0, header->sectionSize(column_),
                    header->height());
    } else {
      area = grid_->viewport();
      place = grid_->visualRect(grid_->model()->index(row_, column_));
    }
    // Both branches measure in their viewport's coordinates, but accessibility clients expect
    // screen coordinates.
    return QRect(area->mapToGlobal(place.topLeft()), place.size());
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    if (IsHeader()) return state;
    state.selectable = true;
    state.focusable = true;
    state.selected = isSelected();
    // Only the row is compared, so each cell of the current row reports the focus, while
    // focusChild() returns the one in the current column.
    state.focused = grid_->hasFocus() && grid_->currentIndex().row() == row_;
    int first = grid_->firstRowInView();
    // Same test as AccessibleGrid::RowOnScreen. With first row 10, row height 20 and a viewport
    // 110 high, row 15 starts at 100 and counts although partly cut off; row 16 starts at 120 and
    // doesn't.
    bool onScreen =
        row_ >= first && (row_ - first) * grid_->rowHeight() < grid_->viewport()->height();
    state.offscreen = !onScreen;
    state.invisible = !onScreen;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface) {
      return static_cast<QAccessibleTableCellInterface*>(this);
    }
    return nullptr;
  }

  // QAccessibleTableCellInterface
  bool isSelected() const override {
    if (IsHeader() || !isValid()) return false;
    return grid_->selectionModel()->isRowSelected(row_, QModelIndex());
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    // The cast relies on the grid's interface being an AccessibleGrid, which UseAccessibleTable
    // sees to.
    auto* table = static_cast<AccessibleGrid*>(Table());
    if (IsHeader() || table == nullptr) return {};
    return {table->HeaderCell(column_)};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return Table(); }

 private:
  // Looked up at each call rather than stored, so a cell holds no pointer to a table that may have
  // been replaced.
  QAccessibleInterface* Table() const {
    return grid_.isNull() ? nullptr : QAccessible::queryAccessibleInterface(grid_.data());
  }

  QPointer<ResultGrid> grid_;
  int row_;
  int column_;
};

// Qt offers a factory the object's class name and then those of its base classes. Returning null
// for other names leaves those objects to Qt's other factories.
QAccessibleInterface* GridFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(ResultGrid::staticMetaObject.className())) return nullptr;
  auto* grid = qobject_cast<ResultGrid*>(object);
  return grid == nullptr ? nullptr : new AccessibleGrid(*grid);
}

}  // namespace

void UseAccessibleTable(ResultGrid& grid) {
  static bool installed = false;
  if (!installed) {
    QAccessible::installFactory(&GridFactory);
    installed = true;
  }
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid);
  // Qt caches one interface per object, so a wrong one has to be deleted before the second query
  // can reach the factory.
  if (iface != nullptr && dynamic_cast<AccessibleGrid*>(iface) == nullptr) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    QAccessible::queryAccessibleInterface(&grid);
  }
}

AccessibleGrid::AccessibleGrid(ResultGrid& grid) : QAccessibleWidget(&grid, QAccessible::Table) {
  QAbstractItemModel* model = &grid.resultModel();
  auto drop = [this] { DropCells(); };
  // Dropping before the reset removes cells while their rows still exist; dropping again
  // afterwards removes those a client asked for in between. The table is no QObject, so the grid
  // serves as the context and the connections are kept for the destructor to cut.
  connections_ = {QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, &grid, drop),
                  QObject::connect(model, &QAbstractItemModel::modelReset, &grid, drop),
                  QObject::connect(model, &QAbstractItemModel::layoutChanged, &grid, drop)};
}

AccessibleGrid::~AccessibleGrid() {
  // Disconnecting comes first: the lambdas hold `this`, and the grid could otherwise still call
  // them after the table is gone.
  for (const QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
  DropCells();
  for (QAccessible::Id id : headers_) {
    if (id != 0) QAccessible::deleteAccessibleInterface(id);
  }
}

ResultGrid& AccessibleGrid::grid() const { return *static_cast<ResultGrid*>(widget()); }

// The header counts as row -1, hence the + 1: headers take 0 to 2, row 0 starts at 3, and row 4,
// column 2 is 5 * 3 + 2 = 17. child() reverses it: 17 / 3 - 1 = 4 and 17 % 3 = 2.
int AccessibleGrid::ChildIndex(int row, int column) { return (row + 1) * kColumns + column; }

void AccessibleGrid::DropCells() {
  for (QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
  cells_.clear();
  order_.clear();
}

int AccessibleGrid::rowCount() const { return grid().resultModel().VisibleCount(); }

int AccessibleGrid::columnCount() const { return kColumns; }

// The index just past the last cell is also the count: 10 rows give (10 + 1) * 3 = 33, headers
// included.
int AccessibleGrid::childCount() const { return ChildIndex(rowCount(), 0); }

QAccessibleInterface* AccessibleGrid::HeaderCell(int column) const {
  if (column < 0 || column >= kColumns) return nullptr;
  // Id 0 means "not made yet".
  if (headers_[column] == 0) {
    headers_[column] =
        QAccessible::registerAccessibleInterface(new AccessibleGridCell(grid(), -1, column));
  }
  return QAccessible::accessibleInterface(headers_[column]);
}

bool AccessibleGrid::RowOnScreen(int row) const {
  int first = grid().firstRowInView();
  return row >= first && (row - first) * grid().rowHeight() < grid().viewport()->height();
}

// Gives up the oldest cells beyond the bound, except those of rows on the
// screen (they go to the back of the line).
void AccessibleGrid::MakeRoom() const {
  std::size_t looked = 0;
  // Runs before an insertion, so at 600 cells one must go to make room for the new one. `looked`
  // counts the cells kept in this pass; without it the loop would never end when all cells are on
  // the screen. In that case the cache grows past the bound.
  while (cells_.size() >= static_cast<qsizetype>(kMaxCachedCells) && looked < order_.size()) {
    int index = order_.front();
    order_.pop_front();
    if (RowOnScreen(index / kColumns - 1)) {
      order_.push_back(index);
      ++looked;
      continue;
    }
    QAccessible::deleteAccessibleInterface(cells_.take(index));
  }
}

QAccessibleInterface* AccessibleGrid::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  if (index < kColumns) return HeaderCell(index);
  auto found = cells_.constFind(index);
  if (found != cells_.constEnd()) return QAccessible::accessibleInterface(found.value());
  // Room is made before the new cell joins the queue. Afterwards, with the older cells all on the
  // screen, an off-screen newcomer would itself be deleted before it was returned.
  MakeRoom();
  auto* cell = new AccessibleGridCell(grid(), index / kColumns - 1, index % kColumns);
  QAccessible::Id id = QAccessible::registerAccessibleInterface(cell);
  cells_.insert(index, id);
  order_.push_back(index);
  return cell;
}

QAccessibleInterface* AccessibleGrid::cellAt(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return nullptr;
  return child(ChildIndex(row, column));
}

int AccessibleGrid::indexOfChild(const QAccessibleInterface* childInterface) const {
  auto* cell = dynamic_cast<const AccessibleGridCell*>(childInterface);
  // Foreign interfaces and cells whose row has gone have no index here.
  if (cell == nullptr || !cell->isValid()) return -1;
  return cell->IsHeader() ? cell->column() : ChildIndex(cell->row(), cell->column());
}

QAccessibleInterface* AccessibleGrid::childAt(int x, int y) const {
  QPoint global(x, y);
  QHeaderView* header = grid().horizontalHeader();
  QPoint inHeader = header->viewport()->mapFromGlobal(global);
  if (header->viewport()->rect().contains(inHeader)) {
    // Right of the last column logicalIndexAt gives -1, which HeaderCell answers with null.
    return HeaderCell(header->logicalIndexAt(inHeader.x()));
  }
  QPoint inView = grid().viewport()->mapFromGlobal(global);
  if (!grid().viewport()->rect().contains(inView)) return nullptr;
  int row = grid().rowAt(inView.y());
  int column = grid().columnAt(inView.x());
  return cellAt(row, column);
}

QAccessibleInterface* AccessibleGrid::focusChild() const {
  if (!grid().hasFocus()) return nullptr;
  QModelIndex current = grid().currentIndex();
  return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
}

void* AccessibleGrid::interface_cast(QAccessible::InterfaceType type) {
  // Qt finds the table methods only through this cast; the base class doesn't know of them.
  if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QString AccessibleGrid::columnDescription(int column) const {
  return grid().resultModel().headerData(column, Qt::Horizontal).toString();
}

int AccessibleGrid::selectedRowCount() const {
  if (rowCount() == 0) return 0;
  int count = 0;
  for (const QItemSelectionRange& range : grid().selectionModel()->selection()) {
    // A range may reach past the visible rows, so its end is clamped: rows 8 to 12 in a list of 10
    // count as min(12, 9) - 8 + 1 = 2.
    count += std::min(range.bottom(), rowCount() - 1) - range.top() + 1;
  }
  return count;
}

int AccessibleGrid::selectedCellCount() const { return selectedRowCount() * kColumns; }

QList<int> AccessibleGrid::selectedRows() const {
  QList<int> rows;
  for (const QItemSelectionRange& range : grid().selectionModel()->selection()) {
    for (int row = range.top(); row <= std::min(range.bottom(), rowCount() - 1); ++row) {
      rows.push_back(row);
    }
  }
  // Ranges come in the order they were selected and may overlap; the result is ascending, each row
  // once.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

QList<QAccessibleInterface*> AccessibleGrid::selectedCells() const {
  QList<QAccessibleInterface*> cells;
  int first = grid().firstRowInView();
  // Staying with rows on the screen also protects the list being built: a later cellAt() can make
  // MakeRoom delete cells, but not those of visible rows.
  for (int row = first; row < rowCount() && RowOnScreen(row); ++row) {
    if (!isRowSelected(row)) continue;
    for (int column = 0; column < kColumns; ++column) cells.push_back(cellAt(row, column));
  }
  return cells;
}

bool AccessibleGrid::isRowSelected(int row) const {
  return row >= 0 && row < rowCount() && grid().selectionModel()->isRowSelected(row, QModelIndex());
}

bool AccessibleGrid::selectRow(int row) {
  if (row < 0 || row >= rowCount()) return false;
  grid().selectRow(row);
  return true;
}

// The event's details are ignored; dropping everything is enough, as child() remakes cells on
// request.
void AccessibleGrid::modelChange(QAccessibleTableModelChangeEvent*) { DropCells(); }

}  // namespace kalidor::ui
