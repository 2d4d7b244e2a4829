#include "compare/result_rows.h"

#include <utility>

namespace kalidor {

TItemInfo& ResultRows::Add(TItemInfo&& row) {
  if (size_ == blocks_.size() * kBlockRows)
    blocks_.push_back(std::make_unique<TItemInfo[]>(kBlockRows));
  TItemInfo& slot = (*this)[size_];
  slot = std::move(row);
  ++size_;
  return slot;
}

void ResultRows::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  size_ = 0;
}

}  // namespace kalidor
