// The one text comparison of the program, on which every sort and merge rests.
//
// CompareNoCase orders UTF-8 texts by the ICU root collation at secondary
// strength (letter case ignored, accents count) and breaks every tie between
// two different texts by byte order, so it returns 0 only for identical
// texts. The root locale is used on every machine, never the user's locale:
// two snapshots merge correctly only when both were sorted under one order.
// Ill-formed UTF-8 collates as U+FFFD, so the order is total for any bytes.
#pragma once

#include <string_view>

namespace kalidor {

// -1 when a sorts before b, 0 when they are identical, 1 when a sorts after b.
// The empty text sorts first. Safe to call from several threads at once.
int CompareNoCase(std::string_view a, std::string_view b);

// The collation alone, without the byte tie-break: -1, 0 or 1.
int CollateNoCase(std::string_view a, std::string_view b);

// The same, always asked of ICU (no fast path for plain ASCII). For tests.
int CollateNoCaseWithIcu(std::string_view a, std::string_view b);

}  // namespace kalidor
