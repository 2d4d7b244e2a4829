/*
 * Lays out a panel's widgets by hand from design rectangles. Place records an entry, and each
 * change of scale, size or entries runs Arrange, which sets the widgets' geometry in the order
 * they were placed. Arranged reads the current geometry of the `after` widget, so that one must be
 * placed first. MinimumWidth derives from the same rules the width below which widgets would
 * collide.
 */
#include "ui/placed_panel.h"

#include <algorithm>
#include <cmath>

namespace kalidor::ui {
namespace {

constexpr int kGapBehind = 4;
constexpr int kLeastStretch = 60;  // the least width of a stretched edit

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
  int fromRight = Scaled(designWidth_ - place.x() - place.width());
  switch (anchor) {
    case Anchor::kRight:
      // With design width 400, x 300 and width 80 the right margin is 20; at scale 1 in a panel
      // 500 wide the widget starts at 500 - 20 - 80 = 400.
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

QRect PlacedPanel::Arranged(const Entry& entry) const {
  QRect place = PlaceOf(entry.place, entry.anchor);
  QSize own = entry.widget->sizeHint();
  if (entry.place.width() == 0) place.setWidth(own.width());
  if (entry.place.height() == 0) place.setHeight(own.height());
  if (entry.anchor != Anchor::kStretch) {
    place.setWidth(std::max(place.width(), entry.widget->minimumWidth()));
  }
  if (entry.after != nullptr) {
    // QRect::right() is left + width - 1, so 1 is added to get the first free pixel.
    int earliest = entry.after->geometry().right() + 1 + Scaled(kGapBehind);
    if (place.left() < earliest) {
      if (entry.anchor == Anchor::kStretch) {
        place.setLeft(earliest);  // keeps the right edge
      } else {
        place.moveLeft(earliest);
      }
    }
  }
  return place;
}

void PlacedPanel::Arrange() {
  for (const Entry& entry : entries_) {
    // The QPointer turns null when a widget is deleted elsewhere; its entry is then skipped.
    if (entry.widget != nullptr) entry.widget->setGeometry(Arranged(entry));
  }
}

int PlacedPanel::LeastStretch(const Entry& entry) const {
  if (auto* panel = qobject_cast<const PlacedPanel*>(entry.widget.data())) {
    return panel->MinimumWidth();
  }
  return Scaled(kLeastStretch);
}

int PlacedPanel::MinimumWidth() const {
  int least = 0;
  int leftControls = 0;  // the right edge of the controls that stay left
  for (const Entry& entry : entries_) {
    if (entry.widget == nullptr || entry.anchor != Anchor::kLeft) continue;
    leftControls = std::max(leftControls, Arranged(entry).right() + 1 + Scaled(kGapBehind));
  }
  least = leftControls;
  for (const Entry& entry : entries_) {
    if (entry.widget == nullptr || entry.anchor == Anchor::kLeft) continue;
    QRect place = Arranged(entry);
    int fromRight = Scaled(designWidth_ - entry.place.x() - entry.place.width());
    if (entry.anchor == Anchor::kStretch) {
      // Start, least width and right margin add up: 50 + 60 + 20 needs 130 pixels at scale 1.
      least = std::max(least, place.left() + LeastStretch(entry) + fromRight);
    } else {
      // Only the width counts here, since the left edge of a right-anchored widget depends on the
      // panel's present width.
      least = std::max(least, leftControls + place.width() + fromRight);
    }
  }
  return least;
}

void PlacedPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Arrange();
}

}  // namespace kalidor::ui
