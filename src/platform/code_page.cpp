#include "platform/code_page.h"

#include <iconv.h>

#include "platform/errors.h"

namespace kalidor {
namespace {

// Converts the single byte `byte` from one code page to another; gives '?'
// when the character has no single-byte counterpart.
unsigned char ConvertByte(iconv_t converter, unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof(out);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  size_t result = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
  if (result == static_cast<size_t>(-1) || inLeft != 0 || sizeof(out) - outLeft != 1) return '?';
  return static_cast<unsigned char>(out[0]);
}

std::array<unsigned char, 256> BuildTable(const std::string& from, const std::string& to) {
  iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw KalidorError("Code page conversion from " + from + " to " + to + " is not available");
  }
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<size_t>(byte)] = ConvertByte(converter, static_cast<unsigned char>(byte));
  }
  iconv_close(converter);
  return table;
}

std::string Translate(const std::string& text, const std::array<unsigned char, 256>& table) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return result;
}

CodePagePair& Current() {
  static CodePagePair pair;
  return pair;
}

}  // namespace

CodePagePair::CodePagePair() = default;

CodePagePair::CodePagePair(const std::string& ansi, const std::string& oem)
    : identity_(false), toOem_(BuildTable(ansi, oem)), fromOem_(BuildTable(oem, ansi)) {}

std::string CodePagePair::ToOem(const std::string& ansiText) const {
  return identity_ ? ansiText : Translate(ansiText, toOem_);
}

std::string CodePagePair::FromOem(const std::string& oemText) const {
  return identity_ ? oemText : Translate(oemText, fromOem_);
}

const CodePagePair& CurrentCodePages() { return Current(); }

void SetCurrentCodePages(const CodePagePair& pair) { Current() = pair; }

}  // namespace kalidor
