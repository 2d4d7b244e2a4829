#include "compare/comparison.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "compare/merge_parts.h"
#include "compare/time_shift.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "platform/work_pool.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

// One side of the merge: the open snapshot, the check of its order, and the
// records that the merge gave back for reuse (equal pairs are the common
// case, and reading into a used record needs no allocation).
class SnapshotSide {
 public:
  explicit SnapshotSide(const std::string& file,
                        std::size_t bufferBytes = TextFileReader::kFileBufferBytes)
      : reader_(file, bufferBytes) {}

  // Reads the header line, the root path; a 0-byte file is no snapshot.
  void ReadRoot(std::string& root) {
    root = reader_.ReadHeader();
    entriesBegin_ = reader_.file().LastLineBytes();
  }
  // Instead of ReadRoot: reads the part [begin, end) of the entry lines.
  void ReadRange(const std::string& root, std::uint64_t begin, std::uint64_t end) {
    reader_.ReadRange(root, begin, end);
  }
  // Where the entry lines begin, after ReadRoot.
  std::uint64_t EntriesBegin() const { return entriesBegin_; }
  std::uint64_t FileBytes() { return reader_.file().FileBytes(); }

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

  // What was read: the first and the last folder (null: none), and whether
  // a file line came before the first folder line.
  const std::string* FirstFolder() const { return hasPreviousFolder_ ? &firstFolder_ : nullptr; }
  const std::string* LastFolder() const { return hasPreviousFolder_ ? &previousFolder_ : nullptr; }
  bool FilesBeforeFolders() const { return filesBeforeFolders_; }

 private:
  static constexpr std::size_t kMaxSpare = 4;

  ItemPtr TakeRecord() {
    if (spare_.empty()) return std::make_unique<TItemInfo>();
    ItemPtr item = std::move(spare_.back());
    spare_.pop_back();
    return item;
  }

  // Each folder line must not sort before the folder line before it, each
  // file line not before the file line before it in the same folder.
  void CheckOrder(const TItemInfo& item) {
    if (item.IsDir) {
      if (hasPreviousFolder_ && DirCompare(item.Name, previousFolder_) < 0) OrderError();
      if (!hasPreviousFolder_) firstFolder_ = item.Name;
      previousFolder_.assign(item.Name);
      hasPreviousFolder_ = true;
      hasPreviousFile_ = false;
    } else {
      if (!hasPreviousFolder_) filesBeforeFolders_ = true;
      if (hasPreviousFile_ && FileNameCompare(item.Name, previousFile_) < 0) OrderError();
      previousFile_.assign(item.Name);
      hasPreviousFile_ = true;
    }
  }

  [[noreturn]] void OrderError() {
    throw KalidorError("Snapshot is not in the expected order\r" +
                       FileLinePlace(reader_.file().path(), reader_.file().LineNumber()) +
                       "\rNormalize it with \"Normalize Total Commander NST-file...\" (or /NORM) "
                       "and compare again");
  }

  NstReader reader_;
  std::uint64_t entriesBegin_ = 0;
  std::vector<ItemPtr> spare_;
  std::string firstFolder_;
  std::string previousFolder_;
  bool hasPreviousFolder_ = false;
  bool filesBeforeFolders_ = false;
  std::string previousFile_;
  bool hasPreviousFile_ = false;
};

bool IsFileEntry(const ItemPtr& item) { return item && !item->IsDir; }

// Whether the folder path `path` is `folder` or lies below it (both relative
// with a trailing backslash): its first segments, as many as `folder` has,
// name the same folder by DirCompare.
bool IsAtOrBelow(std::string_view path, std::string_view folder) {
  std::size_t end = 0;
  for (char c : folder) {
    if (c != '\\') continue;
    end = path.find('\\', end);
    if (end == std::string_view::npos) return false;
    ++end;
  }
  return DirCompare(path.substr(0, end), folder) == 0;
}

