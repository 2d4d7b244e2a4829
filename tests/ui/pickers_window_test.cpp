// The pickers in the window: buttons with their dialogs, drops on the five
// fields, the exception file's buttons and the filter buttons.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "test_classes.h"
#include "test_util.h"
#include "ui/drop_edit.h"
#include "window_fixture.h"

namespace kalidor::ui::testing {
namespace {

using kalidor::testing::ReadFile;
using kalidor::testing::TempFolder;

// Drives a main window through its picker controls and checks the fields, status line and snapshot
// files that result. The window tests build a Picking, which fills a temporary folder and sends
// dialogs to a recording answerer. A test queues its answers first, then clicks or drops, then
// compares the recorded dialogs with the fields. Internal names go to and from the answerer, while
// Native names are what the fields show and what drops carry. Two further tests set up Qt's
// dialogs and boxes directly, without a window.
QString Native(const TempFolder& temp, const std::string& relative) {
  return QString::fromStdString(temp.Native(relative));
}

class Picking {
 public:
  Picking() : window(temp.Internal("kalidor"), {}) {
    temp.WriteFile("A/a.txt", "a");
    temp.WriteFile("B/b.txt", "bb");
    temp.WriteFile("one.nst", Nst("\\s\\", {"Photos\\", "x.jpg\t1"}));
    temp.WriteFile("two.nst", Nst("\\t\\", {"Music\\"}));
    temp.WriteFile("x.exc", "");
    window.SetDialogAnswerer(&answerer);
    ShowAndWait(window);
  }
  const MainControls& c() const { return window.controls(); }

  // Declaration order matters, because members are built top down and destroyed bottom up. The
  // window's constructor takes a name from temp and the window is handed a pointer to answerer, so
  // both must come before it and outlive it.
  TempFolder temp;
  RecordingAnswerer answerer;
  MainWindow window;
};

class PickersWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogFiltersTakeQtsForm() {
    // The input alternates label and pattern, so four parts give two Qt filters. The label of the
    // second says (*.*), which becomes (*) so that names without a dot match too.
    QCOMPARE(QtNameFilters("NST Files (*.nst)|*.nst|All Files (*.*)|*.*"),
             (Strings({"NST Files (*.nst)", "All Files (*)"})));
    QCOMPARE(QtNameFilters("BAT Files (*.bat)|*.bat|All Files (*.*)|*.*"),
             (Strings({"BAT Files (*.bat)", "All Files (*)"})));
  }

