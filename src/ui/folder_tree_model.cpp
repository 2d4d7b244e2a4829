#include "ui/folder_tree_model.h"

#include <QIcon>
#include <array>

#include "ui/pictures.h"
#include "ui/qt_text.h"

namespace kalidor::ui {
namespace {

// The picture of a node: image 0 to 2 closed, its selected image (+3) open.
const QIcon& NodeIcon(int image) {
  static const std::array<QIcon, 3> icons = [] {
    std::array<QIcon, 3> made;
    for (int colour = 0; colour < 3; ++colour) {
      for (bool open : {false, true}) {
        const QIcon& drawn = FolderIcon(colour, open);
        for (const QSize& size : drawn.availableSizes()) {
          made[static_cast<std::size_t>(colour)].addPixmap(drawn.pixmap(size),
                                                           open ? QIcon::Selected : QIcon::Normal);
        }
      }
    }
    return made;
  }();
  return icons[static_cast<std::size_t>(image >= 0 && image < 3 ? image : 0)];
}

}  // namespace

FolderTreeModel::FolderTreeModel(FolderTree& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {}

TTreeNode* FolderTreeModel::NodeAt(const QModelIndex& index) {
  return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::IndexOf(const TTreeNode* node) const {
  if (node == nullptr) return {};
  return createIndex(node->index, 0, const_cast<TTreeNode*>(node));
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const auto& children = tree_.ChildrenOf(NodeAt(parent));
  if (static_cast<std::size_t>(row) >= children.size()) return {};
  return createIndex(row, 0, children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  const TTreeNode* node = NodeAt(child);
  return node == nullptr ? QModelIndex() : IndexOf(node->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(tree_.ChildrenOf(NodeAt(parent)).size());
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return false;
  return !tree_.ChildrenOf(NodeAt(parent)).empty();
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
  const TTreeNode* node = NodeAt(index);
  if (node == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (node->children.empty()) flags |= Qt::ItemNeverHasChildren;
  return flags;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  const TTreeNode* node = NodeAt(index);
  if (node == nullptr) return {};
  if (role == Qt::DisplayRole) return Text(node->text);
  if (role == Qt::DecorationRole) return NodeIcon(node->image);
  return {};
}

QVariant FolderTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section != 0 || orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QStringLiteral("Folders");
}

}  // namespace kalidor::ui
