// TItemInfo: one snapshot entry (folder or file) and, after a comparison, one
// result row.
//
// Records are allocated one by one and referred to by pointer; each belongs to
// exactly one list at a time, which frees it: the scanner's output list until
// the record is written, the result list for result rows, a TMyTree for the
// copies it makes. The visible list only points into the result list.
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
