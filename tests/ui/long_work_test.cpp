// Long work in the window: panels disabled, progress bar and busy cursor
// while it runs, closing meanwhile, and the actions that write and run
// scripts and difference snapshots.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <set>

#include "platform/interrupt.h"
#include "test_classes.h"
#include "test_util.h"
#include "window_fixture.h"

namespace kalidor::ui::testing {
namespace {

using kalidor::testing::TempFolder;

QAction* ActionNamed(QMenu* menu, const char* text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == QLatin1String(text)) return action;
  }
  return nullptr;
}

// A window whose command line loaded two small snapshots, "src.nst" (A\f.txt)
// and "dst.nst" (A\g.txt), and `more` arguments after them; "out" is an
// empty folder and "kalidor" stands for the program copy. Its boxes and
// dialogs go to `answerer`.
class SnapshotsLoaded {
 public:
  explicit SnapshotsLoaded(const std::vector<std::string>& more = {})
      : window(temp.Internal("kalidor"), Arguments(temp, more)) {
    temp.WriteFile("kalidor", "program");
    temp.WriteFile("src.nst", Nst("\\s\\", {"A\\", "f.txt\t1"}));
    temp.WriteFile("dst.nst", Nst("\\d\\", {"A\\", "g.txt\t1"}));
    temp.MakeDir("out");
    window.SetDialogAnswerer(&answerer);
    window.show();
    QTRY_VERIFY(!window.state().FirstActivation);
  }

  TempFolder temp;
  RecordingAnswerer answerer;
  MainWindow window;

 private:
  static std::vector<std::string> Arguments(const TempFolder& temp,
                                            const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {"/SRC", temp.Native("src.nst"), "/DST",
                                          temp.Native("dst.nst")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
};

class LongWorkTest : public QObject {
  Q_OBJECT

 private slots:
  // A stop asked for by one test must not reach the next.
  void cleanup() { ClearStopRequest(); }

  void aScanDisablesThePanelsAndShowsProgress() {
    TempFolder temp;
    // A name the snapshot cannot hold: the scan warns about it before it ends.
    temp.WriteFile("A/bad\tname.txt", "x");
    temp.WriteFile("A/good.txt", "x");
    RecordingAnswerer answerer;
    MainWindow window(temp.Internal("kalidor"), {});
    window.SetDialogAnswerer(&answerer);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const MainControls& c = window.controls();
    bool checked = false;
    answerer.onBox = [&](const RecordingAnswerer::Box&) {
      checked = true;
      QVERIFY(!c.Panel1->isEnabled());
      QVERIFY(!c.Panel2->isEnabled());
      QVERIFY(c.sb1->isEnabled());
      QVERIFY(c.progress->isVisible());
      QVERIFY(QApplication::overrideCursor() != nullptr);
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    };
    answerer.dialogAnswers = {temp.Internal("A"), temp.Internal("a.nst")};
    QTest::mouseClick(c.bOpenDir1, Qt::LeftButton);
    QVERIFY(checked);
    QCOMPARE(answerer.boxes.size(), std::size_t{1});
    QVERIFY(c.Panel1->isEnabled());
    QVERIFY(c.Panel2->isEnabled());
    QVERIFY(!c.progress->isVisible());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(c.sb1->text(), QStringLiteral("Folders: 0  Files: 1  - Done."));
  }

  void nestedLongWorkEnablesThePanelsOnceAtItsEnd() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    ShowAndWait(window);
    window.EnablePanels(false);
    window.EnablePanels(false);
    window.EnablePanels(true);
    QVERIFY(!window.controls().Panel1->isEnabled());  // the outer work still runs
    QVERIFY(QApplication::overrideCursor() != nullptr);
    window.EnablePanels(true);
    QVERIFY(window.controls().Panel1->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);  // no busy cursor left behind
    window.EnablePanels(true);                          // an unmatched enabling changes nothing
    QVERIFY(!window.Busy());
  }

  void closingWhileBusyAsksTheWorkToStop() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    ShowAndWait(window);
    window.EnablePanels(false);
    QVERIFY(!window.close());  // refused while the work runs
    QVERIFY(window.isVisible());
    QVERIFY(StopRequested());
    QVERIFY_THROWS_EXCEPTION(Interrupted, CheckInterrupt());  // the work's next step
    window.EnablePanels(true);
    QTRY_VERIFY(!window.isVisible());
  }

