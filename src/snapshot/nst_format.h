// The NST snapshot format: reading and writing one entry line.
//
// A snapshot is a header line (the root path) followed by one line per folder
// and file: name TAB size TAB "yyyy.m.d" TAB "h:n.s", each ended by CR LF. The
// header line is read and written by each user as one whole line.
//
// A folder line's size is 0, or -1 (kUnlistedFolderSize, item_info.h) for a
// folder that could not be listed when the snapshot was made: it keeps its
// line, with nothing below it, and says so to every reader of the file.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_file.h"
#include "snapshot/item_info.h"

namespace kalidor {

// Reads the next entry line of an open snapshot whose header line was read;
// null at the end of the file. The caller owns the record. A malformed line
// throws the reader's error (missing delimiter, integer, date and time),
// followed by a line naming the file and the line number.
ItemPtr ReadEntry(TextFileReader& file);

// The same into an existing record, every field set anew; false at the end.
// A record used again keeps the storage of its Name, so that reading into it
// needs no allocation. On an error the record holds a partial entry.
bool ReadEntry(TextFileReader& file, TItemInfo& item);

// Parses one entry line (without its line end) into a new record.
ItemPtr ParseEntry(std::string_view line);

// The same into an existing record, every field set anew.
void ParseEntry(std::string_view line, TItemInfo& item);

// Writes one entry line for `item`; the header line was written before.
void WriteEntry(TextFileWriter& file, const TItemInfo& item);

// Appends the entry line of `item` (with CR LF) to `out`.
void FormatEntry(std::string& out, const TItemInfo& item);

// The text of `line` from position `pos` (0-based) up to the next
// `delimiter`; moves `pos` behind the delimiter. Fails with the assertion
// "can't find \"<delimiter>\"\rin line\r<line>" when there is none.
std::string_view NextField(std::string_view line, std::size_t& pos, char delimiter);

}  // namespace kalidor