class Merger {
 public:
  Merger(SnapshotSide& source, SnapshotSide& destination, CompareOptions options,
         ResultRows& results, int& equalCount, const std::string& srcRoot,
         const std::string& dstRoot, std::vector<UnlistedFolder>* unlisted)
      : source_(source),
        destination_(destination),
        options_(options),
        results_(results),
        equalCount_(equalCount),
        srcRoot_(srcRoot),
        dstRoot_(dstRoot),
        unlisted_(unlisted) {}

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
      if (StartsUnlisted(order, s, d)) {
        SkipUnlisted(order, s, d);
      } else if (order < 0) {
        Emit(source_, std::move(s), ToRight);
        s = EmitRun(source_, ToRight);
      } else if (order > 0) {
        Emit(destination_, std::move(d), ToLeft);
        d = EmitRun(destination_, ToLeft);
      } else {
        MergeSameFolder(s, d);
      }
    }
  }

 private:
  // Whether the folder that comes next (`s` below zero, `d` above, both at
  // zero) is marked as not listed on a side that has it.
  static bool StartsUnlisted(int order, const ItemPtr& s, const ItemPtr& d) {
    return (order <= 0 && s && IsUnlistedFolder(*s)) || (order >= 0 && d && IsUnlistedFolder(*d));
  }

  // A folder that could not be listed on one side: what lies at and below it
  // is not known there, so nothing of it on either side becomes a row or is
  // counted. Reads both sides past it and reports it.
  void SkipUnlisted(int order, ItemPtr& s, ItemPtr& d) {
    UnlistedFolder found;
    found.onSource = order <= 0 && IsUnlistedFolder(*s);
    found.onDestination = order >= 0 && IsUnlistedFolder(*d);
    found.entry = found.onSource ? *s : *d;
    found.path = (found.onSource ? srcRoot_ : dstRoot_) + found.entry.Name;
    const std::string folder = found.entry.Name;
    if (unlisted_ != nullptr) unlisted_->push_back(std::move(found));
    SkipBelow(source_, s, folder);
    SkipBelow(destination_, d, folder);
  }

  // Moves `cursor` on `side` past the folders at or below `folder` and their
  // files.
  static void SkipBelow(SnapshotSide& side, ItemPtr& cursor, const std::string& folder) {
    while (cursor && IsAtOrBelow(cursor->Name, folder)) {
      side.Recycle(std::move(cursor));
      for (cursor = side.Next(); IsFileEntry(cursor); cursor = side.Next())
        side.Recycle(std::move(cursor));
    }
  }

  // Appends the pending folder row first, if any, then `item` of `side`
  // with `state`. The rows are copies; the records go back to their sides.
  void Emit(SnapshotSide& side, ItemPtr item, TItemState state) {
    if (pending_) {
      results_.Add(*pending_);
      source_.Recycle(std::move(pending_));
    }
    item->State = state;
    results_.Add(*item);
    side.Recycle(std::move(item));
  }

  // Emits the file entries that follow on `side` with `state`; gives the
  // folder entry that ends the run, or null at the end of the file.
  ItemPtr EmitRun(SnapshotSide& side, TItemState state) {
    for (;;) {
      ItemPtr item = side.Next();
      if (!IsFileEntry(item)) return item;
      Emit(side, std::move(item), state);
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
        Emit(destination_, std::move(fd), ToLeft);
        fd = EmitRun(destination_, ToLeft);
        break;
      }
      if (!destinationFile) {
        Emit(source_, std::move(fs), ToRight);
        fs = EmitRun(source_, ToRight);
        break;
      }
      int order = FileNameCompare(fs->Name, fd->Name);
      if (order < 0) {
        Emit(source_, std::move(fs), ToRight);
      } else if (order > 0) {
        Emit(destination_, std::move(fd), ToLeft);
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
      Emit(source_, std::move(fs), Unequal);
    } else {
      ++equalCount_;
      source_.Recycle(std::move(fs));
    }
    destination_.Recycle(std::move(fd));
  }

  bool Differ(const TItemInfo& fs, const TItemInfo& fd) const {
    if (options_.useSize && fs.Size != fd.Size) return true;
    // A shift is the rare case; without one, times are equal only when they
    // are the same.
    if (options_.timeShift != 0) [[unlikely]]
      return options_.useDate && !ShiftedBy(fs.Time, fd.Time, options_.timeShift);
    return options_.useDate && fs.Time != fd.Time;
  }

  SnapshotSide& source_;
  SnapshotSide& destination_;
  CompareOptions options_;
  ResultRows& results_;
  int& equalCount_;
  const std::string& srcRoot_;
  const std::string& dstRoot_;
  std::vector<UnlistedFolder>* unlisted_;
  ItemPtr pending_;  // the folder row that waits for its first file row
};

