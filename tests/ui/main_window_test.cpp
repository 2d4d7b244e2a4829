// The window as the user sees it: controls, texts, hints, menus, sizes, and
// the command line at the first activation.
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>

#include "test_classes.h"
#include "test_util.h"
#include "ui/drop_edit.h"
#include "ui/folder_tree_view.h"
#include "ui/placed_panel.h"
#include "ui/result_grid.h"
#include "window_fixture.h"

namespace kalidor::ui::testing {
namespace {

using kalidor::testing::TempFolder;

// Both the "Shift h" label and its spin box must show this text, so the hint table below refers to
// it twice.
const char* const kTimeShiftHint =
    "Count files whose times differ by exactly this many hours as equal (computers in "
    "different time zones)";

// Qt Test runs each private slot as one test. Each slot builds its own TempFolder and MainWindow,
// so files and window state do not pass from one test to the next. Q_OBJECT in a .cpp file is why
// the .moc is included at the end. Where there is a RecordingAnswerer, it is declared before the
// window: the window is given its address, and locals are destroyed in reverse order, so the
// answerer outlives the window.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The window is never shown here, so these checks see what the constructor alone leaves in the
  // controls.
  void hasEveryControlWithItsTextAndHint() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    const MainControls& c = window.controls();
    QCOMPARE(window.windowTitle(), QStringLiteral("Kalidor"));
    QCOMPARE(c.lbl1->text(), QStringLiteral("&Src path"));
    QCOMPARE(c.Label1->text(), QStringLiteral("&Dst path"));
    QCOMPARE(c.edPath1->text(), QString());
    // The bracketed names are the edits' real text, not Qt placeholder text: text() would return
    // an empty string for a placeholder.
    QCOMPARE(c.edNst1->text(), QStringLiteral("[Src nst File Name]"));
    QCOMPARE(c.edNst2->text(), QStringLiteral("[Dst nst File Name]"));
    QCOMPARE(c.edExcFile->text(), QStringLiteral("[Exception File Name]"));
    QCOMPARE(c.chkUseSize->text(), QStringLiteral("Use S&ize"));
    QCOMPARE(c.chkUseDate->text(), QStringLiteral("Use D&ate"));
    QCOMPARE(c.bCompare->text(), QStringLiteral("&Compare"));
    // The control is held as a plain QWidget because the table mixes edits, buttons, check boxes,
    // a label and a spin box, and toolTip() belongs to QWidget.
    struct Hint {
      QWidget* control;
      const char* text;
    };
    const Hint hints[] = {
        {c.edPath1, "Source path.\nCan contain several folders"},
        {c.edPath2, "Destination path.\nCan contain several folders"},
        {c.bOpenDir1, "Open folder to scan, \ncreate and save NST-file"},
        {c.bOpenDir2, "Open folder to scan, \ncreate and save NST-file"},
        {c.edNst1, "nst file name"},
        {c.edNst2, "nst file name"},
        {c.bLoadNst1, "Open NST-file from disk \nand make it current"},
        {c.bLoadNst2, "Open NST-file from disk \nand make it current"},
        {c.bClrNst1, "Remove NST file\nfrom analysis"},
        {c.bClrNst2, "Remove NST file\nfrom analysis"},
        {c.edExcFile, "exception file name"},
        {c.bOpenExc, "Open/create exception file from disk"},
        {c.bEditExc, "Edit exception file \nby external editor"},
        {c.bClrExc, "Remove exception file\nfrom analysis"},
        {c.chkUseSize, "Consider size when comparing files"},
        {c.chkUseDate, "consider date/time when comparing files"},
        {c.bToRight, "Filter buttons"},
        {c.bNotEqual, "Filter buttons"},
        {c.bToLeft, "Filter buttons"},
        {c.bCompare,
         "Full recompare\nCompares names, and sizes and times as Use Size and Use Date say"},
        {c.bViewTree, "Show/Hide Tree"},
        {c.bActions, "Actions"},
        {c.lblTimeShift, kTimeShiftHint},
        {c.seTimeShift, kTimeShiftHint},
    };
    // QCOMPARE leaves the slot at the first difference and reports the two texts but not the
    // control, so a failure is traced by its expected text.
    for (const Hint& hint : hints) {
      QCOMPARE(hint.control->toolTip(), QString::fromUtf8(hint.text));
    }
    for (QToolButton* button : {c.bToRight, c.bNotEqual, c.bToLeft}) {
      QVERIFY(button->isCheckable());
      QVERIFY(button->isChecked());
    }
    QVERIFY(!c.chkUseSize->isChecked());
    QVERIFY(!c.chkUseDate->isChecked());
    QVERIFY(!c.bViewTree->isChecked());
    for (DropEdit* edit : {c.edPath1, c.edPath2, c.edNst1, c.edNst2, c.edExcFile}) {
      QVERIFY(edit->isReadOnly());
      // This is a bit test, so StrongFocus, which includes TabFocus, passes too.
      QVERIFY(edit->focusPolicy() & Qt::TabFocus);  // read, never typed into
      QVERIFY(edit->acceptDrops());
    }
    QCOMPARE(c.lblTimeShift->text(), QStringLiteral("Shift &h"));
    // The "&h" in the label's text works only through the buddy: its shortcut moves the focus to
    // the spin box.
    QCOMPARE(c.lblTimeShift->buddy(), c.seTimeShift);
    QCOMPARE(c.seTimeShift->minimum(), -14);
    QCOMPARE(c.seTimeShift->maximum(), 14);
    QCOMPARE(c.seTimeShift->value(), 0);
    // The state keeps its own copy of the control's value, and the two must agree from the start.
    QCOMPARE(window.state().fields.timeShift, 0);
  }

