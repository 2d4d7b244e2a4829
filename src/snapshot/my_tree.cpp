#include "snapshot/my_tree.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <new>

#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "platform/work_pool.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

using tree_storage::NameIndex;
using tree_storage::PackedFile;
using SlotOrder = tree_storage::NameIndex::SlotOrder;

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
  dirs_.Release(storage_->arena);
  files_.Release(storage_->arena);
}

std::size_t TTreeList::ItemView::size() const { return level_.Count(); }

TItemInfo* TTreeList::ItemView::operator[](std::size_t index) const { return level_.At(index); }

TItemInfo* TTreeList::FileRecord(std::size_t slot) {
  if (slot >= packedCount_) return files_[slot - packedCount_];
  return storage_->UnpackedRecord(
      storage_->packed[packedBegin_ + static_cast<std::uint32_t>(slot)]);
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

void TTreeList::Unpack(FileOrder order) {
  const bool sorted = order == FileOrder::kSorted;
  if (!sorted && packedCount_ == 0) return;
  // The live slots in the order they get their records: level order, or
  // sorted by their names.
  std::vector<std::uint32_t> live;
  std::vector<std::uint32_t> arrangement;
  if (sorted) {
    std::vector<std::string_view> names;
    for (std::size_t slot = 0; slot < FileSlots(); ++slot) {
      if (!FileLive(slot)) continue;
      live.push_back(static_cast<std::uint32_t>(slot));
      names.push_back(FileName(slot));
    }
    arrangement = SortedArrangement(names, NameOrder::kFileNameCompare);
  }
  tree_storage::Slots records;
  const auto take = [this, &records](std::uint32_t slot) {
    records.push_back(FileRecord(slot), storage_->arena);
  };
  try {
    if (sorted) {
      for (const std::uint32_t from : arrangement) take(live[from]);
    } else {
      for (std::uint32_t slot = 0; slot < FileSlots(); ++slot) {
        if (FileLive(slot)) take(slot);
      }
    }
  } catch (...) {
    records.Release(storage_->arena);
    throw;
  }
  files_.Swap(records);
  records.Release(storage_->arena);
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
    folderIndex_ = std::make_unique<NameIndex>(FolderNames(), DirCount, SlotOrder::kLastToFirst);
  }
  if (folderIndex_) {
    const std::uint32_t found = folderIndex_->First(segment, FolderNames());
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
    folderIndex_ = std::make_unique<NameIndex>(FolderNames(), DirCount, SlotOrder::kLastToFirst);
  }
  if (folderIndex_) {
    // One search gives the folder or the place for the new one.
    std::uint32_t hash = 0;
    const std::size_t place = folderIndex_->Probe(segment, hash, FolderNames());
    const std::uint32_t found = folderIndex_->FirstAt(place);
    if (found != NameIndex::kNone) return dirs_[found];
    TItemInfo* folder = make();
    dirs_.push_back(folder, storage_->arena);
    ++DirCount;
    folderIndex_->Fill(place, hash, static_cast<std::uint32_t>(dirs_.size() - 1));
    return folder;
  }
  if (TItemInfo* folder = FindFolder(segment, nullptr)) return folder;
  TItemInfo* folder = make();
  dirs_.push_back(folder, storage_->arena);
  ++DirCount;
  return folder;
}

void TTreeList::AppendFile(TItemInfo* item) {
  files_.push_back(item, storage_->arena);
  if (fileIndex_) fileIndex_->Add(static_cast<std::uint32_t>(FileSlots() - 1), FileNames());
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
  if (fileIndex_) fileIndex_->Add(packedCount_ - 1, FileNames());
  return true;
}

