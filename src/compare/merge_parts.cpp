#include "compare/merge_parts.h"

#include <optional>
#include <string_view>

#include "platform/text_file.h"
#include "snapshot/nst_parts.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

// Below this many bytes the search for a pivot reads the lines one by one.
constexpr std::uint64_t kLinearBytes = 64 << 10;

struct FolderLine {
  std::uint64_t offset = 0;  // where the line begins
  std::string name;
};

bool AnyFolder(std::string_view) { return true; }

// Looks at places of one snapshot through a small buffer.
class SnapshotLook {
 public:
  SnapshotLook(const std::string& file, std::uint64_t entries)
      : reader_(file, TextFileReader::kMinBufferBytes),
        entries_(entries),
        size_(reader_.FileBytes()) {}

  std::uint64_t entries() const { return entries_; }
  std::uint64_t size() const { return size_; }

  // The first folder line that begins in [from, to) and whose name `wanted`
  // takes, or none.
  template <class Wanted>
  std::optional<FolderLine> Find(std::uint64_t from, std::uint64_t to, Wanted wanted) {
    const std::optional<FolderLineView> found =
        FindFolderLine(reader_, entries_, size_, from, to, wanted);
    if (!found) return std::nullopt;
    return FolderLine{found->offset, std::string(found->name)};
  }

  // Where the first folder line at or after `from` that does not sort
  // before `pivot` begins, or the file's size when none does. The folder
  // lines before `from` sort before it.
  std::uint64_t FirstNotBefore(const std::string& pivot, std::uint64_t from) {
    auto notBefore = [&pivot](std::string_view name) { return DirCompare(name, pivot) >= 0; };
    // The answer is the first wanted folder line in [low, high), else `found`.
    std::uint64_t low = from;
    std::uint64_t high = size_;
    std::uint64_t found = size_;
    while (high - low > kLinearBytes) {
      std::uint64_t middle = low + (high - low) / 2;
      std::optional<FolderLine> folder = Find(middle, high, AnyFolder);
      if (!folder) {
        high = middle;
      } else if (notBefore(folder->name)) {
        high = found = folder->offset;
      } else {
        low = folder->offset + 1;
      }
    }
    std::optional<FolderLine> folder = Find(low, high, notBefore);
    return folder ? folder->offset : found;
  }

 private:
  TextFileReader reader_;
  const std::uint64_t entries_;
  const std::uint64_t size_;
};

// A part as it begins in the larger file and in the other.
struct PartStart {
  std::string pivot;
  std::uint64_t larger = 0;
  std::uint64_t other = 0;
};

std::vector<PartStart> FindStarts(SnapshotLook& larger, SnapshotLook& other, std::size_t parts) {
  std::vector<PartStart> starts{{std::string(), larger.entries(), other.entries()}};
  const std::uint64_t span = larger.size() - larger.entries();
  for (std::size_t k = 1; k < parts; ++k) {
    const PartStart& last = starts.back();
    std::optional<FolderLine> pivot =
        larger.Find(larger.entries() + span / parts * k, larger.size(), AnyFolder);
    if (!pivot || pivot->offset <= last.larger) continue;
    if (!last.pivot.empty() && DirCompare(pivot->name, last.pivot) <= 0) continue;
    std::uint64_t inOther = other.FirstNotBefore(pivot->name, last.other);
    starts.push_back({std::move(pivot->name), pivot->offset, inOther});
  }
  return starts;
}

}  // namespace

std::vector<MergePart> SplitForMerge(const std::string& srcFile, std::uint64_t srcEntries,
                                     const std::string& dstFile, std::uint64_t dstEntries,
                                     std::size_t parts) {
  SnapshotLook source(srcFile, srcEntries);
  SnapshotLook destination(dstFile, dstEntries);
  const bool sourceLarger =
      source.size() - source.entries() >= destination.size() - destination.entries();
  std::vector<PartStart> starts = sourceLarger ? FindStarts(source, destination, parts)
                                               : FindStarts(destination, source, parts);
  std::vector<MergePart> split(starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    MergePart& part = split[k];
    part.pivot = std::move(starts[k].pivot);
    part.sourceBegin = sourceLarger ? starts[k].larger : starts[k].other;
    part.destinationBegin = sourceLarger ? starts[k].other : starts[k].larger;
    if (k > 0) {
      split[k - 1].sourceEnd = part.sourceBegin;
      split[k - 1].destinationEnd = part.destinationBegin;
    }
  }
  split.back().sourceEnd = source.size();
  split.back().destinationEnd = destination.size();
  return split;
}

}  // namespace kalidor
