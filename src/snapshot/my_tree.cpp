#include "snapshot/my_tree.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

// Levels with at most this many folders (or files) are searched by a plain
// pass; bigger ones get an index.
constexpr std::size_t kIndexThreshold = 16;

// A folder path fit for AddItem: non-empty segments, each ended by a backslash.
bool IsFolderPath(std::string_view path) {
  return !path.empty() && path.front() != '\\' && path.back() == '\\' &&
         path.find("\\\\") == std::string_view::npos;
}

ItemPtr CopyOf(const TItemInfo& item) {
  auto copy = std::make_unique<TItemInfo>(item);
  copy->Children = nullptr;
  return copy;
}

// A copy of every field but Name, which becomes `segment`.
ItemPtr SegmentCopyOf(const TItemInfo& item, std::string_view segment) {
  auto copy = std::make_unique<TItemInfo>();
  copy->Name.assign(segment);
  copy->Size = item.Size;
  copy->RSize = item.RSize;
  copy->Time = item.Time;
  copy->RTime = item.RTime;
  copy->IsDir = item.IsDir;
  copy->State = item.State;
  return copy;
}

}  // namespace

// ---- TTreeList -------------------------------------------------------------

std::size_t TTreeList::ItemView::size() const { return level_.Count(); }

TItemInfo* TTreeList::ItemView::operator[](std::size_t index) const { return level_.At(index); }

TItemInfo* TTreeList::At(std::size_t index) {
  if (dirHoles_ + fileHoles_ > 0) Compact();
  if (index < dirs_.size()) return dirs_[dirs_.size() - 1 - index].get();
  return files_[index - dirs_.size()].get();
}

void TTreeList::Compact() {
  if (dirHoles_ > 0) {
    std::erase(dirs_, nullptr);
    dirHoles_ = 0;
    if (folderIndexBuilt_) BuildFolderIndex();
  }
  if (fileHoles_ > 0) {
    std::erase(files_, nullptr);
    fileHoles_ = 0;
    if (fileIndexBuilt_) BuildFileIndex();
  }
}

void TTreeList::BuildFolderIndex() {
  folderIndex_.clear();
  folderIndex_.reserve(dirs_.size());
  // Oldest first, so that the record nearest the front of the level wins.
  for (std::size_t slot = 0; slot < dirs_.size(); ++slot) {
    if (dirs_[slot]) folderIndex_.insert_or_assign(dirs_[slot]->Name, static_cast<std::uint32_t>(slot));
  }
  folderIndexBuilt_ = true;
}

void TTreeList::BuildFileIndex() {
  fileIndex_.clear();
  fileIndex_.reserve(files_.size());
  fileNext_.assign(files_.size(), kNone);
  // Last slot first, so that each name ends up at its first slot with the
  // later ones linked behind it.
  for (std::size_t slot = files_.size(); slot-- > 0;) {
    if (!files_[slot]) continue;
    auto [at, inserted] = fileIndex_.try_emplace(files_[slot]->Name, static_cast<std::uint32_t>(slot));
    if (!inserted) {
      fileNext_[slot] = at->second;
      at->second = static_cast<std::uint32_t>(slot);
    }
  }
  fileIndexBuilt_ = true;
}

TItemInfo* TTreeList::FindFolder(std::string_view segment, std::size_t* slot) {
  if (!folderIndexBuilt_ && static_cast<std::size_t>(DirCount) > kIndexThreshold) BuildFolderIndex();
  if (folderIndexBuilt_) {
    auto found = folderIndex_.find(segment);
    if (found == folderIndex_.end()) return nullptr;
    if (slot != nullptr) *slot = found->second;
    return dirs_[found->second].get();
  }
  // Level order is the reverse of the slots: the first match is the last slot.
  for (std::size_t i = dirs_.size(); i-- > 0;) {
    if (dirs_[i] && dirs_[i]->Name == segment) {
      if (slot != nullptr) *slot = i;
      return dirs_[i].get();
    }
  }
  return nullptr;
}

