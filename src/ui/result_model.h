// The table model of the result grid: a thin adapter over TMain's visible
// list. Row r is entry r of the visible list; an empty list shows one empty
// row, as the grid always has a data row. data() looks at the row itself
// only (its name, its kind and state) and returns cached pictures and the
// window's colours, so a
// million rows cost nothing beyond the visible list.
//
// The model borrows the visible list and never keeps a row: before the
// result list is cleared, Detach() makes it show no rows; Attach() shows the
// rebuilt list. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "compare/visible_rows.h"
#include "snapshot/item_info.h"
#include "ui/window_colours.h"

namespace kalidor::ui {

class ResultModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // `visible` must outlive the model.
  explicit ResultModel(const VisibleRows& visible, QObject* parent = nullptr);

  // The result list is about to be cleared: forget every row.
  void Detach();
  // The visible list was rebuilt.
  void Attach();
  // The colours of the palette the grid is shown in (folder rows, pictures);
  // at first those of the application's palette.
  void SetColours(const WindowColours& colours);
  const WindowColours& colours() const { return colours_; }

  // The row shown at `row`; the null row for the empty row and outside the list.
  ResultRow RowAt(int row) const;
  int VisibleCount() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const VisibleRows& visible_;
  bool attached_ = true;
  WindowColours colours_;
};

}  // namespace kalidor::ui
