// Any transfer record either is refused with its error or is read into
// entries that name only paths below the transfer folder, with sizes,
// permissions and checksums in their form; what it reads writes back to a
// text that reads as the same record (so that Source-Copy's record of one
// run is the next run's without change).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/checksum.h"
#include "platform/errors.h"
#include "scripts/transfer_record.h"

namespace {

bool BelowItsFolder(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size()) {
      auto byte = static_cast<unsigned char>(path[at]);
      if (byte < 32 || byte == 127 || byte == '\\') return false;
      if (path[at] != '/') continue;
    }
    std::string_view segment = std::string_view(path).substr(start, at - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = at + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = kalidor::fuzzing::AsText(data, size);
  kalidor::TransferRecord record;
  try {
    record = kalidor::TransferRecord::Parse(text, "\\usb\\P_1_Source-Copy.record");
  } catch (const kalidor::KalidorError&) {
    return 0;
  }
  record.ForEach([](const kalidor::TransferRecordEntry& entry) {
    kalidor::fuzzing::Check(BelowItsFolder(entry.path), "an entry names a path below its folder");
    kalidor::fuzzing::Check(entry.size >= 0, "a size is not negative");
    kalidor::fuzzing::Check((entry.mode & ~07777u) == 0, "a mode holds permission bits only");
    kalidor::fuzzing::Check(entry.mtime.tv_nsec >= 0 && entry.mtime.tv_nsec < 1000000000,
                            "nanoseconds stay below a second");
    kalidor::ChecksumKind kind = kalidor::ChecksumKind::kXxh128;
    kalidor::fuzzing::Check(kalidor::ParseChecksumKind(entry.checksum, kind),
                            "a checksum is in its form");
  });
  const std::string written = record.Text();
  kalidor::TransferRecord back = kalidor::TransferRecord::Parse(written, "written");
  kalidor::fuzzing::Check(back.Text() == written, "a written record reads back as itself");
  return 0;
}
