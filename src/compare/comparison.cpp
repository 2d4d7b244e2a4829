#include "compare/comparison.h"

#include <utility>

#include "platform/errors.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

// One side of the merge: the open snapshot, the check of its order, and the
// records that the merge gave back for reuse (equal pairs are the common
// case, and reading into a used record needs no allocation).
class SnapshotSide {
 public:
  explicit SnapshotSide(const std::string& file) : reader_(file) {}

  // Reads the header line, the root path; a 0-byte file is no snapshot.
  void ReadRoot(std::string& root) { root = reader_.ReadHeader(); }

  // The next entry, or null at the end of the file.
  ItemPtr Next() {
    ItemPtr item = TakeRecord();
    if (!reader_.ReadEntry(*item)) {
      Recycle(std::move(item));
      return nullptr;
    }
    CheckOrder(*item);
    return item;
  }

  // Takes back a record that is no longer needed.
  void Recycle(ItemPtr item) {
    if (spare_.size() < kMaxSpare) spare_.push_back(std::move(item));
  }

 private:
  static constexpr std::size_t kMaxSpare = 4;

  ItemPtr TakeRecord() {
    if (spare_.empty()) return std::make_unique<TItemInfo>();
    ItemPtr item = std::move(spare_.back());
    spare_.pop_back();
    return item;
  }

  // Each folder line must sort after the folder line before it, each file
  // line not before the file line before it in the same folder.
  void CheckOrder(const TItemInfo& item) {
    if (item.IsDir) {
      if (hasPreviousFolder_ && DirCompare(item.Name, previousFolder_) <= 0) OrderError();
      previousFolder_.assign(item.Name);
      hasPreviousFolder_ = true;
      hasPreviousFile_ = false;
    } else {
      if (hasPreviousFile_ && FileNameCompare(item.Name, previousFile_) < 0) OrderError();
      previousFile_.assign(item.Name);
      hasPreviousFile_ = true;
    }
  }

  [[noreturn]] void OrderError() {
    throw KalidorError("Snapshot is not in the expected order\rFile " +
                       ToNativePath(reader_.file().path()) + ", line " +
                       std::to_string(reader_.file().LineNumber()) +
                       "\rNormalize it with \"Normalize Total Commander NST-file...\" (or /NORM) "
                       "and compare again");
  }

  NstReader reader_;
  std::vector<ItemPtr> spare_;
  std::string previousFolder_;
  bool hasPreviousFolder_ = false;
  std::string previousFile_;
  bool hasPreviousFile_ = false;
};

bool IsFileEntry(const ItemPtr& item) { return item && !item->IsDir; }

class Merger {
 public:
  Merger(SnapshotSide& source, SnapshotSide& destination, CompareOptions options,
         std::vector<ItemPtr>& results, int& equalCount)
      : source_(source),
        destination_(destination),
        options_(options),
        results_(results),
        equalCount_(equalCount) {}

  // The merge loop over the folder cursors s and d; the first round, with
  // both empty, merges the files listed before any folder.
  void Run() {
    ItemPtr s;
    ItemPtr d;
    bool start = true;
    while (start || s || d) {
      int order = 0;
      if (start) {
        start = false;
      } else if (!s) {
        order = 1;
      } else if (!d) {
        order = -1;
      } else {
        order = DirCompare(s->Name, d->Name);
      }
      if (order < 0) {
        Emit(std::move(s), ToRight);
        s = EmitRun(source_, ToRight);
      } else if (order > 0) {
        Emit(std::move(d), ToLeft);
        d = EmitRun(destination_, ToLeft);
      } else {
        MergeSameFolder(s, d);
      }
    }
  }

 private:
  // Appends the pending folder row first, if any, then `item` with `state`.
  void Emit(ItemPtr item, TItemState state) {
    if (pending_) results_.push_back(std::move(pending_));
    item->State = state;
    results_.push_back(std::move(item));
  }

  // Emits the file entries that follow on `side` with `state`; gives the
  // folder entry that ends the run, or null at the end of the file.
  ItemPtr EmitRun(SnapshotSide& side, TItemState state) {
    for (;;) {
      ItemPtr item = side.Next();
      if (!IsFileEntry(item)) return item;
      Emit(std::move(item), state);
    }
  }

  // The folder `s` and `d` is on both sides (or both are empty at the start):
  // merges the two folders' files. The folder row waits as pending until its
  // first file row. Leaves the next folder entry of each side in s and d.
  void MergeSameFolder(ItemPtr& s, ItemPtr& d) {
    if (s) {
      s->RTime = d->Time;
      s->State = Unequal;
      destination_.Recycle(std::move(d));
      pending_ = std::move(s);
    }
    ItemPtr fs;
    ItemPtr fd;
    for (;;) {
      if (!fs) fs = source_.Next();
      if (!fd) fd = destination_.Next();
      bool sourceFile = IsFileEntry(fs);
      bool destinationFile = IsFileEntry(fd);
      if (!sourceFile && !destinationFile) break;
      if (!sourceFile) {
        Emit(std::move(fd), ToLeft);
        fd = EmitRun(destination_, ToLeft);
        break;
      }
      if (!destinationFile) {
        Emit(std::move(fs), ToRight);
        fs = EmitRun(source_, ToRight);
        break;
      }
      int order = FileNameCompare(fs->Name, fd->Name);
      if (order < 0) {
        Emit(std::move(fs), ToRight);
      } else if (order > 0) {
        Emit(std::move(fd), ToLeft);
      } else {
        MergeFilePair(std::move(fs), std::move(fd));
      }
    }
    if (pending_) source_.Recycle(std::move(pending_));
    s = std::move(fs);
    d = std::move(fd);
  }

  // The same file on both sides: an Unequal row when it differs, else counted.
  void MergeFilePair(ItemPtr fs, ItemPtr fd) {
    if (Differ(*fs, *fd)) {
      fs->RSize = fd->Size;
      fs->RTime = fd->Time;
      Emit(std::move(fs), Unequal);
    } else {
      ++equalCount_;
      source_.Recycle(std::move(fs));
    }
    destination_.Recycle(std::move(fd));
  }

  bool Differ(const TItemInfo& fs, const TItemInfo& fd) const {
    if (options_.useSize && fs.Size != fd.Size) return true;
    return options_.useDate && fs.Time != fd.Time;
  }

  SnapshotSide& source_;
  SnapshotSide& destination_;
  CompareOptions options_;
  std::vector<ItemPtr>& results_;
  int& equalCount_;
  ItemPtr pending_;  // the folder row that waits for its first file row
};

}  // namespace

void MergeSnapshots(const std::string& srcFile, const std::string& dstFile, CompareOptions options,
                    std::vector<ItemPtr>& results, int& equalCount, std::string& srcRoot,
                    std::string& dstRoot) {
  SnapshotSide source(srcFile);
  SnapshotSide destination(dstFile);
  source.ReadRoot(srcRoot);
  destination.ReadRoot(dstRoot);
  Merger(source, destination, options, results, equalCount).Run();
}

}  // namespace kalidor
