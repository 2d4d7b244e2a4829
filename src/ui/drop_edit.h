// A read-only, flat edit of the window that takes files and folders dropped
// on it: a text/uri-list of local file: URLs, offered as a copy. Anything
// else (text, remote URLs) is refused, so the drop does nothing. The edit is
// not reachable by the Tab key. GUI thread only.
#pragma once

#include <QLineEdit>
#include <string>
#include <vector>

class QMimeData;

namespace kalidor::ui {

// The local files and folders of a drop, full paths in internal form in the
// order of the drop; empty when the data holds none.
std::vector<std::string> DroppedPaths(const QMimeData* data);

class DropEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit DropEdit(QWidget* parent = nullptr);

 signals:
  // Files or folders were dropped; `paths` is never empty.
  void pathsDropped(const std::vector<std::string>& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace kalidor::ui
