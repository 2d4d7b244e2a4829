// The path orders on arbitrary bytes: antisymmetric, zero only for identical
// texts, and consistent with each other, or failing with the path assertion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/collation.h"
#include "platform/errors.h"
#include "snapshot/path_order.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t split = all.find('\0');
  if (split == std::string_view::npos) return 0;
  std::string_view a = all.substr(0, split);
  std::string_view b = all.substr(split + 1);
  int ab = kalidor::CompareNoCase(a, b);
  Check(ab == -kalidor::CompareNoCase(b, a));
  Check((ab == 0) == (a == b));
  Check(kalidor::CollateNoCase(a, b) == kalidor::CollateNoCaseWithIcu(a, b));
  int files = kalidor::FileNameCompare(a, b);
  Check(files == -kalidor::FileNameCompare(b, a));
  Check((files == 0) == (a == b));
  try {
    int dirs = kalidor::DirCompare(a, b);
    Check(dirs == -kalidor::DirCompare(b, a));
    Check((dirs == 0) == (a == b));
  } catch (const kalidor::AssertionError&) {
  }
  return 0;
}
