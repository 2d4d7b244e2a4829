/*
 * A table view that does its own geometry, painting and mouse handling on top of
 * QAbstractItemView. The vertical scroll bar counts rows and the header holds the column widths;
 * rowAt, visualRect and paintEvent derive positions from these two, so a change of row height or
 * row count has to go through updateGeometries. Model rows count from 0, while TMain's gridRow and
 * SavedSelection count from 1 because row 0 there is the header. Presses in the cells and the
 * header record their place, which DoubleClick checks; a left release saves the selection, which a
 * later Ctrl press restores for dragging out.
 */
#include "ui/result_grid.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/accessible_grid.h"
#include "ui/pictures.h"

namespace kalidor::ui {
namespace {

constexpr int kRowHeight = 19;
constexpr int kTextIndent = 2;
constexpr int kIconOffset = 2;
constexpr int kIconWidth = 15;
constexpr int kIconHeight = 14;

// Paints every data cell: the row's background, the name or the state
// picture. A selected row is drawn in the palette's highlight; its state cell
// keeps the grid's own selection colours (fuchsia with the focus, money
// green without).
class ResultCellDelegate : public QStyledItemDelegate {
 public:
  explicit ResultCellDelegate(ResultGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const WindowColours& colours = grid_.colours();
    QVariant background = index.data(Qt::BackgroundRole);
    QColor colour =
        background.isValid() ? background.value<QColor>() : option.palette.color(QPalette::Base);
    bool selected = (option.state & QStyle::State_Selected) != 0;
    QPalette::ColorGroup group = grid_.hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QRect cell = option.rect.adjusted(0, 0, 0, -1);  // the row line stays free
    if (index.column() == kStateColumn) {
      if (selected) {
        colour = grid_.hasFocus() ? colours.selectedWithFocus : colours.selectedWithoutFocus;
      }
      painter->fillRect(cell, colour);
      QVariant picture = index.data(Qt::DecorationRole);
      if (picture.isValid()) {
        int offset = Scaled(kIconOffset);
        // Centres the picture: with a row of 19 pixels at scale 1 the cell is 18 high, so the 14
        // high picture starts (18 - 14) / 2 = 2 below its top.
        QRect place(cell.left() + offset, cell.top() + (cell.height() - Scaled(kIconHeight)) / 2,
                    Scaled(kIconWidth), Scaled(kIconHeight));
        picture.value<QIcon>().paint(painter, place);
      }
      return;
    }
    if (selected) colour = grid_.hasFocus() ? colours.selectedRow : colours.selectedRowInactive;
    painter->fillRect(cell, colour);
    QVariant text = index.data(Qt::DisplayRole);
    if (!text.isValid()) return;
    // One painter serves the whole paintEvent, so the clip and the pen set here are undone for the
    // next cell.
    painter->save();
    painter->setClipRect(cell);
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(cell.adjusted(Scaled(kTextIndent), 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text.toString());
    painter->restore();
  }

 private:
  int Scaled(int pixels) const { return grid_.Geometry().Scaled(pixels); }
  ResultGrid& grid_;
};

}  // namespace

ResultGrid::ResultGrid(TMain& main, ResultModel& model, QWidget* parent)
    : QAbstractItemView(parent),
      main_(main),
      model_(model),
      header_(new QHeaderView(Qt::Horizontal, this)) {
  setModel(&model_);
  header_->setModel(&model_);
  setItemDelegate(new ResultCellDelegate(*this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setMouseTracking(true);
  header_->setSectionResizeMode(QHeaderView::Fixed);
  header_->setSectionsClickable(false);
  header_->setHighlightSections(false);
  header_->setStretchLastSection(false);
  header_->setMinimumSectionSize(1);
  header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header_->setMouseTracking(true);
  header_->viewport()->setMouseTracking(true);
  // Mouse events of a header arrive at its viewport, so the filter sits there and HeaderEvent sees
  // them first.
  header_->viewport()->installEventFilter(this);
  connect(header_, &QHeaderView::sectionResized, this, [this] { viewport()->update(); });
  SetScale(1.0);
  UseAccessibleTable(*this);
}

void ResultGrid::SetScale(double scale) {
  scale_ = scale;
  // At scale 1 a row is 19 high, but a font 22 high makes it 24, so text is not cut. The scroll
  // range depends on the row height and is computed again.
  rowHeight_ = std::max(Geometry().Scaled(kRowHeight), fontMetrics().height() + 2);
  updateGeometries();
}

int ResultGrid::columnWidth(int column) const { return header_->sectionSize(column); }

void ResultGrid::setColumnWidth(int column, int width) { header_->resizeSection(column, width); }

int ResultGrid::columnViewportPosition(int column) const {
  return header_->sectionViewportPosition(column);
}

int ResultGrid::columnAt(int x) const { return header_->logicalIndexAt(x); }

int ResultGrid::firstRowInView() const { return verticalScrollBar()->value(); }

// Maps a viewport y to a model row, or -1 above the view and below the last row. With rows of 19
// and row 10 on top, y 40 gives 10 + 40 / 19 = 12.
int ResultGrid::rowAt(int y) const {
  if (y < 0) return -1;
  int row = firstRowInView() + y / rowHeight_;
  return row < model_.rowCount() ? row : -1;
}

// Rows that fit whole into the viewport (at least one).
int ResultGrid::RowsInView() const { return std::max(viewport()->height() / rowHeight_, 1); }

int ResultGrid::verticalOffset() const { return firstRowInView() * rowHeight_; }

void ResultGrid::selectRow(int row) { setCurrentIndex(model_.index(row, kStateColumn)); }

QRect ResultGrid::visualRect(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return {columnViewportPosition(index.column()), (index.row() - firstRowInView()) * rowHeight_,
          columnWidth(index.column()), rowHeight_};
}

QModelIndex ResultGrid::indexAt(const QPoint& point) const {
  int row = rowAt(point.y());
  int column = columnAt(point.x());
  if (row < 0 || column < 0) return {};
  return model_.index(row, column);
}

void ResultGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  int first = firstRowInView();
  int row = index.row();
  if (hint == PositionAtTop || row < first) {
    verticalScrollBar()->setValue(row);
  } else if (hint == PositionAtBottom || row >= first + RowsInView()) {
    // Makes the row the last whole one in view: with 10 rows in view, row 25 sets the top row to
    // 16. The scroll bar clamps values outside its range.
    verticalScrollBar()->setValue(row - RowsInView() + 1);
  } else if (hint == PositionAtCenter) {
    verticalScrollBar()->setValue(row - RowsInView() / 2);
  }
}

void ResultGrid::reset() {
  QAbstractItemView::reset();
  updateGeometries();
  viewport()->update();
}

// The header above the viewport; the scroll bar counts rows.
void ResultGrid::updateGeometries() {
  int headerHeight = header_->sizeHint().height();
  // The margin comes first, since it moves and shrinks the viewport whose geometry places the
  // header next.
  setViewportMargins(0, headerHeight, 0, 0);
  QRect area = viewport()->geometry();
  header_->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
  QScrollBar* bar = verticalScrollBar();
  // The highest top row: 100 rows with 20 in view give 80; a list that fits gives 0 and the bar
  // hides.
  bar->setRange(0, std::max(model_.rowCount() - RowsInView(), 0));
  bar->setPageStep(RowsInView());
  bar->setSingleStep(1);
  QAbstractItemView::updateGeometries();
}

// The deltas are in scroll bar units, that is rows and not pixels, so they are ignored and the
// whole viewport is painted again.
void ResultGrid::scrollContentsBy(int, int) { viewport()->update(); }

void ResultGrid::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  int top = rowAt(std::max(rect.top(), 0));
  int bottom = rowAt(std::min(rect.bottom(), viewport()->height() - 1));
  if (top < 0) return;
  // A rectangle reaching into the empty space below the rows selects down to the last row; one
  // that starts there selects nothing.
  if (bottom < 0) bottom = model_.rowCount() - 1;
  QItemSelection selection(model_.index(std::min(top, bottom), 0),
                           model_.index(std::max(top, bottom), kDstColumn));
  selectionModel()->select(selection, command | QItemSelectionModel::Rows);
}

QRegion ResultGrid::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  int first = firstRowInView();
  int last = first + RowsInView();
  for (const QItemSelectionRange& range : selection) {
    int top = std::max(range.top(), first);
    int bottom = std::min(range.bottom(), last);
    if (top > bottom) continue;
    region +=
        QRect(0, (top - first) * rowHeight_, viewport()->width(), (bottom - top + 1) * rowHeight_);
  }
  return region;
}

// Draws the rows in view, each cell through the delegate; below the last row
// the grid's background.
void ResultGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), palette().color(QPalette::Base));
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  int first = firstRowInView();
  // RowsInView counts whole rows only, so the row at first + RowsInView is the one cut off at the
  // bottom: at height 200 and rows of 19, 10 rows fit and an 11th is painted partly.
  int last = std::min(first + RowsInView(), model_.rowCount() - 1);
  QModelIndex current = currentIndex();
  for (int row = first; row <= last; ++row) {
    for (int column = 0; column < 3; ++column) {
      QModelIndex index = model_.index(row, column);
      QStyleOptionViewItem cell = option;
      cell.rect = visualRect(index);
      if (!cell.rect.intersects(event->rect())) continue;
      if (selectionModel()->isSelected(index)) cell.state |= QStyle::State_Selected;
      if (row == current.row() && hasFocus()) cell.state |= QStyle::State_HasFocus;
      itemDelegate()->paint(&painter, cell, index);
    }
  }
  DrawRowLines(painter, first, last);
}

