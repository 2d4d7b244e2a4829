// The folder tree view and the selection commands in the window: showing
// and hiding, refills after a filter button with the selection kept, double
// and middle click, Expand and Collapse, the popup's items, the clipboard
// and drag forms, and find in tree and grid.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "test_classes.h"
#include "test_util.h"
#include "ui/folder_tree_view.h"
#include "ui/result_grid.h"
#include "window_fixture.h"

namespace kalidor::ui::testing {
namespace {

using kalidor::testing::TempFolder;

// A compared window with the tree shown. Visible rows: 0 "Grüße 100%\"
// (ToRight), 1 "Photos\" (Unequal), 2 a.jpg (Unequal), 3 "Photos\2010\"
// (ToRight), 4 b.jpg (ToRight), 5 "Zold\" (ToLeft). Source root
// "/home/ann dir/", Destination root "/bak/".
class TreeShown : public ComparedWindow {
 public:
  // The model tester is attached before the click that shows the tree, so it also watches the
  // first fill. From then on it checks each change of the model and reports a broken rule as a
  // test failure. Being a member of this class, it is destroyed before the window whose model it
  // watches.
  TreeShown()
      : ComparedWindow("\\home\\ann dir\\",
                       {"Grüße 100%\\", "Photos\\", "a.jpg\t1", "Photos\\2010\\", "b.jpg\t1"},
                       "\\bak\\", {"Photos\\", "a.jpg\t2", "Zold\\"}),
        tester(&window.treeModel(), Mode::QtTest) {
    window.activateWindow();
    QVERIFY2(QTest::qWaitForWindowActive(&window), "not active");
    QTest::mouseClick(window.controls().bViewTree, Qt::LeftButton);
  }
  FolderTreeView& tv1() { return *window.controls().tv1; }
  ResultGrid& dg1() { return *window.controls().dg1; }
  // Follows row numbers down from the roots: {1, 0} is the first child of the second root, here
  // "2010". Each step must exist, because an invalid index in the middle makes the next step count
  // from the roots again.
  QModelIndex Node(std::initializer_list<int> path) {
    QModelIndex index;
    for (int row : path) index = window.treeModel().index(row, 0, index);
    return index;
  }
  QString TextOf(const QModelIndex& index) { return index.data().toString(); }
  // The focus comes first: the popup and the commands act on the tree or on the grid depending on
  // which of them has it.
  void SelectNode(const QModelIndex& index) {
    tv1().setFocus();
    tv1().setCurrentIndex(index);
  }
  // Gives the raw bytes of one format, and an empty array when the clipboard does not hold that
  // format.
  QByteArray Clipboard(const char* format) {
    return QGuiApplication::clipboard()->mimeData()->data(QLatin1String(format));
  }

  using Mode = QAbstractItemModelTester::FailureReportingMode;
  QAbstractItemModelTester tester;
};

class FolderTreeWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheFolderRowsAsNodes() {
    TreeShown t;
    QVERIFY(t.tv1().isVisible());
    QCOMPARE(t.window.treeModel().rowCount(), 3);
    QCOMPARE(t.TextOf(t.Node({0})), QStringLiteral("Grüße 100%"));
    QCOMPARE(t.TextOf(t.Node({1})), QStringLiteral("Photos"));
    QCOMPARE(t.TextOf(t.Node({1, 0})), QStringLiteral("2010"));
    QCOMPARE(t.TextOf(t.Node({2})), QStringLiteral("Zold"));
    QCOMPARE(t.window.tree().Roots()[2]->image, 1);  // grey: only in Destination
    QVERIFY(!t.Node({0}).data(Qt::DecorationRole).value<QIcon>().isNull());
    // Hidden, then shown again: rebuilt from the current visible list.
    QTest::mouseClick(t.window.controls().bViewTree, Qt::LeftButton);
    QVERIFY(t.tv1().isHidden());
    // The filter is changed behind the hidden tree's back, without its button, so only a rebuild
    // on showing can drop Zold.
    t.window.state().fields.bToLeft = false;
    t.window.state().Filter();
    QTest::mouseClick(t.window.controls().bViewTree, Qt::LeftButton);
    QCOMPARE(t.window.treeModel().rowCount(), 2);
  }

