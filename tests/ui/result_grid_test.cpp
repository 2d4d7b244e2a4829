// The result grid in the window: rows after a comparison, colours, status
// texts, column widths, the header drag and double click, mouse and keys.
#include "ui/result_grid.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/grid_logic.h"
#include "test_classes.h"
#include "test_util.h"
#include "ui/drop_edit.h"
#include "window_fixture.h"

namespace kalidor::ui::testing {
namespace {

using kalidor::testing::TempFolder;

// A window over two compared snapshots: the folder A on both sides with a
// changed f.txt, g.txt only in Source, h.txt only in Destination, and the
// folder B only in Source.
class Compared : public ComparedWindow {
 public:
  Compared()
      : ComparedWindow("\\s\\", {"A\\", "f.txt\t1", "g.txt\t5", "B\\"}, "\\d\\",
                       {"A\\", "f.txt\t2", "h.txt\t3"}) {}
  ResultGrid& grid() { return *window.controls().dg1; }
  QString status() const { return window.controls().sb1->text(); }
  // Reads the colour that was really painted, which the model alone can't tell for a selected row.
  // The grab covers just the viewport, so the row must be in view.
  QColor PixelAt(int row, int column) {
    QRect cell = grid().visualRect(grid().model()->index(row, column));
    QImage image = grid().viewport()->grab().toImage();
    return image.pixelColor(cell.right() - 1, cell.center().y());
  }
};

class ResultGridTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheRowsOfTheComparison() {
    Compared c;
    // An error box explains wrong rows better than the rows do, so this comes first. The message
    // may be evaluated even when the check passes, hence the second test for empty before element
    // 0 is read.
    QVERIFY2(c.answerer.errorBoxes.empty(),
             c.answerer.errorBoxes.empty() ? "" : c.answerer.errorBoxes[0].c_str());
    QCOMPARE(c.status(), QStringLiteral("Equal: 0  Unequal: 1  ToRight: 1  ToLeft: 1  Excuded: 0"));
    QAbstractItemModel* model = c.grid().model();
    struct Row {
      const char* src;
      const char* dst;
    };
    // An empty name means that the side lacks the item. The files of A come right after it,
    // whichever side they are on, and B follows.
    const Row rows[] = {{"A/", "A/"}, {"f.txt", "f.txt"}, {"g.txt", ""}, {"", "h.txt"}, {"B/", ""}};
    QCOMPARE(model->rowCount(), 5);
    for (int r = 0; r < 5; ++r) {
      QCOMPARE(model->data(model->index(r, 0)).toString(), QString::fromUtf8(rows[r].src));
      QCOMPARE(model->data(model->index(r, 2)).toString(), QString::fromUtf8(rows[r].dst));
    }
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Src difference"));
  }

  void selectingARowShowsItsDetails() {
    Compared c;
    c.grid().setFocus();
    QTest::keyClick(&c.grid(), Qt::Key_Down);
    // gridRow is one more than the model's row: Down goes from model row 0 to f.txt in row 1,
    // which is 2 here.
    QCOMPARE(c.window.state().fields.gridRow, 2);
    // An item on both sides shows its values with L and R in front; one on a single side shows
    // them without. Folders have a time but no size.
    QCOMPARE(c.status(), QStringLiteral("LSize: 1  LTime: 05.03.2024  10:00.00     RSize: 2  "
                                        "RTime: 05.03.2024  10:00.00"));
    QTest::keyClick(&c.grid(), Qt::Key_Down);
    QCOMPARE(c.status(), QStringLiteral("Size: 5  Time: 05.03.2024  10:00.00"));
    QTest::keyClick(&c.grid(), Qt::Key_End);
    QCOMPARE(c.window.state().fields.gridRow, 5);
    QCOMPARE(c.status(), QStringLiteral("Time: 05.03.2024  10:00.00"));
    // Shift extends the selection from B/ up to h.txt, which makes two rows.
    QTest::keyClick(&c.grid(), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(c.grid().selectionModel()->selectedRows().size(), 2);
    QTest::keyClick(&c.grid(), Qt::Key_Home);
    QCOMPARE(c.window.state().fields.gridRow, 1);
    QCOMPARE(c.status(),
             QStringLiteral("LTime: 05.03.2024  10:00.00     RTime: 05.03.2024  10:00.00"));
  }

  void coloursOfRowsAndOfTheSelectionFollowTheFocus() {
    Compared c;
    c.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&c.window));
    c.grid().setFocus();
    QTRY_VERIFY(c.grid().hasFocus());
    // Row 1 is selected so that row 0 can show its folder colour and row 2 the plain background.
    c.grid().selectRow(1);
    QCOMPARE(c.PixelAt(0, kSrcColumn), QColor(192, 192, 192));           // folder row
    QCOMPARE(c.PixelAt(1, kSrcColumn), c.grid().colours().selectedRow);  // selected row
    QCOMPARE(c.PixelAt(1, kStateColumn), QColor(255, 0, 255));           // fuchsia with focus
    QCOMPARE(c.PixelAt(2, kStateColumn), c.grid().palette().color(QPalette::Base));
    // Moves the focus but not the selection, so the change of colour can come from the focus
    // alone.
    c.window.controls().chkUseDate->setFocus();
    QTRY_VERIFY(!c.grid().hasFocus());
    QCOMPARE(c.PixelAt(1, kStateColumn), QColor(192, 220, 192));  // money green without
  }