  void aScanStoppedByClosingLeavesNoSnapshot() {
    TempFolder temp;
    temp.WriteFile("A/a.txt", "x");
    temp.WriteFile("A/B/b.txt", "x");
    RecordingAnswerer answerer;
    MainWindow window(temp.Internal("kalidor"), {});
    window.SetDialogAnswerer(&answerer);
    ShowAndWait(window);
    answerer.dialogAnswers = {temp.Internal("A"), temp.Internal("a.nst")};
    // The window is closed while it is busy, just before the scan's first
    // folder: the stop waits for the scan's next step.
    answerer.onFile = [&window] {
      window.EnablePanels(false);
      QVERIFY(!window.close());
      window.EnablePanels(true);
    };
    QTest::mouseClick(window.controls().bOpenDir1, Qt::LeftButton);
    QCOMPARE(kalidor::testing::NamesIn(temp.native()), (std::set<std::string>{"A"}));
    QCOMPARE(window.controls().sb1->text(), QStringLiteral("Stopped"));
    QVERIFY(!StopRequested());
    QTRY_VERIFY(!window.isVisible());
  }

  void closingDuringAScriptRunStopsItBeforeItsNextLine() {
    TempFolder temp;
    temp.WriteFile("run.bat", "md \"X\"\r\nmd \"Y\"\r\nmd \"Z\"\r\n");
    RecordingAnswerer answerer;
    MainWindow window(temp.Internal("kalidor"), {});
    window.SetDialogAnswerer(&answerer);
    ShowAndWait(window);
    answerer.dialogAnswers = {temp.Internal("run.bat")};
    // The user closes the window when the progress bar shows the second line
    // (its value is the part of the script read, in thousandths).
    connect(window.controls().progress, &QProgressBar::valueChanged, &window, [&window](int value) {
      if (value > 500) window.close();
    });
    ActionNamed(window.controls().pmActions, "Execute BAT-file...")->trigger();
    QVERIFY(std::filesystem::is_directory(temp.Native("X")));
    QVERIFY(!std::filesystem::exists(temp.Native("Y")));
    QVERIFY(!std::filesystem::exists(temp.Native("Z")));
    QVERIFY(!StopRequested());
    QTRY_VERIFY(!window.isVisible());
  }

  // The user stops a scan with the Stop button beside the progress bar while
  // the scan shows a box: the scan ends, no snapshot is written (nor a
  // temporary file left), and the window stays open and usable.
  void theStopButtonStopsAScanAndTheWindowStays() {
    TempFolder temp;
    temp.WriteFile("A/a.txt", "x");
    RecordingAnswerer answerer;
    MainWindow window(temp.Internal("kalidor"), {});
    window.SetDialogAnswerer(&answerer);
    ShowAndWait(window);
    const MainControls& c = window.controls();
    QVERIFY(!c.bStop->isVisible());
    // "B" is missing: the scan says so in a box on its way, before the
    // snapshot goes in place.
    answerer.dialogAnswers = {temp.Internal("A") + "\\;" + temp.Internal("B"),
                              temp.Internal("a.nst")};
    answerer.onBox = [&](const RecordingAnswerer::Box&) {
      QVERIFY(c.bStop->isVisible());
      QVERIFY(c.bStop->isEnabled());
      QVERIFY(!c.Panel1->isEnabled());
      QTest::mouseClick(c.bStop, Qt::LeftButton);
      QVERIFY(StopRequested());
    };
    QTest::mouseClick(c.bOpenDir1, Qt::LeftButton);
    QCOMPARE(answerer.boxes.size(), std::size_t{1});
    QCOMPARE(kalidor::testing::NamesIn(temp.native()), (std::set<std::string>{"A"}));
    QCOMPARE(c.sb1->text(), QStringLiteral("Stopped"));
    QVERIFY(!StopRequested());
    QVERIFY(c.Panel1->isEnabled());
    QVERIFY(c.Panel2->isEnabled());
    QVERIFY(!c.bStop->isVisible());
    QVERIFY(!c.progress->isVisible());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QTest::qWait(0);  // a close would be queued now
    QVERIFY(window.isVisible());
    // The next work runs to its end.
    answerer.onBox = nullptr;
    answerer.dialogAnswers = {temp.Internal("A"), temp.Internal("a.nst")};
    QTest::mouseClick(c.bOpenDir1, Qt::LeftButton);
    QCOMPARE(c.sb1->text(), QStringLiteral("Folders: 0  Files: 1  - Done."));
    QVERIFY(std::filesystem::exists(temp.Native("a.nst")));
  }

