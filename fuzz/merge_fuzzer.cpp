// Two snapshots (the input split at its first NUL byte; without one, the
// input on both sides) merged under each choice of Use Size and Use Date,
// and with the date under a time shift (one hour, and one taken from the
// input's length). When the merge succeeds, its rows come in merge order
// with the states the comparison gives; the rows that are on one side only
// do not depend on the options; swapping the sides (and the shift's sign)
// mirrors every row; and a snapshot merged with itself gives no row. A merge
// fails in both directions or in neither. The merge in parts at the same
// time gives exactly what one merge gives: the same rows, count and error.
// A time shift found in a result counts its files equal when it is set.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "compare/result_rows.h"
#include "compare/time_shift.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "snapshot/path_order.h"

namespace {

using kalidor::CompareOptions;
using kalidor::MergeSplitting;
using kalidor::TItemInfo;
using kalidor::fuzzing::Check;

using Rows = std::vector<const TItemInfo*>;

constexpr MergeSplitting kWhole{~std::uint64_t{0}, 0, 0};
constexpr MergeSplitting kInParts{0, 1, 3};

struct Merge {
  bool failed = false;
  std::string error;
  int equal = 0;
  kalidor::MergeResult result;     // what the merge found, also before an error
  std::vector<TItemInfo> records;  // its rows as records, for the checks below
  Rows rows;
};

Merge Run(const std::string& src, const std::string& dst, CompareOptions options,
          const MergeSplitting& splitting = kWhole) {
  Merge merge;
  try {
    kalidor::MergeSnapshotsInto(src, dst, options, merge.result, splitting);
  } catch (const kalidor::KalidorError& error) {
    merge.failed = true;
    merge.error = error.what();
  }
  merge.equal = merge.result.equalCount;
  for (const kalidor::ResultRow& row : merge.result.rows) merge.records.push_back(row.ToItem());
  for (const TItemInfo& record : merge.records) merge.rows.push_back(&record);
  return merge;
}

bool SameRow(const TItemInfo& a, const TItemInfo& b) {
  return a.Name == b.Name && a.Size == b.Size && a.RSize == b.RSize && a.Time == b.Time &&
         a.RTime == b.RTime && a.IsDir == b.IsDir && a.State == b.State;
}

void CheckInParts(const std::string& src, const std::string& dst, CompareOptions options,
                  const Merge& whole) {
  Merge parts = Run(src, dst, options, kInParts);
  Check(parts.error == whole.error, "the merge in parts fails as one merge does");
  Check(parts.equal == whole.equal, "the merge in parts counts the equal pairs of one merge");
  Check(parts.rows.size() == whole.rows.size(), "the merge in parts gives the rows of one merge");
  for (std::size_t i = 0; i < parts.rows.size(); ++i)
    Check(SameRow(*parts.rows[i], *whole.rows[i]),
          "the merge in parts gives the rows of one merge");
}

bool Differ(const TItemInfo& row, CompareOptions options) {
  if (options.useSize && row.Size != row.RSize) return true;
  if (!options.useDate) return false;
  if (options.timeShift == 0) return row.Time != row.RTime;
  return !kalidor::ShiftedBy(row.Time, row.RTime, options.timeShift);
}

void CheckFolderRow(const Rows& rows, std::size_t i, const TItemInfo* folder) {
  const TItemInfo& row = *rows[i];
  Check(!row.Name.empty() && row.Name.back() == '\\', "a folder row ends with a backslash");
  // A snapshot may list a folder line twice (as it may a file line), so
  // equal folder rows can follow each other.
  Check(folder == nullptr || kalidor::DirCompare(folder->Name, row.Name) <= 0,
        "folder rows come in folder order");
  Check(row.State != kalidor::Unequal || (i + 1 < rows.size() && !rows[i + 1]->IsDir),
        "a folder on both sides is a row only before a file row of its own");
}

void CheckFileRow(const TItemInfo& row, const TItemInfo* folder, const TItemInfo* previous,
                  CompareOptions options) {
  Check(previous == nullptr || kalidor::FileNameCompare(previous->Name, row.Name) <= 0,
        "the file rows of a folder come in file name order");
  Check(folder == nullptr || folder->State == kalidor::Unequal || row.State == folder->State,
        "the files of a folder on one side are on that side");
  Check(row.State != kalidor::Unequal || Differ(row, options),
        "an unequal file differs by the chosen options");
}

void CheckOrderAndStates(const Rows& rows, CompareOptions options) {
  const TItemInfo* folder = nullptr;    // the current group's folder row
  const TItemInfo* previous = nullptr;  // the group's last file row
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TItemInfo& row = *rows[i];
    Check(row.State == kalidor::Unequal || row.State == kalidor::ToLeft ||
              row.State == kalidor::ToRight,
          "a row is Unequal, ToLeft or ToRight");
    if (row.IsDir) {
      CheckFolderRow(rows, i, folder);
      folder = &row;
      previous = nullptr;
    } else {
      CheckFileRow(row, folder, previous, options);
      previous = &row;
    }
  }
}

