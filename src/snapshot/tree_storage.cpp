/*
 * Hands out a folder tree's memory in pieces and finds names in big levels by hash. A level's
 * array grows by taking a bigger block from the arena and giving the old one back, where another
 * level's array can take it. Records are made or reused through NewRecord, and FreeRecord only
 * queues them for it. The index stores hashes and slot numbers, not names: a search reads names
 * through the SlotNames passed in, so a slot must keep its record or packed line while the index
 * refers to it.
 */
#include "snapshot/tree_storage.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace kalidor::tree_storage {

// ---- Arena -------------------------------------------------------------------

Arena::~Arena() {
  // Requests above kLargest are not in blocks_, so only Deallocate frees them. The last entry may
  // be null after a failed NewBlock, which delete accepts.
  for (void* block : blocks_) ::operator delete(block);
}

void* Arena::Allocate(std::size_t bytes) {
  if (bytes > kLargest) return ::operator new(bytes);
  const unsigned size = SizeClass(bytes);
  if (FreeBlock* block = free_[size]) {
    free_[size] = block->next;
    return block;
  }
  const std::size_t blockBytes = std::size_t{1} << size;
  if (left_ < blockBytes) NewBlock(blockBytes);
  void* block = next_;
  next_ += blockBytes;
  left_ -= blockBytes;
  return block;
}

void Arena::Deallocate(void* block, std::size_t bytes) noexcept {
  if (bytes > kLargest) {
    ::operator delete(block);
    return;
  }
  const unsigned size = SizeClass(bytes);
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = free_[size];
  free_[size] = freed;
}

unsigned Arena::SizeClass(std::size_t bytes) {
  // `bytes` must be at least 1, as 0 - 1 wraps. 32 gives class 5 (32 bytes), 33 gives class 6 (64
  // bytes), and 4 gives 2, raised to class 4.
  auto size = static_cast<unsigned>(std::bit_width(bytes - 1));
  return std::max(size, kSmallestClass);
}

void Arena::NewBlock(std::size_t atLeast) {
  // The rest of the old block is too small for the request; its pieces go
  // to the free lists, so nothing is lost.
  for (unsigned size = kLargestClass; size >= kSmallestClass && left_ > 0; --size) {
    // What is left is a multiple of 16, so the pieces use it up: 112 bytes become 64, 32 and 16.
    // If the new block then cannot be had, left_ is 0 and nothing more is cut from the old one.
    const std::size_t pieceBytes = std::size_t{1} << size;
    while (left_ >= pieceBytes) {
      Deallocate(next_, pieceBytes);
      next_ += pieceBytes;
      left_ -= pieceBytes;
    }
  }
  const std::size_t bytes = std::max(blockBytes_, atLeast);
  blocks_.push_back(nullptr);  // first, so that a new block is never lost
  next_ = static_cast<char*>(::operator new(bytes));
  blocks_.back() = next_;
  left_ = bytes;
  blockBytes_ = std::min(blockBytes_ * 2, kBiggestBlock);
}

// ---- TextStore ---------------------------------------------------------------

bool TextStore::Copy(std::string_view text, std::uint32_t& ref) {
  if (text.empty()) {
    ref = 0;
    return true;
  }
  if (text.size() > kBlockBytes) return false;
  // A text is never split: one that does not fit leaves the block's tail unused. So the offset
  // stays below 2^20 and fits beside the block number: block 2, offset 5 gives 2 << 20 | 5 =
  // 2097157.
  if (blocks_.empty() || used_ + text.size() > kBlockBytes) {
    if (blocks_.size() == kMaxBlocks) return false;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    used_ = 0;
  }
  ref = static_cast<std::uint32_t>((blocks_.size() - 1) << kBlockBits | used_);
  std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
  used_ += text.size();
  return true;
}

// ---- Slots -------------------------------------------------------------------

