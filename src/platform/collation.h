// The one text comparison of the program, on which every sort and merge rests.
//
// CompareNoCase orders UTF-8 texts by the ICU root collation at secondary
// strength (letter case ignored, accents count) and breaks every tie between
// two different texts by byte order, so it returns 0 only for identical
// texts. The root locale is used on every machine, never the user's locale:
// two snapshots merge correctly only when both were sorted under one order.
// Ill-formed UTF-8 collates as U+FFFD, so the order is total for any bytes.
//
// Collation keys serve sorts of many texts: a key is made once per text, and
// two keys compare in byte order (memcmp, a key before its extensions)
// exactly as CollateNoCase compares their texts. A key is ICU's sort key of
// the text; for texts of printable ASCII it is put together from tables
// taken from ICU once (the same bytes, without asking ICU each time). Every
// key ends with a 0 byte and holds no other, so keys can be chained: the
// order of two chains is decided by their first keys that differ.
#pragma once

#include <string>
#include <string_view>

namespace kalidor {

// -1 when a sorts before b, 0 when they are identical, 1 when a sorts after b.
// The empty text sorts first. Safe to call from several threads at once.
int CompareNoCase(std::string_view a, std::string_view b);

// The collation alone, without the byte tie-break: -1, 0 or 1.
int CollateNoCase(std::string_view a, std::string_view b);

// The same, always asked of ICU (no fast path for plain ASCII). For tests.
int CollateNoCaseWithIcu(std::string_view a, std::string_view b);

// Appends the collation key of `text` to `key`. Safe to call from several
// threads at once.
void AppendCollationKey(std::string_view text, std::string& key);

// The same key, always asked of ICU (no tables for printable ASCII). For tests.
void AppendCollationKeyWithIcu(std::string_view text, std::string& key);

// Whether keys of printable ASCII texts come from the tables (they do unless
// ICU's keys turned out not to be made as the tables assume). For tests.
bool CollationKeyTablesInUse();

// Appends the key of CompareNoCase: the collation key, then the text's own
// bytes, so that only identical texts have equal keys. A key made this way
// is not chained further (its byte part has no end mark).
void AppendCompareNoCaseKey(std::string_view text, std::string& key);

}  // namespace kalidor