std::uint8_t Mirrored(std::uint8_t state) {
  if (state == kalidor::ToLeft) return kalidor::ToRight;
  if (state == kalidor::ToRight) return kalidor::ToLeft;
  return state;
}

void CheckMirrored(const Rows& rows, const Rows& swapped) {
  Check(rows.size() == swapped.size(), "swapping the sides keeps the number of rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TItemInfo& a = *rows[i];
    const TItemInfo& b = *swapped[i];
    Check(a.Name == b.Name && a.IsDir == b.IsDir && b.State == Mirrored(a.State),
          "swapping the sides mirrors each row");
    if (a.State != kalidor::Unequal) continue;
    Check(a.Time == b.RTime && a.RTime == b.Time, "swapping the sides swaps the times");
    Check(a.IsDir || (a.Size == b.RSize && a.RSize == b.Size),
          "swapping the sides swaps the sizes");
  }
}

// The rows on one side only, as state and name.
std::vector<std::string> OneSided(const Rows& rows) {
  std::vector<std::string> texts;
  for (const TItemInfo* row : rows) {
    if (row->State != kalidor::Unequal) texts.push_back(std::to_string(row->State) + row->Name);
  }
  return texts;
}

// A shift found in `merge` (of `options`), set, counts at least the files it
// covers as equal.
void CheckShiftFound(const std::string& src, const std::string& dst, CompareOptions options,
                     const Merge& merge) {
  const kalidor::TimeShiftFinding found = kalidor::FindTimeShift(merge.result.rows, options);
  Check(found.files <= found.sameSize, "a shift covers Unequal files of equal size only");
  if (found.hours == 0) return;
  Check(found.hours != options.timeShift, "the shift set is never found again");
  options.timeShift = found.hours;
  Merge shifted = Run(src, dst, options);
  Check(!shifted.failed && shifted.equal >= static_cast<int>(found.files),
        "the shift found, set, counts its files equal");
}

void CheckSelfMerge(const std::string& file) {
  Merge self = Run(file, file, {true, true});
  Check(self.failed || self.rows.empty(), "a snapshot merged with itself gives no row");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& scratch = kalidor::fuzzing::ScratchFolder::Get();
  std::string_view all = kalidor::fuzzing::AsText(data, size);
  std::size_t split = all.find('\0');
  scratch.WriteFile("src.nst", all.substr(0, split));
  scratch.WriteFile("dst.nst", split == std::string_view::npos ? all : all.substr(split + 1));
  const std::string src = scratch.Internal("src.nst");
  const std::string dst = scratch.Internal("dst.nst");
  CheckSelfMerge(src);
  CheckSelfMerge(dst);
  const int fromLength =
      static_cast<int>(size % (2 * kalidor::kMaxTimeShiftHours + 1)) - kalidor::kMaxTimeShiftHours;
  const CompareOptions choices[] = {{false, false, 0}, {true, false, 0},         {false, true, 0},
                                    {true, true, 0},   {false, true, 1},         {true, true, 1},
                                    {true, true, -2},  {false, true, fromLength}};
  std::vector<std::string> oneSided;
  for (std::size_t choice = 0; choice < std::size(choices); ++choice) {
    const CompareOptions& options = choices[choice];
    CompareOptions mirrored = options;
    mirrored.timeShift = -options.timeShift;
    Merge merge = Run(src, dst, options);
    Merge swapped = Run(dst, src, mirrored);
    Check(merge.failed == swapped.failed, "a merge fails in both directions or in neither");
    CheckInParts(src, dst, options, merge);
    if (merge.failed) return 0;
    CheckOrderAndStates(merge.rows, options);
    CheckMirrored(merge.rows, swapped.rows);
    if (choice == 0) oneSided = OneSided(merge.rows);
    Check(OneSided(merge.rows) == oneSided, "the rows on one side do not depend on the options");
    CheckShiftFound(src, dst, options, merge);
  }
  return 0;
}
