// Where the entry lines of one snapshot split into parts that several
// threads read at once, each into a folder tree of its own that is then
// joined to the others in file order (TMyTree::LoadFromNst).
//
// A part begins at a folder line (the first part at the first entry line):
// a file line belongs to the folder line above it, so a part that begins
// with a folder line reads every one of its lines as a reader of the whole
// file would. The folders need not be in any order for that; the starts are
// picked at about even distances in the file, each at the first folder line
// behind its distance, so a folder with many files stays in one part.
//
// It reads the file but checks none of its lines: each part's reader checks
// its own, and the caller reads the file as a whole from a part on when that
// part fails, so a bad line gives what a single reader gives. The search for
// a folder line (FindFolderLine) also serves the split of a comparison
// (compare/merge_parts.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"

namespace kalidor {

// When a snapshot is read in parts, and into how many: files of fromBytes
// or more, in parts of about partBytes, at most maxParts (0: one for each
// processor the work pool computes on, the caller's included; a single
// processor reads the file whole).
struct NstSplitting {
  std::uint64_t fromBytes = std::uint64_t{8} << 20;
  std::uint64_t partBytes = std::uint64_t{2} << 20;
  std::size_t maxParts = 0;
};

// How many parts a snapshot of `fileBytes` bytes is read in (1: whole).
std::size_t NstPartCount(std::uint64_t fileBytes, const NstSplitting& splitting);

// Where the parts of the snapshot `path` (internal form) begin: `entries`
// (the first entry line, behind the header line) first, then at most
// `parts` - 1 folder lines, in increasing order; a distance behind which no
// folder line follows adds none. Throws what reading throws (IoError, a
// line too long).
std::vector<std::uint64_t> FolderLineStarts(const std::string& path, std::uint64_t entries,
                                            std::size_t parts);

// A folder line found in a snapshot: where it begins, and its name (valid
// until its reader reads on).
struct FolderLineView {
  std::uint64_t offset = 0;
  std::string_view name;
};

// The first folder line of the snapshot `reader` reads (`fileBytes` long,
// its entry lines from `entries` on) that begins in [from, to) and whose
// name `wanted` takes, or none. Checks no line.
template <class Wanted>
std::optional<FolderLineView> FindFolderLine(TextFileReader& reader, std::uint64_t entries,
                                             std::uint64_t fileBytes, std::uint64_t from,
                                             std::uint64_t to, Wanted wanted) {
  std::uint64_t at = entries;
  std::string_view line;
  if (from > entries) {
    // Read from the byte before `from`, the first line is the rest of the
    // line that holds it (empty when a line ends there): the lines after it
    // are those that begin at or after `from`.
    at = from - 1;
    reader.ReadRange(at, fileBytes);
    if (!reader.ReadLineView(line)) return std::nullopt;
    at += reader.LastLineBytes();
  } else {
    reader.ReadRange(at, fileBytes);
  }
  while (at < to && reader.ReadLineView(line)) {
    const std::string_view name = line.substr(0, line.find('\t'));
    if (!name.empty() && name.back() == '\\' && wanted(name)) return FolderLineView{at, name};
    at += reader.LastLineBytes();
  }
  return std::nullopt;
}

}  // namespace kalidor
