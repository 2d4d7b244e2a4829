// A panel whose controls stand at the places the window's layout gives them
// (left, top, width, height, in pixels of a 120 pixels-per-inch screen),
// multiplied by the window's size factor. A control anchored right keeps its
// distance from the panel's right edge; a stretched one widens with the
// panel; the others keep their place. GUI thread only.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <vector>

namespace kalidor::ui {

class PlacedPanel : public QFrame {
  Q_OBJECT

 public:
  enum class Anchor { kLeft, kRight, kStretch };

  // `designWidth` is the panel's width in the layout, the base of the
  // right-anchored and stretched places.
  PlacedPanel(int designWidth, QWidget* parent = nullptr);

  void SetScale(double scale);
  // Puts `widget` (a child of this panel) at `place`; an empty width or
  // height takes the widget's own size; no widget but a stretched one is
  // narrower than its minimum width. With `after`, the widget starts no
  // further left than a small gap behind it (a label or a check box in the
  // desktop's font may be wider than the layout's): a stretched widget gives
  // up width for it, any other moves right whole.
  void Place(QWidget* widget, const QRect& place, Anchor anchor = Anchor::kLeft,
             QWidget* after = nullptr);
  // The design rectangle of `widget` mapped to this panel's current size.
  QRect PlaceOf(const QRect& place, Anchor anchor) const;
  // The least width at which no control is cut off or covered: every
  // control keeps its size, a stretched one a small least width (a panel
  // placed in it, its own least width), and the right-anchored ones stay
  // clear of what stands left of them.
  int MinimumWidth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Entry {
    QPointer<QWidget> widget;
    QRect place;
    Anchor anchor;
    QPointer<QWidget> after;
  };

  void Arrange();
  int Scaled(int pixels) const;
  // Where the entry's widget stands at the panel's current width.
  QRect Arranged(const Entry& entry) const;
  int LeastStretch(const Entry& entry) const;
  std::vector<Entry> entries_;
  int designWidth_;
  double scale_ = 1.0;
};

}  // namespace kalidor::ui
