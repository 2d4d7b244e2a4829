// TMyTree: a folder tree of copied snapshot entries, built from a flat
// sequence of folder lines (relative paths) and file lines (bare names). It
// gives look-up and removal by relative path, sorting level by level, a
// depth-first walk with the current relative path at hand, NST load and save,
// and BuildDiffTree for one side of the visible list.
//
// Ownership: a TMyTree owns every level (TTreeList) and every record in it;
// all records are copies, so the caller keeps what it passes in. Pointers that
// the tree hands out (levels, records) are borrowed and live until the record
// is removed or the tree is destroyed. A record's Name and Size must not be
// changed while it is in a tree (the look-up index and the counts of
// CountAll refer to them).
//
// Memory: a tree holds millions of entries when it holds a whole snapshot,
// so records, levels, names and the levels' arrays come from storage that the
// tree owns in large blocks and frees at once when it is destroyed
// (snapshot/tree_storage.h); a removed record or level is kept for the
// tree's next new one. The file lines that
// LoadFromNst reads are kept packed (name, size and time) and get a record
// only when one is asked for (Items, the walk, Sort): the scripts look up,
// remove and count the files of a whole Destination snapshot without that.
//
// Names match only when they are the same bytes (CompareNoCase gives 0 for
// identical texts only), so "Photos" and "photos" are two folders. Look-ups
// do not grow with the number of siblings: each level keeps an index beside
// its level order once it is big enough and is searched by name.
//
// A tree is not changed while it is being walked: the walk keeps indices into
// the levels (CurList, CurIndex and its stack) and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/text_file.h"
#include "snapshot/item_info.h"
#include "snapshot/nst_parts.h"
#include "snapshot/tree_storage.h"

namespace kalidor {

class NstReader;

// One folder level: DirCount folder records at the front (each with its own
// level in Children, Name a single path segment), then the file records
// (Children null, Name the bare file name). New folders stand at the front in
// reverse order of creation, files in the order they were added, until Sort.
// Levels are made and freed by their tree only.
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

  TTreeList(const TTreeList&) = delete;
  TTreeList& operator=(const TTreeList&) = delete;
  ~TTreeList();

  ItemView Items{*this};
  // Number of folder records at the front of Items; kept by the tree, read only.
  int DirCount = 0;

 private:
  friend class TMyTree;

  explicit TTreeList(tree_storage::Storage& storage);

  std::size_t Count() const { return static_cast<std::size_t>(DirCount) + FileCount(); }
  std::size_t FileCount() const { return packedCount_ - packedHoles_ + files_.size() - fileHoles_; }
  TItemInfo* At(std::size_t index);
  // Gives every packed file its record and closes the slots of removed
  // files: the files stay in level order, or with kSorted are sorted as
  // SortFiles sorts them, the packed ones getting their records in sorted
  // order. In level order nothing is done when no file is packed.
  enum class FileOrder { kLevel, kSorted };
  void Unpack(FileOrder order = FileOrder::kLevel);
  // Closes the slots of removed records (the packed ones are closed by
  // Unpack); the slot numbers change.
  void Compact();
  // Back to an empty level, for use as another folder's level.
  void Reset();

  // File slots number the packed files first, then the records of files_.
  std::size_t FileSlots() const { return packedCount_ + files_.size(); }
  std::string_view FileName(std::size_t slot) const { return FileNames().Name(slot); }
  bool FileLive(std::size_t slot) const { return FileNames().Live(slot); }
  std::int64_t FileSize(std::size_t slot) const;
  // The record of the live file `slot`: a packed one is unpacked into a
  // record of the tree's store first.
  TItemInfo* FileRecord(std::size_t slot);

  // The slots of the folders and of the files as their name indices see them.
  tree_storage::SlotNames FolderNames() const { return {*storage_, dirs_}; }
  tree_storage::SlotNames FileNames() const {
    return {*storage_, files_, packedBegin_, packedCount_};
  }

  // The folder record named `segment` and its slot in dirs_, or null.
  TItemInfo* FindFolder(std::string_view segment, std::size_t* slot);
  // The folder record named `segment`; when there is none, the record that
  // `make()` gives is put at level index 0 and returned.
  template <typename Make>
  TItemInfo* FindOrAddFolder(std::string_view segment, Make make);
  void AppendFile(TItemInfo* item);
  // Appends a file line read from a snapshot without making a record for
  // it; false (and nothing done) when it cannot be kept packed here.
  bool AppendPacked(const TItemInfo& entry);
  // Removes the first file named `name` and gives its Size; false when
  // there is none.
  bool RemoveFirstFile(std::string_view name, std::int64_t& size);
  // Takes the folder record at `slot` out of the level and gives it back.
  TItemInfo* TakeFolder(std::size_t slot);
  // Sorts the level; `scratch` is working room shared by all levels.
  void SortLevel(std::vector<TItemInfo*>& scratch);