// The line below each row, drawn after every cell so that no cell's fill
// covers it, one device pixel wide at any scale (a cosmetic pen).
void ResultGrid::DrawRowLines(QPainter& painter, int first, int last) {
  QPen pen(model_.colours().rowLine, 0);
  painter.setPen(pen);
  int right = columnViewportPosition(kDstColumn) + columnWidth(kDstColumn) - 1;
  for (int row = first; row <= last; ++row) {
    // The last pixel line of the row, y 18 for the first one at 19 high, which the delegate leaves
    // unpainted.
    int bottom = (row - first + 1) * rowHeight_ - 1;
    painter.drawLine(QPoint(0, bottom), QPoint(right, bottom));
  }
}

GridGeometry ResultGrid::Geometry() const {
  return {width(), style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), scale_};
}

ColumnWidths ResultGrid::Widths() const {
  return {columnWidth(kSrcColumn), columnWidth(kStateColumn), columnWidth(kDstColumn)};
}

// Negative widths become 0. The flag changes only the order of the two resizes, not the widths
// they end with.
void ResultGrid::ApplyWidths(const ColumnWidths& widths, bool shrinkW2First) {
  setColumnWidth(kStateColumn, widths.w1);
  if (shrinkW2First) {
    setColumnWidth(kDstColumn, std::max(widths.w2, 0));
    setColumnWidth(kSrcColumn, std::max(widths.w0, 0));
  } else {
    setColumnWidth(kSrcColumn, std::max(widths.w0, 0));
    setColumnWidth(kDstColumn, std::max(widths.w2, 0));
  }
}

