/*
 * Lays out child widgets from design rectangles multiplied by a scale factor. Place, SetScale and
 * a resize each run Arrange, which goes through the entries in the order they were added and
 * computes each geometry anew from the design rectangle, so rounding errors do not add up. A
 * widget used as `after` should be placed before the one that refers to it, because its current
 * geometry is read during the same pass.
 */
#include "ui/placed_panel.h"

#include <cmath>

namespace kalidor::ui {
namespace {

constexpr int kGapBehind = 4;

}  // namespace

PlacedPanel::PlacedPanel(int designWidth, QWidget* parent)
    : QFrame(parent), designWidth_(designWidth) {}

void PlacedPanel::SetScale(double scale) {
  scale_ = scale;
  Arrange();
}

int PlacedPanel::Scaled(int pixels) const { return static_cast<int>(std::lround(pixels * scale_)); }

void PlacedPanel::Place(QWidget* widget, const QRect& place, Anchor anchor, QWidget* after) {
  entries_.push_back({widget, place, anchor, after});
  Arrange();
}

QRect PlacedPanel::PlaceOf(const QRect& place, Anchor anchor) const {
  int left = Scaled(place.x());
  int width = Scaled(place.width());
  // The design distance to the right edge: with a design width of 400, a place at x 300 and 80
  // wide leaves 20, or 30 at scale 1.5.
  int fromRight = Scaled(designWidth_ - place.x() - place.width());
  switch (anchor) {
    case Anchor::kRight:
      left = this->width() - fromRight - width;
      break;
    case Anchor::kStretch:
      width = std::max(this->width() - fromRight - left, 0);
      break;
    case Anchor::kLeft:
      break;
  }
  return {left, Scaled(place.y()), width, Scaled(place.height())};
}

void PlacedPanel::Arrange() {
  for (const Entry& entry : entries_) {
    // The QPointer turns null when its widget is destroyed, so the entry can stay in the list.
    if (entry.widget == nullptr) continue;
    QRect place = PlaceOf(entry.place, entry.anchor);
    QSize own = entry.widget->sizeHint();
    if (entry.place.width() == 0) place.setWidth(own.width());
    if (entry.place.height() == 0) place.setHeight(own.height());
    if (entry.after != nullptr) {
      // QRect::right() is left + width - 1, hence the + 1: a widget at 10 and 50 wide ends at 59,
      // so the next one starts at 64 or later at scale 1.
      int earliest = entry.after->geometry().right() + 1 + Scaled(kGapBehind);
      if (place.left() < earliest) place.setLeft(earliest);  // keeps the right edge
    }
    entry.widget->setGeometry(place);
  }
}

void PlacedPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Arrange();
}

}  // namespace kalidor::ui