  void dialogsAndBoxesAreSetUpAsTheyAreShown() {
    QFileDialog open;
    SetUpFileDialog(open, false, NstOpenDialog(OpenTitle(true)));
    QCOMPARE(open.windowTitle(), QStringLiteral("Select SRC nst file"));
    QCOMPARE(open.nameFilters(), (Strings({"NST Files (*.nst)", "All Files (*)"})));
    QCOMPARE(open.defaultSuffix(), QStringLiteral("nst"));
    QCOMPARE(open.fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(open.acceptMode(), QFileDialog::AcceptOpen);
    QFileDialog exc;
    SetUpFileDialog(exc, false, ExcOpenDialog());
    QCOMPARE(exc.windowTitle(), QStringLiteral("Open/create Exception file"));
    QCOMPARE(exc.fileMode(), QFileDialog::AnyFile);  // a new file may be named
    QFileDialog save;
    SetUpFileDialog(save, true, BatSaveDialog("x_"));
    QCOMPARE(save.windowTitle(), QStringLiteral("Save BAT file"));
    QCOMPARE(save.acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(!save.testOption(QFileDialog::DontConfirmOverwrite));
    // With no default suffix, Qt adds no extension to the name the user types.
    QCOMPARE(save.defaultSuffix(), QString());

    QMessageBox box;
    // A carriage return becomes a newline, so the pair of them gives one blank line.
    SetUpMessageBox(box, "Warning", "You should recompare\r\rPress \"Yes\"", MsgIcon::kWarning,
                    MsgButtons::kYesNoCancel);
    QCOMPARE(box.windowTitle(), QStringLiteral("Warning"));
    QCOMPARE(box.text(), QStringLiteral("You should recompare\n\nPress \"Yes\""));
    QCOMPARE(box.icon(), QMessageBox::Warning);
    QCOMPARE(box.standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // The same box is set up again on purpose: the Yes, No and Cancel buttons of the first call
    // must be gone afterwards.
    SetUpMessageBox(box, "Error", "Error during operation\rDisk full", MsgIcon::kError,
                    MsgButtons::kAbortRetryIgnore);
    QCOMPARE(box.icon(), QMessageBox::Critical);
    QCOMPARE(box.standardButtons(),
             QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::YesToAll);
    // QMessageBox has no standard button for ignoring all errors, so YesToAll takes that part
    // under another label.
    QCOMPARE(box.button(QMessageBox::YesToAll)->text(), QStringLiteral("Ignore &All"));
    QCOMPARE(box.defaultButton(), qobject_cast<QPushButton*>(box.button(QMessageBox::Retry)));
    // Yes and No ask before a wipe or a run that deletes: Enter answers No.
    QMessageBox question;
    SetUpMessageBox(question, "Warning", "This script deletes 1 file (1 byte)", MsgIcon::kWarning,
                    MsgButtons::kYesNo);
    QCOMPARE(question.standardButtons(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton(),
             qobject_cast<QPushButton*>(question.button(QMessageBox::No)));
  }

  void foldersDroppedOnAPathFieldAreScannedIntoOneSnapshot() {
    Picking p;
    p.answerer.dialogAnswers = {p.temp.Internal("ab.nst")};
    // The snapshot dropped between the folders is skipped, so the field joins A/ and B/ with a
    // semicolon. One queued answer is enough, because both folders go into a single snapshot;
    // b.txt in it proves that the second was scanned.
    QVERIFY(DropFiles(p.c().edPath2,
                      {Native(p.temp, "A"), Native(p.temp, "one.nst"), Native(p.temp, "B")}));
    QCOMPARE(p.answerer.dialogs.size(), std::size_t{1});
    QCOMPARE(p.answerer.dialogs[0].spec.title, std::string("Select file to save DST content"));
    QCOMPARE(p.c().edPath2->text(), Native(p.temp, "A/") + QLatin1Char(';') + Native(p.temp, "B/"));
    QCOMPARE(p.c().edNst2->text(), Native(p.temp, "ab.nst"));
    QVERIFY(ReadFile(p.temp.Native("ab.nst")).find("b.txt") != std::string::npos);
    QVERIFY(p.c().sb1->text().startsWith(QStringLiteral("Folders: ")));
  }

  void dropsWithNothingUsableDoNothing() {
    Picking p;
    // False means that the field refuses the drop. Dropped files are accepted even when none of
    // them suits the field, so a true result does not mean that anything changed.
    QVERIFY(!DropText(p.c().edNst1, QStringLiteral("one.nst")));
    QVERIFY(!DropText(p.c().edPath1, Native(p.temp, "A")));
    QVERIFY(DropFiles(p.c().edNst1, {Native(p.temp, "A")}));  // a folder: taken, ignored
    QVERIFY(DropFiles(p.c().edPath1, {Native(p.temp, "one.nst")}));
    QVERIFY(p.answerer.dialogs.empty());
    QCOMPARE(p.c().edNst1->text(), QStringLiteral("[Src nst File Name]"));
    QCOMPARE(p.c().edPath1->text(), QString());
  }

  void filesDroppedOnTheNstAndExceptionFieldsTakeTheFirst() {
    Picking p;
    QVERIFY(DropFiles(p.c().edNst1, {Native(p.temp, "two.nst"), Native(p.temp, "one.nst")}));
    QCOMPARE(p.c().edNst1->text(), Native(p.temp, "two.nst"));
    QCOMPARE(p.c().edPath1->text(), QStringLiteral("/t/Music/"));
    QVERIFY(DropFiles(p.c().edExcFile, {Native(p.temp, "x.exc")}));
    QCOMPARE(p.c().edExcFile->text(), Native(p.temp, "x.exc"));
  }

  void snapshotButtonsUseTheirDialogs() {
    Picking p;
    p.answerer.dialogAnswers = {p.temp.Internal("one.nst")};
    QTest::mouseClick(p.c().bLoadNst1, Qt::LeftButton);
    QCOMPARE(p.answerer.dialogs[0].kind, std::string("open"));
    QCOMPARE(p.answerer.dialogs[0].spec.title, std::string("Select SRC nst file"));
    QCOMPARE(p.answerer.dialogs[0].spec.defaultExt, std::string("nst"));
    QCOMPARE(p.c().edPath1->text(), QStringLiteral("/s/Photos/"));
    QTest::mouseClick(p.c().bClrNst1, Qt::LeftButton);
    QCOMPARE(p.c().edNst1->text(), QString());
    // The open dialog keeps the name of its last use (for either side).
    p.answerer.dialogAnswers = {std::nullopt};
    QTest::mouseClick(p.c().bLoadNst2, Qt::LeftButton);
    QCOMPARE(p.answerer.dialogs[1].spec.title, std::string("Select DST nst file"));
    QCOMPARE(p.answerer.dialogs[1].spec.fileName, p.temp.Internal("one.nst"));
    // Drops the record of the cancelled dialog, so the next two dialogs are found at 1 and 2.
    p.answerer.dialogs.pop_back();
    QCOMPARE(p.c().edPath1->text(), QString());
    // Answers are used in the order they are asked for: first the folder, then the snapshot to
    // save.
    p.answerer.dialogAnswers = {p.temp.Internal("A"), p.temp.Internal("a.nst")};
    QTest::mouseClick(p.c().bOpenDir2, Qt::LeftButton);
    QCOMPARE(p.answerer.dialogs[1].kind, std::string("folder"));
    QCOMPARE(p.answerer.dialogs[1].spec.title, std::string("Select folder for DST"));
    QCOMPARE(p.answerer.dialogs[2].spec.title, std::string("Select file to save DST content"));
    QCOMPARE(p.c().edPath2->text(), Native(p.temp, "A/"));
    QCOMPARE(p.c().edNst2->text(), Native(p.temp, "a.nst"));
  }

  void exceptionFileButtons() {
    Picking p;
    // No such file exists yet, and its name must still reach the field.
    p.answerer.dialogAnswers = {p.temp.Internal("new.exc")};
    QTest::mouseClick(p.c().bOpenExc, Qt::LeftButton);
    QCOMPARE(p.answerer.dialogs[0].spec.title, std::string("Open/create Exception file"));
    QVERIFY(!p.answerer.dialogs[0].spec.mustExist);
    QCOMPARE(p.c().edExcFile->text(), Native(p.temp, "new.exc"));
    QTest::mouseClick(p.c().bEditExc, Qt::LeftButton);
    QCOMPARE(p.answerer.opened, (std::vector<std::string>{p.temp.Internal("new.exc")}));
    QTest::mouseClick(p.c().bClrExc, Qt::LeftButton);
    QCOMPARE(p.c().edExcFile->text(), QString());
  }

  void filterButtonsRefilter() {
    Picking p;
    // x.jpg is only in Source and y.jpg only in Destination, which gives one ToRight and one
    // ToLeft. The shared folder Photos is not counted.
    p.temp.WriteFile("d.nst", Nst("\\d\\", {"Photos\\", "y.jpg\t2"}));
    QVERIFY(DropFiles(p.c().edNst1, {Native(p.temp, "one.nst")}));
    QVERIFY(DropFiles(p.c().edNst2, {Native(p.temp, "d.nst")}));
    QTest::mouseClick(p.c().bCompare, Qt::LeftButton);
    QCOMPARE(p.c().sb1->text(),
             QStringLiteral("Equal: 0  Unequal: 0  ToRight: 1  ToLeft: 1  Excuded: 0"));
    // The button starts pressed, so this click releases it. The x.jpg row then moves from the
    // ToRight count to the excluded one, without a new comparison being started.
    QTest::mouseClick(p.c().bToRight, Qt::LeftButton);
    QVERIFY(!p.c().bToRight->isChecked());
    QVERIFY(!p.window.state().fields.bToRight);
    QCOMPARE(p.c().sb1->text(),
             QStringLiteral("Equal: 0  Unequal: 0  ToRight: 0  ToLeft: 1  Excuded: 1"));
  }
};

}  // namespace

std::unique_ptr<QObject> MakePickersWindowTest() { return std::make_unique<PickersWindowTest>(); }

}  // namespace kalidor::ui::testing

#include "pickers_window_test.moc"