  // Stop (or Escape) during a script run stops it before its next line;
  // the window stays open.
  void stopAndEscapeStopAScriptRunBeforeItsNextLine() {
    for (bool escape : {false, true}) {
      TempFolder temp;
      temp.WriteFile("run.bat", "md \"X\"\r\nmd \"Y\"\r\nmd \"Z\"\r\n");
      RecordingAnswerer answerer;
      MainWindow window(temp.Internal("kalidor"), {});
      window.SetDialogAnswerer(&answerer);
      ShowAndWait(window);
      const MainControls& c = window.controls();
      answerer.dialogAnswers = {temp.Internal("run.bat")};
      // When the bar shows the second line (the part of the script read, in
      // thousandths), the status names it.
      QString shownThen;
      connect(c.progress, &QProgressBar::valueChanged, &window, [&](int value) {
        if (value <= 500 || !shownThen.isEmpty()) return;
        shownThen = c.sb1->text();
        if (escape) {
          QTest::keyClick(&window, Qt::Key_Escape);
        } else {
          QTest::mouseClick(c.bStop, Qt::LeftButton);
        }
      });
      ActionNamed(c.pmActions, "Execute BAT-file...")->trigger();
      QCOMPARE(shownThen, QStringLiteral("Line 2 of 3  md \"Y\""));
      QVERIFY(std::filesystem::is_directory(temp.Native("X")));
      QVERIFY(!std::filesystem::exists(temp.Native("Y")));
      QVERIFY(!std::filesystem::exists(temp.Native("Z")));
      QCOMPARE(c.sb1->text(), QStringLiteral("Stopped"));
      QVERIFY(!StopRequested());
      QVERIFY(c.Panel1->isEnabled());
      QTest::qWait(0);
      QVERIFY(window.isVisible());
    }
  }

