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
// part fails, so a bad line gives what a single reader gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace kalidor
