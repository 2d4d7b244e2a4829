#include "ui/result_model.h"

#include <QColor>
#include <QGuiApplication>

#include "app/grid_logic.h"
#include "ui/pictures.h"
#include "ui/qt_text.h"

namespace kalidor::ui {

ResultModel::ResultModel(const VisibleRows& visible, QObject* parent)
    : QAbstractTableModel(parent),
      visible_(visible),
      colours_(ColoursFor(QGuiApplication::palette())) {}

void ResultModel::SetColours(const WindowColours& colours) {
  colours_ = colours;
  if (VisibleCount() > 0) emit dataChanged(index(0, 0), index(VisibleCount() - 1, 2));
}

void ResultModel::Detach() {
  beginResetModel();
  attached_ = false;
  endResetModel();
}

void ResultModel::Attach() {
  beginResetModel();
  attached_ = true;
  endResetModel();
}

int ResultModel::VisibleCount() const { return attached_ ? static_cast<int>(visible_.size()) : 0; }

ResultRow ResultModel::RowAt(int row) const {
  if (row < 0 || row >= VisibleCount()) return {};
  return visible_[static_cast<std::size_t>(row)];
}

int ResultModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return std::max(VisibleCount(), 1);
}

int ResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ResultModel::data(const QModelIndex& index, int role) const {
  const ResultRow row = RowAt(index.row());
  if (!row || !index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      if (!ShowsName(row, index.column())) return {};
      return NativePath(std::string(row.Name()));
    case Qt::DecorationRole:
      if (index.column() != kStateColumn) return {};
      return StateIcon(row.State(), colours_.dark);
    case Qt::BackgroundRole:
      if (!row.IsDir()) return {};
      return colours_.folderRow;
    default:
      return {};
  }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) {
    return {};
  }
  return QString::fromLatin1(GridHeaderText(section));
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace kalidor::ui
