#include "compare/result_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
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

std::uint8_t* PutNumber(std::uint8_t* at, std::uint64_t bits, std::size_t width) {
  for (std::size_t k = 0; k < width; ++k, bits >>= 8) at[k] = static_cast<std::uint8_t>(bits);
  return at + width;
}

std::uint64_t GetNumber(const std::uint8_t* at, std::size_t width) {
  std::uint64_t bits = 0;
  for (std::size_t k = width; k-- > 0;) bits = (bits << 8) | at[k];
  return bits;
}

// A packed time: the whole days (23 bits) above the second of the day (17
// bits), 5 bytes.
constexpr int kSecondBits = 17;
constexpr std::size_t kPackedTimeBytes = 5;
constexpr double kPackedDaysEnd = 8388608.0;  // 2^23 days

// The time `packed` holds (its days and its second of the day), computed as
// the snapshot reader computes a time from its date and its time of day.
TDateTime Unpacked(std::uint64_t packed) {
  const auto days = static_cast<std::int64_t>(packed >> kSecondBits);
  const auto second = static_cast<int>(packed & ((std::uint64_t{1} << kSecondBits) - 1));
  return static_cast<double>(days) + second / 86400.0;
}

// Whether `time` packs into 5 bytes that give back exactly the same value
// (by its bits): a time of whole seconds from the year 1900 on, as snapshot
// lines give. Any other value is kept as it is, in 8 bytes.
bool Packs(TDateTime time, std::uint64_t& packed) {
  if (!(time >= 0 && time < kPackedDaysEnd)) return false;
  const auto days = static_cast<std::int64_t>(time);
  // Rounded to the nearest second (the check below decides, whatever the
  // rounding of a half).
  const auto second = static_cast<std::int64_t>((time - static_cast<double>(days)) * 86400.0 + 0.5);
  if (second < 0 || second >= 86400) return false;
  packed = (static_cast<std::uint64_t>(days) << kSecondBits) | static_cast<std::uint64_t>(second);
  return std::bit_cast<std::uint64_t>(Unpacked(packed)) == std::bit_cast<std::uint64_t>(time);
}

// A time as it is stored: packed, or its 8 bytes.
struct StoredTime {
  explicit StoredTime(TDateTime time) : packed(Packs(time, bits)) {
    if (!packed) bits = std::bit_cast<std::uint64_t>(time);
  }
  std::size_t Bytes() const { return packed ? kPackedTimeBytes : sizeof(TDateTime); }
  std::uint64_t bits = 0;
  bool packed;
};

TDateTime GetTime(const std::uint8_t* at, bool packed) {
  if (packed) return Unpacked(GetNumber(at, kPackedTimeBytes));
  return std::bit_cast<TDateTime>(GetNumber(at, sizeof(TDateTime)));
}

// Whether a row keeps the Destination's values: one of them is not 0 (by its
// bits, so that -0.0 comes back as it went in).
bool HasDestination(const TItemInfo& item) {
  return item.RSize != 0 || std::bit_cast<std::uint64_t>(item.RTime) != 0;
}

// The most chunks a handle can name.
constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - ResultRows::kOffsetBits);

}  // namespace

std::int64_t ResultRow::Size() const {
  return static_cast<std::int64_t>(GetNumber(record_ + SizeOffset(), SizeBytes()));
}

TDateTime ResultRow::Time() const { return GetTime(record_ + TimeOffset(), Has(kPackedTimeFlag)); }

std::int64_t ResultRow::RSize() const {
  if (!Has(kDestinationFlag)) return 0;
  return static_cast<std::int64_t>(GetNumber(record_ + RTimeOffset() + RTimeBytes(), RSizeBytes()));
}