  void columnWidthsFollowResizeDragAndDoubleClick() {
    Compared c;
    ResultGrid& grid = c.grid();
    QCOMPARE(grid.Widths(), WidthsOnResize(grid.Geometry()));
    c.window.resize(c.window.width() + 120, c.window.height());
    QTRY_COMPARE(grid.Widths(), WidthsOnResize(grid.Geometry()));
    GridGeometry geometry = grid.Geometry();
    ColumnWidths start = grid.Widths();
    QWidget* header = grid.horizontalHeader()->viewport();
    // The middle of the state column's header, which is the part that is dragged.
    QPoint press(start.w0 + start.w1 / 2, header->height() / 2);
    QTest::mousePress(header, Qt::LeftButton, {}, press);
    // Far beyond the left edge, the first column stops at its least width, Scaled(50).
    QTest::mouseMove(header, press + QPoint(-2000, 0));
    QCOMPARE(grid.Widths().w0, geometry.Scaled(50));
    // To the right, Scaled(70) stays free after the state column. With a grid 600 wide, a state
    // column of 40 and no scaling, w0 ends at 600 - 40 - 70 = 490.
    QTest::mouseMove(header, press + QPoint(3000, 0));
    QCOMPARE(grid.Widths().w0, geometry.gridWidth - start.w1 - geometry.Scaled(70));
    // The offset counts from the press and not from the last move, so after both extremes w0 is
    // exactly 40 less than at the start.
    QTest::mouseMove(header, press + QPoint(-40, 0));
    ColumnWidths dragged = grid.Widths();
    QCOMPARE(dragged.w0, start.w0 - 40);
    QCOMPARE(dragged.w2, geometry.gridWidth - dragged.w0 - dragged.w1 - geometry.scrollBarWidth -
                             geometry.Scaled(6));
    QTest::mouseRelease(header, Qt::LeftButton, {}, press + QPoint(-40, 0));
    QTest::mouseMove(header, press + QPoint(-80, 0));  // released: no drag any more
    QCOMPARE(grid.Widths(), dragged);
    // The columns have moved, so the place to click is worked out from the dragged widths.
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(dragged.w0 + dragged.w1 / 2, press.y()));
    QCOMPARE(grid.Widths(), WidthsOnEqualize(geometry, dragged));
  }

  void middleClickActsAsADoubleClickOnADataRow() {
    Compared c;
    // Model row 2 is g.txt, found only in Source, so the Source path is the one opened.
    QRect cell = c.grid().visualRect(c.grid().model()->index(2, 0));
    QTest::mouseClick(c.grid().viewport(), Qt::MiddleButton, {}, cell.center());
    QCOMPARE(c.window.state().fields.gridRow, 3);
    QCOMPARE(c.answerer.opened, std::vector<std::string>{"\\s\\A\\g.txt"});
  }

  void ctrlPressKeepsTheSavedSelection() {
    Compared c;
    ResultGrid& grid = c.grid();
    QRect first = grid.visualRect(grid.model()->index(1, 0));
    QRect last = grid.visualRect(grid.model()->index(3, 0));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, last.center());
    // Model rows 1 to 3 are saved as 2 to 4, counted like gridRow.
    QCOMPARE(c.window.state().SavedSelection.top, 2);
    QCOMPARE(c.window.state().SavedSelection.bottom, 4);
    QRect middle = grid.visualRect(grid.model()->index(2, 0));
    QList<QUrl> dragged;
    c.window.SetDragHook([&dragged](const QMimeData& mime) { dragged = mime.urls(); });
    // Ctrl with a press would normally toggle the row under the mouse. The three rows must stay
    // selected here, or the drag that may follow would lose one of them.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, middle.center());
    QCOMPARE(grid.selectionModel()->selectedRows().size(), 3);
    // Forty pixels is well past the distance at which Qt starts a drag by default.
    QTest::mouseMove(grid.viewport(), middle.center() + QPoint(40, 0));
    // f.txt, g.txt and h.txt, but h.txt is only in Destination: left out.
    QCOMPARE(dragged, (QList<QUrl>{QUrl(QStringLiteral("file:///s/A/f.txt")),
                                   QUrl(QStringLiteral("file:///s/A/g.txt"))}));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, middle.center());
    QCOMPARE(grid.selectionModel()->selectedRows().size(), 3);
  }

  void addToExceptionsTakesTheSelectedRows() {
    Compared c;
    ResultGrid& grid = c.grid();
    grid.setFocus();
    QMenu* pm1 = c.window.controls().pm1;
    QAction* add = c.window.controls().mAddtoExceptions;
    grid.selectRow(1);                                        // f.txt
    QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);  // and g.txt
    // The menu's actions are enabled or disabled when it is about to show; emitting the signal
    // does this without opening the menu.
    emit pm1->aboutToShow();
    QVERIFY(add->isEnabled());
    add->trigger();
    // No exception file was chosen: Temp.exc in the program folder takes them.
    QCOMPARE(c.window.controls().edExcFile->text(),
             QString::fromStdString(c.temp.Native("Temp.exc")));
    std::string excText = kalidor::testing::ReadFile(c.temp.Native("Temp.exc"));
    // Names are written relative to the root, with backslashes, and lines end in CR LF.
    QVERIFY2(excText.find("A\\f.txt\r\nA\\g.txt") != std::string::npos, excText.c_str());
    // f.txt leaves the Unequal count and g.txt the ToRight count, and both are now excluded.
    QCOMPARE(c.status(), QStringLiteral("Equal: 0  Unequal: 0  ToRight: 0  ToLeft: 1  Excuded: 2"));
    QCOMPARE(grid.model()->rowCount(), 3);  // A\, h.txt, B\ are left
    grid.clearFocus();
    c.window.controls().chkUseDate->setFocus();
    emit pm1->aboutToShow();
    QVERIFY(!add->isEnabled());  // the grid has no focus
  }

  void pageKeysScrollAndKeepTheCurrentRowInView() {
    TempFolder temp;
    std::vector<std::string> entries = {"Many\\"};
    // Starting at 1000 keeps the names equally long, so their order as text is also their order by
    // number.
    for (int i = 0; i < 300; ++i) entries.push_back("f" + std::to_string(1000 + i) + ".txt\t1");
    temp.WriteFile("src.nst", Nst("\\s\\", entries));
    RecordingAnswerer answerer;
    MainWindow window(temp.Internal("kalidor"), {"/SRC", temp.Native("src.nst"), "/CMP"});
    window.SetDialogAnswerer(&answerer);
    ShowAndWait(window);
    // The rows come from the command line and not from a click, so wait until the first activation
    // is over before counting them.
    QTRY_VERIFY(!window.state().FirstActivation);
    ResultGrid& grid = *window.controls().dg1;
    QCOMPARE(grid.model()->rowCount(), 301);
    grid.setFocus();
    // Whole rows only: the division drops a row that is cut off at the bottom.
    int page = grid.viewport()->height() / grid.rowHeight();
    QVERIFY(page > 2);
    QTest::keyClick(&grid, Qt::Key_PageDown);
    QCOMPARE(grid.currentIndex().row(), page);
    QVERIFY(grid.viewport()->rect().contains(grid.visualRect(grid.currentIndex())));
    QTest::keyClick(&grid, Qt::Key_End);
    QCOMPARE(grid.currentIndex().row(), 300);
    // With a page of 20, the last page holds rows 281 to 300, so the first row in view is 301 - 20
    // = 281.
    QCOMPARE(grid.firstRowInView(), 301 - page);
    QVERIFY(grid.viewport()->rect().contains(grid.visualRect(grid.currentIndex())));
    QCOMPARE(window.controls().sb1->text(), QStringLiteral("Size: 1  Time: 05.03.2024  10:00.00"));
    QTest::keyClick(&grid, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(grid.currentIndex().row(), 300 - page);
    // Both ends count: with a page of 20, rows 280 to 300 are 21 rows.
    QCOMPARE(grid.selectionModel()->selectedRows().size(), page + 1);
    QTest::keyClick(&grid, Qt::Key_Home);
    QCOMPARE(grid.firstRowInView(), 0);
    QCOMPARE(grid.indexAt(QPoint(2, 2)).row(), 0);
  }

  void anEmptyResultShowsOneEmptyRow() {
    Compared c;
    // Destination now lists the same entries as Source, so the new comparison finds two equal
    // files and has no row to show.
    c.temp.WriteFile("dst.nst", Nst("\\d\\", {"A\\", "f.txt\t1", "g.txt\t5", "B\\"}));
    QTest::mouseClick(c.window.controls().bCompare, Qt::LeftButton);
    QCOMPARE(c.grid().model()->rowCount(), 1);
    QString status = c.status();
    QCOMPARE(status, QStringLiteral("Equal: 2  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0"));
    QRect cell = c.grid().visualRect(c.grid().model()->index(0, 0));
    // The empty row has no item behind it, so neither click may replace the totals in the status
    // line.
    QTest::mouseClick(c.grid().viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(c.grid().viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(c.status(), status);
  }
};

}  // namespace

std::unique_ptr<QObject> MakeResultGridTest() { return std::make_unique<ResultGridTest>(); }

}  // namespace kalidor::ui::testing

#include "result_grid_test.moc"
