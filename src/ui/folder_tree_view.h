// The folder tree view tv1: a QTreeView over FolderTreeModel with the tree's
// own mouse rules. A middle press on a node selects it and asks the grid to
// jump to its row (as a double click does); a left press that the drag
// detection reports as the start of a drag asks for the drag out of the
// selected node's folder. The window answers both signals. GUI thread only.
#pragma once

#include <QPoint>
#include <QTreeView>

namespace kalidor::ui {

class FolderTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit FolderTreeView(QWidget* parent = nullptr);

 signals:
  // Bring the grid to the selected node's row.
  void jumpRequested();
  // Drag the selected node's folder out of the window.
  void dragOutRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool dragArmed_ = false;
  QPoint pressAt_;
};

}  // namespace kalidor::ui
