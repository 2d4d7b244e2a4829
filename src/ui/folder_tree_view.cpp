#include "ui/folder_tree_view.h"

#include <QApplication>
#include <QMouseEvent>

namespace kalidor::ui {

FolderTreeView::FolderTreeView(QWidget* parent) : QTreeView(parent) {
  setHeaderHidden(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
}

void FolderTreeView::mousePressEvent(QMouseEvent* event) {
  QPoint position = event->position().toPoint();
  if (event->button() == Qt::MiddleButton) {
    QModelIndex under = indexAt(position);
    if (under.isValid()) {
      setFocus(Qt::MouseFocusReason);
      setCurrentIndex(under);
      emit jumpRequested();
    }
    return;
  }
  QTreeView::mousePressEvent(event);
  dragArmed_ = event->button() == Qt::LeftButton && indexAt(position).isValid();
  pressAt_ = position;
}

void FolderTreeView::mouseMoveEvent(QMouseEvent* event) {
  if (dragArmed_ && (event->buttons() & Qt::LeftButton)) {
    if ((event->position().toPoint() - pressAt_).manhattanLength() >=
        QApplication::startDragDistance()) {
      dragArmed_ = false;
      emit dragOutRequested();
    }
    return;
  }
  QTreeView::mouseMoveEvent(event);
}

void FolderTreeView::mouseReleaseEvent(QMouseEvent* event) {
  dragArmed_ = false;
  QTreeView::mouseReleaseEvent(event);
}

}  // namespace kalidor::ui
