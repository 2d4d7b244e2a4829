// The NST snapshot format: reading and writing one entry line.
//
// A snapshot is a header line (the root path) followed by one line per folder
// and file: name TAB size TAB "yyyy.m.d" TAB "h:n.s", each ended by CR LF.
// Every reader of a whole snapshot goes through NstReader, so that each one
// refuses the same files and lines: a 0-byte file (it has no header line and
// is no snapshot), and a path that names a place outside the root (see
// platform/outside_text.h).
//
// A folder line's size is 0, or -1 (kUnlistedFolderSize, item_info.h) for a
// folder that could not be listed when the snapshot was made: it keeps its
// line, with nothing below it, and says so to every reader of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_file.h"
#include "snapshot/item_info.h"

namespace kalidor {

// Reads the next entry line of an open snapshot whose header line was read;
// null at the end of the file. The caller owns the record. A malformed line
// throws the reader's error (missing delimiter, integer, date and time, a
// name refused by PathRefusal as a relative path), followed by a line naming
// the file and the line number.
ItemPtr ReadEntry(TextFileReader& file);

// The same into an existing record, every field set anew; false at the end.
// A record used again keeps the storage of its Name, so that reading into it
// needs no allocation. On an error the record holds a partial entry.
bool ReadEntry(TextFileReader& file, TItemInfo& item);

// An open snapshot, read from its header line on. It knows the root and the
// folder that a file line lies in, so that it refuses every path that would
// be longer than Linux can name as the file system sees it (root, folder and
// name together). Errors name the file and the line like ReadEntry's.
class NstReader {
 public:
  // Opens `path` (internal form) with a buffer of `bufferBytes` (see
  // TextFileReader); throws IoError when it cannot be opened.
  explicit NstReader(const std::string& path,
                     std::size_t bufferBytes = TextFileReader::kFileBufferBytes);

  // Reads the header line, the root path, and checks it (PathForm::kRooted).
  // A file without one (0 bytes) throws "Not a snapshot: the file is empty"
  // followed by the file's name; a header line alone is an empty snapshot.
  const std::string& ReadHeader();

  // ReadEntry of the next line, with the length check; false at the end.
  bool ReadEntry(TItemInfo& item);

  // Instead of ReadHeader: reads the entry lines in the bytes [begin, end)
  // of the file only, for one part of a snapshot that several readers read
  // at once. `root` is the file's header line; `begin` is where a line
  // starts, the first line of the range a folder line or the file's first
  // entry line. Errors count the lines from `linesBefore` on (the lines of
  // the file before `begin`, when the caller knows them).
  void ReadRange(const std::string& root, std::uint64_t begin, std::uint64_t end,
                 std::int64_t linesBefore = 0);

  const std::string& root() const { return root_; }
  TextFileReader& file() { return file_; }

 private:
  [[noreturn]] void Refuse(std::string_view reason);

  TextFileReader file_;
  std::string root_;
  std::size_t folderBytes_ = 0;  // of the last folder line's path
};

// Parses one entry line (without its line end) into a new record.
ItemPtr ParseEntry(std::string_view line);

// The same into an existing record, every field set anew.
void ParseEntry(std::string_view line, TItemInfo& item);

// Writes one entry line for `item`; the header line was written before.
void WriteEntry(TextFileWriter& file, const TItemInfo& item);

// Appends the entry line of `item` (with CR LF) to `out`.
void FormatEntry(std::string& out, const TItemInfo& item);

// The same line of an entry given by its fields, for writers that do not
// hold a record (the scanner's file lines).
void AppendEntryLine(std::string& out, std::string_view name, std::int64_t size, TDateTime time);

// The text of `line` from position `pos` (0-based) up to the next
// `delimiter`; moves `pos` behind the delimiter. Fails with the assertion
// "can't find \"<delimiter>\"\rin line\r<line>" when there is none, the
// line quoted by LineExcerpt.
std::string_view NextField(std::string_view line, std::size_t& pos, char delimiter);

}  // namespace kalidor
