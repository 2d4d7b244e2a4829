// Any file either fails to normalize and stays unchanged, or normalizes into
// a snapshot that normalizing again leaves byte for byte as it is and that
// merges with itself without an order error and without a row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "snapshot/snapshot_rewrite.h"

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
  Check(scratch.ReadFile("again.nst") == normalized, "normalizing a normalized file changes nothing");
  std::vector<kalidor::ItemPtr> rows;
  int equal = 0;
  std::string srcRoot;
  std::string dstRoot;
  kalidor::MergeSnapshots(scratch.Internal("in.nst"), scratch.Internal("in.nst"), {true, true}, rows,
                          equal, srcRoot, dstRoot);
  Check(rows.empty(), "a normalized snapshot merged with itself gives no row");
  return 0;
}
