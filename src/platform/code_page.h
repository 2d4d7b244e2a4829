// The pair of code pages between the program's texts ("ANSI") and the text of
// synchronization scripts ("OEM").
//
// On Linux both are UTF-8: names are kept byte for byte and the conversions
// are the identity. The pair is still a real conversion through iconv, so that
// other pairs (Windows-1252 with CP850, say) can be chosen, as the tests do to
// drive the DOS-name check. Only single-byte pairs and the UTF-8 pair are
// supported; a conversion never changes the length of a text.
#pragma once

#include <array>
#include <string>

namespace kalidor {

class CodePagePair {
 public:
  // The UTF-8/UTF-8 pair of Linux.
  CodePagePair();
  // A pair of single-byte code pages known to iconv, e.g. "WINDOWS-1252" and
  // "CP850". Throws KalidorError when iconv lacks either of them.
  CodePagePair(const std::string& ansi, const std::string& oem);

  // Character by character; a character without counterpart becomes a
  // look-alike or "?".
  std::string ToOem(const std::string& ansiText) const;
  std::string FromOem(const std::string& oemText) const;

 private:
  bool identity_ = true;
  std::array<unsigned char, 256> toOem_{};
  std::array<unsigned char, 256> fromOem_{};
};

// The pair the program uses; UTF-8/UTF-8 unless a test installs another.
const CodePagePair& CurrentCodePages();
void SetCurrentCodePages(const CodePagePair& pair);

}  // namespace kalidor
