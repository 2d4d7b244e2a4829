// Any line either reads as an entry or fails with the reader's error; an entry
// that was read is written back as a line that reads as the same entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "snapshot/nst_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (line.find_first_of("\r\n") != std::string_view::npos) return 0;  // one line only
  kalidor::ItemPtr entry;
  try {
    entry = kalidor::ParseEntry(line);
  } catch (const kalidor::KalidorError&) {
    return 0;
  }
  std::string written;
  kalidor::FormatEntry(written, *entry);
  written.resize(written.size() - 2);  // CR LF
  kalidor::ItemPtr again = kalidor::ParseEntry(written);
  if (again->Name != entry->Name || again->Size != entry->Size || again->Time != entry->Time ||
      again->IsDir != entry->IsDir) {
    std::abort();
  }
  return 0;
}
