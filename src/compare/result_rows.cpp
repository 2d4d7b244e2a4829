#include "compare/result_rows.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace kalidor {
namespace {

// The bytes that hold `value` as an unsigned number, the high zero bytes left
// out: 0 for 0, 8 for a negative value.
std::size_t WidthOf(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return static_cast<std::size_t>(std::bit_width(bits) + 7) / 8;
}

std::uint8_t* PutNumber(std::uint8_t* at, std::int64_t value, std::size_t width) {
  auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t k = 0; k < width; ++k, bits >>= 8) at[k] = static_cast<std::uint8_t>(bits);
  return at + width;
}

std::int64_t GetNumber(const std::uint8_t* at, std::size_t width) {
  std::uint64_t bits = 0;
  for (std::size_t k = width; k-- > 0;) bits = (bits << 8) | at[k];
  return static_cast<std::int64_t>(bits);
}

std::uint8_t* PutTime(std::uint8_t* at, TDateTime time) {
  std::memcpy(at, &time, sizeof time);
  return at + sizeof time;
}

TDateTime GetTime(const std::uint8_t* at) {
  TDateTime time;
  std::memcpy(&time, at, sizeof time);
  return time;
}

// Whether a row keeps the Destination's values: one of them is not 0 (by its
// bits, so that -0.0 comes back as it went in).
bool HasDestination(const TItemInfo& item) {
  return item.RSize != 0 || std::bit_cast<std::uint64_t>(item.RTime) != 0;
}

}  // namespace

std::size_t ResultRow::NameLength() const {
  if ((record_[0] & kLongNameFlag) == 0) return record_[2];
  std::uint32_t length;
  std::memcpy(&length, record_ + 2, sizeof length);
  return length;
}

std::int64_t ResultRow::Size() const {
  return GetNumber(record_ + TimeOffset() + sizeof(TDateTime), SizeBytes());
}

TDateTime ResultRow::Time() const { return GetTime(record_ + TimeOffset()); }

std::int64_t ResultRow::RSize() const {
  if ((record_[0] & kDestinationFlag) == 0) return 0;
  return GetNumber(record_ + TimeOffset() + 2 * sizeof(TDateTime) + SizeBytes(), RSizeBytes());
}

TDateTime ResultRow::RTime() const {
  if ((record_[0] & kDestinationFlag) == 0) return 0;
  return GetTime(record_ + TimeOffset() + sizeof(TDateTime) + SizeBytes());
}

void ResultRow::CopyTo(TItemInfo& item) const {
  item.Name.assign(Name());
  item.Size = Size();
  item.RSize = RSize();
  item.Time = Time();
  item.RTime = RTime();
  item.IsDir = IsDir();
  item.State = State();
}

TItemInfo ResultRow::ToItem() const {
  TItemInfo item;
  CopyTo(item);
  return item;
}

const ResultRow& ResultRows::Add(const TItemInfo& item) {
  if (item.Name.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("Name too long for a result row");
  const bool destination = HasDestination(item);
  const bool longName = item.Name.size() >= 0xFF;
  const std::size_t sizeBytes = WidthOf(item.Size);
  const std::size_t rsizeBytes = destination ? WidthOf(item.RSize) : 0;
  const std::size_t lengthBytes = longName ? 4 : 1;
  const std::size_t bytes = 2 + lengthBytes + sizeof(TDateTime) + sizeBytes +
                            (destination ? sizeof(TDateTime) + rsizeBytes : 0) + item.Name.size();
  std::uint8_t* record = Allocate(bytes);
  std::uint8_t* at = record;
  *at++ = static_cast<std::uint8_t>(
      (item.State & ResultRow::kStateMask) | (item.IsDir ? ResultRow::kDirFlag : 0) |
      (destination ? ResultRow::kDestinationFlag : 0) | (longName ? ResultRow::kLongNameFlag : 0));
  *at++ = static_cast<std::uint8_t>(sizeBytes | (rsizeBytes << 4));
  if (longName) {
    const auto length = static_cast<std::uint32_t>(item.Name.size());
    std::memcpy(at, &length, sizeof length);
  } else {
    *at = static_cast<std::uint8_t>(item.Name.size());
  }
  at += lengthBytes;
  at = PutTime(at, item.Time);
  at = PutNumber(at, item.Size, sizeBytes);
  if (destination) {
    at = PutTime(at, item.RTime);
    at = PutNumber(at, item.RSize, rsizeBytes);
  }
  if (!item.Name.empty()) std::memcpy(at, item.Name.data(), item.Name.size());
  ResultRow row;
  row.record_ = record;
  PushHandle(row);
  return (*this)[size_ - 1];
}

// Room for a record of `bytes` that never moves: in the chunk in use, in a
// new one, or, for a record bigger than a quarter chunk, in a chunk of its
// own (the chunk in use stays in use).
std::uint8_t* ResultRows::Allocate(std::size_t bytes) {
  if (bytes <= freeBytes_) {
    std::uint8_t* record = free_;
    free_ += bytes;
    freeBytes_ -= bytes;
    return record;
  }
  chunks_.reserve(chunks_.size() + 1);  // so that a failure leaves the list as it was
  if (bytes > kChunkBytes / 4) {
    chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(bytes));
    return chunks_.back().get();
  }
  chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkBytes));
  free_ = chunks_.back().get() + bytes;
  freeBytes_ = kChunkBytes - bytes;
  return chunks_.back().get();
}

void ResultRows::PushHandle(ResultRow row) {
  const std::size_t slot = size_ & (kBlockRows - 1);
  if (slot == 0 && (size_ >> kBlockShift) == blocks_.size()) {
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(std::make_unique_for_overwrite<ResultRow[]>(kBlockRows));
  }
  blocks_[size_ >> kBlockShift][slot] = row;
  ++size_;
}

void ResultRows::Append(ResultRows&& other) {
  if (&other == this || other.empty()) return;
  if (empty()) {
    *this = std::move(other);
    other.clear();
    return;
  }
  chunks_.reserve(chunks_.size() + other.chunks_.size());
  for (auto& chunk : other.chunks_) chunks_.push_back(std::move(chunk));
  if ((size_ & (kBlockRows - 1)) == 0) {
    // The last block is full: the other list's blocks follow it as they are.
    blocks_.resize(size_ >> kBlockShift);
    blocks_.reserve(blocks_.size() + other.blocks_.size());
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    size_ += other.size_;
  } else {
    // The handles shift by the rows of the last block: copied, block by
    // block, each block of `other` freed once copied.
    for (std::size_t index = 0; index < other.size_; ++index) {
      PushHandle(other[index]);
      if (((index + 1) & (kBlockRows - 1)) == 0) other.blocks_[index >> kBlockShift].reset();
    }
  }
  other.chunks_.clear();
  other.clear();
}

void ResultRows::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  chunks_.clear();
  chunks_.shrink_to_fit();
  free_ = nullptr;
  freeBytes_ = 0;
  size_ = 0;
}

}  // namespace kalidor
