// The memory of a folder tree (TMyTree, snapshot/my_tree.h). A tree that
// holds a whole snapshot holds millions of records, so nothing of it is
// allocated one by one on the heap: records and levels come from pools of
// chunks, the levels' arrays of record pointers from an arena of blocks, the
// names of packed file lines from blocks of text, and everything is freed at
// once when the tree goes.
//
// What it stores:
// - Storage: every record of a tree (Pool<TItemInfo>), the packed file lines
//   (PackedStore, their names in a TextStore), the arena of the levels'
//   arrays, and the records removed from the tree, taken again before new
//   ones are made. The tree's levels live in a Pool<TTreeList> of the tree.
// - Slots: the array of record pointers of one level (its folders, or its
//   files), its memory from the arena.
// - NameIndex: a hash index from names to the slots of one big level, so
//   that a look-up does not grow with the number of siblings.
//
// Ownership: a Storage owns everything it hands out. Records, packed file
// lines and texts keep their address until the Storage is destroyed; a
// record given back (FreeRecord) may be handed out again. A Slots array
// borrows its memory from the Arena passed to each call that allocates or
// frees, which must be the same one every time and outlive the array (or see
// it Release). A NameIndex owns its table and refers to no level: every call
// that needs the names is passed the level's SlotNames, a view of the
// level's slots as they are now.
//
// Invariants: a packed file line's name and a record's Name do not change
// while an index or a tree refers to them (the index keeps only hashes and
// slot numbers). A NameIndex is told of every slot that is added to or
// leaves the named slots, in order, or is dropped.
//
// Threads: none of it is shared between threads; a tree and its storage are
// used by one thread at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "platform/huge_pages.h"
#include "snapshot/item_info.h"

namespace kalidor::tree_storage {

// Blocks of memory for the levels' arrays. Requests are rounded up to a power
// of two; a block given back waits in the list of its size for the next
// request of that size, so the arrays of many growing levels reuse each
// other's old blocks. Big requests go straight to the heap.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  void* Allocate(std::size_t bytes);
  // Gives back `block`, which Allocate(bytes) gave.
  void Deallocate(void* block, std::size_t bytes) noexcept;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr unsigned kSmallestClass = 4;  // 16 bytes: room for the free list link
  static constexpr unsigned kLargestClass = 16;  // 64 KiB
  static constexpr std::size_t kLargest = std::size_t{1} << kLargestClass;
  static constexpr std::size_t kBiggestBlock = std::size_t{1} << 20;

  static unsigned SizeClass(std::size_t bytes);
  void NewBlock(std::size_t atLeast);

  std::vector<void*> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t blockBytes_ = std::size_t{1} << 12;
  FreeBlock* free_[kLargestClass + 1] = {};
};

// The names of packed files, byte to byte in blocks of 1 MiB. A name is
// referred to by 32 bits: the block and the offset in it.
class TextStore {
 public:
  // Keeps a copy of `text` and gives its reference in `ref`; false when it
  // cannot be kept (longer than a block, or the store is full).
  bool Copy(std::string_view text, std::uint32_t& ref);

  std::string_view Text(std::uint32_t ref, std::size_t length) const {
    if (length == 0) return {};
    return {blocks_[ref >> kBlockBits].get() + (ref & (kBlockBytes - 1)), length};
  }

 private:
  static constexpr unsigned kBlockBits = 20;
  static constexpr std::size_t kBlockBytes = std::size_t{1} << kBlockBits;
  static constexpr std::size_t kMaxBlocks = std::size_t{1} << (32 - kBlockBits);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;
};

