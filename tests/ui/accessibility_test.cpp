// The window as a screen reader reads it: every control's name and
// description, the filter buttons' names and checked state, and the grid as
// an accessible table of the visible list whose cells stay bounded.
#include <QAccessible>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "app/grid_logic.h"
#include "test_classes.h"
#include "test_util.h"
#include "ui/accessible_grid.h"
#include "ui/drop_edit.h"
#include "ui/folder_tree_view.h"
#include "ui/placed_panel.h"
#include "ui/result_grid.h"
#include "window_fixture.h"

namespace kalidor::ui::testing {
namespace {

using kalidor::testing::TempFolder;

// A control without an interface gives a text that no expected name equals, so the comparison
// fails with a readable message instead of a crash.
QString NameOf(QObject* control) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
  return iface == nullptr ? QStringLiteral("<none>") : iface->text(QAccessible::Name);
}

// There is no null check here: compare NameOf for the same control first, since that comparison
// ends the test when the interface is missing.
QString DescriptionOf(QObject* control) {
  return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Description);
}

// A window over two compared snapshots, as the grid's tests have it: rows
// A/ (Unequal folder), f.txt (Unequal), g.txt (ToRight), h.txt (ToLeft), B/
// (ToRight folder) with `extra` more files in it.
std::vector<std::string> SourceWith(int extra) {
  // A trailing backslash marks a folder, and the entries after it lie in it, so the extra files
  // must follow B\. Counting from 10000 keeps all the numbers five digits long for the sizes used
  // here, so the names sort in the order they are made: x10000.txt, x10001.txt and so on.
  std::vector<std::string> source = {"A\\", "f.txt\t1", "g.txt\t5", "B\\"};
  for (int i = 0; i < extra; ++i) source.push_back("x" + std::to_string(10000 + i) + ".txt\t1");
  return source;
}

