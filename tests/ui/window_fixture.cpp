/*
 * Drives widgets with synthetic Qt drag events and builds snapshot text for the tests. DropFiles
 * and DropText fill a QMimeData on the stack and pass it to Drop, which sends the drop only if the
 * target accepted the drag enter. sendEvent returns after delivery, so the data outlives both
 * events.
 */
#include "window_fixture.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>

namespace kalidor::ui::testing {
namespace {

bool Drop(QWidget* target, QMimeData* data) {
  QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

}  // namespace

std::string Nst(const std::string& root, const std::vector<std::string>& entries) {
  std::string text = root + "\r\n";
  for (const std::string& entry : entries) {
    bool hasSize = entry.find('\t') != std::string::npos;
    // An entry without a tab gets size 0: "A\" becomes "A\", 0, date and time, while "f.txt" with
    // a size keeps its own.
    text += entry + (hasSize ? "" : "\t0") + "\t2024.3.5\t10:00.00\r\n";
  }
  return text;
}

QStringList Strings(std::initializer_list<const char*> texts) {
  QStringList list;
  for (const char* text : texts) list.push_back(QString::fromUtf8(text));
  return list;
}

void ShowAndWait(QWidget& window) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) qWarning("the window was not exposed");
}

bool DropFiles(QWidget* target, const QStringList& nativePaths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : nativePaths) urls.push_back(QUrl::fromLocalFile(path));
  data.setUrls(urls);
  return Drop(target, &data);
}

bool DropText(QWidget* target, const QString& text) {
  QMimeData data;
  data.setText(text);
  return Drop(target, &data);
}

}  // namespace kalidor::ui::testing
