#include "compare/result_rows.h"

#include <iterator>
#include <utility>

namespace kalidor {

TItemInfo& ResultRows::Add(TItemInfo&& row) {
  if (blocks_.empty() || blocks_.back().count == kBlockRows) {
    blocks_.reserve(blocks_.size() + 1);  // so that a failure leaves the list as it was
    blocks_.push_back(Block{std::make_unique<TItemInfo[]>(kBlockRows), 0});
  }
  Block& block = blocks_.back();
  TItemInfo& slot = block.rows[block.count];
  slot = std::move(row);
  ++block.count;
  ++size_;
  return slot;
}

void ResultRows::Append(ResultRows&& other) {
  if (&other == this) return;
  blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()),
                 std::make_move_iterator(other.blocks_.end()));
  size_ += other.size_;
  other.clear();
}

void ResultRows::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  size_ = 0;
}

}  // namespace kalidor
