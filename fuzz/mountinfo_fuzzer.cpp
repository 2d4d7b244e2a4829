// The mount table reader on arbitrary text: a line either fails or reads into
// fields that, written back as the kernel writes them, read the same again;
// finding a mount by its device gives a mount of that device; and any bytes
// as a boot sector give a kind without a crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/file_system_kind.h"

namespace {

using kalidor::fuzzing::Check;

// A path as the kernel writes it into the table: blank, tab, newline and
// backslash as a backslash and three octal digits.
std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      auto byte = static_cast<unsigned char>(c);
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = kalidor::fuzzing::AsText(data, size);
  std::string_view line = text.substr(0, text.find('\n'));
  kalidor::MountInfo mount;
  if (kalidor::ParseMountInfoLine(line, mount)) {
    Check(!mount.type.empty() && mount.type.find(' ') == std::string::npos, "a type is one word");
    std::string written = "1 2 " + std::to_string(mount.major) + ":" + std::to_string(mount.minor) +
                          " / " + Escaped(mount.mountPoint) + " rw shared:1 - " + mount.type + " " +
                          Escaped(mount.source) + " rw";
    kalidor::MountInfo again;
    Check(kalidor::ParseMountInfoLine(written, again), "a line written back reads again");
    Check(again.major == mount.major && again.minor == mount.minor &&
              again.mountPoint == mount.mountPoint && again.type == mount.type &&
              again.source == mount.source,
          "a line written back reads the same");
    std::optional<kalidor::MountInfo> found = kalidor::FindMount(text, mount.major, mount.minor);
    Check(found.has_value(), "the mount of a line that reads is found");
  }
  if (size >= 2) {
    std::optional<kalidor::MountInfo> any = kalidor::FindMount(text, data[0], data[1]);
    Check(!any || (any->major == data[0] && any->minor == data[1]),
          "a mount found is of the device asked for");
  }
  (void)kalidor::KindOfBootSector(text);
  (void)kalidor::KindOfFuseType(line);
  return 0;
}