bool TTreeList::RemoveFirstFile(std::string_view name, std::int64_t& size) {
  if (!fileIndex_ && FileCount() >= kIndexThreshold)
    fileIndex_ = std::make_unique<NameIndex>(FileNames(), FileCount(), SlotOrder::kFirstToLast);
  const std::size_t slots = FileSlots();
  std::size_t slot = 0;
  if (fileIndex_) {
    const std::uint32_t found = fileIndex_->First(name, FileNames());
    if (found == NameIndex::kNone) return false;
    fileIndex_->RemoveFirst(name, FileNames());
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
  if (folderIndex_) folderIndex_->RemoveFirst(item->Name, FolderNames());
  dirs_[slot] = nullptr;
  ++dirHoles_;
  --DirCount;
  return item;
}

void TTreeList::SortLevel(std::vector<TItemInfo*>& scratch) {
  // The packed files of a big level are sorted first and get their records
  // in sorted order, so that the walk which follows a sort (a save, as a
  // rule) reads the records one after the other instead of all over the
  // tree's memory. A small level's records lie close together anyway.
  constexpr std::size_t kSortPackedFrom = 256;
  const bool filesSorted = packedCount_ > 0 && FileCount() >= kSortPackedFrom;
  if (filesSorted) Unpack(FileOrder::kSorted);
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
  Root = NewLevel();
  CurList = Root;
}

TMyTree::TMyTree(PartOfLoad)
    : storage_(std::make_unique<tree_storage::Storage>(false)), levels_(false) {
  Root = NewLevel();
  CurList = Root;
}

// The pools free the levels and records chunk by chunk, never recursively,
// so that no depth of folders can exhaust the stack.
TMyTree::~TMyTree() = default;

TTreeList* TMyTree::NewLevel() {
  if (freeLevels_.empty()) {
    return levels_.New([this](void* place) { return new (place) TTreeList(*storage_); });
  }
  TTreeList* level = freeLevels_.back();
  freeLevels_.pop_back();
  return level;
}

void TMyTree::FreeLevel(TTreeList* level) {
  level->Reset();
  freeLevels_.push_back(level);
}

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
        made->Children = NewLevel();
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
  FreeLevel(level);
}

bool TMyTree::IsDirEmpty(const std::string& path) {
  TTreeList* parent = nullptr;
  std::size_t slot = 0;
  TTreeList* level = FindLevel(path, &parent, &slot);
  return level == nullptr || (level->Count() == 0 && !IsUnlistedFolder(*parent->dirs_[slot]));
}

void TMyTree::LoadFromNst(const std::string& fileName, std::string& header,
                          const NstSplitting& splitting) {
  header.clear();
  // The header line through a small buffer: the entry lines are read by
  // the readers of the parts, or by one of the whole file's buffer.
  NstReader head(fileName, TextFileReader::kMinBufferBytes);
  header = head.ReadHeader();
  const std::uint64_t entries = head.file().LastLineBytes();
  const std::size_t parts = NstPartCount(head.file().FileBytes(), splitting);
  if (parts > 1) {
    std::vector<std::uint64_t> starts;
    try {
      starts = FolderLineStarts(fileName, entries, parts);
    } catch (const KalidorError&) {
      // The reading of the whole file reports it, at its line.
    }
    if (starts.size() > 1) return LoadInParts(fileName, head.root(), starts);
  }
  ReadEntriesFrom(fileName, head.root(), entries, 1);
}

void TMyTree::ReadEntriesFrom(const std::string& fileName, const std::string& root,
                              std::uint64_t begin, std::int64_t linesBefore) {
  NstReader reader(fileName);
  reader.ReadRange(root, begin, std::numeric_limits<std::uint64_t>::max(), linesBefore);
  ReadEntries(reader);
}

