// The window's own colours, taken from the palette it is shown in.
//
// Under a light palette (the base colour lighter than the text) these are the
// layout's colours: silver folder rows, the inactive caption's light blue
// behind the Source snapshot and the Destination path, the tooltip colour
// behind the exception file. Under a dark palette each is derived from the
// palette with the same meaning: a folder row a tone apart from the rows, the
// blue edits a tone towards the palette's highlight, the exception file's edit
// a tone towards its tooltip colour. Whatever the palette, each background
// keeps the palette's text at a contrast of at least kMinTextContrast.
//
// Plain values, computed when the window is built and again when the palette
// changes. GUI thread only (QColor and QPalette are values, but the palette
// comes from the application).
#pragma once

#include <QColor>
#include <QPalette>

namespace kalidor::ui {

// The least contrast of any text to its background (the usual 4.5:1 for
// text of ordinary size).
inline constexpr double kMinTextContrast = 4.5;

struct WindowColours {
  bool dark = false;            // the palette's base is darker than its text
  QColor folderRow;             // background of a folder row in the grid
  QColor inactiveCaption;       // the Source snapshot's and the Destination path's edits
  QColor exceptionEdit;         // the exception file's edit
  QColor rowLine;               // the line between the grid's rows
  QColor selectedWithFocus;     // the state cell of a selected row, the grid focused
  QColor selectedWithoutFocus;  // the same without the focus
  // A selected row's names: the palette's highlight (active: the grid has the
  // focus), darkened or lightened where its text would not stand out enough.
  QColor selectedRow;
  QColor selectedRowInactive;
};

WindowColours ColoursFor(const QPalette& palette);

// Whether the palette's window base is darker than its text.
bool IsDarkPalette(const QPalette& palette);

// The contrast ratio of two colours by their relative luminance (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

// `background`, moved in small steps away from `text` (towards black under
// light text, towards white under dark text) until `text` on it has at least
// `ratio`; unchanged when it already has.
QColor WithContrast(const QColor& background, const QColor& text, double ratio);

// `from` mixed with `to`: `part` 0 is `from`, 1 is `to`.
QColor Mixed(const QColor& from, const QColor& to, double part);

}  // namespace kalidor::ui
