/*
 * Paints small icons with QPainter and hands them out as QIcon. The shape functions draw in
 * logical coordinates, and Drawn runs one of them once per pixel ratio to fill an icon. StateIcon
 * and FolderIcon build their whole tables on the first call and then return references into them,
 * which stay valid until the program ends; ButtonIcon builds a new icon at each call. QPixmap
 * needs a running QGuiApplication, so the first call has to come after the application object
 * exists.
 */
#include "ui/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <functional>

namespace kalidor::ui {
namespace {

using Drawing = std::function<void(QPainter&)>;

// A picture of `width` by `height` logical pixels, drawn at 1x and 2x.
QIcon Drawn(int width, int height, const Drawing& draw) {
  QIcon icon;
  for (qreal ratio : {1.0, 2.0}) {
    // The pixmap has physical size: 15 by 14 at ratio 2 becomes 30 by 28. With the ratio set
    // before the painter starts, the same logical coordinates fill either size.
    QPixmap pixmap(static_cast<int>(width * ratio), static_cast<int>(height * ratio));
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so it is cleared before the shape is drawn over part of
    // it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Painting ends before the icon takes its copy, because pixmaps share their data and must not
    // be copied under an active painter.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// An arrow along the middle of a 15 by 14 picture; `right` points it right.
void Arrow(QPainter& painter, const QColor& colour, bool right) {
  QPainterPath path;
  if (right) {
    path.moveTo(1.5, 5);
    path.lineTo(8, 5);
    path.lineTo(8, 1.5);
    path.lineTo(14, 7);
    path.lineTo(8, 12.5);
    path.lineTo(8, 9);
    path.lineTo(1.5, 9);
  } else {
    // The right arrow mirrored in the middle of the picture: each x becomes 15 - x, so 1.5 turns
    // into 13.5 and the tip moves from 14 to 1.
    path.moveTo(13.5, 5);
    path.lineTo(7, 5);
    path.lineTo(7, 1.5);
    path.lineTo(1, 7);
    path.lineTo(7, 12.5);
    path.lineTo(7, 9);
    path.lineTo(13.5, 9);
  }
  path.closeSubpath();
  painter.setPen(QPen(colour.darker(150), 1));
  painter.setBrush(colour);
  painter.drawPath(path);
}

// Flat caps end the bars exactly at x 3 and 12; `crossed` adds a stroke from top right to bottom
// left, in the same pen.
void EqualsSign(QPainter& painter, const QColor& colour, bool crossed) {
  painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(QPointF(3, 5), QPointF(12, 5));
  painter.drawLine(QPointF(3, 9.5), QPointF(12, 9.5));
  if (crossed) painter.drawLine(QPointF(10, 1.5), QPointF(5, 12.5));
}

// The pictures' colours on a light background and, lighter, on a dark one.
struct Inks {
  QColor ink;
  QColor red;
  QColor blue;
  QColor green;
};

// Returns a reference to a static set, which is why DrawState's drawing may capture it by
// reference.
const Inks& InksFor(bool onDark) {
  static const Inks light{QColor(40, 40, 40), QColor(220, 0, 0), QColor(0, 70, 230),
                          QColor(0, 160, 0)};
  static const Inks dark{QColor(225, 225, 225), QColor(255, 90, 90), QColor(90, 150, 255),
                         QColor(60, 200, 60)};
  return onDark ? dark : light;
}

QIcon DrawState(int state, bool onDark) {
  const Inks& inks = InksFor(onDark);
  return Drawn(15, 14, [state, &inks](QPainter& painter) {
    switch (state) {
      case 1:
        EqualsSign(painter, inks.ink, false);
        break;
      case 2:
        EqualsSign(painter, inks.red, true);
        break;
      case 3:
        Arrow(painter, inks.blue, false);
        break;
      case 4:
        Arrow(painter, inks.green, true);
        break;
      default:
        break;
    }
  });
}

// A folder of 16 by 16: a tab and a body; an open one shows its lid tilted.
void Folder(QPainter& painter, const QColor& colour, bool open) {
  QColor edge = colour.darker(170);
  painter.setPen(QPen(edge, 1));
  painter.setBrush(colour.darker(115));
  painter.drawRoundedRect(QRectF(1.5, 3.5, 6, 3), 1, 1);
  painter.drawRect(QRectF(1.5, 4.5, 13, 9.5));
  painter.setBrush(colour);
  // The closed front is a rectangle; the open one has its top edge shifted 2 right (3.5 to 15.5
  // against 1.5 to 13.5 below), so the darker body painted first shows behind it.
  if (open) {
    QPainterPath lid;
    lid.moveTo(3.5, 7.5);
    lid.lineTo(15.5, 7.5);
    lid.lineTo(13.5, 14);
    lid.lineTo(1.5, 14);
    lid.closeSubpath();
    painter.drawPath(lid);
  } else {
    painter.drawRect(QRectF(1.5, 6.5, 13, 7.5));
  }
}

// Fallback pictures of the speed buttons, 16 by 16.
void DrawButton(QPainter& painter, ButtonPicture picture, bool onDark) {
  const QColor ink = InksFor(onDark).ink;
  switch (picture) {
    case ButtonPicture::kOpenFolder:
      Folder(painter, QColor(240, 200, 60), true);
      break;
    case ButtonPicture::kLoadNst:
    case ButtonPicture::kOpenExc:
    case ButtonPicture::kEditExc: {
      painter.setPen(QPen(ink, 1));
      painter.setBrush(picture == ButtonPicture::kOpenExc ? QColor(255, 250, 200) : Qt::white);
      painter.drawRect(QRectF(3.5, 1.5, 9, 13));
      // Text lines at y 5.5, 8.5 and 11.5; the half pixel centres a 1-wide pen on a pixel row, so
      // antialiasing does not blur it at 1x.
      for (int y = 5; y <= 11; y += 3)
        painter.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
      if (picture == ButtonPicture::kEditExc) {
        painter.setPen(QPen(QColor(30, 90, 200), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(7, 13), QPointF(14, 5));
      }
      break;
    }
    case ButtonPicture::kRemove:
      painter.setPen(QPen(QColor(200, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(4, 4), QPointF(12, 12));
      painter.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case ButtonPicture::kCompare:
      EqualsSign(painter, InksFor(onDark).red, true);
      break;
    case ButtonPicture::kTree:
      painter.setPen(QPen(ink, 1));
      painter.drawLine(QPointF(4.5, 3), QPointF(4.5, 12.5));
      painter.drawLine(QPointF(4.5, 7.5), QPointF(8, 7.5));
      painter.drawLine(QPointF(4.5, 12.5), QPointF(8, 12.5));
      painter.setBrush(QColor(240, 200, 60));
      for (int y : {1, 6, 11}) painter.drawRect(QRectF(y == 1 ? 2.5 : 8.5, y + 0.5, 5, 3));
      break;
    case ButtonPicture::kActions:
      painter.setPen(Qt::NoPen);
      painter.setBrush(ink);
      for (int y : {3, 7, 11}) painter.drawRect(QRectF(2, y, 12, 2));
      break;
  }
}

const char* ThemeName(ButtonPicture picture) {
  switch (picture) {
    case ButtonPicture::kOpenFolder:
      return "folder-open";
    case ButtonPicture::kLoadNst:
      return "document-open";
    case ButtonPicture::kRemove:
      return "edit-delete";
    case ButtonPicture::kOpenExc:
      return "document-new";
    case ButtonPicture::kEditExc:
      return "document-edit";
    case ButtonPicture::kCompare:
      return "view-refresh";
    case ButtonPicture::kTree:
      return "view-list-tree";
    case ButtonPicture::kActions:
      return "system-run";
  }
  return "";
}

}  // namespace

const QIcon& StateIcon(int state, bool onDark) {
  static const std::array<std::array<QIcon, 5>, 2> icons = [] {
    std::array<std::array<QIcon, 5>, 2> made;
    for (std::size_t dark = 0; dark < 2; ++dark) {
      for (std::size_t i = 0; i < 5; ++i) made[dark][i] = DrawState(static_cast<int>(i), dark == 1);
    }
    return made;
  }();
  // A state outside 0 to 4 gets picture 0, the blank one, instead of indexing past the table.
  return icons[onDark ? 1 : 0][static_cast<std::size_t>(state >= 0 && state < 5 ? state : 0)];
}

const QIcon& FolderIcon(int colour, bool open) {
  static const std::array<QColor, 3> colours = {QColor(240, 200, 60), QColor(170, 170, 170),
                                                QColor(90, 190, 90)};
  static const std::array<QIcon, 6> icons = [] {
    std::array<QIcon, 6> made;
    for (std::size_t i = 0; i < 6; ++i) {
      // Slots 0 to 2 are closed and 3 to 5 open, in the same colour order: i = 4 is colours[1],
      // open. The return below uses the same layout.
      made[i] = Drawn(16, 16, [i](QPainter& painter) { Folder(painter, colours[i % 3], i >= 3); });
    }
    return made;
  }();
  std::size_t index = static_cast<std::size_t>(colour >= 0 && colour < 3 ? colour : 0);
  return icons[index + (open ? 3 : 0)];
}

QIcon ButtonIcon(ButtonPicture picture, bool onDark) {
  // The drawn icon is made even when the theme's one wins; `onDark` affects only the drawn one.
  QIcon drawn =
      Drawn(16, 16, [picture, onDark](QPainter& painter) { DrawButton(painter, picture, onDark); });
  return QIcon::fromTheme(QLatin1String(ThemeName(picture)), drawn);
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/kalidor/icons/%1/kalidor.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace kalidor::ui
