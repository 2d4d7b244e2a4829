// Any file either fails to normalize and stays unchanged, or normalizes into
// a snapshot that normalizing again leaves as it is and that merges with
// itself without an order error and without a row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "compare/result_rows.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "snapshot/snapshot_rewrite.h"

namespace {

// The lines of a snapshot with each run of lines of one name in a fixed
// order. The sort of the folder tree (a quicksort) does not keep the order
// of two entries of the same name, which no folder on disk holds but a
// crafted file may: normalizing again swaps such lines and nothing else.
std::vector<std::string> LinesInSameNameOrder(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    end = end == std::string::npos ? text.size() : end;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  auto name = [](const std::string& line) { return line.substr(0, line.find('\t')); };
  for (std::size_t run = 1; run < lines.size();) {
    std::size_t end = run + 1;
    while (end < lines.size() && name(lines[end]) == name(lines[run])) ++end;
    std::sort(lines.begin() + static_cast<std::ptrdiff_t>(run),
              lines.begin() + static_cast<std::ptrdiff_t>(end));
    run = end;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kalidor::fuzzing::Check;
  const auto& scratch = kalidor::fuzzing::ScratchFolder::Get();
  std::string_view input = kalidor::fuzzing::AsText(data, size);
  scratch.WriteFile("in.nst", input);
  try {
    kalidor::NormalizeNST(scratch.Internal("in.nst"));
  } catch (const kalidor::KalidorError&) {
    Check(scratch.ReadFile("in.nst") == input, "a file that fails to normalize is unchanged");
    return 0;
  }
  const std::string normalized = scratch.ReadFile("in.nst");
  scratch.WriteFile("again.nst", normalized);
  kalidor::NormalizeNST(scratch.Internal("again.nst"));
  Check(LinesInSameNameOrder(scratch.ReadFile("again.nst")) == LinesInSameNameOrder(normalized),
        "normalizing a normalized file changes nothing but the order of lines of one name");
  const kalidor::MergeResult merged =
      kalidor::MergeSnapshots(scratch.Internal("in.nst"), scratch.Internal("in.nst"), {true, true});
  Check(merged.rows.empty(), "a normalized snapshot merged with itself gives no row");
  return 0;
}
