// The model of the folder tree view tv1: a thin adapter over FolderTree,
// whose nodes it shows as they stand (never sorted). Each index carries its
// node in internalPointer; a node's picture is its state's closed folder,
// and the same colour open while it is selected.
//
// The model borrows the tree (which must outlive it). Every change of the
// tree's nodes happens inside one BulkUpdate, a model reset that ends on
// every path, also when the fill fails. GUI thread only.
#pragma once

#include <QAbstractItemModel>

#include "app/folder_tree.h"

namespace kalidor::ui {

class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit FolderTreeModel(FolderTree& tree, QObject* parent = nullptr);

  // A model reset around a change of the tree's nodes.
  class BulkUpdate {
   public:
    explicit BulkUpdate(FolderTreeModel& model) : model_(model) { model_.beginResetModel(); }
    ~BulkUpdate() { model_.endResetModel(); }
    BulkUpdate(const BulkUpdate&) = delete;
    BulkUpdate& operator=(const BulkUpdate&) = delete;

   private:
    FolderTreeModel& model_;
  };

  // The node of an index (null for the invisible root), and back.
  static TTreeNode* NodeAt(const QModelIndex& index);
  QModelIndex IndexOf(const TTreeNode* node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // A node without children is marked as never having any (the model is
  // reset whenever the nodes change): the view then asks nothing more of
  // it while it lays out every node it shows.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // "Folders": the hidden header's text, which screen readers read.
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  FolderTree& tree_;
};

}  // namespace kalidor::ui
