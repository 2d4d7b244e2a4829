// ResultRows: the result list of a comparison, the owner of its rows.
//
// A comparison with many differences holds one row per difference for as long
// as the window shows them, so the rows are kept packed: in blocks of up to
// kBlockRows records, allocated a block at a time, instead of one heap record
// per row and a list of pointers to them. A row never moves once added, so
// the visible list, the remembered row and the window's tree nodes may point
// into the list (TItemInfo*) until it is cleared. Lists that were filled
// apart (the parts of a comparison merged at the same time) join by handing
// over their blocks, so no row moves then either; a block taken over that way
// may be partly filled.
//
// Like a list of owning pointers, a const ResultRows still gives its rows for
// change: the list's shape is const, the rows are not.
//
// Threads: not shared; the thread that owns the list uses it alone.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "snapshot/item_info.h"

namespace kalidor {

class ResultRows {
 public:
  static constexpr std::size_t kBlockRows = 1024;

 private:
  struct Block {
    std::unique_ptr<TItemInfo[]> rows;  // kBlockRows records
    std::size_t count = 0;              // of them in use, from the first; never 0
  };

 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TItemInfo;
    using difference_type = std::ptrdiff_t;
    using pointer = TItemInfo*;
    using reference = TItemInfo&;

    Iterator() = default;
    Iterator(const Block* block, std::size_t slot) : block_(block), slot_(slot) {}
    TItemInfo& operator*() const { return block_->rows[slot_]; }
    TItemInfo* operator->() const { return &block_->rows[slot_]; }
    Iterator& operator++() {
      if (++slot_ == block_->count) {
        ++block_;
        slot_ = 0;
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const {
      return block_ == other.block_ && slot_ == other.slot_;
    }

   private:
    const Block* block_ = nullptr;
    std::size_t slot_ = 0;
  };

  ResultRows() = default;
  ResultRows(ResultRows&&) noexcept = default;
  ResultRows& operator=(ResultRows&&) noexcept = default;
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  // Moves `row` in as the last row; gives the row in its place.
  TItemInfo& Add(TItemInfo&& row);
  // Adds a copy of `row`: its name gets storage of its own exact size, and
  // the caller keeps its record (and that record's storage) for reuse.
  TItemInfo& AddCopy(const TItemInfo& row) { return Add(TItemInfo(row)); }
  // Takes over every row of `other`, in its order, after the last row; the
  // rows stay where they are, so pointers to them stay valid. Leaves `other`
  // empty.
  void Append(ResultRows&& other);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Iterator begin() const { return Iterator(blocks_.data(), 0); }
  Iterator end() const { return Iterator(blocks_.data() + blocks_.size(), 0); }

  // Frees every row; pointers to them are invalid from here on.
  void clear();

 private:
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

}  // namespace kalidor
