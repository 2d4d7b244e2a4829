// VisibleRows: the visible list, the rows of a result list that are shown
// and acted on, in list order, as 4-byte indices into that list.
//
// The list borrows the result list it was made for (which must outlive it)
// and refers to its rows by index, 4 bytes a shown row instead of a pointer;
// `visible[i]` is the row itself. The indices are valid until the result list
// is cleared or refilled, so the visible list is emptied first (TMain does).
//
// Threads: not shared; used by the thread that owns the result list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "compare/result_rows.h"

namespace kalidor {

class VisibleRows {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  using Iterator = RowIterator<VisibleRows>;

  // An empty list of rows of `rows` (borrowed).
  explicit VisibleRows(const ResultRows& rows) : rows_(&rows) {}

  const ResultRows& Rows() const { return *rows_; }
  std::size_t size() const { return indices_.size(); }
  bool empty() const { return indices_.empty(); }
  // The row shown at `at` (below size()).
  ResultRow operator[](std::size_t at) const { return (*rows_)[indices_[at]]; }
  // Its index in the result list.
  std::uint32_t IndexAt(std::size_t at) const { return indices_[at]; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, indices_.size()); }

  // The position of `row` (a row of the result list, or the null row) in
  // this list, or npos.
  std::size_t Find(ResultRow row) const {
    if (!row) return npos;
    for (std::size_t at = 0; at < indices_.size(); ++at) {
      if ((*this)[at] == row) return at;
    }
    return npos;
  }

  // Shows row `index` of the result list (below its size) after the others.
  void push_back(std::uint32_t index) { indices_.push_back(index); }
  void reserve(std::size_t rows) { indices_.reserve(rows); }
  std::size_t capacity() const { return indices_.capacity(); }
  void clear() { indices_.clear(); }

 private:
  const ResultRows* rows_;
  std::vector<std::uint32_t> indices_;
};

}  // namespace kalidor
