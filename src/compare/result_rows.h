// ResultRows: the result list of a comparison, the owner of its rows; and
// ResultRow, one row as its readers see it.
//
// A comparison with many differences holds one row per difference for as long
// as the window shows them, so a row is kept in as few bytes as its values
// need. Each row is a record in the list's own byte storage:
//   - one byte of flags: the state, folder, whether the Destination's values
//     follow, whether the name's length takes four bytes, and for each time
//     whether it is packed;
//   - one byte of widths: the bytes of the size and of the Destination's size;
//   - the name's length: one byte, or four for a name of 255 bytes or more;
//   - the name's bytes, exactly (first, as the name is what is read most);
//   - the time: packed into 5 bytes (whole days and the second of the day)
//     when that gives back the very same value, else the 8 bytes of the
//     TDateTime;
//   - the size, in as many bytes as its value needs (0 for 0);
//   - only when the Destination's size or time is not 0 (Unequal rows): its
//     time and size, the same way.
// Records are written one after another into chunks of kChunkBytes (a record
// bigger than a quarter chunk gets a chunk of its own size); a chunk never
// moves or changes once a record is in it. The list keeps a 4-byte handle per
// row (the record's chunk and its place in it) in blocks of kBlockRows, so
// that the row of an index is a few shifts and masks away; the visible list
// holds 4-byte row indices (compare/visible_rows.h). The handles address
// 4 GiB of records (some 100 million rows of usual names); a list that would
// need more fails to grow as a full memory does (std::bad_alloc).
//
// A ResultRow is a view of one record, 8 bytes, compared by the record it
// views; the null row (default-constructed) views none. Every reader goes
// through its accessors, so the record's shape stays in this unit. A row is
// made from a snapshot record (TItemInfo) and gives one back (ToItem, CopyTo)
// for the places that need a record, as TMyTree does. Rows are not changed
// once added.
//
// A record never moves once added, so the window's tree nodes and the
// remembered row may keep a ResultRow until the list is cleared. Lists that
// were filled apart (the parts of a comparison merged at the same time) join
// with Append: the records and their chunks stay where they are and the
// handle blocks of the list appended become blocks of this list.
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
  ResultRow() = default;  // the null row

  explicit operator bool() const { return record_ != nullptr; }
  bool operator==(const ResultRow& other) const = default;

  // The accessors below need a row that is not null.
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
  static constexpr std::uint8_t kPackedTimeFlag = 0x40;   // Time takes 5 bytes
  static constexpr std::uint8_t kPackedRTimeFlag = 0x80;  // RTime takes 5 bytes

  explicit ResultRow(const std::uint8_t* record) : record_(record) {}

  bool Has(std::uint8_t flag) const { return (record_[0] & flag) != 0; }
  std::size_t LengthBytes() const { return Has(kLongNameFlag) ? 4 : 1; }
  std::size_t TimeBytes() const { return Has(kPackedTimeFlag) ? 5 : 8; }
  std::size_t RTimeBytes() const { return Has(kPackedRTimeFlag) ? 5 : 8; }
  std::size_t SizeBytes() const { return record_[1] & 0x0F; }
  std::size_t RSizeBytes() const { return record_[1] >> 4; }
  std::size_t NameOffset() const { return 2 + LengthBytes(); }
  std::size_t NameLength() const {
    if (!Has(kLongNameFlag)) return record_[2];
    return std::size_t{record_[2]} | std::size_t{record_[3]} << 8 | std::size_t{record_[4]} << 16 |
           std::size_t{record_[5]} << 24;
  }
  std::size_t TimeOffset() const { return NameOffset() + NameLength(); }
  std::size_t SizeOffset() const { return TimeOffset() + TimeBytes(); }
  std::size_t RTimeOffset() const { return SizeOffset() + SizeBytes(); }

  const std::uint8_t* record_ = nullptr;
};

// The rows of a list that gives its row at a position as `list[at]` (a
// ResultRow value), in order: the result list's and the visible list's.
template <typename List>
class RowIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = ResultRow;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = ResultRow;

  RowIterator() = default;
  RowIterator(const List* list, std::size_t at) : list_(list), at_(at) {}
  ResultRow operator*() const { return (*list_)[at_]; }
  RowIterator& operator++() {
    ++at_;
    return *this;
  }
  RowIterator operator++(int) {
    RowIterator before = *this;
    ++at_;
    return before;
  }
  bool operator==(const RowIterator& other) const { return at_ == other.at_; }

 private:
  const List* list_ = nullptr;
  std::size_t at_ = 0;
};

class ResultRows {
 public:
  static constexpr std::size_t kBlockShift = 12;
  static constexpr std::size_t kBlockRows = std::size_t{1} << kBlockShift;
  static constexpr std::size_t kOffsetBits = 15;  // of a handle: the place in its chunk
  static constexpr std::size_t kChunkBytes = std::size_t{1} << kOffsetBits;

  using Iterator = RowIterator<ResultRows>;

  ResultRows() = default;
  ResultRows(ResultRows&&) noexcept = default;
  ResultRows& operator=(ResultRows&&) noexcept = default;
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  // Adds a row with the fields of `item` (Name, Size, Time, RSize, RTime,
  // IsDir, State; State must be below 8) as the last row; the caller keeps
  // its record. Gives the row.
  ResultRow Add(const TItemInfo& item);
  // Takes over every row of `other`, in its order, after the last row; every
  // record stays where it is, so rows of both lists stay valid. Leaves
  // `other` empty.
  void Append(ResultRows&& other);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Row `index` (below size()).
  ResultRow operator[](std::size_t index) const {
    const std::uint32_t handle = blocks_[index >> kBlockShift][index & (kBlockRows - 1)];
    return ResultRow(chunks_[handle >> kOffsetBits].get() + (handle & (kChunkBytes - 1)));
  }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size_); }

  // Frees every row; rows of the list are invalid from here on.
  void clear();

 private:
  std::uint32_t Allocate(std::size_t bytes);
  void NewChunk(std::size_t bytes);
  void PushHandle(std::uint32_t handle);
  void ShiftIn(ResultRows& other, std::uint32_t chunkShift);

  std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;  // kBlockRows handles each
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;   // the records
  std::size_t used_ = 0;                                  // bytes used of the last small chunk
  std::size_t current_ = 0;  // the index of that chunk; only when hasCurrent_
  bool hasCurrent_ = false;
  std::size_t size_ = 0;
};

}  // namespace kalidor