void TTreeList::InsertFolder(ItemPtr item) {
  if (folderIndexBuilt_) folderIndex_.insert_or_assign(item->Name, static_cast<std::uint32_t>(dirs_.size()));
  dirs_.push_back(std::move(item));
  ++DirCount;
}

void TTreeList::AppendFile(ItemPtr item) {
  if (fileIndexBuilt_) {
    auto slot = static_cast<std::uint32_t>(files_.size());
    fileNext_.push_back(kNone);
    auto [at, inserted] = fileIndex_.try_emplace(item->Name, slot);
    if (!inserted) {
      std::uint32_t last = at->second;
      while (fileNext_[last] != kNone) last = fileNext_[last];
      fileNext_[last] = slot;
    }
  }
  files_.push_back(std::move(item));
}

bool TTreeList::RemoveFirstFile(std::string_view name) {
  if (!fileIndexBuilt_ && FileCount() > kIndexThreshold) BuildFileIndex();
  std::size_t slot = 0;
  if (fileIndexBuilt_) {
    auto found = fileIndex_.find(name);
    if (found == fileIndex_.end()) return false;
    slot = found->second;
    if (fileNext_[slot] == kNone) {
      fileIndex_.erase(found);
    } else {
      found->second = fileNext_[slot];
    }
  } else {
    while (slot < files_.size() && !(files_[slot] && files_[slot]->Name == name)) ++slot;
    if (slot == files_.size()) return false;
  }
  files_[slot].reset();
  ++fileHoles_;
  return true;
}

ItemPtr TTreeList::TakeFolder(std::size_t slot) {
  ItemPtr item = std::move(dirs_[slot]);
  if (folderIndexBuilt_) folderIndex_.erase(item->Name);
  ++dirHoles_;
  --DirCount;
  return item;
}

void TTreeList::SortLevel() {
  Compact();
  if (dirs_.size() >= 2) {
    // dirs_ holds the level order reversed.
    std::reverse(dirs_.begin(), dirs_.end());
    SortNames(dirs_, 0, static_cast<int>(dirs_.size()) - 1);
    std::reverse(dirs_.begin(), dirs_.end());
    if (folderIndexBuilt_) BuildFolderIndex();
  }
  if (files_.size() >= 2) {
    SortFiles(files_, 0, static_cast<int>(files_.size()) - 1);
    if (fileIndexBuilt_) BuildFileIndex();
  }
}

// ---- TMyTree ---------------------------------------------------------------

TMyTree::TMyTree() {
  Root = NewLevel();
  CurList = Root;
}

// The levels are freed one by one from levels_, never recursively, so that
// no depth of folders can exhaust the stack.
TMyTree::~TMyTree() = default;

TTreeList* TMyTree::NewLevel() {
  levels_.push_back(std::make_unique<TTreeList>());
  levels_.back()->treeSlot_ = levels_.size() - 1;
  return levels_.back().get();
}

void TMyTree::FreeLevel(TTreeList* level) {
  std::size_t slot = level->treeSlot_;
  if (CurList == level) CurList = Root;  // AddItem must never reach a freed level
  if (slot + 1 != levels_.size()) {
    levels_[slot] = std::move(levels_.back());
    levels_[slot]->treeSlot_ = slot;
  }
  levels_.pop_back();
}

void TMyTree::AddItem(const TItemInfo& item) { AddOwned(CopyOf(item)); }

void TMyTree::AddOwned(ItemPtr item) {
  item->Children = nullptr;
  if (!item->IsDir) {
    CurList->AppendFile(std::move(item));
    return;
  }
  const std::string path = item->Name;
  if (!IsFolderPath(path)) AssertFail("Illegal path in MyTree.AddItem\r" + path, __LINE__);
  TTreeList* level = Root;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    std::string_view segment(path.data() + start, end - start);
    bool last = end + 1 == path.size();
    TItemInfo* folder = level->FindFolder(segment, nullptr);
    if (folder == nullptr) {
      // The added record itself becomes the last segment's folder; the
      // folders on the way down carry copies of it with state Unequal.
      ItemPtr created;
      if (last) {
        created = std::move(item);
        created->Name.assign(segment);
      } else {
        created = SegmentCopyOf(*item, segment);
        created->State = Unequal;
      }
      created->Children = NewLevel();
      folder = created.get();
      level->InsertFolder(std::move(created));
    }
    level = folder->Children;
    start = end + 1;
  }
  CurList = level;
}

