// TMyTree: a folder tree of copied snapshot entries, built from a flat
// sequence of folder lines (relative paths) and file lines (bare names). It
// gives look-up and removal by relative path, sorting level by level, a
// depth-first walk with the current relative path at hand, NST load and save,
// and BuildDiffTree for one side of the visible list.
//
// Ownership: a TMyTree owns every level (TTreeList) and every record in it;
// all records are copies, so the caller keeps what it passes in. Pointers that
// the tree hands out (levels, records) are borrowed and live until the record
// is removed or the tree is destroyed. A record's Name must not be changed
// while it is in a tree (the look-up index refers to it).
//
// Names match only when they are the same bytes (CompareNoCase gives 0 for
// identical texts only), so "Photos" and "photos" are two folders. Look-ups
// do not grow with the number of siblings: each level keeps an index beside
// its level order once it is big enough.
//
// A tree is not changed while it is being walked: the walk keeps indices into
// the levels (CurList, CurIndex and its stack) and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "snapshot/item_info.h"

namespace kalidor {

class TMyTree;

// One folder level: DirCount folder records at the front (each with its own
// level in Children, Name a single path segment), then the file records
// (Children null, Name the bare file name). New folders stand at the front in
// reverse order of creation, files in the order they were added, until Sort.
class TTreeList {
 public:
  // Read-only view of the level's records in level order: Items[0] to
  // Items[DirCount - 1] are the folders, the rest the files. Supports size(),
  // empty(), operator[] and range-for; the tree alone changes a level.
  class ItemView {
   public:
    class Iterator {
     public:
      Iterator(const ItemView* view, std::size_t index) : view_(view), index_(index) {}
      TItemInfo* operator*() const { return (*view_)[index_]; }
      Iterator& operator++() {
        ++index_;
        return *this;
      }
      bool operator==(const Iterator& other) const { return index_ == other.index_; }
      bool operator!=(const Iterator& other) const { return index_ != other.index_; }

     private:
      const ItemView* view_;
      std::size_t index_;
    };

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    TItemInfo* operator[](std::size_t index) const;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

   private:
    friend class TTreeList;
    explicit ItemView(TTreeList& level) : level_(level) {}
    TTreeList& level_;
  };

  TTreeList() = default;
  TTreeList(const TTreeList&) = delete;
  TTreeList& operator=(const TTreeList&) = delete;

  ItemView Items{*this};
  // Number of folder records at the front of Items; kept by the tree, read only.
  int DirCount = 0;

 private:
  friend class TMyTree;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::size_t Count() const { return dirs_.size() + files_.size() - dirHoles_ - fileHoles_; }
  std::size_t FileCount() const { return files_.size() - fileHoles_; }
  TItemInfo* At(std::size_t index);
  void Compact();

  // The folder record named `segment` and its slot in dirs_, or null.
  TItemInfo* FindFolder(std::string_view segment, std::size_t* slot);
  // Puts a folder record at level index 0.
  void InsertFolder(ItemPtr item);
  void AppendFile(ItemPtr item);
  // Removes the first file record named `name`; false when there is none.
  bool RemoveFirstFile(std::string_view name);
  // Takes the folder record at `slot` out of the level and gives it back.
  ItemPtr TakeFolder(std::size_t slot);
  void SortLevel();

  void BuildFolderIndex();
  void BuildFileIndex();

  // Folder records in reverse level order (the newest last, so that putting
  // one in front costs nothing) and file records in level order. A removed
  // record leaves a null slot until the next Compact.
  std::vector<ItemPtr> dirs_;
  std::vector<ItemPtr> files_;
  std::size_t dirHoles_ = 0;
  std::size_t fileHoles_ = 0;
  // Built once a level holds more than a few folders or files. The keys
  // refer to the records' Names. Folder names are unique in a level; file
  // names may repeat, so each file slot links to the next slot of its name.
  bool folderIndexBuilt_ = false;
  std::unordered_map<std::string_view, std::uint32_t> folderIndex_;
  bool fileIndexBuilt_ = false;
  std::unordered_map<std::string_view, std::uint32_t> fileIndex_;  // name -> first slot
  std::vector<std::uint32_t> fileNext_;                            // slot -> next of that name
  // The level's place in its tree's list of levels.
  std::size_t treeSlot_ = 0;
};

class TMyTree {
 public:
  TMyTree();
  ~TMyTree();
  TMyTree(const TMyTree&) = delete;
  TMyTree& operator=(const TMyTree&) = delete;