  // Folder records in reverse level order (the newest last, so that putting
  // one in front costs nothing). Then the files in level order: the packed
  // ones (packedCount_ entries from packedBegin_ on in the tree's store of
  // packed files), then the records of files_. A removed file or folder
  // leaves its slot empty (null, or marked removed) until the next Compact
  // or Unpack. (The counters come first: a level stays small.)
  std::uint32_t packedBegin_ = 0;
  std::uint32_t packedCount_ = 0;
  std::uint32_t packedHoles_ = 0;
  std::uint32_t dirHoles_ = 0;
  std::uint32_t fileHoles_ = 0;
  tree_storage::Storage* storage_;
  tree_storage::Slots dirs_;
  tree_storage::Slots files_;
  // Made when a level with more than a few folders (files) is searched, and
  // dropped when its slots change wholesale (Compact, Sort, Unpack); the next
  // search makes it again.
  std::unique_ptr<tree_storage::NameIndex> folderIndex_;
  std::unique_ptr<tree_storage::NameIndex> fileIndex_;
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
  // A folder marked as not listed (IsUnlistedFolder) is never empty: what it
  // holds is not known, so it stays, and so do the folders above it.
  void RemoveDirIfEmpty(const std::string& path);
  // True when the folder at `path` is not in the tree or holds nothing (a
  // folder marked as not listed is never empty).
  bool IsDirEmpty(const std::string& path);

  // Adds every entry of the NST file `fileName` (internal path); `header`
  // gets its header line. A 0-byte file, a refused path, malformed lines and
  // I/O errors throw the reader's errors; the entries read before stay in
  // the tree.
  //
  // A big file (see `splitting`, snapshot/nst_parts.h) is read in parts at
  // once on the work pool (the calling thread reads some of them and waits
  // for the others): the first part into this tree, each other one into a
  // tree of its own, which is then joined to this one in file order on the
  // calling thread. The tree is the one a single reader makes: the
  // same folders, files and values in the same level order. When a part
  // fails, the file is read on from that part's first line by the calling
  // thread, so that the error and the entries kept are those of a single
  // reader; a stop asked for (Interrupted) ends every part.
  void LoadFromNst(const std::string& fileName, std::string& header,
                   const NstSplitting& splitting = {});
  // Writes the tree as an NST file with `header` as its first line, written
  // as `mode` says: by default the file is replaced only when it was
  // written completely; kCreate makes a new file for a caller that syncs it
  // and puts it in place (platform/staged_files.h).
  void SaveToNst(const std::string& fileName, const std::string& header,
                 TextFileWriter::Mode mode = TextFileWriter::Mode::kReplace);
  // Sorts every level: folders by CompareNoCase, files by FileNameCompare.
  void Sort();

  // For files that lie directly in the root: adds a copy of `item` to the
  // root level (CurList becomes the root level), or removes the first root
  // file record named `name` (nothing happens when there is none).
  void AddRootFile(const TItemInfo& item);
  void RemoveRootFile(const std::string& name);

  // What a walk over the whole tree counts: its folder records, its file
  // records, and the Size of its file records added up in double precision
  // in walk order. The tree keeps the counts as it changes, so this needs no
  // walk while the sum is exact in any order; it leaves the walk's state
  // (CurPath, CurList, CurIndex) alone.
  struct Totals {
    std::int64_t folders = 0;
    std::int64_t files = 0;
    double totalSize = 0;
  };
  Totals CountAll();

 private:
  void AddFile(TTreeList* level, TItemInfo* record);
  // Finds or creates the folders of `source.Name`; the last one is made of
  // `source`, the ones on the way too but with state Unequal.
  void AddFolder(const TItemInfo& source);
  // FindDir without the index out: the level and where its record stands.
  TTreeList* FindLevel(std::string_view path, TTreeList** parent, std::size_t* slot);
  // How many leading segments `path` shares with the remembered folder path;
  // `from` gets the position behind them.
  std::size_t KnownSegments(std::string_view path, std::size_t& from) const;
  void ForgetFolderPath();
  void PopLevel();
  // Counts a file of size `size` in (sign 1) or out (sign -1) of the totals.
  void CountFile(std::int64_t size, int sign);
  Totals WalkTotals();

  // A tree of one part of a snapshot read in parts: its memory comes in
  // blocks no bigger than a small tree's, so that the many parts' last
  // blocks add up to little.
  struct PartOfLoad {};
  explicit TMyTree(PartOfLoad);