// A part is read through a smaller buffer than a whole file, as many parts
// are read at once.
constexpr std::size_t kPartBufferBytes = 128 << 10;

// One part merged apart, and what its two sides read.
struct PartMerge {
  ResultRows rows;
  int equalCount = 0;
  std::vector<UnlistedFolder> unlisted;
  // Of each side (0 Source, 1 Destination): the first and the last folder,
  // and whether file lines came before the first.
  std::optional<std::string> first[2];
  std::optional<std::string> last[2];
  bool filesFirst[2] = {};
  bool failed = false;

  void Keep(int side, const SnapshotSide& read) {
    if (read.FirstFolder() != nullptr) first[side] = *read.FirstFolder();
    if (read.LastFolder() != nullptr) last[side] = *read.LastFolder();
    filesFirst[side] = read.FilesBeforeFolders();
  }
};

// Whether the parts, joined, give what one merge of the whole files gives:
// on each side the last folder of a part sorts before the next part's pivot,
// the next part's first folder does not and no file line comes before it;
// and no folder left alone as not listed reaches into a later part.
bool PartsJoin(const std::vector<MergePart>& parts, const std::vector<PartMerge>& merged) {
  const std::string* unlisted = nullptr;  // the last folder left alone so far
  for (std::size_t k = 1; k < parts.size(); ++k) {
    const std::string& pivot = parts[k].pivot;
    const PartMerge& before = merged[k - 1];
    const PartMerge& after = merged[k];
    if (!before.unlisted.empty()) unlisted = &before.unlisted.back().entry.Name;
    for (int side = 0; side < 2; ++side) {
      if (before.last[side] && DirCompare(*before.last[side], pivot) >= 0) return false;
      if (after.filesFirst[side]) return false;
      if (!after.first[side]) continue;
      if (DirCompare(*after.first[side], pivot) < 0) return false;
      if (unlisted != nullptr && IsAtOrBelow(*after.first[side], *unlisted)) return false;
    }
  }
  return true;
}

// Merges `parts` on the threads of the shared pool and appends their rows;
// false (with `results`, `equalCount` and `unlisted` as they were) when a
// part failed or the parts do not join.
bool MergeInParts(const std::string& srcFile, const std::string& dstFile, CompareOptions options,
                  const std::vector<MergePart>& parts, ResultRows& results, int& equalCount,
                  const std::string& srcRoot, const std::string& dstRoot,
                  std::vector<UnlistedFolder>* unlisted) {
  std::vector<PartMerge> merged(parts.size());
  WorkPool::Shared().ForEachPart(parts.size(), [&](std::size_t k) {
    PartMerge& part = merged[k];
    try {
      SnapshotSide source(srcFile, kPartBufferBytes);
      SnapshotSide destination(dstFile, kPartBufferBytes);
      source.ReadRange(srcRoot, parts[k].sourceBegin, parts[k].sourceEnd);
      destination.ReadRange(dstRoot, parts[k].destinationBegin, parts[k].destinationEnd);
      Merger(source, destination, options, part.rows, part.equalCount, srcRoot, dstRoot,
             &part.unlisted)
          .Run();
      part.Keep(0, source);
      part.Keep(1, destination);
    } catch (const Interrupted&) {
      throw;
    } catch (...) {
      // The merge of the whole files tells what went wrong, and where.
      part.failed = true;
    }
  });
  for (const PartMerge& part : merged) {
    if (part.failed) return false;
  }
  if (!PartsJoin(parts, merged)) return false;
  for (PartMerge& part : merged) {
    results.Append(std::move(part.rows));
    equalCount += part.equalCount;
    if (unlisted == nullptr) continue;
    for (UnlistedFolder& folder : part.unlisted) unlisted->push_back(std::move(folder));
  }
  return true;
}