// Objects made one by one and kept at their address until the pool is
// destroyed, which destroys them all. Chunks grow from a few objects, so
// that a small tree stays small; a pool that has grown big takes huge-page
// blocks, unless it is made without (`hugeChunks` false: a pool of one of
// many trees made at once, whose half-filled last huge page each would add
// up).
template <typename T>
class Pool {
 public:
  explicit Pool(bool hugeChunks = true) : hugeChunks_(hugeChunks) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (Chunk& chunk : chunks_) {
      if (chunk.items == nullptr) continue;
      std::destroy_n(chunk.items, chunk.used);
      if (chunk.capacity == kHugeChunk) {
        FreeHugeBlock(chunk.items, kHugePageBytes);
      } else {
        std::allocator<T>().deallocate(chunk.items, chunk.capacity);
      }
    }
  }

  // `make(place)` constructs the object at `place` and returns it.
  template <typename Make>
  T* New(Make make) {
    if (chunks_.empty() || chunks_.back().items == nullptr ||
        chunks_.back().used == chunks_.back().capacity) {
      Grow();
    }
    Chunk& chunk = chunks_.back();
    T* item = make(static_cast<void*>(chunk.items + chunk.used));
    ++chunk.used;
    return item;
  }

  template <typename Visit>
  void ForEach(Visit visit) {
    for (Chunk& chunk : chunks_) {
      for (std::size_t i = 0; i < chunk.used; ++i) visit(chunk.items[i]);
    }
  }

 private:
  static constexpr std::size_t kFirstChunk = 16;
  static constexpr std::size_t kBiggestChunk = 4096;
  // The chunks after the one of kBiggestChunk: a huge page each.
  static constexpr std::size_t kHugeChunk = kHugePageBytes / sizeof(T);
  static_assert(kHugeChunk > kBiggestChunk);

  struct Chunk {
    T* items;
    std::size_t used;
    std::size_t capacity;
  };

  // Makes room for one more object. The chunk is listed before its memory
  // is taken, so that the memory is never lost; a chunk whose memory could
  // not be taken is tried again.
  void Grow() {
    if (chunks_.empty() || chunks_.back().items != nullptr) {
      std::size_t capacity = kFirstChunk;
      if (!chunks_.empty()) {
        const std::size_t last = chunks_.back().capacity;
        capacity = last < kBiggestChunk ? last * 2 : hugeChunks_ ? kHugeChunk : kBiggestChunk;
      }
      chunks_.push_back(Chunk{nullptr, 0, capacity});
    }
    Chunk& chunk = chunks_.back();
    chunk.items = chunk.capacity == kHugeChunk ? static_cast<T*>(AllocateHugeBlock(kHugePageBytes))
                                               : std::allocator<T>().allocate(chunk.capacity);
  }

  bool hugeChunks_;
  std::vector<Chunk> chunks_;
};

// A file line of a loaded snapshot, kept without a record of its own until
// one is asked for: its name (in the storage's TextStore), size and time.
// The other fields of its record are those of every entry read from a
// snapshot (see ParseEntry): RSize and RTime 0, state Excluded.
struct PackedFile {
  std::uint32_t name;
  std::uint32_t length : 31;
  std::uint32_t removed : 1;
  std::int64_t size;
  TDateTime time;
};

// The packed files of all levels of a tree, in chunks that never move; each
// level holds a run of consecutive ones.
class PackedStore {
 public:
  static constexpr std::uint32_t kFull = std::numeric_limits<std::uint32_t>::max();

  std::uint32_t size() const { return size_; }
  PackedFile& operator[](std::uint32_t index) {
    return chunks_[index >> kChunkBits][index & kChunkMask];
  }
  const PackedFile& operator[](std::uint32_t index) const {
    return chunks_[index >> kChunkBits][index & kChunkMask];
  }
  // Appends `file`; the caller checks that the store is not full.
  void push_back(const PackedFile& file) {
    if ((size_ >> kChunkBits) == chunks_.size()) {
      chunks_.push_back(std::make_unique_for_overwrite<PackedFile[]>(std::size_t{1} << kChunkBits));
    }
    (*this)[size_] = file;
    ++size_;
  }

 private:
  static constexpr unsigned kChunkBits = 12;
  static constexpr std::uint32_t kChunkMask = (std::uint32_t{1} << kChunkBits) - 1;

  std::vector<std::unique_ptr<PackedFile[]>> chunks_;
  std::uint32_t size_ = 0;
};

// A growable array of record pointers whose memory comes from an Arena; the
// owner passes the arena to every call that may allocate or free. Small,
// since every folder has two of them.
class Slots {
 public:
  Slots() = default;
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  TItemInfo*& operator[](std::size_t index) { return items_[index]; }
  TItemInfo* operator[](std::size_t index) const { return items_[index]; }
  TItemInfo** begin() { return items_; }
  TItemInfo** end() { return items_ + size_; }
  TItemInfo* const* begin() const { return items_; }
  TItemInfo* const* end() const { return items_ + size_; }

  void push_back(TItemInfo* item, Arena& arena) {
    if (size_ == capacity_) Grow(arena);
    items_[size_++] = item;
  }
  void clear() { size_ = 0; }
  // Drops the null slots, keeping the order of the others.
  void EraseNulls();
  // Gives the memory back; the array is empty afterwards.
  void Release(Arena& arena);
  // Exchanges the content with `other`.
  void Swap(Slots& other) noexcept;

 private:
  void Grow(Arena& arena);

  TItemInfo** items_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// Everything a tree owns but its levels and its walk: records, names, packed
// files and the arrays of the levels. The arena is declared first, so that
// it outlives everything that gives its memory back to it.
struct Storage {
  // `hugeChunks`: whether the records may take huge-page blocks (Pool).
  explicit Storage(bool hugeChunks = true) : records(hugeChunks) {}

  Arena arena;
  TextStore texts;
  PackedStore packed;
  Pool<TItemInfo> records;
  // Removed records, taken again before new ones are made.
  std::vector<TItemInfo*> freeRecords;

