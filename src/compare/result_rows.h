// ResultRows: the result list of a comparison, the owner of its rows; and
// ResultRow, one row as its readers see it.
//
// A comparison with many differences holds one row per difference for as long
// as the window shows them, so a row is kept in as few bytes as its values
// need. Each row is a record in the list's own byte storage: one byte of
// flags (state, folder, whether it holds Destination values), one of value
// widths, the name's length (one byte, or four for a name of 255 bytes or
// more), the time, the size in as many bytes as its value needs, the
// Destination's time and size only when one of them is not 0 (Unequal rows),
// then the name's bytes, exactly. Records are written one after another into
// chunks of kChunkBytes (a record that does not fit in one gets a chunk of
// its own size), and a chunk never moves or changes once a record is in it.
// A ResultRow is the 8-byte handle of one record; the handles are kept in
// blocks of kBlockRows, so that the row of an index is a shift and a mask
// away (the visible list holds 4-byte indices, compare/visible_rows.h).
//
// Every reader goes through ResultRow's accessors, so the record's shape
// stays in this unit. A row is made from a snapshot record (TItemInfo) and
// gives one back (ToItem) for the places that need a record, as TMyTree does.
// Rows are not changed once added.
//
// A row never moves once added, so the window's tree nodes and the
// remembered row may point at it (const ResultRow*) until the list is
// cleared. Lists that were filled apart (the parts of a comparison merged at
// the same time) join with Append: the records stay where they are, and the
// handles of the list appended are moved by block when the list's last block
// is full and copied otherwise (pointers into the appended list are then
// invalid; nothing points into a part's list).
//
// Threads: not shared; the thread that owns the list uses it alone. A list
// filled on one thread may be handed to another (as the merged parts are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "snapshot/item_info.h"

namespace kalidor {

class ResultRow {
 public:
  // Folder row: the path relative to the root with a trailing backslash;
  // file row: the bare file name. Valid as long as the row.
  std::string_view Name() const {
    return std::string_view(reinterpret_cast<const char*>(record_) + NameOffset(), NameLength());
  }
  std::int64_t Size() const;   // file: bytes; folder: 0
  TDateTime Time() const;      // last-write time (the Source entry's for Unequal rows)
  std::int64_t RSize() const;  // Unequal file row: the Destination entry's size; else 0
  TDateTime RTime() const;     // Unequal row: the Destination entry's Time; else 0
  bool IsDir() const { return (record_[0] & kDirFlag) != 0; }
  TItemState State() const { return static_cast<TItemState>(record_[0] & kStateMask); }

  // A record with the row's fields (Children null).
  TItemInfo ToItem() const;
  // The same into `item`, whose name's storage is reused; Children is left.
  void CopyTo(TItemInfo& item) const;

 private:
  friend class ResultRows;

  static constexpr std::uint8_t kStateMask = 0x07;
  static constexpr std::uint8_t kDirFlag = 0x08;
  static constexpr std::uint8_t kDestinationFlag = 0x10;  // RTime and RSize follow the size
  static constexpr std::uint8_t kLongNameFlag = 0x20;     // the name's length takes 4 bytes

  std::size_t LengthBytes() const { return (record_[0] & kLongNameFlag) != 0 ? 4 : 1; }
  std::size_t SizeBytes() const { return record_[1] & 0x0F; }
  std::size_t RSizeBytes() const { return record_[1] >> 4; }
  std::size_t TimeOffset() const { return 2 + LengthBytes(); }
  std::size_t NameLength() const;
  std::size_t NameOffset() const {
    std::size_t offset = TimeOffset() + sizeof(TDateTime) + SizeBytes();
    if ((record_[0] & kDestinationFlag) != 0) offset += sizeof(TDateTime) + RSizeBytes();
    return offset;
  }

  const std::uint8_t* record_ = nullptr;
};

class ResultRows {
 public:
  static constexpr std::size_t kBlockShift = 12;
  static constexpr std::size_t kBlockRows = std::size_t{1} << kBlockShift;
  static constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ResultRow;
    using difference_type = std::ptrdiff_t;
    using pointer = const ResultRow*;
    using reference = const ResultRow&;

    Iterator() = default;
    Iterator(const ResultRows* rows, std::size_t index) : rows_(rows), index_(index) {}
    const ResultRow& operator*() const { return (*rows_)[index_]; }
    const ResultRow* operator->() const { return &(*rows_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const ResultRows* rows_ = nullptr;
    std::size_t index_ = 0;
  };

  ResultRows() = default;
  ResultRows(ResultRows&&) noexcept = default;
  ResultRows& operator=(ResultRows&&) noexcept = default;
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  // Adds a row with the fields of `item` (Name, Size, Time, RSize, RTime,
  // IsDir, State; State must be below 8) as the last row; the caller keeps
  // its record. Gives the row.
  const ResultRow& Add(const TItemInfo& item);
  // Takes over every row of `other`, in its order, after the last row; the
  // rows of this list and every record stay where they are. Leaves `other`
  // empty.
  void Append(ResultRows&& other);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Row `index` (below size()).
  const ResultRow& operator[](std::size_t index) const {
    return blocks_[index >> kBlockShift][index & (kBlockRows - 1)];
  }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size_); }

  // Frees every row; pointers to them are invalid from here on.
  void clear();

 private:
  std::uint8_t* Allocate(std::size_t bytes);
  void PushHandle(ResultRow row);

  std::vector<std::unique_ptr<ResultRow[]>> blocks_;     // kBlockRows handles each
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;  // the records
  std::uint8_t* free_ = nullptr;                         // the unused end of the chunk in use
  std::size_t freeBytes_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kalidor
