/*
 * Feeds synthetic events to real widgets and prepares a window that has already compared two
 * snapshots. ComparedWindow writes two Nst() texts to its temporary folder, enters their paths in
 * the window's state, shows it and clicks Compare. DropFiles and DropText differ only in the data
 * they build; both hand it to Drop.
 */
#include "window_fixture.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QToolButton>

namespace kalidor::ui::testing {
namespace {

// Both events go out synchronously through sendEvent, so the callers can keep `data` on their
// stack.
bool Drop(QWidget* target, QMimeData* data) {
  QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // A target that refuses the drag enter gets no drop event, and the result is false.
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
    // "AB\" becomes "AB\", 0, date and time, tab-separated; "fill.txt\t1" keeps its own size 1.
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
  // A window that is not exposed in time only logs a warning; the test goes on.
  if (!QTest::qWaitForWindowExposed(&window)) qWarning("the window was not exposed");
}

ComparedWindow::ComparedWindow(const std::string& sourceRoot,
                               const std::vector<std::string>& source,
                               const std::string& destinationRoot,
                               const std::vector<std::string>& destination)
    : window(temp.Internal("kalidor"), {}) {
  temp.WriteFile("src.nst", Nst(sourceRoot, source));
  temp.WriteFile("dst.nst", Nst(destinationRoot, destination));
  // Set before the click below, so that questions raised by comparing reach the queues.
  window.SetDialogAnswerer(&answerer);
  TMain& main = window.state();
  main.fields.edNst1 = temp.Internal("src.nst");
  main.fields.edNst2 = temp.Internal("dst.nst");
  main.fields.chkUseSize = true;
  ShowAndWait(window);
  QTest::mouseClick(window.controls().bCompare, Qt::LeftButton);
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
