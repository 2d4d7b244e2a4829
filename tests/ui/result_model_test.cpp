// The grid's model over the visible list.
#include "ui/result_model.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QIcon>
#include <QSignalSpy>
#include <QTest>

#include "app/grid_logic.h"
#include "test_classes.h"
#include "test_rows.h"

namespace kalidor::ui::testing {
namespace {

// Checks the grid's model without a window, on three rows: a folder only in Destination, a file on
// both sides and a file only in Source. QTest calls init before each test, so changes to the rows
// don't reach the next one. Where a test changes the list, it calls Detach first and Attach
// afterwards, and the model announces each step as a reset.
class ResultModelTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    rows_.clear();
    rows_.Add("A\\B\\", true, ToLeft);
    rows_.Add("x.txt", false, Unequal);
    rows_.Add("Grüße.txt", false, ToRight);
  }

  void passesTheModelTester() {
    ResultModel model(visible_);
    // The tester stays connected to the model, so it also checks the detaching and attaching
    // below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.Detach();
    rows_.visible.clear();
    model.Attach();
    // An empty list still gives one row, so that the grid has an empty data row to show.
    QCOMPARE(model.rowCount(), 1);
  }

  void showsEachRowsNamesIconAndBackground() {
    ResultModel model(visible_);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 3);
    struct Expected {
      QVariant src;
      QVariant dst;
      bool silver;
    };
    // An empty QVariant stands for the side that lacks the item.
    const Expected expected[] = {
        {QVariant(), QStringLiteral("A/B/"), true},
        {QStringLiteral("x.txt"), QStringLiteral("x.txt"), false},
        {QString::fromUtf8("Grüße.txt"), QVariant(), false},
    };
    for (int r = 0; r < 3; ++r) {
      QCOMPARE(model.data(model.index(r, kSrcColumn)), expected[r].src);
      QCOMPARE(model.data(model.index(r, kDstColumn)), expected[r].dst);
      // The state is shown by an icon alone, so this column must have no text.
      QVERIFY(!model.data(model.index(r, kStateColumn)).isValid());
      QVERIFY(model.data(model.index(r, kStateColumn), Qt::DecorationRole)
                  .value<QIcon>()
                  .availableSizes()
                  .size() > 0);
      QVariant background = model.data(model.index(r, kSrcColumn), Qt::BackgroundRole);
      QCOMPARE(background.isValid(), expected[r].silver);
      if (expected[r].silver) QCOMPARE(background.value<QColor>(), QColor(192, 192, 192));
    }
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Src difference"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString());
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Dst difference"));
  }

  void detachingForgetsTheRowsUntilTheListIsBack() {
    ResultModel model(visible_);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.Detach();
    QCOMPARE(model.rowCount(), 1);  // the one empty data row
    // The empty row has no item, so code that uses RowAt must expect null.
    QVERIFY(!model.RowAt(0));
    QVERIFY(!model.data(model.index(0, kSrcColumn)).isValid());
    model.Attach();
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(model.RowAt(1) == visible_[1]);
    QCOMPARE(resets.count(), 2);
  }

 private:
  kalidor::testing::TestRows rows_;
  // Another name for the list in rows_, so what init and the tests change there is seen here.
  const VisibleRows& visible_ = rows_.visible;
};

}  // namespace

std::unique_ptr<QObject> MakeResultModelTest() { return std::make_unique<ResultModelTest>(); }

}  // namespace kalidor::ui::testing

#include "result_model_test.moc"
