// Where the comparison of two big snapshots splits into parts that are
// merged at the same time.
//
// Both files hold their folders in DirCompare order, each folder line
// followed by the lines of its files. A folder name P (the pivot) splits each
// file in two at the first folder line that does not sort before P. Merged
// apart, the halves give the rows of the whole merge, in its order: every row
// of the first halves sorts before P, every row of the second ones does not.
// SplitForMerge picks pivots at about even distances in the larger file and
// finds where each falls in the other by a binary search over its folder
// lines.
//
// It reads the files but checks neither their order nor their lines: each
// part's merge checks its own lines, and the caller checks where the parts
// meet and merges the files as a whole when a check fails, so a file out of
// order or with a bad line gives what a single merge gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalidor {

// One part: a byte range of each file, beginning where a line begins.
struct MergePart {
  // The pivot that begins the part; empty for the first part, which begins
  // at the first entry line and may begin with files of no folder.
  std::string pivot;
  std::uint64_t sourceBegin = 0;
  std::uint64_t sourceEnd = 0;
  std::uint64_t destinationBegin = 0;
  std::uint64_t destinationEnd = 0;
};

// Splits the entry lines of the snapshots `srcFile` and `dstFile` (which
// begin at the byte offsets `srcEntries` and `dstEntries`, after the header
// line) into at most `parts` parts that follow each other in both files and
// cover them. Gives one part for the whole files when no pivot is found.
// Throws what reading throws (IoError, a line too long).
std::vector<MergePart> SplitForMerge(const std::string& srcFile, std::uint64_t srcEntries,
                                     const std::string& dstFile, std::uint64_t dstEntries,
                                     std::size_t parts);

}  // namespace kalidor
