#include "snapshot/nst_parts.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/text_file.h"
#include "platform/work_pool.h"

namespace kalidor {
namespace {

// The first folder line that begins at or after `from` (which lies behind
// the header line), or none.
std::optional<std::uint64_t> FolderLineFrom(TextFileReader& reader, std::uint64_t from,
                                            std::uint64_t fileBytes) {
  // Read from the byte before `from`, the first line is the rest of the
  // line that holds it (empty when a line ends there): the lines after it
  // are those that begin at or after `from`.
  std::uint64_t at = from - 1;
  reader.ReadRange(at, fileBytes);
  std::string_view line;
  if (!reader.ReadLineView(line)) return std::nullopt;
  at += reader.LastLineBytes();
  while (reader.ReadLineView(line)) {
    const std::string_view name = line.substr(0, line.find('\t'));
    if (!name.empty() && name.back() == '\\') return at;
    at += reader.LastLineBytes();
  }
  return std::nullopt;
}

}  // namespace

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
    const std::optional<std::uint64_t> start = FolderLineFrom(reader, guess, fileBytes);
    if (!start) break;  // no folder line behind this guess, nor behind the later ones
    if (*start > starts.back()) starts.push_back(*start);
  }
  return starts;
}

}  // namespace kalidor