  // Relative path of the level the walk is in, each segment followed by a
  // backslash; empty at the root level.
  std::string CurPath;
  // The root level: the folder that the header line names.
  TTreeList* Root;
  // Where the walk stands, and where AddItem puts a file.
  TTreeList* CurList;
  // Index in CurList of the record the walk gave last; -1 before the first.
  int CurIndex = -1;

  // Adds a copy of `item`. A file goes into CurList. A folder (Name a
  // relative path ending with a backslash) is found or created segment by
  // segment from the root; folders created on the way down get state Unequal,
  // the last one the record's own state; an existing folder is not changed.
  // CurList becomes the folder's level. A folder path with an empty segment or
  // without its closing backslash fails with the assertion
  // "Illegal path in MyTree.AddItem\r" + Name, and nothing is added.
  void AddItem(const TItemInfo& item);

  // The level of the folder at the relative path `path` (ending with a
  // backslash), or null when it is not in the tree. When found, *parent and
  // *index (either may be null) name the folder record: (*parent)->Items[*index].
  // A path without its closing backslash or with an empty segment fails with
  // "Illegal path in FindDir\r" + path, once the segments before it were found.
  TTreeList* FindDir(const std::string& path, TTreeList** parent, int* index);

  // The depth-first walk: at each level first its files in level order, then
  // its folders in level order, each folder at once followed by its content.
  // During the walk CurPath + Name is a file's relative path; right after a
  // folder record is given, CurPath is that folder's relative path. GetFirst
  // starts a new walk; both give null at the end.
  TItemInfo* GetFirst();
  TItemInfo* GetNext();

  // Removes the first file record named like the last segment of `path`
  // from the folder named by the rest (which ends with a backslash). Nothing
  // happens when either is not in the tree. A path without a backslash fails
  // in FindDir; files of the root level go through RemoveRootFile.
  void RemoveFile(const std::string& path);
  // Removes the folder at `path` when it is in the tree and holds nothing.
  void RemoveDirIfEmpty(const std::string& path);
  // True when the folder at `path` is not in the tree or holds nothing.
  bool IsDirEmpty(const std::string& path);

  // Adds every entry of the NST file `fileName` (internal path); `header`
  // gets its header line. Malformed lines and I/O errors throw the reader's
  // errors; the entries read before stay in the tree.
  void LoadFromNst(const std::string& fileName, std::string& header);
  // Writes the tree as an NST file with `header` as its first line. The file
  // is replaced only when it was written completely.
  void SaveToNst(const std::string& fileName, const std::string& header);
  // Sorts every level: folders by CompareNoCase, files by FileNameCompare.
  void Sort();

  // For files that lie directly in the root: adds a copy of `item` to the
  // root level (CurList becomes the root level), or removes the first root
  // file record named `name` (nothing happens when there is none).
  void AddRootFile(const TItemInfo& item);
  void RemoveRootFile(const std::string& name);

 private:
  void AddOwned(ItemPtr item);
  TTreeList* NewLevel();
  // Frees an emptied level that no record refers to any more.
  void FreeLevel(TTreeList* level);
  // FindDir without the index out: the level and where its record stands.
  TTreeList* FindLevel(const std::string& path, TTreeList** parent, std::size_t* slot);
  void PopLevel();

  // Every level of the tree; Root is levels_[0].
  std::vector<std::unique_ptr<TTreeList>> levels_;
  // For each level the walk has entered: the parent level and the index of
  // the folder record in it.
  std::vector<std::pair<TTreeList*, int>> stack_;
};

// A tree of the differences of one side (IsSource: the Source side, state
// ToRight; else the Destination side, state ToLeft), built from the visible
// list in its order: folder rows of the side's state; Unequal folder rows just
// before the first of their file rows that is taken; file rows of the side's
// state or Unequal. The rows are copied; the list is not changed.
std::unique_ptr<TMyTree> BuildDiffTree(const std::vector<TItemInfo*>& visibleList, bool IsSource);

}  // namespace kalidor