  // The entry lines that `reader` reads, added as LoadFromNst adds them.
  void ReadEntries(NstReader& reader);
  // The same for the entry lines of `fileName` from the byte `begin` (a
  // line's first) to the end, the `linesBefore` lines before it counted.
  void ReadEntriesFrom(const std::string& fileName, const std::string& root, std::uint64_t begin,
                       std::int64_t linesBefore);
  // LoadFromNst of the parts that begin at `starts` (more than one) in the
  // snapshot of the header line `root`.
  void LoadInParts(const std::string& fileName, const std::string& root,
                   const std::vector<std::uint64_t>& starts);
  // Joins `part`, a tree of the entry lines that follow those read into
  // this tree, as if this tree had read them: each folder of `part` is found
  // or made in the level of the same path here, in the order `part` made
  // them, its files follow the files already there, and CurList becomes
  // the level of the last folder line read. A folder new here keeps its
  // whole subtree, records, levels and storage from `part`, which this tree
  // keeps from now on.
  void Join(std::unique_ptr<TMyTree> part);
  // Appends the live files of `from` (a level of `part`) to `into`.
  void AppendFilesOf(TTreeList* into, TTreeList* from);

  // Makes a level, or takes a freed one again; gives back an emptied level
  // that no record refers to any more.
  TTreeList* NewLevel();
  void FreeLevel(TTreeList* level);

  std::unique_ptr<tree_storage::Storage> storage_;
  // Every level of the tree, and those freed for the next new one. After the
  // storage, so that the levels go first: their arrays give their memory
  // back to the storage's arena.
  tree_storage::Pool<TTreeList> levels_;
  std::vector<TTreeList*> freeLevels_;
  // The trees of parts joined to this one, whose records, levels and
  // storage this tree's levels refer to. Each of their levels keeps its
  // arrays in its own tree's storage, so that each tree's parts go
  // together, in any order.
  std::vector<std::unique_ptr<TMyTree>> joined_;
  // For each level the walk has entered: the parent level and the index of
  // the folder record in it.
  std::vector<std::pair<TTreeList*, int>> stack_;

  // A folder path found or added last, for the next look-up that shares its
  // beginning (snapshot folder lines come depth first, and the scripts remove
  // file after file of one folder): for each segment of folderPath_ the
  // position of its backslash and the folder's level. A folder name is
  // unique in its level (a folder is made only where none of that name was
  // found), so a found folder stays the one a search would find until a
  // folder is removed, which forgets the path.
  std::string folderPath_;
  std::vector<std::pair<std::size_t, TTreeList*>> folderPathLevels_;
  // Working room of AddFolder: where the segments still to be found end.
  std::vector<std::size_t> segmentEnds_;

  // The counts of CountAll. Sizes are added modulo 2^64; their magnitudes
  // tell whether every partial sum is exact in a double.
  std::int64_t folderRecords_ = 0;
  std::int64_t fileRecords_ = 0;
  std::uint64_t sizeSum_ = 0;
  std::uint64_t sizeMagnitude_ = 0;
  bool sizeMagnitudeOverflow_ = false;
};

// A tree of the differences of one side (IsSource: the Source side, state
// ToRight; else the Destination side, state ToLeft), built from the visible
// list in its order: folder rows of the side's state; Unequal folder rows just
// before the first of their file rows that is taken; file rows of the side's
// state or Unequal. The rows are copied; the list is not changed. The
// Destination side's copies of Unequal rows carry the Destination entry's
// size and time (RSize, RTime) as their Size and Time, so that the tree
// describes that side.
//
// `visibleList` is any sequence of rows whose elements have IsDir(), State()
// and CopyTo(TItemInfo&), the visible list of a comparison
// (compare/visible_rows.h) in the program: this layer does not know how the
// result list stores its rows.
template <typename Rows>
std::unique_ptr<TMyTree> BuildDiffTree(const Rows& visibleList, bool IsSource) {
  const std::uint8_t side = IsSource ? ToRight : ToLeft;
  auto tree = std::make_unique<TMyTree>();
  TItemInfo record;  // one record for every row copied, its name's storage reused
  auto add = [&](const auto& row) {
    row.CopyTo(record);
    // An Unequal row holds the Source entry's values; the Destination's tree
    // carries the Destination entry's size and time (RSize and RTime stay).
    if (!IsSource && record.State == Unequal) {
      if (!record.IsDir) record.Size = record.RSize;
      record.Time = record.RTime;
    }
    tree->AddItem(record);
  };
  // The rows may be values made as the list is walked: the pending one is
  // kept as a copy.
  std::optional<std::remove_cvref_t<decltype(*std::begin(visibleList))>> pendingFolder;
  for (const auto& row : visibleList) {
    if (row.IsDir()) {
      pendingFolder.reset();
      if (row.State() == side) {
        add(row);
      } else if (row.State() == Unequal) {
        pendingFolder = row;
      }
    } else if (row.State() == side || row.State() == Unequal) {
      if (pendingFolder) {
        add(*pendingFolder);
        pendingFolder.reset();
      }
      add(row);
    }
  }
  return tree;
}

}  // namespace kalidor