// Works from the geometry alone, so widths the user dragged are replaced; the three functions
// below start from the present widths.
void ResultGrid::FormResize() { ApplyWidths(WidthsOnResize(Geometry()), false); }

void ResultGrid::Splitter1Moved() {
  ApplyWidths(WidthsOnSplitterMove(Geometry(), Widths()), false);
}

void ResultGrid::TreeResized() { ApplyWidths(WidthsOnTreeResize(Geometry(), Widths()), true); }

void ResultGrid::EqualizeColumns() { ApplyWidths(WidthsOnEqualize(Geometry(), Widths()), false); }

// Moves the current index to the row TMain names, clamped into the model: gridRow 0 or 1 gives
// model row 0. The model must have at least one row, as std::clamp needs a valid range.
void ResultGrid::ShowCurrentRow() {
  int row = std::clamp(main_.fields.gridRow - 1, 0, model_.rowCount() - 1);
  settingRow_ = true;
  setCurrentIndex(model_.index(row, kStateColumn));
  settingRow_ = false;
}

bool ResultGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == horizontalHeader()->viewport() && HeaderEvent(event)) return true;
  return QAbstractItemView::eventFilter(watched, event);
}

// The header: the press on the state column's header starts the column drag,
// moves drag the border, any release ends it, a double click equalizes.
bool ResultGrid::HeaderEvent(QEvent* event) {
  QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick) {
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  int x = mouse->position().toPoint().x();
  bool onStateHeader = horizontalHeader()->logicalIndexAt(x) == kStateColumn;
  switch (type) {
    case QEvent::MouseButtonPress:
      // Row 0 stands for the header and -1 for a place outside the cells, so DoubleClick, which
      // wants a row above 0, ignores both.
      lastMouseRow_ = 0;
      lastMouseColumn_ = horizontalHeader()->logicalIndexAt(x);
      if (mouse->button() == Qt::LeftButton && onStateHeader) columnDrag_.Start(x, Widths().w0);
      return true;
    case QEvent::MouseMove: {
      horizontalHeader()->viewport()->setCursor(
          onStateHeader || columnDrag_.active() ? Qt::SplitHCursor : Qt::ArrowCursor);
      if (!columnDrag_.active()) return true;
      bool w2First = false;
      Splitter1Moved();
      ApplyWidths(columnDrag_.MoveTo(x, Geometry(), Widths(), &w2First), w2First);
      Splitter1Moved();
      return true;
    }
    case QEvent::MouseButtonRelease:
      columnDrag_.Stop();
      return true;
    default:  // double click
      lastMouseRow_ = 0;
      lastMouseColumn_ = horizontalHeader()->logicalIndexAt(x);
      if (onStateHeader) EqualizeColumns();
      return true;
  }
}