void Slots::Grow(Arena& arena) {
  if (capacity_ == std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  const std::uint32_t capacity =
      capacity_ == 0
          ? 4
          : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                std::uint64_t{capacity_} * 2, std::numeric_limits<std::uint32_t>::max()));
  // Taken before the old array is given back, so that a failed allocation leaves the level as it
  // was.
  auto** items = static_cast<TItemInfo**>(arena.Allocate(capacity * sizeof(TItemInfo*)));
  if (size_ > 0) std::memcpy(items, items_, size_ * sizeof(TItemInfo*));
  if (items_ != nullptr) arena.Deallocate(items_, capacity_ * sizeof(TItemInfo*));
  items_ = items;
  capacity_ = capacity;
}

// Later records move to lower slots, so a NameIndex made over the old slot numbers no longer fits
// if a null was dropped.
void Slots::EraseNulls() {
  size_ = static_cast<std::uint32_t>(std::remove(begin(), end(), nullptr) - begin());
}

void Slots::Release(Arena& arena) {
  if (items_ != nullptr) arena.Deallocate(items_, capacity_ * sizeof(TItemInfo*));
  items_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void Slots::Swap(Slots& other) noexcept {
  std::swap(items_, other.items_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
}

// ---- Storage -----------------------------------------------------------------

TItemInfo* Storage::CopyRecord(const TItemInfo& source) {
  // The assignment may bring the source's Children along; NewRecord nulls it afterwards, so that
  // the copy does not share the source's level.
  return NewRecord([&source](TItemInfo& record) { record = source; });
}

TItemInfo* Storage::SegmentRecord(const TItemInfo& source, std::string_view segment) {
  return NewRecord([&source, segment](TItemInfo& record) {
    record.Name.assign(segment);
    record.Size = source.Size;
    record.RSize = source.RSize;
    record.Time = source.Time;
    record.RTime = source.RTime;
    record.IsDir = source.IsDir;
    record.State = source.State;
  });
}

TItemInfo* Storage::UnpackedRecord(const PackedFile& file) {
  return NewRecord([this, &file](TItemInfo& record) {
    record.Name.assign(texts.Text(file.name, file.length));
    record.Size = file.size;
    record.RSize = 0;
    record.Time = file.time;
    record.RTime = 0;
    record.IsDir = false;
    record.State = Excluded;
  });
}

// The record stays constructed and owned by the pool. Given back twice, it would be handed out to
// two callers.
void Storage::FreeRecord(TItemInfo* record) {
  record->Children = nullptr;
  freeRecords.push_back(record);
}

// ---- NameIndex ---------------------------------------------------------------

NameIndex::NameIndex(const SlotNames& names, std::size_t live, SlotOrder order) {
  const std::size_t count = names.size();
  // Twice the live count, rounded up to a power of two as mask_ needs: 100 names get 256 places.
  Rehash(std::bit_ceil(std::max<std::size_t>(live * 2, 32)));
  // Slots in level order, each added as the last of its name.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t slot = order == SlotOrder::kLastToFirst ? count - 1 - i : i;
    if (names.Live(slot)) Add(static_cast<std::uint32_t>(slot), names);
  }
}

std::uint32_t NameIndex::First(std::string_view name, const SlotNames& names) const {
  return FirstAt(Find(name, Hash(name), names));
}

std::size_t NameIndex::Probe(std::string_view name, std::uint32_t& hash, const SlotNames& names) {
  // Keeps at least half the places empty, so that Find's loop ends; with 32 places, the 17th name
  // doubles them. Growing moves entries, so it must come before the search whose place Fill will
  // use.
  if ((used_ + 1) * 2 > table_.size()) Rehash(table_.size() * 2);
  hash = Hash(name);
  return Find(name, hash, names);
}

void NameIndex::Add(std::uint32_t slot, const SlotNames& names) {
  std::uint32_t hash = 0;
  const std::size_t place = Probe(names.Name(slot), hash, names);
  Entry& entry = table_[place];
  if (entry.last == kNone) {
    Fill(place, hash, slot);
    return;
  }
  const std::uint32_t first = Next(entry.last);
  Link(slot, first);
  Link(entry.last, slot);
  entry.last = slot;
}

// To be called before a record's slot is set to null: Find reads the name through the entry's last
// slot, which is the leaving one when the name is alone.
void NameIndex::RemoveFirst(std::string_view name, const SlotNames& names) {
  const std::size_t place = Find(name, Hash(name), names);
  Entry& entry = table_[place];
  if (entry.last == kNone) return;
  const std::uint32_t first = Next(entry.last);
  if (first == entry.last) {
    Erase(place);
    return;
  }
  // When slot 3 leaves the ring 3, 5, 8, slot 8 links to 5. In the ring 3, 8 the second is 8
  // itself, which Link stores as alone.
  const std::uint32_t second = Next(first);
  Link(entry.last, second);
  Link(first, first);
}

void NameIndex::Link(std::uint32_t slot, std::uint32_t next) {
  if (next == slot) {
    if (slot < next_.size()) next_[slot] = kNone;
    return;
  }
  if (next_.size() <= slot) next_.resize(slot + std::size_t{1}, kNone);
  next_[slot] = next;
}

namespace {

std::uint64_t Mix(std::uint64_t value) {
  value *= 0xBF58476D1CE4E5B9ull;
  // The product carries bits only upwards; the shift brings high ones down to where mask_ looks.
  return value ^ (value >> 31);
}

}  // namespace

// Eight bytes at a time; the last bytes are read as one word (overlapping
// reads of a short tail), which the length mixed in first keeps apart.
std::uint32_t NameIndex::Hash(std::string_view name) {
  const char* at = name.data();
  std::size_t left = name.size();
  std::uint64_t hash = 0x9E3779B97F4A7C15ull * (left + 1);
  while (left >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    hash = Mix(hash ^ word);
    at += 8;
    left -= 8;
  }
  if (left >= 4) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, at, 4);
    // With 5 bytes left, low holds bytes 0 to 3 and high bytes 1 to 4.
    std::memcpy(&high, at + left - 4, 4);
    hash = Mix(hash ^ (std::uint64_t{high} << 32 | low));
  } else if (left > 0) {
    const auto byte = [at](std::size_t i) {
      return static_cast<std::uint64_t>(static_cast<unsigned char>(at[i]));
    };
    hash = Mix(hash ^ (byte(0) << 16 | byte(left / 2) << 8 | byte(left - 1)));
  }
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t NameIndex::Find(std::string_view name, std::uint32_t hash,
                            const SlotNames& names) const {
  std::size_t at = hash & mask_;
  for (;;) {
    const Entry& entry = table_[at];
    if (entry.last == kNone) return at;
    if (entry.hash == hash && names.Name(entry.last) == name) return at;
    at = (at + 1) & mask_;
  }
}

void NameIndex::Rehash(std::size_t places) {
  std::vector<Entry> old = std::move(table_);
  table_.assign(places, Entry{});
  mask_ = places - 1;
  for (const Entry& entry : old) {
    if (entry.last == kNone) continue;
    std::size_t at = entry.hash & mask_;
    while (table_[at].last != kNone) at = (at + 1) & mask_;
    table_[at] = entry;
  }
}

void NameIndex::Erase(std::size_t at) {
  // With homes 3, 3 and 5 at places 3, 4 and 5, erasing place 3 moves the entry at 4 back to it;
  // the one at 5 is at home and stays, and place 4 ends up empty.
  std::size_t hole = at;
  std::size_t probe = at;
  for (;;) {
    probe = (probe + 1) & mask_;
    if (table_[probe].last == kNone) break;
    const std::size_t home = table_[probe].hash & mask_;
    // The entry must stay when its home lies in (hole, probe].
    const bool stays =
        hole <= probe ? (home > hole && home <= probe) : (home > hole || home <= probe);
    if (!stays) {
      table_[hole] = table_[probe];
      hole = probe;
    }
  }
  table_[hole] = Entry{};
  --used_;
}

}  // namespace kalidor::tree_storage