void TMyTree::AddRootFile(const TItemInfo& item) {
  CurList = Root;
  Root->AppendFile(CopyOf(item));
}

void TMyTree::RemoveRootFile(const std::string& name) { Root->RemoveFirstFile(name); }

TTreeList* TMyTree::FindLevel(const std::string& path, TTreeList** parent, std::size_t* slot) {
  TTreeList* level = Root;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos || end == start) {
      AssertFail("Illegal path in FindDir\r" + path, __LINE__);
    }
    std::size_t found = 0;
    TItemInfo* folder = level->FindFolder(std::string_view(path.data() + start, end - start), &found);
    if (folder == nullptr) return nullptr;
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
    TItemInfo* record = owner->dirs_[slot].get();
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
  std::size_t cut = CurPath.size() >= 2 ? CurPath.rfind('\\', CurPath.size() - 2) : std::string::npos;
  CurPath.resize(cut == std::string::npos ? 0 : cut + 1);
}

void TMyTree::RemoveFile(const std::string& path) {
  std::size_t split = path.rfind('\\');
  std::string folder = split == std::string::npos ? std::string() : path.substr(0, split + 1);
  TTreeList* level = FindLevel(folder, nullptr, nullptr);
  if (level == nullptr) return;
  level->RemoveFirstFile(std::string_view(path).substr(folder.size()));
}

void TMyTree::RemoveDirIfEmpty(const std::string& path) {
  TTreeList* parent = nullptr;
  std::size_t slot = 0;
  TTreeList* level = FindLevel(path, &parent, &slot);
  if (level == nullptr || level->Count() != 0) return;
  ItemPtr record = parent->TakeFolder(slot);
  FreeLevel(level);
}

bool TMyTree::IsDirEmpty(const std::string& path) {
  TTreeList* level = FindLevel(path, nullptr, nullptr);
  return level == nullptr || level->Count() == 0;
}

void TMyTree::LoadFromNst(const std::string& fileName, std::string& header) {
  header.clear();
  TextFileReader file(fileName);
  if (!file.ReadLine(header)) return;
  while (ItemPtr item = ReadEntry(file)) {
    try {
      AddOwned(std::move(item));
    } catch (const AssertionError& error) {
      // Like the reader's own errors, a refused path names its file and line.
      throw AssertionError(std::string(error.what()) + "\rFile " + ToNativePath(file.path()) +
                           ", line " + std::to_string(file.LineNumber()));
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
      folderLine = *item;
      folderLine.Name = CurPath;
      WriteEntry(file, folderLine);
    }
  }
  file.Commit();
}

void TMyTree::Sort() {
  // Every level is sorted by itself, so the order of visiting does not matter.
  for (const auto& level : levels_) level->SortLevel();
}

std::unique_ptr<TMyTree> BuildDiffTree(const std::vector<TItemInfo*>& visibleList, bool IsSource) {
  const std::uint8_t side = IsSource ? ToRight : ToLeft;
  auto tree = std::make_unique<TMyTree>();
  const TItemInfo* pendingFolder = nullptr;
  for (const TItemInfo* row : visibleList) {
    if (row->IsDir) {
      pendingFolder = nullptr;
      if (row->State == side) {
        tree->AddItem(*row);
      } else if (row->State == Unequal) {
        pendingFolder = row;
      }
    } else if (row->State == side || row->State == Unequal) {
      if (pendingFolder != nullptr) {
        tree->AddItem(*pendingFolder);
        pendingFolder = nullptr;
      }
      tree->AddItem(*row);
    }
  }
  return tree;
}

}  // namespace kalidor
