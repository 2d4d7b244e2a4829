// Any script line either is refused by the executor's parse step or yields
// parameters that name nothing outside their root: no control character and
// no "." or ".." segment. An accepted line whose parameters are all relative
// is then carried out in a scratch folder made the current folder, so that
// nothing outside that folder can be touched.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool inScratch = chdir(kalidor::fuzzing::ScratchFolder::Get().native().c_str()) == 0;
  kalidor::fuzzing::Check(inScratch, "the scratch folder is the current folder");
  std::string_view line = kalidor::fuzzing::AsText(data, size);
  kalidor::ScriptLine parsed;
  try {
    parsed = kalidor::ParseScriptLine(line);
  } catch (const kalidor::KalidorError&) {
    return 0;
  }
  kalidor::fuzzing::Check(
      NamesOnlyBelowItsRoot(parsed.first) && NamesOnlyBelowItsRoot(parsed.second),
      "an accepted parameter names nothing outside its root");
  if (IsRelative(parsed.first) && IsRelative(parsed.second)) kalidor::RunScriptLine(parsed);
  return 0;
}
