#include "snapshot/my_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "platform/errors.h"
#include "platform/huge_pages.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace tree_storage {
namespace {

// Blocks of memory for the levels' arrays. Requests are rounded up to a power
// of two; a block given back waits in the list of its size for the next
// request of that size, so the arrays of many growing levels reuse each
// other's old blocks. Big requests go straight to the heap.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* block : blocks_) ::operator delete(block);
  }

  void* Allocate(std::size_t bytes) {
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

  void Deallocate(void* block, std::size_t bytes) noexcept {
    if (bytes > kLargest) {
      ::operator delete(block);
      return;
    }
    const unsigned size = SizeClass(bytes);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = free_[size];
    free_[size] = freed;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr unsigned kSmallestClass = 4;  // 16 bytes: room for the free list link
  static constexpr unsigned kLargestClass = 16;  // 64 KiB
  static constexpr std::size_t kLargest = std::size_t{1} << kLargestClass;
  static constexpr std::size_t kBiggestBlock = std::size_t{1} << 20;

  static unsigned SizeClass(std::size_t bytes) {
    auto size = static_cast<unsigned>(std::bit_width(bytes - 1));
    return std::max(size, kSmallestClass);
  }

  void NewBlock(std::size_t atLeast) {
    // The rest of the old block is too small for the request; its pieces go
    // to the free lists, so nothing is lost.
    for (unsigned size = kLargestClass; size >= kSmallestClass && left_ > 0; --size) {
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
  bool Copy(std::string_view text, std::uint32_t& ref) {
    if (text.empty()) {
      ref = 0;
      return true;
    }
    if (text.size() > kBlockBytes) return false;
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
// blocks.
template <typename T>
class Pool {
 public:
  Pool() = default;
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
        capacity = last >= kBiggestChunk ? kHugeChunk : last * 2;
      }
      chunks_.push_back(Chunk{nullptr, 0, capacity});
    }
    Chunk& chunk = chunks_.back();
    chunk.items = chunk.capacity == kHugeChunk ? static_cast<T*>(AllocateHugeBlock(kHugePageBytes))
                                               : std::allocator<T>().allocate(chunk.capacity);
  }

  std::vector<Chunk> chunks_;
};

}  // namespace

// A file line of a loaded snapshot, kept without a record of its own until
// one is asked for: its name (in the tree's TextStore), size and time. The
// other fields of its record are those of every entry read from a snapshot
// (see ParseEntry): RSize and RTime 0, state Excluded.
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

// Everything a tree owns but its walk: records, levels, names, packed files
// and the arrays of the levels. The arena is declared first, so that it
// outlives the levels whose arrays give their memory back to it.
struct Storage {
  Arena arena;
  TextStore texts;
  PackedStore packed;
  Pool<TItemInfo> records;
  Pool<TTreeList> levels;
  // Removed records and levels, taken again before new ones are made.
  std::vector<TItemInfo*> freeRecords;
  std::vector<TTreeList*> freeLevels;

  TTreeList* NewLevel() {
    if (freeLevels.empty())
      return levels.New([this](void* place) { return new (place) TTreeList(*this); });
    TTreeList* level = freeLevels.back();
    freeLevels.pop_back();
    return level;
  }

  // An emptied level that no record refers to any more.
  void FreeLevel(TTreeList* level) {
    level->Reset();
    freeLevels.push_back(level);
  }

  // A record for `fill` to set every field of (it may hold an old record's
  // values); Children null.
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

  TItemInfo* CopyRecord(const TItemInfo& source) {
    return NewRecord([&source](TItemInfo& record) { record = source; });
  }

  // A copy of every field of `source` but Name, which becomes `segment`.
  TItemInfo* SegmentRecord(const TItemInfo& source, std::string_view segment) {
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

  TItemInfo* UnpackedRecord(const PackedFile& file) {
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

  void FreeRecord(TItemInfo* record) {
    record->Children = nullptr;
    freeRecords.push_back(record);
  }
};

// ---- Slots -------------------------------------------------------------------

void Slots::Grow(Storage& storage) {
  if (capacity_ == std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  const std::uint32_t capacity =
      capacity_ == 0
          ? 4
          : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                std::uint64_t{capacity_} * 2, std::numeric_limits<std::uint32_t>::max()));
  auto** items = static_cast<TItemInfo**>(storage.arena.Allocate(capacity * sizeof(TItemInfo*)));
  if (size_ > 0) std::memcpy(items, items_, size_ * sizeof(TItemInfo*));
  if (items_ != nullptr) storage.arena.Deallocate(items_, capacity_ * sizeof(TItemInfo*));
  items_ = items;
  capacity_ = capacity;
}

void Slots::EraseNulls() {
  size_ = static_cast<std::uint32_t>(std::remove(begin(), end(), nullptr) - begin());
}

void Slots::Release(Storage& storage) {
  if (items_ != nullptr) storage.arena.Deallocate(items_, capacity_ * sizeof(TItemInfo*));
  items_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void Slots::Swap(Slots& other) noexcept {
  std::swap(items_, other.items_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
}

// A hash index from names to the slots of a level, for levels too big for a
// plain pass. The names are the level's own. An entry names the last slot of
// its name in level order; the slots of a name that repeats (folder names
// never do, file names seldom) form a ring, each linked to the next one and
// the last to the first, so that both ends are found at once. Open
// addressing with linear probing keeps the entries in one array.
class NameIndex {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  // An index of the folders (else the files) of `level`.
  NameIndex(const TTreeList& level, bool folders) : level_(level), folders_(folders) {
    const std::size_t count = folders ? level.dirs_.size() : level.FileSlots();
    const std::size_t live = folders ? static_cast<std::size_t>(level.DirCount) : level.FileCount();
    Rehash(std::bit_ceil(std::max<std::size_t>(live * 2, 32)));
    // Slots in level order, each added as the last of its name. The level
    // order of the folders runs from the last slot to the first.
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t slot = folders ? count - 1 - i : i;
      if (Live(slot)) Add(static_cast<std::uint32_t>(slot));
    }
  }

  // The first slot of `name` in level order, or kNone.
  std::uint32_t First(std::string_view name) const { return FirstAt(Find(name, Hash(name))); }

  // A search that may be followed by Fill: the place of `name`, its hash,
  // and room for one more name.
  std::size_t Probe(std::string_view name, std::uint32_t& hash) {
    if ((used_ + 1) * 2 > table_.size()) Rehash(table_.size() * 2);
    hash = Hash(name);
    return Find(name, hash);
  }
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
  void Add(std::uint32_t slot) {
    std::uint32_t hash = 0;
    const std::size_t place = Probe(Name(slot), hash);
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

  // The first slot of `name` leaves the level; the next of that name, if
  // any, becomes the first. Nothing happens when the name is not indexed.
  void RemoveFirst(std::string_view name) {
    const std::size_t place = Find(name, Hash(name));
    Entry& entry = table_[place];
    if (entry.last == kNone) return;
    const std::uint32_t first = Next(entry.last);
    if (first == entry.last) {
      Erase(place);
      return;
    }
    const std::uint32_t second = Next(first);
    Link(entry.last, second);
    Link(first, first);
  }

 private:
  struct Entry {
    std::uint32_t hash = 0;
    std::uint32_t last = kNone;  // kNone: an empty place
  };

  bool Live(std::size_t slot) const {
    return folders_ ? level_.dirs_[slot] != nullptr : level_.FileLive(slot);
  }
  std::string_view Name(std::size_t slot) const {
    return folders_ ? std::string_view(level_.dirs_[slot]->Name) : level_.FileName(slot);
  }
  // The next slot of the same name; a slot without a link is alone.
  std::uint32_t Next(std::uint32_t slot) const {
    return slot < next_.size() && next_[slot] != kNone ? next_[slot] : slot;
  }
  void Link(std::uint32_t slot, std::uint32_t next) {
    if (next == slot) {
      if (slot < next_.size()) next_[slot] = kNone;
      return;
    }
    if (next_.size() <= slot) next_.resize(slot + std::size_t{1}, kNone);
    next_[slot] = next;
  }

  static std::uint64_t Mix(std::uint64_t value) {
    value *= 0xBF58476D1CE4E5B9ull;
    return value ^ (value >> 31);
  }

  // Eight bytes at a time; the last bytes are read as one word (overlapping
  // reads of a short tail), which the length mixed in first keeps apart.
  static std::uint32_t Hash(std::string_view name) {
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

  // The place of `name`: its entry, or the empty place where it would go.
  std::size_t Find(std::string_view name, std::uint32_t hash) const {
    std::size_t at = hash & mask_;
    for (;;) {
      const Entry& entry = table_[at];
      if (entry.last == kNone) return at;
      if (entry.hash == hash && Name(entry.last) == name) return at;
      at = (at + 1) & mask_;
    }
  }

  void Rehash(std::size_t places) {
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

  // Empties the place `at` and moves later entries of its run back, so that
  // every entry stays reachable from its home place.
  void Erase(std::size_t at) {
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

  const TTreeList& level_;
  const bool folders_;
  std::vector<Entry> table_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  // Slot -> the next slot of the same name; kNone (or beyond the end) for a
  // slot that is alone.
  std::vector<std::uint32_t> next_;
};

}  // namespace tree_storage

namespace {

using tree_storage::NameIndex;
using tree_storage::PackedFile;

// Levels with fewer folders (or files) than this are searched by a plain
// pass; bigger ones get an index.
constexpr std::size_t kIndexThreshold = 16;

// A record as LoadFromNst reads it, which can be kept packed.
bool IsPackable(const TItemInfo& entry) {
  return !entry.IsDir && entry.RSize == 0 && entry.RTime == 0 && entry.State == Excluded &&
         entry.Name.size() < (std::size_t{1} << 31);
}

}  // namespace

// ---- TTreeList -------------------------------------------------------------

TTreeList::TTreeList(tree_storage::Storage& storage) : storage_(&storage) {}

TTreeList::~TTreeList() {
  dirs_.Release(*storage_);
  files_.Release(*storage_);
}

std::size_t TTreeList::ItemView::size() const { return level_.Count(); }

TItemInfo* TTreeList::ItemView::operator[](std::size_t index) const { return level_.At(index); }

std::string_view TTreeList::FileName(std::size_t slot) const {
  if (slot >= packedCount_) return files_[slot - packedCount_]->Name;
  const PackedFile& file = storage_->packed[packedBegin_ + static_cast<std::uint32_t>(slot)];
  return storage_->texts.Text(file.name, file.length);
}

bool TTreeList::FileLive(std::size_t slot) const {
  if (slot >= packedCount_) return files_[slot - packedCount_] != nullptr;
  return storage_->packed[packedBegin_ + static_cast<std::uint32_t>(slot)].removed == 0;
}

std::int64_t TTreeList::FileSize(std::size_t slot) const {
  if (slot >= packedCount_) return files_[slot - packedCount_]->Size;
  return storage_->packed[packedBegin_ + static_cast<std::uint32_t>(slot)].size;
}

TItemInfo* TTreeList::At(std::size_t index) {
  if (packedCount_ > 0) Unpack();
  if (dirHoles_ + fileHoles_ > 0) Compact();
  if (index < dirs_.size()) return dirs_[dirs_.size() - 1 - index];
  return files_[index - dirs_.size()];
}

void TTreeList::Unpack() {
  if (packedCount_ == 0) return;
  tree_storage::Slots records;
  try {
    for (std::uint32_t i = 0; i < packedCount_; ++i) {
      const PackedFile& file = storage_->packed[packedBegin_ + i];
      if (file.removed == 0) records.push_back(storage_->UnpackedRecord(file), *storage_);
    }
    for (TItemInfo* record : files_) {
      if (record != nullptr) records.push_back(record, *storage_);
    }
  } catch (...) {
    records.Release(*storage_);
    throw;
  }
  files_.Swap(records);
  records.Release(*storage_);
  fileHoles_ = 0;
  packedBegin_ = 0;
  packedCount_ = 0;
  packedHoles_ = 0;
  fileIndex_.reset();
}

void TTreeList::Compact() {
  if (dirHoles_ > 0) {
    dirs_.EraseNulls();
    dirHoles_ = 0;
    folderIndex_.reset();
  }
  if (fileHoles_ > 0) {
    files_.EraseNulls();
    fileHoles_ = 0;
    fileIndex_.reset();
  }
}

void TTreeList::Reset() {
  dirs_.clear();
  files_.clear();
  packedBegin_ = 0;
  packedCount_ = 0;
  packedHoles_ = 0;
  dirHoles_ = 0;
  fileHoles_ = 0;
  DirCount = 0;
  folderIndex_.reset();
  fileIndex_.reset();
}

TItemInfo* TTreeList::FindFolder(std::string_view segment, std::size_t* slot) {
  if (!folderIndex_ && static_cast<std::size_t>(DirCount) >= kIndexThreshold) {
    folderIndex_ = std::make_unique<NameIndex>(*this, true);
  }
  if (folderIndex_) {
    const std::uint32_t found = folderIndex_->First(segment);
    if (found == NameIndex::kNone) return nullptr;
    if (slot != nullptr) *slot = found;
    return dirs_[found];
  }
  // Level order is the reverse of the slots: the first match is the last slot.
  for (std::size_t i = dirs_.size(); i-- > 0;) {
    if (dirs_[i] != nullptr && dirs_[i]->Name == segment) {
      if (slot != nullptr) *slot = i;
      return dirs_[i];
    }
  }
  return nullptr;
}

template <typename Make>
TItemInfo* TTreeList::FindOrAddFolder(std::string_view segment, Make make) {
  if (!folderIndex_ && static_cast<std::size_t>(DirCount) >= kIndexThreshold) {
    folderIndex_ = std::make_unique<NameIndex>(*this, true);
  }
  if (folderIndex_) {
    // One search gives the folder or the place for the new one.
    std::uint32_t hash = 0;
    const std::size_t place = folderIndex_->Probe(segment, hash);
    const std::uint32_t found = folderIndex_->FirstAt(place);
    if (found != NameIndex::kNone) return dirs_[found];
    TItemInfo* folder = make();
    dirs_.push_back(folder, *storage_);
    ++DirCount;
    folderIndex_->Fill(place, hash, static_cast<std::uint32_t>(dirs_.size() - 1));
    return folder;
  }
  if (TItemInfo* folder = FindFolder(segment, nullptr)) return folder;
  TItemInfo* folder = make();
  dirs_.push_back(folder, *storage_);
  ++DirCount;
  return folder;
}

void TTreeList::AppendFile(TItemInfo* item) {
  files_.push_back(item, *storage_);
  if (fileIndex_) fileIndex_->Add(static_cast<std::uint32_t>(FileSlots() - 1));
}

bool TTreeList::AppendPacked(const TItemInfo& entry) {
  tree_storage::PackedStore& store = storage_->packed;
  // The packed files of a level are one run at the end of the store, in
  // front of any file record of the level.
  if (!files_.empty() || !IsPackable(entry) || store.size() == tree_storage::PackedStore::kFull)
    return false;
  if (packedCount_ == 0) {
    packedBegin_ = store.size();
  } else if (packedBegin_ + packedCount_ != store.size()) {
    return false;
  }
  PackedFile file{};
  if (!storage_->texts.Copy(entry.Name, file.name)) return false;
  file.length = static_cast<std::uint32_t>(entry.Name.size());
  file.removed = 0;
  file.size = entry.Size;
  file.time = entry.Time;
  store.push_back(file);
  ++packedCount_;
  if (fileIndex_) fileIndex_->Add(packedCount_ - 1);
  return true;
}

bool TTreeList::RemoveFirstFile(std::string_view name, std::int64_t& size) {
  if (!fileIndex_ && FileCount() >= kIndexThreshold)
    fileIndex_ = std::make_unique<NameIndex>(*this, false);
  const std::size_t slots = FileSlots();
  std::size_t slot = 0;
  if (fileIndex_) {
    const std::uint32_t found = fileIndex_->First(name);
    if (found == NameIndex::kNone) return false;
    fileIndex_->RemoveFirst(name);
    slot = found;
  } else {
    while (slot < slots && !(FileLive(slot) && FileName(slot) == name)) ++slot;
    if (slot == slots) return false;
  }
  if (slot < packedCount_) {
    PackedFile& file = storage_->packed[packedBegin_ + static_cast<std::uint32_t>(slot)];
    file.removed = 1;
    ++packedHoles_;
    size = file.size;
  } else {
    TItemInfo*& record = files_[slot - packedCount_];
    size = record->Size;
    storage_->FreeRecord(record);
    record = nullptr;
    ++fileHoles_;
  }
  return true;
}

TItemInfo* TTreeList::TakeFolder(std::size_t slot) {
  TItemInfo* item = dirs_[slot];
  if (folderIndex_) folderIndex_->RemoveFirst(item->Name);
  dirs_[slot] = nullptr;
  ++dirHoles_;
  --DirCount;
  return item;
}

void TTreeList::UnpackSorted() {
  std::vector<std::uint32_t> live;
  std::vector<std::string_view> names;
  for (std::size_t slot = 0; slot < FileSlots(); ++slot) {
    if (!FileLive(slot)) continue;
    live.push_back(static_cast<std::uint32_t>(slot));
    names.push_back(FileName(slot));
  }
  const std::vector<std::uint32_t> arrangement =
      SortedArrangement(names, NameOrder::kFileNameCompare);
  tree_storage::Slots records;
  try {
    for (const std::uint32_t from : arrangement) {
      const std::uint32_t slot = live[from];
      records.push_back(slot < packedCount_
                            ? storage_->UnpackedRecord(storage_->packed[packedBegin_ + slot])
                            : files_[slot - packedCount_],
                        *storage_);
    }
  } catch (...) {
    records.Release(*storage_);
    throw;
  }
  files_.Swap(records);
  records.Release(*storage_);
  fileHoles_ = 0;
  packedBegin_ = 0;
  packedCount_ = 0;
  packedHoles_ = 0;
  fileIndex_.reset();
}

void TTreeList::SortLevel(std::vector<TItemInfo*>& scratch) {
  // The packed files of a big level are sorted first and get their records
  // in sorted order, so that the walk which follows a sort (a save, as a
  // rule) reads the records one after the other instead of all over the
  // tree's memory. A small level's records lie close together anyway.
  constexpr std::size_t kSortPackedFrom = 256;
  const bool filesSorted = packedCount_ > 0 && FileCount() >= kSortPackedFrom;
  if (filesSorted) UnpackSorted();
  Unpack();
  Compact();
  if (dirs_.size() >= 2) {
    // dirs_ holds the level order reversed.
    scratch.assign(std::make_reverse_iterator(dirs_.end()),
                   std::make_reverse_iterator(dirs_.begin()));
    SortNames(scratch, 0, static_cast<int>(scratch.size()) - 1);
    std::copy(scratch.rbegin(), scratch.rend(), dirs_.begin());
    folderIndex_.reset();
  }
  if (!filesSorted && files_.size() >= 2) {
    scratch.assign(files_.begin(), files_.end());
    SortFiles(scratch, 0, static_cast<int>(scratch.size()) - 1);
    std::copy(scratch.begin(), scratch.end(), files_.begin());
    fileIndex_.reset();
  }
}

// ---- TMyTree ---------------------------------------------------------------

TMyTree::TMyTree() : storage_(std::make_unique<tree_storage::Storage>()) {
  Root = storage_->NewLevel();
  CurList = Root;
}

// The storage frees the records and levels chunk by chunk, never
// recursively, so that no depth of folders can exhaust the stack.
TMyTree::~TMyTree() = default;

void TMyTree::CountFile(std::int64_t size, int sign) {
  const auto bits = static_cast<std::uint64_t>(size);
  const std::uint64_t magnitude = size < 0 ? 0 - bits : bits;
  if (sign > 0) {
    ++fileRecords_;
    sizeSum_ += bits;
    if (magnitude > std::numeric_limits<std::uint64_t>::max() - sizeMagnitude_)
      sizeMagnitudeOverflow_ = true;
    sizeMagnitude_ += magnitude;
  } else {
    --fileRecords_;
    sizeSum_ -= bits;
    sizeMagnitude_ -= magnitude;
  }
}

void TMyTree::AddItem(const TItemInfo& item) {
  if (item.IsDir) {
    AddFolder(item);
  } else {
    AddFile(CurList, storage_->CopyRecord(item));
  }
}

void TMyTree::AddFile(TTreeList* level, TItemInfo* record) {
  level->AppendFile(record);
  CountFile(record->Size, 1);
}

std::size_t TMyTree::KnownSegments(std::string_view path, std::size_t& from) const {
  // The length of the common beginning, eight bytes at a time.
  const std::size_t limit = std::min(path.size(), folderPath_.size());
  std::size_t same = 0;
  while (same + 8 <= limit) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, path.data() + same, 8);
    std::memcpy(&b, folderPath_.data() + same, 8);
    if (a != b) break;
    same += 8;
  }
  while (same < limit && path[same] == folderPath_[same]) ++same;
  // A segment is known when its backslash lies in the common beginning.
  std::size_t known = 0;
  while (known < folderPathLevels_.size() && folderPathLevels_[known].first < same) ++known;
  from = known > 0 ? folderPathLevels_[known - 1].first + 1 : 0;
  return known;
}

void TMyTree::ForgetFolderPath() {
  folderPath_.clear();
  folderPathLevels_.clear();
}

void TMyTree::AddFolder(const TItemInfo& source) {
  const std::string& path = source.Name;
  if (path.empty()) KALIDOR_FAIL("Illegal path in MyTree.AddItem\r" + path);
  // The segments that this path shares with the one found or added last are
  // found already (and were checked then).
  std::size_t start = 0;
  const std::size_t known = KnownSegments(path, start);
  // The others must be non-empty and each ended by a backslash.
  segmentEnds_.clear();
  for (std::size_t from = start; from < path.size();) {
    const void* found = std::memchr(path.data() + from, '\\', path.size() - from);
    if (found == nullptr || found == path.data() + from) {
      KALIDOR_FAIL("Illegal path in MyTree.AddItem\r" + path);
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - path.data());
    segmentEnds_.push_back(end);
    from = end + 1;
  }
  folderPathLevels_.resize(known);
  TTreeList* level = known > 0 ? folderPathLevels_.back().second : Root;
  try {
    for (const std::size_t end : segmentEnds_) {
      const std::string_view segment(path.data() + start, end - start);
      TItemInfo* folder = level->FindOrAddFolder(segment, [&]() {
        // The last segment's folder carries the record's values; the folders
        // on the way down carry them too, with state Unequal, but for the
        // mark of a folder not listed, which says nothing about them.
        TItemInfo* made = storage_->SegmentRecord(source, segment);
        if (end + 1 != path.size()) {
          made->State = Unequal;
          if (IsUnlistedFolder(*made)) made->Size = 0;
        }
        made->Children = storage_->NewLevel();
        ++folderRecords_;
        return made;
      });
      level = folder->Children;
      folderPathLevels_.emplace_back(end, level);
      start = end + 1;
    }
  } catch (...) {
    ForgetFolderPath();
    throw;
  }
  folderPath_.assign(path);
  CurList = level;
}

void TMyTree::AddRootFile(const TItemInfo& item) {
  CurList = Root;
  AddFile(Root, storage_->CopyRecord(item));
}

void TMyTree::RemoveRootFile(const std::string& name) {
  std::int64_t size = 0;
  if (Root->RemoveFirstFile(name, size)) CountFile(size, -1);
}

TTreeList* TMyTree::FindLevel(std::string_view path, TTreeList** parent, std::size_t* slot) {
  std::size_t start = 0;
  std::size_t known = KnownSegments(path, start);
  // The record of the last segment must be searched for when it is asked for.
  const bool wantRecord = parent != nullptr || slot != nullptr;
  if (wantRecord && known > 0 && start == path.size()) {
    --known;
    start = known > 0 ? folderPathLevels_[known - 1].first + 1 : 0;
  }
  folderPathLevels_.resize(known);
  folderPath_.resize(start);
  TTreeList* level = known > 0 ? folderPathLevels_.back().second : Root;
  for (;;) {
    if (start == path.size() && known > 0 && !wantRecord) return level;
    const std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos || end == start) {
      KALIDOR_FAIL("Illegal path in FindDir\r" + std::string(path));
    }
    std::size_t found = 0;
    TItemInfo* folder = level->FindFolder(path.substr(start, end - start), &found);
    if (folder == nullptr) return nullptr;
    folderPath_.append(path.data() + start, end + 1 - start);
    folderPathLevels_.emplace_back(end, folder->Children);
    if (end + 1 == path.size()) {
      if (parent != nullptr) *parent = level;
      if (slot != nullptr) *slot = found;
      return folder->Children;
    }
    level = folder->Children;
    start = end + 1;
  }
}

TTreeList* TMyTree::FindDir(const std::string& path, TTreeList** parent, int* index) {
  TTreeList* owner = nullptr;
  std::size_t slot = 0;
  TTreeList* level = FindLevel(path, &owner, &slot);
  if (level == nullptr) return nullptr;
  if (parent != nullptr) *parent = owner;
  if (index != nullptr) {
    // The level index counts only records still in the level.
    TItemInfo* record = owner->dirs_[slot];
    owner->Compact();
    std::size_t position = 0;
    owner->FindFolder(record->Name, &position);
    *index = static_cast<int>(owner->dirs_.size() - 1 - position);
  }
  return level;
}

TItemInfo* TMyTree::GetFirst() {
  CurIndex = -1;
  CurList = Root;
  stack_.clear();
  CurPath.clear();
  return GetNext();
}

TItemInfo* TMyTree::GetNext() {
  for (;;) {
    TTreeList* level = CurList;
    const int count = static_cast<int>(level->Count());
    const int dirs = level->DirCount;
    int next = -1;
    if (CurIndex == -1) {
      if (count > dirs) {
        next = dirs;
      } else if (dirs > 0) {
        next = 0;
      }
    } else if (CurIndex >= dirs) {
      if (CurIndex + 1 < count) {
        next = CurIndex + 1;
      } else if (dirs > 0) {
        next = 0;
      }
    } else if (CurIndex + 1 < dirs) {
      next = CurIndex + 1;
    }
    if (next == -1) {
      if (stack_.empty()) return nullptr;
      PopLevel();
      continue;
    }
    CurIndex = next;
    TItemInfo* record = level->At(static_cast<std::size_t>(next));
    if (record->Children == nullptr) return record;
    stack_.emplace_back(level, next);
    CurList = record->Children;
    CurIndex = -1;
    CurPath.append(record->Name);
    CurPath.push_back('\\');
    return record;
  }
}

void TMyTree::PopLevel() {
  CurList = stack_.back().first;
  CurIndex = stack_.back().second;
  stack_.pop_back();
  // Cut the last segment: everything after the backslash before the final one.
  std::size_t cut =
      CurPath.size() >= 2 ? CurPath.rfind('\\', CurPath.size() - 2) : std::string::npos;
  CurPath.resize(cut == std::string::npos ? 0 : cut + 1);
}

void TMyTree::RemoveFile(const std::string& path) {
  const std::size_t split = path.rfind('\\');
  const std::string_view folder =
      split == std::string::npos ? std::string_view() : std::string_view(path).substr(0, split + 1);
  TTreeList* level = FindLevel(folder, nullptr, nullptr);
  if (level == nullptr) return;
  std::int64_t size = 0;
  if (level->RemoveFirstFile(std::string_view(path).substr(folder.size()), size))
    CountFile(size, -1);
}

void TMyTree::RemoveDirIfEmpty(const std::string& path) {
  TTreeList* parent = nullptr;
  std::size_t slot = 0;
  TTreeList* level = FindLevel(path, &parent, &slot);
  if (level == nullptr || level->Count() != 0 || IsUnlistedFolder(*parent->dirs_[slot])) return;
  storage_->FreeRecord(parent->TakeFolder(slot));
  --folderRecords_;
  if (CurList == level) CurList = Root;  // AddItem must never reach a freed level
  ForgetFolderPath();
  storage_->FreeLevel(level);
}

bool TMyTree::IsDirEmpty(const std::string& path) {
  TTreeList* parent = nullptr;
  std::size_t slot = 0;
  TTreeList* level = FindLevel(path, &parent, &slot);
  return level == nullptr || (level->Count() == 0 && !IsUnlistedFolder(*parent->dirs_[slot]));
}

void TMyTree::LoadFromNst(const std::string& fileName, std::string& header) {
  header.clear();
  NstReader reader(fileName);
  header = reader.ReadHeader();
  TextFileReader& file = reader.file();
  // One record read into again and again. A file line is kept packed while
  // its level's packed files are the last ones made (so while the files of
  // one folder line follow each other).
  TItemInfo entry;
  while (reader.ReadEntry(entry)) {
    if (!entry.IsDir) {
      if (CurList->AppendPacked(entry)) {
        CountFile(entry.Size, 1);
      } else {
        AddFile(CurList, storage_->CopyRecord(entry));
      }
      continue;
    }
    try {
      AddFolder(entry);
    } catch (const AssertionError& error) {
      // Like the reader's own errors, a refused path names its file and line.
      throw AssertionError(std::string(error.what()) + "\r" +
                           FileLinePlace(file.path(), file.LineNumber()));
    }
  }
}

void TMyTree::SaveToNst(const std::string& fileName, const std::string& header) {
  TextFileWriter file(fileName, TextFileWriter::Mode::kReplace);
  file.WriteLine(header);
  TItemInfo folderLine;
  for (TItemInfo* item = GetFirst(); item != nullptr; item = GetNext()) {
    if (item->Children == nullptr) {
      WriteEntry(file, *item);
    } else {
      folderLine.Name.assign(CurPath);
      folderLine.Size = item->Size;
      folderLine.RSize = item->RSize;
      folderLine.Time = item->Time;
      folderLine.RTime = item->RTime;
      folderLine.IsDir = item->IsDir;
      folderLine.State = item->State;
      WriteEntry(file, folderLine);
    }
  }
  file.Commit();
}

void TMyTree::Sort() {
  // Every level is sorted by itself, so the order of visiting does not matter.
  std::vector<TItemInfo*> scratch;
  storage_->levels.ForEach([&scratch](TTreeList& level) { level.SortLevel(scratch); });
}

TMyTree::Totals TMyTree::CountAll() {
  // While the magnitudes of all sizes add up to at most 2^53, every partial
  // sum in any order is an integer that a double holds exactly, so the walk's
  // sum is the exact sum.
  constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
  if (sizeMagnitudeOverflow_ || sizeMagnitude_ > kExactInDouble) return WalkTotals();
  return Totals{folderRecords_, fileRecords_,
                static_cast<double>(static_cast<std::int64_t>(sizeSum_))};
}

// The walk's order without the walk's state and without making records for
// packed files: each level's files, then each of its folders followed by
// that folder's content.
TMyTree::Totals TMyTree::WalkTotals() {
  Totals totals;
  // For each open level, the slots of dirs_ still to visit: [0, second).
  std::vector<std::pair<const TTreeList*, std::size_t>> open;
  auto enter = [&totals, &open](const TTreeList* level) {
    const std::size_t slots = level->FileSlots();
    for (std::size_t slot = 0; slot < slots; ++slot) {
      if (!level->FileLive(slot)) continue;
      ++totals.files;
      totals.totalSize += static_cast<double>(level->FileSize(slot));
    }
    open.emplace_back(level, level->dirs_.size());
  };
  enter(Root);
  while (!open.empty()) {
    if (open.back().second == 0) {
      open.pop_back();
      continue;
    }
    const TItemInfo* folder = open.back().first->dirs_[--open.back().second];
    if (folder == nullptr) continue;
    ++totals.folders;
    enter(folder->Children);
  }
  return totals;
}

std::unique_ptr<TMyTree> BuildDiffTree(const std::vector<TItemInfo*>& visibleList, bool IsSource) {
  const std::uint8_t side = IsSource ? ToRight : ToLeft;
  auto tree = std::make_unique<TMyTree>();
  // An Unequal row is the Source entry's record; the Destination's tree
  // carries the Destination entry's size and time (RSize and RTime stay).
  TItemInfo destinationCopy;
  auto add = [&](const TItemInfo& row) {
    if (IsSource || row.State != Unequal) {
      tree->AddItem(row);
      return;
    }
    destinationCopy = row;
    destinationCopy.Size = row.IsDir ? row.Size : row.RSize;
    destinationCopy.Time = row.RTime;
    tree->AddItem(destinationCopy);
  };
  const TItemInfo* pendingFolder = nullptr;
  for (const TItemInfo* row : visibleList) {
    if (row->IsDir) {
      pendingFolder = nullptr;
      if (row->State == side) {
        add(*row);
      } else if (row->State == Unequal) {
        pendingFolder = row;
      }
    } else if (row->State == side || row->State == Unequal) {
      if (pendingFolder != nullptr) {
        add(*pendingFolder);
        pendingFolder = nullptr;
      }
      add(*row);
    }
  }
  return tree;
}

}  // namespace kalidor