  // A record for `fill` to set every field of (it may hold an old record's
  // values); Children null. When `fill` throws, the record is kept for the
  // next one.
  template <typename Fill>
  TItemInfo* NewRecord(Fill fill) {
    TItemInfo* record = nullptr;
    if (freeRecords.empty()) {
      record = records.New([](void* place) { return new (place) TItemInfo(); });
    } else {
      record = freeRecords.back();
      freeRecords.pop_back();
    }
    try {
      fill(*record);
    } catch (...) {
      freeRecords.push_back(record);
      throw;
    }
    record->Children = nullptr;
    return record;
  }

  TItemInfo* CopyRecord(const TItemInfo& source);
  // A copy of every field of `source` but Name, which becomes `segment`.
  TItemInfo* SegmentRecord(const TItemInfo& source, std::string_view segment);
  // The record of a packed file line.
  TItemInfo* UnpackedRecord(const PackedFile& file);
  // A record no level refers to any more.
  void FreeRecord(TItemInfo* record);
};

// The folders or the files of one level as a NameIndex reads them, as they
// are at the moment: slots 0 to packedCount - 1 are packed files (from
// packedBegin on in the storage's packed store), the slots after them the
// records of `records`. A removed file or folder leaves its slot empty.
struct SlotNames {
  const Storage& storage;
  const Slots& records;
  std::uint32_t packedBegin = 0;
  std::uint32_t packedCount = 0;

  std::size_t size() const { return packedCount + records.size(); }
  bool Live(std::size_t slot) const {
    if (slot >= packedCount) return records[slot - packedCount] != nullptr;
    return storage.packed[packedBegin + static_cast<std::uint32_t>(slot)].removed == 0;
  }
  // The name in a slot that is not empty.
  std::string_view Name(std::size_t slot) const {
    if (slot >= packedCount) return records[slot - packedCount]->Name;
    const PackedFile& file = storage.packed[packedBegin + static_cast<std::uint32_t>(slot)];
    return storage.texts.Text(file.name, file.length);
  }
};

// A hash index from names to the slots of a level, for levels too big for a
// plain pass. An entry names the last slot of its name in level order; the
// slots of a name that repeats (folder names never do, file names seldom)
// form a ring, each linked to the next one and the last to the first, so
// that both ends are found at once. Open addressing with linear probing
// keeps the entries in one array.
class NameIndex {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  // How the level orders its slots: a level's folders stand in its level
  // order from the last slot to the first, its files from the first on.
  enum class SlotOrder { kFirstToLast, kLastToFirst };

  // An index of the live slots of `names`, `live` of them.
  NameIndex(const SlotNames& names, std::size_t live, SlotOrder order);

  // The first slot of `name` in level order, or kNone.
  std::uint32_t First(std::string_view name, const SlotNames& names) const;

  // A search that may be followed by Fill: the place of `name`, its hash,
  // and room for one more name.
  std::size_t Probe(std::string_view name, std::uint32_t& hash, const SlotNames& names);
  // The first slot of the name at `place` (from Probe), or kNone.
  std::uint32_t FirstAt(std::size_t place) const {
    const std::uint32_t last = table_[place].last;
    return last == kNone ? kNone : Next(last);
  }
  // Enters `slot` at the empty place that Probe gave for its name.
  void Fill(std::size_t place, std::uint32_t hash, std::uint32_t slot) {
    table_[place] = Entry{hash, slot};
    ++used_;
  }

  // The record now in `slot` is new in the level, behind the others of its
  // name.
  void Add(std::uint32_t slot, const SlotNames& names);

  // The first slot of `name` leaves the level; the next of that name, if
  // any, becomes the first. Nothing happens when the name is not indexed.
  void RemoveFirst(std::string_view name, const SlotNames& names);

 private:
  struct Entry {
    std::uint32_t hash = 0;
    std::uint32_t last = kNone;  // kNone: an empty place
  };

  // The next slot of the same name; a slot without a link is alone.
  std::uint32_t Next(std::uint32_t slot) const {
    return slot < next_.size() && next_[slot] != kNone ? next_[slot] : slot;
  }
  void Link(std::uint32_t slot, std::uint32_t next);
  static std::uint32_t Hash(std::string_view name);
  // The place of `name`: its entry, or the empty place where it would go.
  std::size_t Find(std::string_view name, std::uint32_t hash, const SlotNames& names) const;
  void Rehash(std::size_t places);
  // Empties the place `at` and moves later entries of its run back, so that
  // every entry stays reachable from its home place.
  void Erase(std::size_t at);

  std::vector<Entry> table_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  // Slot -> the next slot of the same name; kNone (or beyond the end) for a
  // slot that is alone.
  std::vector<std::uint32_t> next_;
};

}  // namespace kalidor::tree_storage
