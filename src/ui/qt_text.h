// The meeting of the program's 8-bit texts and Qt's strings. Every text of
// the logic is UTF-8 (the "ANSI" code page on Linux); paths are internal
// (backslashes) in the logic and native where a person reads them or Qt
// touches the file system.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/native_path.h"

namespace kalidor::ui {

// A text of the logic as Qt shows it.
inline QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A message or hint whose line breaks are "\r" or "\r\n", as Qt breaks lines.
inline QString Lines(const std::string& text) {
  QString result = Text(text);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

// An internal path as a person reads it (native form).
inline QString NativePath(const std::string& internalPath) {
  return Text(ToNativePath(internalPath));
}

// A native path from Qt (a dialog, a drop) in internal form.
inline std::string InternalPath(const QString& nativePath) {
  return ToInternalPath(nativePath.toStdString());
}

}  // namespace kalidor::ui