void TMyTree::ReadEntries(NstReader& reader) {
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

namespace {

// A part is read through a smaller buffer than a whole file, as many parts
// are read at once.
constexpr std::size_t kPartBufferBytes = 64 << 10;

// One part of a snapshot read apart: what it read, its lines, and what
// ended it early.
struct PartRead {
  std::unique_ptr<TMyTree> tree;
  std::int64_t lines = 0;
  std::exception_ptr failed;
};

}  // namespace

void TMyTree::LoadInParts(const std::string& fileName, const std::string& root,
                          const std::vector<std::uint64_t>& starts) {
  const auto end = [&starts](std::size_t k) {
    return k + 1 < starts.size() ? starts[k + 1] : std::numeric_limits<std::uint64_t>::max();
  };
  std::vector<PartRead> parts(starts.size());
  WorkPool::Shared().ForEachPart(starts.size(), [&](std::size_t k) {
    PartRead& part = parts[k];
    try {
      // The first part goes into this tree, with the header's line counted.
      if (k > 0) part.tree.reset(new TMyTree(PartOfLoad{}));
      TMyTree& into = k == 0 ? *this : *part.tree;
      NstReader reader(fileName, kPartBufferBytes);
      reader.ReadRange(root, starts[k], end(k), k == 0 ? 1 : 0);
      into.ReadEntries(reader);
      part.lines = reader.file().LineNumber();
    } catch (const Interrupted&) {
      throw;  // a stop ends the load: ForEachPart passes it on
    } catch (...) {
      part.failed = std::current_exception();
    }
  });
  std::int64_t linesBefore = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    PartRead& part = parts[k];
    if (part.failed) {
      // The first part failed at its bad line, as a single reader would;
      // from a later one on, the file is read by one reader.
      if (k == 0) std::rethrow_exception(part.failed);
      parts.clear();
      return ReadEntriesFrom(fileName, root, starts[k], linesBefore);
    }
    linesBefore += part.lines;
    if (k > 0) Join(std::move(part.tree));
  }
}

void TMyTree::AppendFilesOf(TTreeList* into, TTreeList* from) {
  for (std::size_t slot = 0; slot < from->FileSlots(); ++slot) {
    if (from->FileLive(slot)) into->AppendFile(from->FileRecord(slot));
  }
}

void TMyTree::Join(std::unique_ptr<TMyTree> joining) {
  // Kept first, so that whatever is linked here stays alive, even when the
  // join fails part-way (out of memory).
  joined_.push_back(std::move(joining));
  TMyTree* part = joined_.back().get();
  TTreeList* current = part->CurList;
  // Pairs of levels of the same path, here and in `part`, still to join.
  std::vector<std::pair<TTreeList*, TTreeList*>> pending{{Root, part->Root}};
  while (!pending.empty()) {
    const auto [into, from] = pending.back();
    pending.pop_back();
    if (from == part->CurList) current = into;
    AppendFilesOf(into, from);
    // The folders in the order they were made: from the first slot on.
    for (TItemInfo* folder : from->dirs_) {
      if (folder == nullptr) continue;
      bool made = false;
      TItemInfo* here = into->FindOrAddFolder(folder->Name, [&made, folder] {
        made = true;
        return folder;
      });
      if (!made) pending.emplace_back(here->Children, folder->Children);
    }
    // What `from` held is here now, or was here already.
    if (from != part->Root) --part->folderRecords_;
    from->Reset();
  }
  folderRecords_ += part->folderRecords_;
  fileRecords_ += part->fileRecords_;
  sizeSum_ += part->sizeSum_;
  if (part->sizeMagnitudeOverflow_ ||
      part->sizeMagnitude_ > std::numeric_limits<std::uint64_t>::max() - sizeMagnitude_)
    sizeMagnitudeOverflow_ = true;
  sizeMagnitude_ += part->sizeMagnitude_;
  CurList = current;
  ForgetFolderPath();
}

void TMyTree::SaveToNst(const std::string& fileName, const std::string& header,
                        TextFileWriter::Mode mode) {
  TextFileWriter file(fileName, mode);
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
  levels_.ForEach([&scratch](TTreeList& level) { level.SortLevel(scratch); });
  for (const std::unique_ptr<TMyTree>& part : joined_) {
    part->levels_.ForEach([&scratch](TTreeList& level) { level.SortLevel(scratch); });
  }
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

}  // namespace kalidor