  void aFilterButtonRefillsAndKeepsTheSelection() {
    TreeShown t;
    // A refill may make old indexes invalid, so the checks below ask the view for its current
    // index and compare the text instead of keeping this one.
    t.SelectNode(t.Node({1, 0}));
    QTest::mouseClick(t.window.controls().bToLeft, Qt::LeftButton);  // hides Zold
    QCOMPARE(t.window.treeModel().rowCount(), 2);
    QCOMPARE(t.TextOf(t.tv1().currentIndex()), QStringLiteral("2010"));
    QVERIFY(t.tv1().selectionModel()->isSelected(t.tv1().currentIndex()));
    QTest::mouseClick(t.window.controls().bToRight, Qt::LeftButton);  // hides 2010 itself
    // Photos, the parent, is still visible as an unequal folder, but the selection does not move
    // up to it: it is cleared.
    QVERIFY(!t.tv1().currentIndex().isValid());
  }

  void doubleAndMiddleClickBringTheGridToTheRow() {
    TreeShown t;
    QModelIndex node = t.Node({1, 0});
    // The node must be in view and its parent expanded, or visualRect gives no usable place to
    // click; scrollTo sees to both.
    t.tv1().scrollTo(node);
    QRect place = t.tv1().visualRect(node);
    QTest::mouseClick(t.tv1().viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(t.tv1().viewport(), Qt::LeftButton, {}, place.center());
    QCOMPARE(t.window.state().fields.gridRow, 4);  // Photos\2010\ is visible row 3
    // The scroll bar counts rows and cannot pass its maximum, so row 3 reaches the top only if
    // enough rows follow it. In a grid tall enough for all six rows the maximum is 0 and row 0
    // stays on top.
    QCOMPARE(t.dg1().firstRowInView(), std::min(3, t.dg1().verticalScrollBar()->maximum()));
    QModelIndex zold = t.Node({2});
    QTest::mouseClick(t.tv1().viewport(), Qt::MiddleButton, {}, t.tv1().visualRect(zold).center());
    QCOMPARE(t.tv1().currentIndex(), zold);
    // Zold is visible row 5, and gridRow is one higher.
    QCOMPARE(t.window.state().fields.gridRow, 6);
    // The grid's double click on a folder row selects its node in the tree.
    QRect photos = t.dg1().visualRect(t.dg1().model()->index(1, 0));
    QTest::mouseDClick(t.dg1().viewport(), Qt::LeftButton, {}, photos.center());
    QCOMPARE(t.tv1().currentIndex(), t.Node({1}));
    // A double click on a folder row selects a node and must not open the folder in another
    // program as well.
    QVERIFY(t.answerer.opened.empty());
  }

  void expandAndCollapseTheWholeBranch() {
    TreeShown t;
    // Starts from a closed branch, so that the Expand item has something to change.
    t.tv1().collapseAll();
    t.SelectNode(t.Node({1}));
    // The popup sets its items when it is about to show. Emitting the signal runs that step
    // without opening a menu that would wait for the user.
    emit t.window.controls().pm1->aboutToShow();
    QVERIFY(t.window.controls().mExpand->isVisible());
    QVERIFY(t.window.controls().mCollapse->isVisible());
    t.window.controls().mExpand->trigger();
    QVERIFY(t.tv1().isExpanded(t.Node({1})));
    t.window.controls().mCollapse->trigger();
    QVERIFY(!t.tv1().isExpanded(t.Node({1})));
    t.SelectNode(t.Node({2}));  // no children
    emit t.window.controls().pm1->aboutToShow();
    QVERIFY(!t.window.controls().mExpand->isVisible());
    // With the focus in the grid there is no branch to expand, whatever is selected in the tree.
    t.dg1().setFocus();
    emit t.window.controls().pm1->aboutToShow();
    QVERIFY(!t.window.controls().mExpand->isVisible());
  }

  void popupItemsFollowTheSelection() {
    TreeShown t;
    const MainControls& c = t.window.controls();
    // Refreshes the popup and gives one digit for each item in the order of the list: open, copy,
    // copy name, add to exceptions, find; 1 means enabled.
    auto states = [&c] {
      emit c.pm1->aboutToShow();
      QString flags;
      for (QAction* item : {c.mOpen, c.mCopy, c.mCopyName, c.mAddtoExceptions, c.mFind}) {
        flags += item->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
      }
      return flags;
    };
    t.SelectNode(t.Node({1}));
    QCOMPARE(states(), QStringLiteral("11111"));
    t.SelectNode(t.Node({2}));  // Zold: only in Destination
    // Opening and copying need the item in the Source, so both are off for Zold; its name can
    // still be copied.
    QCOMPARE(states(), QStringLiteral("00111"));
    t.dg1().setFocus();
    t.dg1().selectRow(2);
    QCOMPARE(states(), QStringLiteral("11111"));
    QTest::keyClick(&t.dg1(), Qt::Key_Down, Qt::ShiftModifier);  // a range of two rows
    // A range switches off the two items that need a single row, open and copy name. Copying,
    // exceptions and find stay on.
    QCOMPARE(states(), QStringLiteral("01011"));
  }

  // Copy puts the files on the clipboard in the forms file managers paste.
  void copyPutsEveryFormOnTheClipboard() {
    TreeShown t;
    t.SelectNode(t.Node({0}));
    QTest::keyClick(&t.tv1(), Qt::Key_C, Qt::ControlModifier);
    // The folder name covers the hard cases of a URL: the space becomes %20, the umlaut and the
    // sharp s become their UTF-8 bytes, and the percent sign itself becomes %25. The folder's
    // closing separator is left out.
    const char* url = "file:///home/ann%20dir/Gr%C3%BC%C3%9Fe%20100%25";
    QCOMPARE(t.Clipboard("text/uri-list"), QByteArray(url) + "\r\n");
    QCOMPARE(t.Clipboard("x-special/gnome-copied-files"), QByteArray("copy\n") + url);
    // "0" tells KDE's file manager that this is a copy and not a cut.
    QCOMPARE(t.Clipboard("application/x-kde-cutselection"), QByteArray("0"));
    QCOMPARE(t.Clipboard("text/plain"), QStringLiteral("/home/ann dir/Grüße 100%").toUtf8());
    // A grid range whose current row is b.jpg: its ToLeft row is left out.
    QRect zold = t.dg1().visualRect(t.dg1().model()->index(5, 0));
    QRect b = t.dg1().visualRect(t.dg1().model()->index(4, 0));
    // The order of the clicks matters: Zold is clicked first as the anchor, and the Shift click
    // then makes b.jpg the current row.
    QTest::mouseClick(t.dg1().viewport(), Qt::LeftButton, {}, zold.center());
    QTest::mouseClick(t.dg1().viewport(), Qt::LeftButton, Qt::ShiftModifier, b.center());
    QCOMPARE(t.dg1().selectionModel()->selectedRows().size(), 2);
    QTest::keyClick(&t.dg1(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(t.Clipboard("x-special/gnome-copied-files"),
             QByteArray("copy\nfile:///home/ann%20dir/Photos/2010/b.jpg"));
  }

  void copyNameAndOpenFromTreeAndGrid() {
    TreeShown t;
    t.SelectNode(t.Node({2}));
    QTest::keyClick(&t.tv1(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // The folder is only in the Destination, so its name is given with the Destination root /bak/.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/bak/Zold"));
    QTest::keyClick(&t.tv1(), Qt::Key_F4);  // a ToLeft folder is not opened
    QVERIFY(t.answerer.opened.empty());
    t.SelectNode(t.Node({1, 0}));
    QTest::keyClick(&t.tv1(), Qt::Key_F4);
    // The answerer records the path in the internal form, with backslashes and no closing
    // separator, unlike the clipboard's text.
    QCOMPARE(t.answerer.opened, std::vector<std::string>{"\\home\\ann dir\\Photos\\2010"});
    t.SelectNode(t.Node({1}));
    emit t.window.controls().pm1->aboutToShow();
    t.window.controls().mOpen->trigger();
    QCOMPARE(t.answerer.opened.back(), std::string("\\home\\ann dir\\Photos"));
  }

  void dragOutOfTheTreeCarriesTheFolder() {
    TreeShown t;
    QList<QUrl> dragged;
    // The hook hands the test the data that the drag would carry, so the URLs can be checked
    // without a drop target.
    t.window.SetDragHook([&dragged](const QMimeData& mime) { dragged = mime.urls(); });
    QRect place = t.tv1().visualRect(t.Node({1}));
    QTest::mousePress(t.tv1().viewport(), Qt::LeftButton, {}, place.center());
    // A drag starts only after the pointer has moved some distance with the button held; 30 pixels
    // are more than Qt's default of 10.
    QTest::mouseMove(t.tv1().viewport(), place.center() + QPoint(0, 30));
    QTest::mouseRelease(t.tv1().viewport(), Qt::LeftButton, {}, place.center() + QPoint(0, 30));
    QCOMPARE(dragged, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/ann dir/Photos"))});
  }

  void findInTheTreeWithF3AndShiftF3() {
    TreeShown t;
    t.tv1().setFocus();
    // Without a current node the search begins at the first one, so the order of the hits is
    // fixed.
    t.tv1().setCurrentIndex({});
    t.answerer.inputAnswers = {std::string("o")};
    QTest::keyClick(&t.tv1(), Qt::Key_F3);  // no text yet: asks for it
    // The recorded text is title, prompt and suggested answer; nothing follows the last bar
    // because there is no earlier search text.
    QCOMPARE(t.answerer.inputs, std::vector<std::string>{"Find|Enter text to find|"});
    // "Grüße 100%" and "2010" contain zeros but no letter o, so Photos and Zold are the only two
    // hits, and the steps below alternate between them.
    QCOMPARE(t.TextOf(t.tv1().currentIndex()), QStringLiteral("Photos"));
    QTest::keyClick(&t.tv1(), Qt::Key_F3);
    QCOMPARE(t.TextOf(t.tv1().currentIndex()), QStringLiteral("Zold"));
    QTest::keyClick(&t.tv1(), Qt::Key_F3);  // wraps
    QCOMPARE(t.TextOf(t.tv1().currentIndex()), QStringLiteral("Photos"));
    QTest::keyClick(&t.tv1(), Qt::Key_F3, Qt::ShiftModifier);
    // Backwards from Photos no earlier node matches, so the search wraps round to the end.
    QCOMPARE(t.TextOf(t.tv1().currentIndex()), QStringLiteral("Zold"));
    // Matches "Grüße 100%" only if case is ignored and the sharp s counts as SS.
    t.answerer.inputAnswers = {std::string("GRÜSSE")};
    QTest::keyClick(&t.tv1(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(t.answerer.inputs.back(), std::string("Find|Enter text to find|o"));
    QCOMPARE(t.TextOf(t.tv1().currentIndex()), QStringLiteral("Grüße 100%"));
    t.answerer.inputAnswers = {std::nullopt};  // cancel keeps the text
    QTest::keyClick(&t.tv1(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(t.window.state().FindText, std::string("GRÜSSE"));
    QVERIFY(t.answerer.boxes.empty());
    t.answerer.inputAnswers = {std::string("nothing")};
    QTest::keyClick(&t.tv1(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(t.answerer.boxes.size(), std::size_t{1});
    QCOMPARE(t.answerer.boxes[0].title, std::string("Information"));
    // The carriage return between message and search text is part of the expected string.
    QCOMPARE(t.answerer.boxes[0].text, std::string("Text not found\r\"nothing\""));
  }

  void findInTheGrid() {
    TreeShown t;
    t.dg1().setFocus();
    // selectRow counts from 0 and gridRow is one higher, so after this the search has to wrap to
    // find a.jpg in visible row 2, which is gridRow 3.
    t.dg1().selectRow(5);  // the last row
    t.answerer.inputAnswers = {std::string("JPG")};
    QTest::keyClick(&t.dg1(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(t.window.state().fields.gridRow, 3);  // on at the first row: a.jpg
    QTest::keyClick(&t.dg1(), Qt::Key_F3);
    QCOMPARE(t.window.state().fields.gridRow, 5);  // b.jpg
    QTest::keyClick(&t.dg1(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(t.window.state().fields.gridRow, 3);
    // The search text has a forward slash although the row was given as "Photos\2010\": the search
    // has to compare with the displayed form.
    t.answerer.inputAnswers = {std::string("photos/2010")};  // as the grid shows it
    QTest::keyClick(&t.dg1(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(t.window.state().fields.gridRow, 4);
    // Wrapping past the last row is silent; a box would mean that one of the searches found
    // nothing.
    QVERIFY(t.answerer.boxes.empty());
  }
};

}  // namespace

std::unique_ptr<QObject> MakeFolderTreeWindowTest() {
  return std::make_unique<FolderTreeWindowTest>();
}

}  // namespace kalidor::ui::testing

#include "folder_tree_window_test.moc"
