#include "ui/window_colours.h"

#include <algorithm>
#include <cmath>

namespace kalidor::ui {
namespace {

// The layout's colours, kept under a light palette.
const QColor kSilver(192, 192, 192);
const QColor kInactiveCaptionGradient(215, 228, 242);
const QColor kFuchsia(255, 0, 255);
const QColor kMoneyGreen(192, 220, 192);

// How far a derived background stands from the base under a dark palette.
constexpr double kFolderRowTone = 0.16;
constexpr double kCaptionTone = 0.30;
constexpr double kExceptionTone = 0.22;
constexpr double kRowLineTone = 0.22;
constexpr double kContrastStep = 0.05;

double Channel(double value) {
  double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
  QColor rgb = colour.toRgb();
  return 0.2126 * Channel(rgb.red()) + 0.7152 * Channel(rgb.green()) + 0.0722 * Channel(rgb.blue());
}

// A derived background under a dark palette: the base moved towards `tone`.
QColor Toned(const QPalette& palette, const QColor& tone, double part) {
  QColor base = palette.color(QPalette::Base);
  return WithContrast(Mixed(base, tone, part), palette.color(QPalette::Text), kMinTextContrast);
}

}  // namespace

bool IsDarkPalette(const QPalette& palette) {
  return Luminance(palette.color(QPalette::Base)) < Luminance(palette.color(QPalette::Text));
}

double ContrastRatio(const QColor& a, const QColor& b) {
  double first = Luminance(a);
  double second = Luminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor Mixed(const QColor& from, const QColor& to, double part) {
  QColor a = from.toRgb();
  QColor b = to.toRgb();
  auto mix = [part](int x, int y) {
    return static_cast<int>(std::lround(x + (y - x) * std::clamp(part, 0.0, 1.0)));
  };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor WithContrast(const QColor& background, const QColor& text, double ratio) {
  const QColor away = Luminance(text) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
  QColor result = background;
  for (double part = kContrastStep; ContrastRatio(result, text) < ratio && part <= 1.0;
       part += kContrastStep) {
    result = Mixed(background, away, part);
  }
  return result;
}

WindowColours ColoursFor(const QPalette& palette) {
  WindowColours colours;
  colours.dark = IsDarkPalette(palette);
  colours.selectedWithFocus = kFuchsia;
  colours.selectedWithoutFocus = kMoneyGreen;
  const QColor text = palette.color(QPalette::Text);
  colours.selectedRow =
      WithContrast(palette.color(QPalette::Active, QPalette::Highlight),
                   palette.color(QPalette::Active, QPalette::HighlightedText), kMinTextContrast);
  colours.selectedRowInactive =
      WithContrast(palette.color(QPalette::Inactive, QPalette::Highlight),
                   palette.color(QPalette::Inactive, QPalette::HighlightedText), kMinTextContrast);
  if (!colours.dark) {
    colours.folderRow = WithContrast(kSilver, text, kMinTextContrast);
    colours.inactiveCaption = WithContrast(kInactiveCaptionGradient, text, kMinTextContrast);
    colours.exceptionEdit =
        WithContrast(palette.color(QPalette::ToolTipBase), text, kMinTextContrast);
    colours.rowLine = palette.color(QPalette::Midlight);
    if (ContrastRatio(colours.rowLine, palette.color(QPalette::Base)) < 1.2) {
      colours.rowLine = Mixed(palette.color(QPalette::Base), text, kRowLineTone);
    }
    return colours;
  }
  colours.folderRow = Toned(palette, text, kFolderRowTone);
  colours.inactiveCaption = Toned(palette, palette.color(QPalette::Highlight), kCaptionTone);
  colours.exceptionEdit = Toned(palette, palette.color(QPalette::ToolTipBase), kExceptionTone);
  colours.rowLine = Mixed(palette.color(QPalette::Base), text, kRowLineTone);
  return colours;
}

}  // namespace kalidor::ui
