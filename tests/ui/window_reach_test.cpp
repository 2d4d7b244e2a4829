// The window for every desktop: readable under a light and a dark palette
// (the contrast of the painted texts, read back from the screen), inside the
// screen with no control cut off at every scale, and usable from the
// keyboard alone (Tab order, Enter and Space, the window's keys).
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "test_classes.h"
#include "test_util.h"
#include "ui/drop_edit.h"
#include "ui/folder_tree_view.h"
#include "ui/placed_panel.h"
#include "ui/result_grid.h"
#include "ui/window_colours.h"
#include "window_fixture.h"

namespace kalidor::ui::testing {
namespace {

using kalidor::testing::TempFolder;

// A dark palette as dark desktop themes have it: light text on dark grey.
QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(53, 53, 53));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(42, 42, 42));
  dark.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(53, 53, 53));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
  dark.setColor(QPalette::ToolTipText, Qt::black);
  dark.setColor(QPalette::Midlight, QColor(70, 70, 70));
  return dark;
}

// Keeps an application palette (or font) while it lives.
class ScopedPalette {
 public:
  explicit ScopedPalette(const QPalette& palette) : saved_(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ~ScopedPalette() { QApplication::setPalette(saved_); }

 private:
  QPalette saved_;
};

class ScopedFont {
 public:
  explicit ScopedFont(int pixelSize) : saved_(QApplication::font()) {
    QFont font = saved_;
    font.setPixelSize(pixelSize);
    QApplication::setFont(font);
  }
  ~ScopedFont() { QApplication::setFont(saved_); }

 private:
  QFont saved_;
};

// The contrast of a text painted in `area` of `image`: its background is
// the colour at the area's right end (where no text reaches); the text is
// the pixel that stands out most from it.
double TextContrast(const QImage& image, const QRect& area) {
  QColor background = image.pixelColor(area.right() - 2, area.center().y());
  double best = 1.0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x < area.left() + area.width() / 2; ++x) {
      best = std::max(best, ContrastRatio(image.pixelColor(x, y), background));
    }
  }
  return best;
}

// A window over two compared snapshots: a folder row, file rows, the
// current (selected) row.
class Compared : public ComparedWindow {
 public:
  Compared()
      : ComparedWindow("\\s\\", {"AB\\", "fill.txt\t1", "gilt.txt\t5"}, "\\d\\",
                       {"AB\\", "fill.txt\t2", "hold.txt\t3"}) {}
};

// Every visible control of `panel` lies inside it and covers no other.
void ExpectNothingCutOff(const PlacedPanel* panel, const QString& where) {
  std::vector<QWidget*> children;
  for (QObject* child : panel->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || !widget->isVisible()) continue;
    QVERIFY2(
        panel->rect().contains(widget->geometry()),
        qPrintable(where + QStringLiteral(": ") + QLatin1String(widget->metaObject()->className()) +
                   QStringLiteral(" is cut off")));
    for (QWidget* other : children) {
      QVERIFY2(!other->geometry().intersects(widget->geometry()),
               qPrintable(where + QStringLiteral(": two controls cover each other")));
    }
    children.push_back(widget);
    if (auto* inner = qobject_cast<const PlacedPanel*>(widget)) ExpectNothingCutOff(inner, where);
  }
}

class WindowReachTest : public QObject {
  Q_OBJECT

