// Help: F1 and the Actions menu's "Help" open the About box with the
// version, the licence, the program folder and the manual page; its User
// Guide button opens the README installed beside the program, or is disabled
// and says where it looked.
#include "ui/about_box.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "test_classes.h"
#include "test_util.h"
#include "window_fixture.h"

namespace kalidor::ui::testing {
namespace {

using kalidor::testing::TempFolder;

// A window whose executable is `program` (relative to a temporary folder).
class Installed {
 public:
  // The executable path is made from the temporary folder, so each test can lay out bin, share/doc
  // or source folders around it. The test creates those files after this constructor has run but
  // before it opens the box.
  explicit Installed(const std::string& program) : window(temp.Internal(program), {}) {
    window.SetDialogAnswerer(&answerer);
  }
  // Key presses reach shortcuts such as F1 only in the active window, hence the wait. A failed
  // QVERIFY2 returns from this helper alone, with the failure recorded for the running test.
  void ShowActive() {
    ShowAndWait(window);
    window.activateWindow();
    QVERIFY2(QTest::qWaitForWindowActive(&window), "not active");
  }
  AboutBox* box() { return window.findChild<AboutBox*>(); }

  // Declaration order matters: the window's path is taken from temp, and the window is destroyed
  // first, while the answerer it points to still exists.
  TempFolder temp;
  RecordingAnswerer answerer;
  MainWindow window;
};

// With an empty menu the index is -1 and value() gives a null pointer.
QAction* HelpAction(const MainWindow& window) {
  return window.controls().pmActions->actions().value(
      window.controls().pmActions->actions().size() - 1);
}

class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void f1OpensTheBoxWithTheVersion() {
    Installed w("bin/kalidor");
    w.temp.MakeDir("bin");
    w.ShowActive();
    QVERIFY(w.box() == nullptr);
    QTest::keyClick(&w.window, Qt::Key_F1);
    AboutBox* box = w.box();
    QVERIFY(box != nullptr);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("About Kalidor"));
    QStringList lines = box->Lines();
    for (const QString& expected :
         {QStringLiteral("Kalidor"), QStringLiteral("Version " KALIDOR_VERSION),
          QStringLiteral("Not chosen yet"), QString::fromStdString(w.temp.Native("bin/")),
          QStringLiteral("man kalidor")}) {
      // The list is searched for a whole line equal to the expected text, so a line that merely
      // contains it does not count.
      QVERIFY2(lines.contains(expected),
               qPrintable(lines.join(u'|') + QStringLiteral(" lacks ") + expected));
    }
    // A second F1 raises the same box.
    QTest::keyClick(&w.window, Qt::Key_F1);
    QCOMPARE(w.window.findChildren<AboutBox*>().size(), 1);
    box->close();
    // The box need not be gone when close() returns; the macro runs the event loop until it is.
    QTRY_VERIFY(w.box() == nullptr);  // deleted on close
  }

  void helpIsTheLastItemOfActions() {
    Installed w("kalidor");
    QAction* help = HelpAction(w.window);
    QCOMPARE(help->text(), QStringLiteral("Help"));
    QCOMPARE(help->shortcut(), QKeySequence(Qt::Key_F1));
    help->trigger();
    QVERIFY(w.box() != nullptr);
    w.box()->close();
  }

  void theUserGuideOpensTheInstalledReadme() {
    Installed w("usr/bin/kalidor");
    w.temp.MakeDir("usr/bin");
    w.temp.WriteFile("usr/share/doc/kalidor/README.md", "# Kalidor\n");
    // A decoy: together with the CMakeLists.txt below it makes usr look like a source tree, so the
    // test proves that the README under share/doc wins.
    w.temp.WriteFile("usr/README.md", "# not the installed one\n");
    w.temp.WriteFile("usr/CMakeLists.txt", "\n");
    HelpAction(w.window)->trigger();
    QPushButton* guide = w.box()->userGuideButton();
    QVERIFY(guide->isEnabled());
    QTest::mouseClick(guide, Qt::LeftButton);
    // Comparing the whole list also proves that one click opens one file.
    QCOMPARE(w.answerer.opened,
             std::vector<std::string>{w.temp.Internal("usr/share/doc/kalidor/README.md")});
    w.box()->close();
  }

  void aBuildFolderFindsTheSourceTreesReadme() {
    Installed w("source/build/kalidor");
    w.temp.MakeDir("source/build");
    w.temp.WriteFile("source/README.md", "# Kalidor\n");
    // This file marks the folder as a source tree; a README without it beside it is not taken, as
    // the opt/ test shows.
    w.temp.WriteFile("source/CMakeLists.txt", "\n");
    HelpAction(w.window)->trigger();
    QTest::mouseClick(w.box()->userGuideButton(), Qt::LeftButton);
    QCOMPARE(w.answerer.opened, std::vector<std::string>{w.temp.Internal("source/README.md")});
    w.box()->close();
  }

  void withoutAReadmeTheButtonSaysWhereItLooked() {
    Installed w("opt/bin/kalidor");
    w.temp.MakeDir("opt/bin");
    w.temp.WriteFile("opt/README.md", "# a README outside a source tree\n");
    HelpAction(w.window)->trigger();
    QPushButton* guide = w.box()->userGuideButton();
    QVERIFY(!guide->isEnabled());
    // The second path is named although a file exists there, because no CMakeLists.txt lies next
    // to it.
    QCOMPARE(guide->toolTip(),
             QString::fromStdString("No user guide found; looked for " +
                                    w.temp.Native("opt/share/doc/kalidor/README.md") + " and " +
                                    w.temp.Native("opt/README.md")));
    QTest::mouseClick(guide, Qt::LeftButton);
    QVERIFY(w.answerer.opened.empty());
    w.box()->close();
  }
};

}  // namespace

std::unique_ptr<QObject> MakeAboutBoxTest() { return std::make_unique<AboutBoxTest>(); }

}  // namespace kalidor::ui::testing

#include "about_box_test.moc"
