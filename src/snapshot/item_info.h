// TItemInfo: one snapshot entry (folder or file), as the readers and writers
// of snapshots, the scanner and the folder tree (TMyTree) hold it.
//
// Records are owned by whoever made them: the scanner's output list until
// the record is written, a snapshot reader's own records, a TMyTree for the
// copies it makes. A comparison's result rows are not records: the result
// list (compare/result_rows.h) keeps each row in a compact form of its own,
// made from the merge's records (with State, RSize and RTime set) and giving
// one back where a record is needed. Threads: a record is used by one thread
// at a time, the one whose list holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/date_time.h"

namespace kalidor {

class TTreeList;

// Result states and difference kinds. The values are fixed: they index the
// status counters ("Excuded", "Equal", "Unequal", "ToLeft", "ToRight") and the
// state icons of the grid.
enum TItemState : std::uint8_t {
  Excluded = 0,  // not compared (a record read from a snapshot); as a kind: hidden
  Equal = 1,     // a file pair found equal; only counted, never a row
  Unequal = 2,
  ToLeft = 3,   // present only in Destination
  ToRight = 4,  // present only in Source
};

// The Size of a folder entry whose folder could not be listed when its
// snapshot was made (folders otherwise always carry 0). Its content is not
// known, so nothing at or below it may be compared, copied or deleted.
inline constexpr std::int64_t kUnlistedFolderSize = -1;

struct TItemInfo {
  // Folder read from a snapshot or result row: path relative to the root with
  // a trailing backslash. File: the bare file name. Inside a TMyTree level: a
  // folder's single path segment without backslash.
  std::string Name;
  std::int64_t Size = 0;   // file: bytes; folder: 0, or kUnlistedFolderSize
  std::int64_t RSize = 0;  // Unequal file row: the Destination entry's size
  TDateTime Time = 0;      // last-write time, local, whole seconds
  TDateTime RTime = 0;     // Unequal row: the Destination entry's Time
  bool IsDir = false;
  std::uint8_t State = Excluded;
  // Inside a TMyTree only: the folder's own level, owned by that tree.
  TTreeList* Children = nullptr;
};

using ItemPtr = std::unique_ptr<TItemInfo>;

// A folder entry marked as not listed (see kUnlistedFolderSize).
inline bool IsUnlistedFolder(const TItemInfo& item) {
  return item.IsDir && item.Size == kUnlistedFolderSize;
}

}  // namespace kalidor