// Keeps the pressed cell for DoubleClick, the row counted from 1; a press beside the cells sets
// both fields to -1.
void ResultGrid::RecordPress(const QPoint& position) {
  int row = rowAt(position.y());
  int column = columnAt(position.x());
  bool inCell = row >= 0 && column >= 0;
  lastMouseRow_ = inCell ? row + 1 : -1;
  lastMouseColumn_ = inCell ? column : -1;
}

// Selects the rows saved by SaveSelection if they still fit the list. With 10 model rows, a saved
// top 3 and bottom 5 select model rows 2 to 4, while a bottom of 11 is refused. On refusal the
// present selection stays and false is returned.
bool ResultGrid::RestoreSavedSelection() {
  const TGridRect& saved = main_.SavedSelection;
  int rows = model_.rowCount() + 1;  // the Part's row count has the header row
  bool valid = saved.top > 0 && saved.top < rows && saved.bottom > 0 && saved.bottom < rows &&
               saved.top <= saved.bottom;
  if (!valid) return false;
  QItemSelection selection(model_.index(saved.top - 1, 0), model_.index(saved.bottom - 1, 2));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  return true;
}

void ResultGrid::mousePressEvent(QMouseEvent* event) {
  QPoint position = event->position().toPoint();
  RecordPress(position);
  columnDrag_.Stop();
  if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
    // A Ctrl press over a selection arms a drag and is kept from the base class, which would
    // change the selection. With nothing to drag it goes on as an ordinary press.
    ctrlDragArmed_ = RestoreSavedSelection() || selectionModel()->hasSelection();
    ctrlPressAt_ = position;
    if (ctrlDragArmed_) return;
  }
  if (event->button() == Qt::MiddleButton) {
    if (lastMouseRow_ > 0) {
      setCurrentIndex(model_.index(lastMouseRow_ - 1, kStateColumn));
      DoubleClick();
    }
    return;
  }
  QAbstractItemView::mousePressEvent(event);
}

