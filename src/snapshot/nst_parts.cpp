#include "snapshot/nst_parts.h"

#include <algorithm>

#include "platform/work_pool.h"

namespace kalidor {

std::size_t NstPartCount(std::uint64_t fileBytes, const NstSplitting& splitting) {
  if (fileBytes < splitting.fromBytes) return 1;
  std::uint64_t parts = splitting.maxParts;
  if (parts == 0) parts = WorkPool::Shared().ComputeThreads() + 1;
  if (splitting.partBytes > 0) parts = std::min(parts, fileBytes / splitting.partBytes);
  return parts < 2 ? 1 : static_cast<std::size_t>(parts);
}

std::vector<std::uint64_t> FolderLineStarts(const std::string& path, std::uint64_t entries,
                                            std::size_t parts) {
  std::vector<std::uint64_t> starts{entries};
  if (parts < 2 || entries == 0) return starts;
  TextFileReader reader(path, TextFileReader::kMinBufferBytes);
  const std::uint64_t fileBytes = reader.FileBytes();
  if (fileBytes <= entries) return starts;
  const std::uint64_t span = fileBytes - entries;
  for (std::size_t k = 1; k < parts; ++k) {
    const std::uint64_t guess = entries + span / parts * k;
    if (guess <= starts.back()) continue;
    const std::optional<FolderLineView> start = FindFolderLine(
        reader, entries, fileBytes, guess, fileBytes, [](std::string_view) { return true; });
    if (!start) break;  // no folder line behind this guess, nor behind the later ones
    if (start->offset > starts.back()) starts.push_back(start->offset);
  }
  return starts;
}

}  // namespace kalidor
