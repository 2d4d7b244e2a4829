// ResultRows: the result list of a comparison, the owner of its rows.
//
// A comparison with many differences holds one row per difference for as long
// as the window shows them, so the rows are kept packed: in blocks of
// kBlockRows records, allocated a block at a time, instead of one heap record
// per row and a list of pointers to them. A row never moves once added, so
// the visible list, the remembered row and the window's tree nodes may point
// into the list (TItemInfo*) until it is cleared.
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

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TItemInfo;
    using difference_type = std::ptrdiff_t;
    using pointer = TItemInfo*;
    using reference = TItemInfo&;

    Iterator() = default;
    Iterator(const ResultRows* rows, std::size_t index) : rows_(rows), index_(index) {}
    TItemInfo& operator*() const { return (*rows_)[index_]; }
    TItemInfo* operator->() const { return &(*rows_)[index_]; }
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

  // Moves `row` in as the last row; gives the row in its place.
  TItemInfo& Add(TItemInfo&& row);
  // Adds a copy of `row`: its name gets storage of its own exact size, and
  // the caller keeps its record (and that record's storage) for reuse.
  TItemInfo& AddCopy(const TItemInfo& row) { return Add(TItemInfo(row)); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  TItemInfo& operator[](std::size_t index) const {
    return blocks_[index / kBlockRows][index % kBlockRows];
  }
  TItemInfo& back() const { return (*this)[size_ - 1]; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size_); }

  // Frees every row; pointers to them are invalid from here on.
  void clear();

 private:
  std::vector<std::unique_ptr<TItemInfo[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace kalidor