void ResultGrid::mouseMoveEvent(QMouseEvent* event) {
  if (ctrlDragArmed_ && (event->buttons() & Qt::LeftButton)) {
    if ((event->position().toPoint() - ctrlPressAt_).manhattanLength() >=
        QApplication::startDragDistance()) {
      // Disarmed before the signal, so that moves handled while the receiver runs cannot start a
      // second drag.
      ctrlDragArmed_ = false;
      emit dragOutRequested();
    }
    return;
  }
  QAbstractItemView::mouseMoveEvent(event);
}

void ResultGrid::mouseReleaseEvent(QMouseEvent* event) {
  columnDrag_.Stop();
  bool wasCtrlDrag = ctrlDragArmed_;
  ctrlDragArmed_ = false;
  // If still armed, the base class did not get the press, so it does not get the release either.
  if (!wasCtrlDrag) QAbstractItemView::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) SaveSelection();
}

void ResultGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends the double click in place of a second press, so the cell is recorded here as well.
  RecordPress(event->position().toPoint());
  if (event->button() == Qt::LeftButton) DoubleClick();
}

void ResultGrid::DoubleClick() {
  // A row past the visible entries opens nothing: with VisibleCount 5, grid rows 1 to 5 open and 6
  // is ignored.
  if (lastMouseRow_ > 0 && lastMouseRow_ - 1 < model_.VisibleCount()) {
    emit openRequested(lastMouseRow_);
  }
}

// dg1Click: the selection at the click, as the Part's grid rows.
void ResultGrid::SaveSelection() {
  // selectedRows() promises no order, so the lowest and highest are searched; the selection mode
  // is contiguous, so these two describe it. With nothing selected the last saved range stays.
  QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  auto [low, high] = std::minmax_element(
      rows.begin(), rows.end(),
      [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  main_.SavedSelection = {0, low->row() + 1, 2, high->row() + 1};
}

void ResultGrid::focusInEvent(QFocusEvent* event) {
  QAbstractItemView::focusInEvent(event);
  RepaintCurrentStateCell();
}

void ResultGrid::focusOutEvent(QFocusEvent* event) {
  QAbstractItemView::focusOutEvent(event);
  RepaintCurrentStateCell();
}

// The selection colour of the state cells follows the focus at once: the
// state column is repainted (every selected row is marked there).
void ResultGrid::RepaintCurrentStateCell() {
  viewport()->update(QRect(columnViewportPosition(kStateColumn), 0, columnWidth(kStateColumn),
                           viewport()->height()));
}

// Turns a key's movement into a model row, clamped to the list. Left and right keep the row, and
// the result lies in the state column, so the columns are not walked one by one. Without a current
// row the count starts at row 0.
QModelIndex ResultGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  int last = model_.rowCount() - 1;
  int row = currentIndex().isValid() ? currentIndex().row() : 0;
  switch (action) {
    case MoveUp:
    case MovePrevious:
      row -= 1;
      break;
    case MoveDown:
    case MoveNext:
      row += 1;
      break;
    case MovePageUp:
      row -= RowsInView();
      break;
    case MovePageDown:
      row += RowsInView();
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = last;
      break;
    case MoveLeft:
    case MoveRight:
      break;
  }
  return model_.index(std::clamp(row, 0, last), kStateColumn);
}

void ResultGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);
  if (!current.isValid()) return;
  main_.fields.gridRow = current.row() + 1;
  // gridRow follows each valid change, but rowSelected is held back while ShowCurrentRow runs,
  // since that row came from TMain itself.
  if (!settingRow_) emit rowSelected(current.row() + 1);
  // A screen reader follows the current row's cell (the view itself names no cell).
  if (QAccessible::isActive() && hasFocus() && current.row() < model_.VisibleCount()) {
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(AccessibleGrid::ChildIndex(current.row(), current.column()));
    QAccessible::updateAccessibility(&focus);
  }
}

}  // namespace kalidor::ui