// Reads both header lines into `srcRoot` and `dstRoot` and gives the parts
// in which to merge the two files (none: merge them whole). More parts than
// processors even out parts that take longer.
std::vector<MergePart> PartsFor(const std::string& srcFile, const std::string& dstFile,
                                const MergeSplitting& splitting, std::string& srcRoot,
                                std::string& dstRoot) {
  SnapshotSide source(srcFile);
  SnapshotSide destination(dstFile);
  source.ReadRoot(srcRoot);
  destination.ReadRoot(dstRoot);
  const unsigned processors = WorkPool::Shared().ComputeThreads() + 1;
  std::size_t parts = splitting.maxParts != 0 ? splitting.maxParts : 2 * processors;
  if (splitting.maxParts == 0 && processors < 2) return {};
  const std::uint64_t bytes = std::max(source.FileBytes(), destination.FileBytes());
  if (bytes < splitting.fromBytes) return {};
  if (splitting.partBytes > 0) parts = std::min<std::uint64_t>(parts, bytes / splitting.partBytes);
  if (parts < 2) return {};
  try {
    return SplitForMerge(srcFile, source.EntriesBegin(), dstFile, destination.EntriesBegin(),
                         parts);
  } catch (const KalidorError&) {
    return {};  // the merge of the whole files reports it
  }
}

void MergeWhole(const std::string& srcFile, const std::string& dstFile, CompareOptions options,
                ResultRows& results, int& equalCount, std::string& srcRoot, std::string& dstRoot,
                std::vector<UnlistedFolder>* unlisted) {
  SnapshotSide source(srcFile);
  SnapshotSide destination(dstFile);
  source.ReadRoot(srcRoot);
  destination.ReadRoot(dstRoot);
  Merger(source, destination, options, results, equalCount, srcRoot, dstRoot, unlisted).Run();
}

}  // namespace

MergeResult MergeSnapshots(const std::string& srcFile, const std::string& dstFile,
                           CompareOptions options, const MergeSplitting& splitting) {
  MergeResult result;
  MergeSnapshotsInto(srcFile, dstFile, options, result, splitting);
  return result;
}

void MergeSnapshotsInto(const std::string& srcFile, const std::string& dstFile,
                        CompareOptions options, MergeResult& result,
                        const MergeSplitting& splitting) {
  const std::vector<MergePart> parts =
      PartsFor(srcFile, dstFile, splitting, result.srcRoot, result.dstRoot);
  if (parts.size() > 1 &&
      MergeInParts(srcFile, dstFile, options, parts, result.rows, result.equalCount, result.srcRoot,
                   result.dstRoot, &result.unlisted)) {
    result.parts = parts.size();
    return;
  }
  MergeWhole(srcFile, dstFile, options, result.rows, result.equalCount, result.srcRoot,
             result.dstRoot, &result.unlisted);
  result.parts = 1;
}

std::string UnlistedFoldersWarning(const std::vector<UnlistedFolder>& unlisted) {
  constexpr std::size_t kShown = 5;
  const std::size_t count = unlisted.size();
  std::string text = std::to_string(count) +
                     (count == 1 ? " folder could not be listed when its snapshot was made:"
                                 : " folders could not be listed when their snapshot was made:");
  for (std::size_t k = 0; k < count && k < kShown; ++k)
    text += "\r" + ToNativePath(unlisted[k].path);
  if (count > kShown) text += "\r...";
  text += "\rNothing in them is compared, copied or deleted.";
  return text;
}

std::vector<TItemInfo> UnlistedEntries(const std::vector<UnlistedFolder>& unlisted, bool IsSource) {
  std::vector<TItemInfo> entries;
  for (const UnlistedFolder& folder : unlisted) {
    if (IsSource ? folder.onSource : folder.onDestination) entries.push_back(folder.entry);
  }
  return entries;
}

}  // namespace kalidor
