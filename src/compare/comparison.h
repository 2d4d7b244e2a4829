// The comparison engine: the merge of a Source and a Destination snapshot
// into the result list.
//
// Both snapshot files are read once, from top to bottom, side by side, as a
// merge of two sorted streams (folder lines in DirCompare order, the file
// lines of each folder in FileNameCompare order). Every folder and file that
// is present on one side only, or on both sides but different, becomes a row;
// equal file pairs are only counted. The result list owns its rows; the
// merge hands each row to it as it is found and keeps besides at most the two
// current folders, the two current files and one folder row that waits for
// its first file row, so memory grows with the differences only.
//
// The order of both files is checked while they are read: a file that breaks
// it (written by another tool, or edited by hand) would give a wrong result
// without any sign, so the merge stops with an error that names the file and
// the line instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/result_rows.h"
#include "snapshot/item_info.h"

namespace kalidor {

// A folder that the comparison left alone because a snapshot marks it as not
// listed (IsUnlistedFolder).
struct UnlistedFolder {
  TItemInfo entry;        // the marking side's folder entry (the Source's when both mark it)
  std::string path;       // full internal path: that side's root and the entry's Name
  bool onSource = false;  // the Source snapshot marks it
  bool onDestination = false;
};

// How a big comparison splits into parts merged at the same time on the
// shared pool's threads (see compare/merge_parts.h): when the larger snapshot
// has at least `fromBytes`, into parts of at least `partBytes`, at most
// `maxParts` of them (0: twice the processors, and none on one processor).
// The rows, counts and errors are those of a merge on one thread, however
// the files split.
struct MergeSplitting {
  std::uint64_t fromBytes = std::uint64_t{4} << 20;
  std::uint64_t partBytes = std::uint64_t{1} << 20;
  std::size_t maxParts = 0;
};

// Which differences make a file pair Unequal: its size, its last-write time.
// With the date compared and `timeShift` H not 0, a pair is equal in time
// when the Source's time lies H hours after the Destination's, within two
// seconds (ShiftedBy, compare/time_shift.h): the two computers were set to
// time zones H hours apart. Times that are the same then differ by H hours,
// and such a pair is Unequal.
struct CompareOptions {
  bool useSize = false;
  bool useDate = false;
  int timeShift = 0;  // hours, Source time minus Destination time; 0: none
};

// What a merge of two snapshots gives.
struct MergeResult {
  // The result rows in merge order: groups of a folder row followed by file
  // rows of that folder, the groups in DirCompare order over both sides, the
  // file rows in FileNameCompare order (a leading group without folder row
  // holds the files listed before the first folder). States: ToRight (Source
  // only), ToLeft (Destination only), Unequal (on both sides: a file that
  // differs by the chosen options, with RSize/RTime of the Destination entry;
  // a folder that holds at least one file row, with RTime of the Destination
  // folder). Name, Size and Time of Unequal rows are the Source entry's.
  ResultRows rows;
  int equalCount = 0;   // the equal file pairs, which give no row
  std::string srcRoot;  // the header lines (root paths) of both snapshots
  std::string dstRoot;
  // The folders left alone because a snapshot marks them as not listed
  // (IsUnlistedFolder), not those below another one, in merge order: each
  // such folder, its files and everything below it, on both sides, give no
  // row and no count.
  std::vector<UnlistedFolder> unlisted;
  // The number of parts the files were merged in at the same time (1: merged
  // whole, also when parts were merged but did not join up).
  std::size_t parts = 1;
};

// Reads the snapshots `srcFile` and `dstFile` (internal paths) and merges
// them into a MergeResult. Throws the reader's errors (IoError, malformed
// lines) and, for a file out of order, KalidorError "Snapshot is not in the
// expected order\rFile <file>, line <n>\rNormalize it with ...".
MergeResult MergeSnapshots(const std::string& srcFile, const std::string& dstFile,
                           CompareOptions options, const MergeSplitting& splitting = {});

// The same merge into `result`, which keeps what was found before an error:
// rows are appended to `result.rows` and `result.unlisted`, each equal file
// pair adds one to `result.equalCount`, the roots are set as soon as both
// files are open and read.
void MergeSnapshotsInto(const std::string& srcFile, const std::string& dstFile,
                        CompareOptions options, MergeResult& result,
                        const MergeSplitting& splitting = {});

// The text of the "Warning" box shown after a comparison that left the
// `unlisted` folders alone: how many, the first few in native form.
std::string UnlistedFoldersWarning(const std::vector<UnlistedFolder>& unlisted);

// The entries of the folders of `unlisted` that the Source (IsSource) or the
// Destination marks, for that side's difference snapshot.
std::vector<TItemInfo> UnlistedEntries(const std::vector<UnlistedFolder>& unlisted, bool IsSource);

}  // namespace kalidor