TDateTime ResultRow::RTime() const {
  if (!Has(kDestinationFlag)) return 0;
  return GetTime(record_ + RTimeOffset(), Has(kPackedRTimeFlag));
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

ResultRow ResultRows::Add(const TItemInfo& item) {
  if (item.Name.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("Name too long for a result row");
  const bool destination = HasDestination(item);
  const bool longName = item.Name.size() >= 0xFF;
  const StoredTime time(item.Time);
  const StoredTime rtime(destination ? item.RTime : 0);
  const std::size_t sizeBytes = WidthOf(item.Size);
  const std::size_t rsizeBytes = destination ? WidthOf(item.RSize) : 0;
  const std::size_t lengthBytes = longName ? 4 : 1;
  const std::size_t bytes = 2 + lengthBytes + time.Bytes() + sizeBytes +
                            (destination ? rtime.Bytes() + rsizeBytes : 0) + item.Name.size();
  const std::uint32_t handle = Allocate(bytes);
  std::uint8_t* record = chunks_[handle >> kOffsetBits].get() + (handle & (kChunkBytes - 1));
  std::uint8_t* at = record;
  *at++ = static_cast<std::uint8_t>(
      (item.State & ResultRow::kStateMask) | (item.IsDir ? ResultRow::kDirFlag : 0) |
      (destination ? ResultRow::kDestinationFlag : 0) | (longName ? ResultRow::kLongNameFlag : 0) |
      (time.packed ? ResultRow::kPackedTimeFlag : 0) |
      (destination && rtime.packed ? ResultRow::kPackedRTimeFlag : 0));
  *at++ = static_cast<std::uint8_t>(sizeBytes | (rsizeBytes << 4));
  at = PutNumber(at, item.Name.size(), lengthBytes);
  if (!item.Name.empty()) std::memcpy(at, item.Name.data(), item.Name.size());
  at += item.Name.size();
  at = PutNumber(at, time.bits, time.Bytes());
  at = PutNumber(at, static_cast<std::uint64_t>(item.Size), sizeBytes);
  if (destination) {
    at = PutNumber(at, rtime.bits, rtime.Bytes());
    PutNumber(at, static_cast<std::uint64_t>(item.RSize), rsizeBytes);
  }
  PushHandle(handle);
  return ResultRow(record);
}

// Room for a record of `bytes` that never moves, as a handle: in the chunk in
// use, in a new one, or, for a record bigger than a quarter chunk, in a chunk
// of its own (the chunk in use stays in use).
std::uint32_t ResultRows::Allocate(std::size_t bytes) {
  if (hasCurrent_ && bytes <= kChunkBytes - used_) {
    const auto handle = static_cast<std::uint32_t>((current_ << kOffsetBits) | used_);
    used_ += bytes;
    return handle;
  }
  NewChunk(bytes > kChunkBytes / 4 ? bytes : kChunkBytes);
  const std::size_t chunk = chunks_.size() - 1;
  if (bytes <= kChunkBytes / 4) {
    current_ = chunk;
    hasCurrent_ = true;
    used_ = bytes;
  }
  return static_cast<std::uint32_t>(chunk << kOffsetBits);
}

void ResultRows::NewChunk(std::size_t bytes) {
  if (chunks_.size() >= kMaxChunks) throw std::bad_alloc();
  // Room ahead, so that the push cannot fail once the chunk is made.
  if (chunks_.size() == chunks_.capacity())
    chunks_.reserve(std::max<std::size_t>(16, 2 * chunks_.size()));
  chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(bytes));
}

void ResultRows::PushHandle(std::uint32_t handle) {
  const std::size_t slot = size_ & (kBlockRows - 1);
  if (slot == 0 && (size_ >> kBlockShift) == blocks_.size()) {
    if (blocks_.size() == blocks_.capacity())
      blocks_.reserve(std::max<std::size_t>(16, 2 * blocks_.size()));
    blocks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kBlockRows));
  }
  blocks_[size_ >> kBlockShift][slot] = handle;
  ++size_;
}

void ResultRows::Append(ResultRows&& other) {
  if (&other == this || other.empty()) return;
  if (empty()) {
    *this = std::move(other);
    other.clear();
    return;
  }
  if (chunks_.size() + other.chunks_.size() > kMaxChunks) throw std::bad_alloc();
  // The other list's handles name its chunks, which follow this list's.
  const auto chunkShift = static_cast<std::uint32_t>(chunks_.size() << kOffsetBits);
  chunks_.reserve(chunks_.size() + other.chunks_.size());
  blocks_.reserve(blocks_.size() + other.blocks_.size());
  for (auto& chunk : other.chunks_) chunks_.push_back(std::move(chunk));
  if ((size_ & (kBlockRows - 1)) == 0) {
    // The last block is full: the other list's blocks follow it as they are.
    for (std::size_t b = 0; b < other.blocks_.size(); ++b) {
      const std::size_t count = std::min(kBlockRows, other.size_ - b * kBlockRows);
      std::uint32_t* block = other.blocks_[b].get();
      for (std::size_t k = 0; k < count; ++k) block[k] += chunkShift;
      blocks_.push_back(std::move(other.blocks_[b]));
    }
    size_ += other.size_;
  } else {
    ShiftIn(other, chunkShift);
  }
  other.clear();
}

// The handles of `other` follow the `used` of the last block, so each moves
// by as many slots: the last block is filled up from other's first block,
// and then each block of `other` in turn becomes a block of this list, its
// handles moved to the front and the rest taken from the block after it. No
// block is allocated, so no memory is held twice while the lists join. Each
// handle moved gets `chunkShift` added.
void ResultRows::ShiftIn(ResultRows& other, std::uint32_t chunkShift) {
  const std::size_t used = size_ & (kBlockRows - 1);
  const std::size_t room = kBlockRows - used;
  // Front to back, so that a block's handles may move within it.
  auto move = [chunkShift](const std::uint32_t* from, std::size_t count, std::uint32_t* to) {
    for (std::size_t k = 0; k < count; ++k) to[k] = from[k] + chunkShift;
  };
  std::size_t taken = std::min(room, other.size_);
  move(other.blocks_[0].get(), taken, blocks_.back().get() + used);
  for (std::size_t b = 0; taken < other.size_; ++b) {
    // Handles [taken, taken + count) of `other`: the last `used` slots of
    // its block b, then the first ones of block b + 1.
    std::unique_ptr<std::uint32_t[]> block = std::move(other.blocks_[b]);
    const std::size_t count = std::min(kBlockRows, other.size_ - taken);
    const std::size_t front = std::min(used, count);
    move(block.get() + room, front, block.get());
    if (count > front) move(other.blocks_[b + 1].get(), count - front, block.get() + front);
    blocks_.push_back(std::move(block));
    taken += count;
  }
  size_ += other.size_;
}

void ResultRows::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  chunks_.clear();
  chunks_.shrink_to_fit();
  used_ = 0;
  current_ = 0;
  hasCurrent_ = false;
  size_ = 0;
}

}  // namespace kalidor