 private slots:
  void everyTextKeepsItsContrastUnderALightAndADarkPalette() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    for (bool dark : {false, true}) {
      ScopedPalette palette(dark ? DarkPalette() : QApplication::style()->standardPalette());
      Compared c;
      const MainControls& controls = c.window.controls();
      QCOMPARE(controls.dg1->colours().dark, dark);
      ResultGrid& grid = *controls.dg1;
      grid.setFocus();
      QImage rows = grid.viewport()->grab().toImage();
      // Row 0 the folder AB/, row 1 fill.txt (the current row, selected), rows 2
      // and 3 a file on one side.
      for (int row = 0; row < 4; ++row) {
        for (int column : {kSrcColumn, kDstColumn}) {
          if (grid.model()->index(row, column).data().toString().isEmpty()) continue;
          QRect cell = grid.visualRect(grid.model()->index(row, column));
          cell.setBottom(cell.bottom() - 1);
          double contrast = TextContrast(rows, cell);
          QVERIFY2(contrast >= kMinTextContrast,
                   qPrintable(QStringLiteral("row %1 column %2 dark %3: %4")
                                  .arg(row)
                                  .arg(column)
                                  .arg(dark)
                                  .arg(contrast)));
        }
      }
      for (DropEdit* edit : {controls.edNst1, controls.edPath2, controls.edExcFile}) {
        edit->setText(QStringLiteral("[Kalidor]"));
        double contrast = TextContrast(edit->grab().toImage(), edit->rect().adjusted(2, 2, -2, -2));
        QVERIFY2(contrast >= kMinTextContrast,
                 qPrintable(QStringLiteral("edit dark %1: %2").arg(dark).arg(contrast)));
      }
    }
  }

  void thePaletteDecidesTheColoursAndThePictures() {
    WindowColours light = ColoursFor(QApplication::style()->standardPalette());
    QCOMPARE(light.folderRow, QColor(192, 192, 192));
    QCOMPARE(light.inactiveCaption, QColor(215, 228, 242));
    WindowColours dark = ColoursFor(DarkPalette());
    QVERIFY(dark.dark);
    // A folder row a tone apart from the rows, lighter than the base.
    QVERIFY(dark.folderRow.lightness() > QColor(42, 42, 42).lightness());
    QVERIFY(ContrastRatio(dark.folderRow, QColor(230, 230, 230)) >= kMinTextContrast);
    // The tooltip colour is far too light for light text: a tone of it is used.
    QVERIFY(ContrastRatio(dark.exceptionEdit, QColor(230, 230, 230)) >= kMinTextContrast);
    // A palette switched while the window is open recolours it.
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    QCOMPARE(window.controls().edNst1->palette().color(QPalette::Base), light.inactiveCaption);
    {
      ScopedPalette switched(DarkPalette());
      QTRY_COMPARE(window.controls().edNst1->palette().color(QPalette::Base), dark.inactiveCaption);
      QVERIFY(window.model().colours().dark);
    }
    QTRY_COMPARE(window.controls().edNst1->palette().color(QPalette::Base), light.inactiveCaption);
  }

  // The scales by the desktop font: 1x, 1.25x, 1.5x and 2x of the layout's
  // 16-pixel line.
  void insideTheScreenAndNothingCutOffAtEveryScale() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (int pixels : {12, 15, 18, 24}) {
      ScopedFont font(pixels);
      TempFolder temp;
      MainWindow window(temp.Internal("kalidor"), {});
      QString where = QStringLiteral("font %1 px, scale %2").arg(pixels).arg(window.scale());
      QSize least = window.minimumSize();
      if (least.width() <= screen.width() && least.height() <= screen.height()) {
        QVERIFY2(screen.contains(QRect(window.pos(), window.size())), qPrintable(where));
      }
      for (int width : {window.width(), least.width()}) {
        window.resize(width, least.height());
        ShowAndWait(window);
        const MainControls& c = window.controls();
        QTRY_COMPARE(window.width(), width);
        ExpectNothingCutOff(c.pnlLeft, where);
        ExpectNothingCutOff(c.pnlRight, where);
        QVERIFY2(c.Panel1->rect().contains(c.pnlRight->geometry()), qPrintable(where));
        QVERIFY2(c.dg1->height() > 0, qPrintable(where));
      }
      // At the least width the halves stand one above the other.
      QCOMPARE(window.controls().pnlRight->geometry().top(),
               window.controls().pnlLeft->geometry().bottom() + 1);
    }
  }

  void theTreeTakesItsWidthAtTheWindowsScale() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    window.resize(window.Scaled(1017), window.height());
    ShowAndWait(window);
    const MainControls& c = window.controls();
    ColumnWidths before = c.dg1->Widths();
    QTest::mouseClick(c.bViewTree, Qt::LeftButton);
    QTRY_VERIFY(c.tv1->isVisible());
    QCOMPARE(c.tv1->width(), window.Scaled(257));
    // Both name columns gave up width alike.
    ColumnWidths after = c.dg1->Widths();
    QVERIFY(after.w0 < before.w0);
    QVERIFY(std::abs(after.w2 - after.w0) <= 1);
  }

  void tabWalksEveryControlInReadingOrder() {
    TempFolder temp;
    MainWindow window(temp.Internal("kalidor"), {});
    ShowAndWait(window);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const MainControls& c = window.controls();
    const std::vector<QWidget*> order = {
        c.edPath1,   c.bOpenDir1, c.edNst1,     c.bLoadNst1,  c.bClrNst1,   c.edExcFile,
        c.bOpenExc,  c.bEditExc,  c.bClrExc,    c.edPath2,    c.bOpenDir2,  c.edNst2,
        c.bLoadNst2, c.bClrNst2,  c.chkUseSize, c.chkUseDate, c.bToRight,   c.bNotEqual,
        c.bToLeft,   c.bCompare,  c.bViewTree,  c.bActions,   c.seTimeShift};
    c.edPath1->setFocus(Qt::TabFocusReason);
    for (std::size_t i = 1; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), order[i]);
    }
    // The tree is hidden: after the spin box comes the grid.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(c.dg1));
  }

  void keysWorkWhereverTheFocusIs() {
    Compared c;
    c.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&c.window));
    const MainControls& controls = c.window.controls();
    // Space and Enter press a focused button.
    controls.bNotEqual->setFocus(Qt::TabFocusReason);
    QTest::keyClick(controls.bNotEqual, Qt::Key_Space);
    QVERIFY(!c.window.state().fields.bNotEqual);
    QTest::keyClick(controls.bNotEqual, Qt::Key_Return);
    QVERIFY(c.window.state().fields.bNotEqual);
    controls.bViewTree->setFocus(Qt::TabFocusReason);
    QTest::keyClick(controls.bViewTree, Qt::Key_Enter);
    QVERIFY(controls.tv1->isVisible());
    // The underlined letters: Alt+D goes to the Destination path, Alt+A ticks Use Date.
    QTest::keyClick(controls.dg1, Qt::Key_D, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(controls.edPath2));
    QTest::keyClick(controls.edPath2, Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(c.window.state().fields.chkUseDate);  // a mnemonic clicks a moment later
    QTest::keyClick(controls.edPath2, Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(!c.window.state().fields.chkUseDate);
    // F5 compares again: a snapshot changed on disk shows.
    c.temp.WriteFile("dst.nst", Nst("\\d\\", {"AB\\", "fill.txt\t1", "hold.txt\t3"}));
    QTest::keyClick(controls.chkUseDate, Qt::Key_F5);
    QCOMPARE(controls.sb1->text(),
             QStringLiteral("Equal: 1  Unequal: 0  ToRight: 1  ToLeft: 1  Excuded: 0"));
    // Ctrl+O and Ctrl+Shift+O open a snapshot for either side.
    c.answerer.dialogAnswers = {std::nullopt, std::nullopt};
    QTest::keyClick(controls.dg1, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(controls.dg1, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(c.answerer.dialogs.size(), std::size_t{2});
    QCOMPARE(c.answerer.dialogs[0].spec.title, std::string("Select SRC nst file"));
    QCOMPARE(c.answerer.dialogs[1].spec.title, std::string("Select DST nst file"));
    // Ctrl+Q quits.
    QTest::keyClick(controls.dg1, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!c.window.isVisible());
  }
};

}  // namespace

std::unique_ptr<QObject> MakeWindowReachTest() { return std::make_unique<WindowReachTest>(); }

}  // namespace kalidor::ui::testing

#include "window_reach_test.moc"