  // Escape does nothing while no work runs (it stays free for the views).
  void escapeWhileIdleAsksForNoStop() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    ShowAndWait(window);
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!StopRequested());
  }

  // A stop the work ends without reaching does not stop the next work, nor
  // close the window.
  void aStopTheWorkDidNotReachIsForgotten() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    ShowAndWait(window);
    window.EnablePanels(false);
    QTest::mouseClick(window.controls().bStop, Qt::LeftButton);
    QVERIFY(StopRequested());
    window.EnablePanels(true);
    // Forgotten: the window's look for a signal's stop (StopRequested while
    // idle) finds none, so it stays open.
    QVERIFY(!StopRequested());
  }

  // /MKBAT stopped while it asks about the wipe: none of the set is written.
  void aStopWhileScriptsAreWrittenLeavesNoneOfThem() {
    SnapshotsLoaded loaded;
    TempFolder& temp = loaded.temp;
    RecordingAnswerer& answerer = loaded.answerer;
    MainWindow& window = loaded.window;
    const MainControls& c = window.controls();
    answerer.dialogAnswers = {temp.Internal("out/x_")};
    answerer.answers = {MsgAnswer::kYes, MsgAnswer::kYes};  // recompare; wipe
    answerer.onBox = [&](const RecordingAnswerer::Box& box) {
      if (box.buttons != MsgButtons::kYesNo) return;  // the wipe question
      QTest::mouseClick(c.bStop, Qt::LeftButton);
    };
    ActionNamed(c.pmActions, "Create BAT-files for synchronization...")->trigger();
    QCOMPARE(answerer.boxes.back().buttons, MsgButtons::kYesNo);
    QVERIFY(kalidor::testing::NamesIn(temp.Native("out")).empty());
    QCOMPARE(c.sb1->text(), QStringLiteral("Stopped"));
    QVERIFY(c.Panel1->isEnabled());
    QVERIFY(window.isVisible());
  }

  // Work that shows no progress is stopped too: its stop checks (here the
  // reads of the snapshots) let the window handle the click.
  void theStopButtonStopsAComparison() {
    SnapshotsLoaded loaded;
    MainWindow& window = loaded.window;
    window.SetStopPollIntervalForTests(0);
    const MainControls& c = window.controls();
    // The click waits in the event queue until the comparison's first check.
    bool clicked = false;
    QTimer::singleShot(0, &window, [&] {
      QVERIFY(window.Busy());
      QTest::mouseClick(c.bStop, Qt::LeftButton);
      clicked = true;
    });
    QTest::mouseClick(c.bCompare, Qt::LeftButton);
    QVERIFY(clicked);
    QCOMPARE(c.sb1->text(), QStringLiteral("Stopped"));
    QVERIFY(window.state().VisibleList.empty());  // a stopped comparison shows no rows
    QVERIFY(window.state().ResultList.empty());
    QVERIFY(window.state().SnapshotsChanged);  // scripts still ask for a comparison
    QVERIFY(c.Panel1->isEnabled());
    QTest::qWait(0);
    QVERIFY(window.isVisible());
  }

  // Writing the difference snapshots and normalizing a snapshot, stopped by
  // Escape at their first check: no file is written or changed.
  void escapeStopsTheDifferenceSnapshotsAndANormalization() {
    SnapshotsLoaded loaded({"/CMP"});
    TempFolder& temp = loaded.temp;
    RecordingAnswerer& answerer = loaded.answerer;
    MainWindow& window = loaded.window;
    const std::string unsorted = Nst("\\t\\", {"B\\", "A\\"});
    temp.WriteFile("tc.nst", unsorted);
    window.SetStopPollIntervalForTests(0);
    const MainControls& c = window.controls();
    const std::set<std::string> before = kalidor::testing::NamesIn(temp.native());
    for (const char* action :
         {"Create NST-files for differences", "Normalize Total Commander NST-file..."}) {
      qInfo("%s", action);
      answerer.dialogAnswers = {temp.Internal("tc.nst")};  // the normalization's
      QTimer::singleShot(0, &window, [&window] { QTest::keyClick(&window, Qt::Key_Escape); });
      ActionNamed(c.pmActions, action)->trigger();
      QCOMPARE(c.sb1->text(), QStringLiteral("Stopped"));
      QCOMPARE(kalidor::testing::NamesIn(temp.native()), before);
      QCOMPARE(kalidor::testing::ReadFile(temp.Native("tc.nst")), unsorted);
      QVERIFY(c.Panel1->isEnabled());
    }
    QVERIFY(answerer.errorBoxes.empty());
    QTest::qWait(0);
    QVERIFY(window.isVisible());
  }

  void executingAScriptFromTheActionsMenu() {
    TempFolder temp;
    temp.WriteFile("run.bat", "md \"X\"\r\nmd \"Y\"\r\n");
    RecordingAnswerer answerer;
    MainWindow window(temp.Internal("kalidor"), {});
    window.SetDialogAnswerer(&answerer);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    answerer.dialogAnswers = {temp.Internal("run.bat")};
    ActionNamed(window.controls().pmActions, "Execute BAT-file...")->trigger();
    QCOMPARE(answerer.dialogs[0].spec.title, std::string("Open BAT file"));
    QCOMPARE(window.controls().sb1->text(),
             QStringLiteral("Done!  Copied Folders: 2  Files: 0  Total size: 0"));
    QVERIFY(std::filesystem::is_directory(temp.Native("X")));
    QVERIFY(std::filesystem::is_directory(temp.Native("Y")));
    QVERIFY(window.controls().Panel1->isEnabled());
  }

  void writingDifferenceSnapshotsAndScripts() {
    SnapshotsLoaded loaded;
    TempFolder& temp = loaded.temp;
    RecordingAnswerer& answerer = loaded.answerer;
    MainWindow& window = loaded.window;
    // The snapshots changed since the last comparison: the question comes first.
    answerer.answers = {MsgAnswer::kYes};
    ActionNamed(window.controls().pmActions, "Create NST-files for differences")->trigger();
    // The box after the question names both files and what they hold; the
    // status line says where they went.
    QCOMPARE(answerer.boxes.size(), std::size_t{2});
    QCOMPARE(answerer.boxes[0].title, std::string("Warning"));
    QCOMPARE(answerer.boxes[0].buttons, MsgButtons::kYesNoCancel);
    QCOMPARE(answerer.boxes[1].title, std::string("Information"));
    QCOMPARE(answerer.boxes[1].icon, MsgIcon::kInformation);
    QCOMPARE(answerer.boxes[1].buttons, MsgButtons::kOk);
    QCOMPARE(answerer.boxes[1].text, "Differences written as snapshots:\r" +
                                         temp.Native("SrcDiff.nst") +
                                         " holds 1 file (1 byte) and 1 folder of the Source\r" +
                                         temp.Native("DstDiff.nst") +
                                         " holds 1 file (1 byte) and 1 folder of the Destination");
    QCOMPARE(window.controls().sb1->text(),
             QStringLiteral("Done!  SrcDiff.nst and DstDiff.nst written into ") +
                 QString::fromStdString(temp.native()));
    QVERIFY(std::filesystem::exists(temp.Native("SrcDiff.nst")));
    QVERIFY(std::filesystem::exists(temp.Native("DstDiff.nst")));
    answerer.dialogAnswers = {temp.Internal("out/x_")};
    answerer.answers = {MsgAnswer::kYes};  // every Destination file goes: the window asks first
    ActionNamed(window.controls().pmActions, "Create BAT-files for synchronization...")->trigger();
    QCOMPARE(answerer.dialogs.back().spec.title, std::string("Save BAT file"));
    QVERIFY(answerer.boxes.size() >= 5);
    QCOMPARE(answerer.boxes[answerer.boxes.size() - 3].buttons, MsgButtons::kYesNo);
    // No travelling copy lies beside this program: the box says what the
    // copy of the program itself needs.
    const RecordingAnswerer::Box& copyWarning = answerer.boxes[answerer.boxes.size() - 2];
    QCOMPARE(copyWarning.buttons, MsgButtons::kOk);
    QVERIFY(copyWarning.text.find("kalidor_travel") != std::string::npos);
    QVERIFY2(answerer.errorBoxes.empty(),
             answerer.errorBoxes.empty() ? "" : answerer.errorBoxes[0].c_str());
    // The last box tells what the scripts will do, the status line where they are.
    QCOMPARE(answerer.boxes.back().title, std::string("Information"));
    QCOMPARE(answerer.boxes.back().icon, MsgIcon::kInformation);
    QCOMPARE(answerer.boxes.back().text,
             "Scripts written into " + temp.Native("out/") +
                 ":\rx_1_Source-Copy.bat copies 1 file (1 byte) into 1 new folder"
                 "\rx_2_Dest-Del.bat deletes 1 file (1 byte) and removes 0 folders"
                 "\rx_3_Dest-Copy.bat copies 1 file (1 byte) into place and makes 0 folders"
                 "\rBeside them: each script's shell twin (.sh) and the program kalidor");
    QCOMPARE(window.controls().sb1->text(), QStringLiteral("Done!  Scripts written into ") +
                                                QString::fromStdString(temp.Native("out/")));
    QVERIFY(std::filesystem::exists(temp.Native("out/x_1_Source-Copy.bat")));
  }
};

}  // namespace

std::unique_ptr<QObject> MakeLongWorkTest() { return std::make_unique<LongWorkTest>(); }

}  // namespace kalidor::ui::testing

#include "long_work_test.moc"