class Compared : public ComparedWindow {
 public:
  // f.txt differs by its number (1 against 2), which also makes A/ unequal. g.txt and B/ are
  // missing on the right, h.txt on the left, so each filter button has at least one row of its
  // own.
  explicit Compared(int extra = 0)
      : ComparedWindow("\\s\\", SourceWith(extra), "\\d\\", {"A\\", "f.txt\t2", "h.txt\t3"}) {}
  QAccessibleInterface* gridInterface() {
    return QAccessible::queryAccessibleInterface(window.controls().dg1);
  }
  QAccessibleTableInterface* table() { return gridInterface()->tableInterface(); }
  // The replacement text for a missing cell keeps it apart from a cell whose name is really empty,
  // such as the Source cell of h.txt.
  QString CellName(int row, int column) {
    QAccessibleInterface* cell = table()->cellAt(row, column);
    return cell == nullptr ? QStringLiteral("<none>") : cell->text(QAccessible::Name);
  }
};

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void everyControlHasANameAndADescription() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    const MainControls& c = window.controls();
    struct Expected {
      QWidget* control;
      const char* name;
      const char* description;
    };
    // Paired controls of the two sides share their descriptions ("nst file name" appears twice),
    // so the name has to tell Source from Destination. The two panels have a name and an empty
    // description. A new text in the window has to be changed here too.
    const Expected controls[] = {
        {c.edPath1, "Source path", "Source path. Can contain several folders"},
        {c.bOpenDir1, "Open Source folder", "Open folder to scan, create and save NST-file"},
        {c.edNst1, "Source snapshot", "nst file name"},
        {c.bLoadNst1, "Load Source snapshot", "Open NST-file from disk and make it current"},
        {c.bClrNst1, "Remove Source snapshot", "Remove NST file from analysis"},
        {c.edExcFile, "Exception file", "exception file name"},
        {c.bOpenExc, "Open exception file", "Open/create exception file from disk"},
        {c.bEditExc, "Edit exception file", "Edit exception file by external editor"},
        {c.bClrExc, "Remove exception file", "Remove exception file from analysis"},
        {c.edPath2, "Destination path", "Destination path. Can contain several folders"},
        {c.bOpenDir2, "Open Destination folder", "Open folder to scan, create and save NST-file"},
        {c.edNst2, "Destination snapshot", "nst file name"},
        {c.bLoadNst2, "Load Destination snapshot", "Open NST-file from disk and make it current"},
        {c.bClrNst2, "Remove Destination snapshot", "Remove NST file from analysis"},
        {c.chkUseSize, "Use Size", "Consider size when comparing files"},
        {c.chkUseDate, "Use Date", "consider date/time when comparing files"},
        {c.seTimeShift, "Time shift in hours",
         "Count files whose times differ by exactly this many hours as equal (computers in "
         "different time zones)"},
        {c.bToRight, "Show files to copy to the Destination", "Filter buttons"},
        {c.bNotEqual, "Show files that differ", "Filter buttons"},
        {c.bToLeft, "Show files only in the Destination", "Filter buttons"},
        {c.bCompare, "Compare",
         "Full recompare. Compares names, and sizes and times as Use Size and Use Date say"},
        {c.bViewTree, "Show folder tree", "Show/Hide Tree"},
        {c.bActions, "Actions", "Actions"},
        {c.tv1, "Folder tree", "The folders of the list; a double click shows a folder's row"},
        {c.dg1, "Differences", "Each difference: the Source name, its kind, the Destination name"},
        {c.progress, "Progress", "How far the running work has come"},
        {c.bStop, "Stop", "Stop the running work (Esc)"},
        {c.pnlLeft, "Source", ""},
        {c.pnlRight, "Destination", ""},
    };
    for (const Expected& expected : controls) {
      QCOMPARE(NameOf(expected.control), QString::fromLatin1(expected.name));
      QCOMPARE(DescriptionOf(expected.control), QString::fromLatin1(expected.description));
    }
    // The tree's hidden header is read too: it names the column.
    QCOMPARE(window.treeModel().headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Folders"));
  }

  void theFilterButtonsExposeTheirCheckedState() {
    Compared c;
    const MainControls& controls = c.window.controls();
    for (QToolButton* button : {controls.bToRight, controls.bNotEqual, controls.bToLeft}) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
      // The buttons are tool buttons, but they are announced as check boxes, so that a reader
      // tells whether each filter is on.
      QCOMPARE(iface->role(), QAccessible::CheckBox);
      QVERIFY(iface->state().checkable);
      QVERIFY(iface->state().checked);
    }
    // Switching one filter off must change that button's state alone, and its name must stay the
    // same: the state carries the on or off, not the wording.
    QTest::mouseClick(controls.bToRight, Qt::LeftButton);
    QVERIFY(!QAccessible::queryAccessibleInterface(controls.bToRight)->state().checked);
    QVERIFY(QAccessible::queryAccessibleInterface(controls.bToLeft)->state().checked);
    QCOMPARE(NameOf(controls.bToRight), QStringLiteral("Show files to copy to the Destination"));
  }

  void theGridIsATableOfTheVisibleList() {
    Compared c;
    QAccessibleInterface* grid = c.gridInterface();
    QCOMPARE(grid->role(), QAccessible::Table);
    QVERIFY(c.table() != nullptr);
    QCOMPARE(c.table()->rowCount(), 5);
    QCOMPARE(c.table()->columnCount(), 3);
    // The three column headers are children too: 3 + 5 * 3 = 18.
    QCOMPARE(grid->childCount(), 3 + 5 * 3);
    struct Row {
      const char* src;
      const char* state;
      const char* dst;
    };
    // A side that lacks the item has an empty name, so the middle cell has to say everything: the
    // kind of difference, the word "folder" for folders, and the item's name.
    const Row rows[] = {{"A/", "Different: folder A/", "A/"},
                        {"f.txt", "Different: f.txt", "f.txt"},
                        {"g.txt", "Only in Source: g.txt", ""},
                        {"", "Only in Destination: h.txt", "h.txt"},
                        {"B/", "Only in Source: folder B/", ""}};
    for (int r = 0; r < 5; ++r) {
      QCOMPARE(c.CellName(r, kSrcColumn), QString::fromLatin1(rows[r].src));
      QCOMPARE(c.CellName(r, kStateColumn), QString::fromLatin1(rows[r].state));
      QCOMPARE(c.CellName(r, kDstColumn), QString::fromLatin1(rows[r].dst));
    }
    QCOMPARE(c.table()->columnDescription(kSrcColumn), QStringLiteral("Src difference"));
    // The headers come first among the children, so a column number is also the child index of its
    // header.
    QAccessibleInterface* header = grid->child(kSrcColumn);
    QCOMPARE(header->role(), QAccessible::ColumnHeader);
    QCOMPARE(header->text(QAccessible::Name), QStringLiteral("Src difference"));
    // Rows count from 0, so row 5 is the first one past the end; it gives null, not an empty cell.
    QCOMPARE(c.table()->cellAt(5, 0), nullptr);
  }

  void aCellKnowsItsPlaceAndItsSelection() {
    Compared c;
    QAccessibleInterface* cell = c.table()->cellAt(2, kDstColumn);
    QCOMPARE(cell->role(), QAccessible::Cell);
    QCOMPARE(cell->parent(), c.gridInterface());
    // The index is checked in both directions: from cell to index, and from index back to the very
    // same cell object. A reader moves through the table by these indexes, so a mismatch would
    // take it to another cell.
    int index = c.gridInterface()->indexOfChild(cell);
    QCOMPARE(index, AccessibleGrid::ChildIndex(2, kDstColumn));
    QCOMPARE(c.gridInterface()->child(index), cell);
    QAccessibleTableCellInterface* place = cell->tableCellInterface();
    QCOMPARE(place->rowIndex(), 2);
    QCOMPARE(place->columnIndex(), kDstColumn);
    QCOMPARE(place->columnHeaderCells().value(0)->text(QAccessible::Name),
             QStringLiteral("Dst difference"));
    // Both rect() and childAt() use screen coordinates, so the cell's centre can be passed on
    // unchanged.
    QCOMPARE(c.gridInterface()->childAt(cell->rect().center().x(), cell->rect().center().y()),
             cell);
    // Selecting through the accessible table has to reach the window's own selection, not just the
    // cell's reported state.
    QVERIFY(c.table()->selectRow(2));
    QVERIFY(place->isSelected());
    QVERIFY(cell->state().selected);
    QCOMPARE(c.table()->selectedRows(), QList<int>{2});
    // gridRow is one higher than the table's row: row 2 here is 3 there.
    QCOMPARE(c.window.state().fields.gridRow, 3);
  }

  void aFilterChangeIsFollowedAndOldCellsGo() {
    Compared c;
    QAccessibleInterface* before = c.table()->cellAt(4, kStateColumn);
    // The id is kept because the pointer may no longer be used once the cell is deleted; looking
    // up the id of a deleted interface gives null.
    QAccessible::Id id = QAccessible::uniqueId(before);
    QTest::mouseClick(c.window.controls().bToRight, Qt::LeftButton);  // hides g.txt and B/
    QCOMPARE(QAccessible::accessibleInterface(id), nullptr);
    QCOMPARE(c.table()->rowCount(), 3);
    QCOMPARE(c.gridInterface()->childCount(), 3 + 3 * 3);
    // h.txt moves up from row 3 to row 2 when g.txt is hidden, so a cell kept from before the
    // change would name the wrong row.
    QCOMPARE(c.CellName(2, kStateColumn), QStringLiteral("Only in Destination: h.txt"));
    // The second click switches the filter on again and brings back all five rows.
    QTest::mouseClick(c.window.controls().bToRight, Qt::LeftButton);
    QCOMPARE(c.table()->rowCount(), 5);
    QCOMPARE(c.CellName(4, kStateColumn), QStringLiteral("Only in Source: folder B/"));
  }

  // Asks for 3005 * 3 = 9015 cells, as a reader walking down the list would, and checks that the
  // grid keeps a bounded number of them.
  void walkingManyRowsKeepsFewCells() {
    const int extra = 3000;
    Compared c(extra);
    QCOMPARE(c.table()->rowCount(), 5 + extra);
    // Row 0 is in view from the start, and the view is not scrolled during the walk, so this cell
    // must outlive it.
    QAccessibleInterface* onScreen = c.table()->cellAt(0, kSrcColumn);
    QAccessible::Id onScreenId = QAccessible::uniqueId(onScreen);
    // The count of kept cells is not part of Qt's interface, so the grid's own class is needed.
    auto* grid = static_cast<AccessibleGrid*>(c.gridInterface());
    for (int row = 0; row < c.table()->rowCount(); ++row) {
      for (int column = 0; column < 3; ++column) QVERIFY(c.table()->cellAt(row, column) != nullptr);
      QVERIFY(!c.CellName(row, kStateColumn).isEmpty());
      // Checked after each row, so the limit must hold during the whole walk and not only at its
      // end.
      QVERIFY(grid->CachedCellCount() <= AccessibleGrid::kMaxCachedCells);
    }
    // A row on the screen keeps its cell; the last rows asked for are kept too.
    QCOMPARE(QAccessible::accessibleInterface(onScreenId), onScreen);
    // The first extra file is row 5, so x10000.txt plus 2999 gives x12999.txt in row 3004, the
    // last one.
    QAccessibleInterface* last = c.table()->cellAt(5 + extra - 1, kStateColumn);
    // The same pointer a second time shows that the cell was kept, not built again.
    QCOMPARE(c.table()->cellAt(5 + extra - 1, kStateColumn), last);
    QCOMPARE(last->text(QAccessible::Name), QStringLiteral("Only in Source: x12999.txt"));
    // Scrolling to the end: those rows are on the screen now.
    c.window.controls().dg1->verticalScrollBar()->setValue(
        c.window.controls().dg1->verticalScrollBar()->maximum());
    // The two cells change places: the last row comes into view and row 0 leaves it. Both were
    // made before the scrolling, so a cell has to work out its state when asked, not when it is
    // created.
    QVERIFY(!last->state().offscreen);
    QVERIFY(onScreen->state().offscreen);
  }

  void anEmptyListIsATableWithoutRows() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(window.controls().dg1);
    QCOMPARE(grid->tableInterface()->rowCount(), 0);
    // Without rows the three column headers remain as children, so a reader can still name the
    // columns.
    QCOMPARE(grid->childCount(), 3);
    QCOMPARE(grid->tableInterface()->cellAt(0, 0), nullptr);
  }
};

}  // namespace

// The test class is local to this file, so other code gets it through this function, as a plain
// QObject.
std::unique_ptr<QObject> MakeAccessibilityTest() { return std::make_unique<AccessibilityTest>(); }

}  // namespace kalidor::ui::testing

#include "accessibility_test.moc"
