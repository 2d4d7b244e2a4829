// Any script line either is refused by the executor's parse step or yields
// parameters that name nothing outside their root: no control character and
// no "." or ".." segment. An accepted line whose parameters are all relative
// is then carried out in a scratch folder made the current folder, so that
// nothing outside that folder can be touched.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "scripts/script_executor.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The invariant, checked apart from the checker under test.
bool NamesOnlyBelowItsRoot(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size()) {
      auto byte = static_cast<unsigned char>(path[at]);
      if (byte < 32 || byte == 127) return false;
      if (!IsSeparator(path[at])) continue;
    }
    std::string_view segment = std::string_view(path).substr(start, at - start);
    if (segment == "." || segment == "..") return false;
    start = at + 1;
  }
  return true;
}

bool IsRelative(const std::string& path) { return path.empty() || !IsSeparator(path.front()); }

// A fresh folder of its own, made current for the whole run and removed
// at its end.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/kalidor-script-line-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScratchFolder scratch;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  kalidor::ScriptLine parsed;
  try {
    parsed = kalidor::ParseScriptLine(line);
  } catch (const kalidor::KalidorError&) {
    return 0;
  }
  if (!NamesOnlyBelowItsRoot(parsed.first) || !NamesOnlyBelowItsRoot(parsed.second)) std::abort();
  if (IsRelative(parsed.first) && IsRelative(parsed.second)) kalidor::RunScriptLine(parsed);
  return 0;
}