  // "Shift h" stands whole in the free place behind the Actions button,
  // inside its panel, at the size the window opens with.
  void timeShiftFitsBehindTheActionsButton() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    // Showing comes first: children of a window that is not shown are not visible, and their
    // places are settled only once the layout has run.
    ShowAndWait(window);
    const MainControls& c = window.controls();
    // The casts give the list one element type, since a label pointer and a spin box pointer have
    // no common type to deduce.
    for (QWidget* control :
         {static_cast<QWidget*>(c.lblTimeShift), static_cast<QWidget*>(c.seTimeShift)}) {
      QVERIFY(control->isVisible());
      // geometry() is measured in the parent's coordinates, so this check and the next mean
      // something only while the label, the spin box and the Actions button are all direct
      // children of Panel4.
      QVERIFY(c.Panel4->contentsRect().contains(control->geometry()));
      QVERIFY(control->geometry().left() > c.bActions->geometry().right());
      // A width below the size hint would cut the text off.
      QVERIFY(control->width() >= control->sizeHint().width());
    }
    // QRect's bottom() is the last row inside the rectangle, so a strict "less than" means the two
    // controls share no row.
    QVERIFY(c.lblTimeShift->geometry().bottom() < c.seTimeShift->geometry().top());
  }

  // The shift from the command line's option is the control's value; a
  // change of it compares again, as a tick of Use Date does, and a
  // comparison of snapshots an hour apart shows the warning.
  void timeShiftComparesAgainAndItsWarningIsShown() {
    TempFolder temp;
    std::string src = "\\s\\\r\nA\\\t0\t2024.3.5\t11:0.0\r\n";
    std::string dst = "\\d\\\r\nA\\\t0\t2024.3.5\t10:0.0\r\n";
    // Five files of equal size whose Source time is 11:00 and Destination time 10:00, so Source
    // minus Destination is +1 hour for each.
    for (int k = 0; k < 5; ++k) {
      src += std::to_string(k) + ".jpg\t1\t2024.3.5\t11:0.0\r\n";
      dst += std::to_string(k) + ".jpg\t1\t2024.3.5\t10:0.0\r\n";
    }
    temp.WriteFile("src.nst", src);
    temp.WriteFile("dst.nst", dst);
    RecordingAnswerer answerer;
    // "/DATE" makes the times count and "/CMP" compares at the first activation. The starting
    // shift of -1 goes the wrong way: the real difference is +1, so shifted times are still 1 -
    // (-1) = 2 hours apart and all five files stay Unequal.
    MainWindow window(
        temp.Internal("kalidor"),
        {"/SRC", temp.Native("src.nst"), "/DST", temp.Native("dst.nst"), "/DATE", "/CMP"},
        StartOptions{-1});
    window.SetDialogAnswerer(&answerer);
    const MainControls& c = window.controls();
    // The start option reaches the control in the constructor, before the window is shown, unlike
    // the arguments, which wait for the first activation.
    QCOMPARE(c.seTimeShift->value(), -1);
    QCOMPARE(window.state().fields.timeShift, -1);
    ShowAndWait(window);
    // The flag goes down during event handling, so the wait has to come before the comparison's
    // results are read.
    QTRY_VERIFY(!window.state().FirstActivation);
    QCOMPARE(c.sb1->text(),
             QStringLiteral("Equal: 0  Unequal: 5  ToRight: 0  ToLeft: 0  Excuded: 0"));
    QCOMPARE(answerer.boxes.size(), std::size_t{1});
    QCOMPARE(answerer.boxes[0].title, std::string("Warning"));
    // The warning speaks of the files' own times: it says 1 hour although the shift in force is
    // -1. The text separates its lines with "\r".
    QCOMPARE(answerer.boxes[0].text,
             std::string("5 files differ by exactly 1 hour: the snapshots may come from computers "
                         "in different time zones (the Source's times are 1 hour ahead of the "
                         "Destination's)\rTo count them as Equal, give --time-shift=1 or set "
                         "\"Shift h\" to 1 in the window (the shift is Source time minus "
                         "Destination time)"));
    QCOMPARE(answerer.boxes[0].icon, MsgIcon::kWarning);
    // Two steps up: at 0 and at 1 a comparison each.
    QTest::keyClick(c.seTimeShift, Qt::Key_Up);
    // At shift 0 the files are 1 - 0 = 1 hour apart, so they are still Unequal and the warning
    // comes a second time.
    QCOMPARE(window.state().fields.timeShift, 0);
    QCOMPARE(answerer.boxes.size(), std::size_t{2});
    QTest::keyClick(c.seTimeShift, Qt::Key_Up);
    // At shift 1 the difference is 1 - 1 = 0: all five files become Equal, and the box count below
    // stays at two because there is nothing to warn about.
    QCOMPARE(window.state().fields.timeShift, 1);
    QCOMPARE(c.sb1->text(),
             QStringLiteral("Equal: 5  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0"));
    QCOMPARE(answerer.boxes.size(), std::size_t{2});
    QVERIFY(answerer.errorBoxes.empty());
  }

  void popupMenusHoldTheirItemsInOrder() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    const MainControls& c = window.controls();
    QStringList pm1;
    QStringList shortcuts;
    for (QAction* action : c.pm1->actions()) {
      // Separators are written as "-" so that the comparison checks their places as well as the
      // items' order.
      pm1 << (action->isSeparator() ? QStringLiteral("-") : action->text());
      // A separator or an item without a shortcut adds an empty string, which keeps this list in
      // step with the texts: both have 11 entries, with "Ctrl+F" and "Find..." last. PortableText
      // keeps the spelling independent of platform and language.
      shortcuts << action->shortcut().toString(QKeySequence::PortableText);
      // Before the first opening every item is enabled.
      QVERIFY(action->isEnabled());
    }
    QCOMPARE(pm1, (Strings({"Open", "-", "Copy", "Copy Name", "-", "Add to Exceptions", "-",
                            "Expand", "Collapse", "-", "Find..."})));
    QCOMPARE(shortcuts,
             (Strings({"F4", "", "Ctrl+C", "Ctrl+Shift+C", "", "", "", "", "", "", "Ctrl+F"})));
    QStringList actions;
    for (QAction* action : c.pmActions->actions()) {
      actions << (action->isSeparator() ? QStringLiteral("-") : action->text());
      if (!action->isSeparator()) QVERIFY(action->isEnabled());
    }
    QCOMPARE(actions, (Strings({"Create BAT-files for synchronization...", "Execute BAT-file...",
                                "-", "Create NST-files for differences", "-",
                                "Normalize Total Commander NST-file...", "-", "Help"})));
  }

  void actionsOpensItsMenuJustBelowTheButton() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    window.resize(window.minimumSize());
    window.move(0, 0);  // the menu fits on the screen below the button
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const MainControls& c = window.controls();
    // The click has to return while the menu is open. A menu run with a blocking exec() would hold
    // the test here until it closed.
    QTest::mouseClick(c.bActions, Qt::LeftButton);
    QTRY_VERIFY(c.pmActions->isVisible());
    QPoint bottomLeft = c.bActions->mapToGlobal(QPoint(0, c.bActions->height()));
    // At the button's bottom-left corner, moved left only as far as the
    // screen's edge makes it.
    int screenRight = c.bActions->screen()->availableGeometry().right();
    // right() is the last column inside the screen, hence the + 1. On a screen 800 wide it is 799,
    // so a menu 300 wide may start at 799 - 300 + 1 = 500 at most and then covers columns 500 to
    // 799.
    QCOMPARE(
        c.pmActions->pos(),
        QPoint(std::min(bottomLeft.x(), screenRight - c.pmActions->width() + 1), bottomLeft.y()));
    // An open popup holds the mouse and keyboard, so it is closed before the window goes.
    c.pmActions->hide();
  }

  void sizesFollowTheLayoutTimesTheScale() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    QVERIFY(window.scale() > 0.5);
    // The layout's size, shrunk to the test screen (800 x 600) with room for a frame.
    QSize screen = window.screen()->availableGeometry().size();
    int border = window.Scaled(4);
    // With a scale of 1 and all of an 800 x 600 screen available, the width is min(1017, 800 - 8)
    // = 792 and the height min(697, 600 - 32 - 4) = 564.
    QCOMPARE(window.size(),
             QSize(std::min(window.Scaled(1017), screen.width() - 2 * border),
                   std::min(window.Scaled(697), screen.height() - window.Scaled(32) - border)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const MainControls& c = window.controls();
    QCOMPARE(c.Panel1->height(), window.Scaled(113));
    // isHidden() is true only for a widget hidden itself, whereas isVisible() is also false when
    // just a parent is hidden.
    QVERIFY(c.tv1->isHidden());
    // Widening the window widens the edits and keeps the small buttons at
    // their distance from the right edge of their panel.
    window.resize(window.Scaled(1017), window.height());
    // The layout may follow the resize later, so the test waits for it to settle. Widths and gaps
    // measured too early would be wrong baselines for the checks below.
    QTRY_COMPARE(c.pnlLeft->width(), c.Panel1->width() / 2);
    int editWidth = c.edPath1->width();
    int buttonGap = c.pnlLeft->width() - c.bClrNst1->geometry().right();
    int excGap = c.Panel7->width() - c.bClrExc->geometry().right();
    window.resize(window.width() + 200, window.height());
    // The 200 added pixels are shared by the two halves, so the Source edit gains 100.
    QTRY_COMPARE(c.edPath1->width(), editWidth + 100);
    QCOMPARE(c.pnlLeft->width() - c.bClrNst1->geometry().right(), buttonGap);
    QCOMPARE(c.Panel7->width() - c.bClrExc->geometry().right(), excGap);
    // The Source half is half the window's width.
    QCOMPARE(c.pnlLeft->width(), c.Panel1->width() / 2);
    // It cannot be made smaller than its minimum.
    window.resize(100, 50);
    QTRY_COMPARE(window.size(), window.minimumSize());
  }

  void theCommandLineRunsOnceAtTheFirstActivation() {
    TempFolder temp;
    temp.WriteFile("a.exc", "");
    RecordingAnswerer answerer;
    // The answer is queued before the window is shown, because the "?" after "/exc" opens the file
    // dialog as soon as the command line runs.
    answerer.dialogAnswers = {temp.Internal("a.exc")};
    MainWindow window(temp.Internal("kalidor"), {"/exc", "?", "/FOO"});
    window.SetDialogAnswerer(&answerer);
    QCOMPARE(answerer.dialogs.size(), std::size_t{0});  // nothing before the window shows
    window.show();
    QTRY_VERIFY(!window.state().FirstActivation);
    // One dialog in all shows that the arguments ran a single time.
    QCOMPARE(answerer.dialogs.size(), std::size_t{1});
    QCOMPARE(answerer.dialogs[0].kind, std::string("open"));
    QCOMPARE(answerer.dialogs[0].spec.title, std::string("Open/create Exception file"));
    QCOMPARE(window.controls().edExcFile->text(), QString::fromStdString(temp.Native("a.exc")));
    // Comparing the whole list also proves that "/FOO" raised the only error box. An unknown
    // parameter is reported, and the window stays open.
    QCOMPARE(answerer.errorBoxes,
             (std::vector<std::string>{"kalidor: Illegal command line parameter\r/FOO."}));
    QVERIFY(window.isVisible());
  }

  // "Open with Kalidor" hands bare paths: snapshots load, a script is refused.
  void pathsFromTheDesktopOpenSnapshotsAndNeverRunAScript() {
    TempFolder temp;
    temp.WriteFile("a.nst", Nst("\\s\\", {"f.txt\t1"}));
    temp.WriteFile("b.nst", Nst("\\d\\", {"f.txt\t2"}));
    temp.WriteFile("x_2_Dest-Del.sh", "rm -f f.txt\n");
    RecordingAnswerer answerer;
    // The order of bare paths decides their side: the first snapshot becomes the Source, the
    // second the Destination.
    MainWindow window(temp.Internal("kalidor"),
                      {temp.Native("a.nst"), temp.Native("b.nst"), temp.Native("x_2_Dest-Del.sh")});
    window.SetDialogAnswerer(&answerer);
    window.show();
    QTRY_VERIFY(!window.state().FirstActivation);
    QCOMPARE(window.controls().edNst1->text(), QString::fromStdString(temp.Native("a.nst")));
    QCOMPARE(window.controls().edNst2->text(), QString::fromStdString(temp.Native("b.nst")));
    QCOMPARE(answerer.errorBoxes.size(), std::size_t{1});
    QVERIFY(answerer.errorBoxes[0].find("Script not run") != std::string::npos);
    QVERIFY(std::filesystem::exists(temp.Native("x_2_Dest-Del.sh")));
  }

  void exitClosesTheWindowAfterTheLastArgument() {
    TempFolder temp;
    RecordingAnswerer answerer;
    // "/EXIT" stands before another argument on purpose: closing has to wait until the whole list
    // is handled. "/BAR" is unknown, so its error box is the trace that it was reached.
    MainWindow window(temp.Internal("kalidor"), {"/EXIT", "/BAR"});
    window.SetDialogAnswerer(&answerer);
    window.show();
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(answerer.errorBoxes.size(), std::size_t{1});  // "/BAR" was still handled
  }

  void treeOnTheCommandLinePutsTheButtonDownAndShowsTheTree() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {"/TREE"});
    ShowAndWait(window);
    QTRY_VERIFY(!window.state().FirstActivation);
    // The state field, the button and the tree itself must agree, whichever way the tree was
    // switched on.
    QVERIFY(window.state().fields.bViewTree);
    QVERIFY(window.controls().bViewTree->isChecked());
    QVERIFY(window.controls().tv1->isVisible());
  }

  // Two clicks bring the window back to its starting state, with the button up and the tree
  // hidden.
  void treeButtonShowsAndHidesTheTree() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    ShowAndWait(window);
    QTest::mouseClick(window.controls().bViewTree, Qt::LeftButton);
    QVERIFY(window.controls().bViewTree->isChecked());
    QVERIFY(window.controls().tv1->isVisible());
    QTest::mouseClick(window.controls().bViewTree, Qt::LeftButton);
    QVERIFY(!window.controls().bViewTree->isChecked());
    QVERIFY(window.controls().tv1->isHidden());
  }
};

}  // namespace

// The test class is in an unnamed namespace, so other source files get it only through this
// function. The caller owns the object and sees it as a QObject, which is what QTest::qExec takes.
std::unique_ptr<QObject> MakeMainWindowTest() { return std::make_unique<MainWindowTest>(); }

}  // namespace kalidor::ui::testing

#include "main_window_test.moc"
