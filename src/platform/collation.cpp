#include "platform/collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalidor {
namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

CollatorPtr OpenRootCollator() {
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open("", &status));
  if (U_FAILURE(status)) throw std::runtime_error("ICU root collation is not available");
  ucol_setStrength(collator.get(), UCOL_SECONDARY);
  return collator;
}

// Each thread works with its own collator: ICU collators keep per-call
// scratch state, and a clone per thread is cheap and lock-free.
UCollator* ThreadCollator() {
  thread_local CollatorPtr collator = OpenRootCollator();
  return collator.get();
}

int Sign(int value) { return (value > 0) - (value < 0); }

int IcuCollate(std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result =
      ucol_strcollUTF8(ThreadCollator(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                       static_cast<int32_t>(b.size()), &status);
  return Sign(static_cast<int>(result));
}

// Printable ASCII characters each collate as one element with its own primary
// weight and the common secondary weight, so for texts made only of them the
// collation at secondary strength is the lexicographic order of the ranks of
// those weights. The ranks are taken from ICU itself once; every other text
// goes to ICU. The tests cross-check this against ICU on random texts.
class AsciiRanks {
 public:
  AsciiRanks() {
    std::array<unsigned char, 95> order{};
    for (int i = 0; i < 95; ++i)
      order[static_cast<std::size_t>(i)] = static_cast<unsigned char>(0x20 + i);
    static const std::array<char, 256> kBytes = [] {
      std::array<char, 256> bytes{};
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
      return bytes;
    }();
    auto one = [](unsigned char c) { return std::string_view(&kBytes[c], 1); };
    std::stable_sort(order.begin(), order.end(), [&](unsigned char x, unsigned char y) {
      return IcuCollate(one(x), one(y)) < 0;
    });
    rank_.fill(0);
    std::uint8_t next = 1;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && IcuCollate(one(order[i - 1]), one(order[i])) != 0) ++next;
      rank_[order[i]] = next;
    }
  }

  // Gives false when either text holds a byte outside printable ASCII.
  bool Compare(std::string_view a, std::string_view b, int& result) const {
    std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
      std::uint8_t ra = rank_[static_cast<unsigned char>(a[i])];
      std::uint8_t rb = rank_[static_cast<unsigned char>(b[i])];
      if (ra == 0 || rb == 0) return false;
      if (ra != rb) {
        if (!Printable(a.substr(i)) || !Printable(b.substr(i))) return false;
        result = ra < rb ? -1 : 1;
        return true;
      }
    }
    if (!Printable(a.substr(common)) || !Printable(b.substr(common))) return false;
    result = a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    return true;
  }

 private:
  bool Printable(std::string_view text) const {
    for (char c : text) {
      if (rank_[static_cast<unsigned char>(c)] == 0) return false;
    }
    return true;
  }

  std::array<std::uint8_t, 256> rank_{};
};

const AsciiRanks& Ranks() {
  static const AsciiRanks ranks;
  return ranks;
}

// ICU's sort key of a UTF-8 text. Ill-formed sequences become U+FFFD, one
// for each maximal part, as in ucol_strcollUTF8, so that the keys order the
// texts as IcuCollate does; the tests check this on random bytes. ICU ends
// the key with its only 0 byte.
void AppendIcuKey(std::string_view text, std::string& key) {
  thread_local std::vector<UChar> utf16;
  // Every UTF-16 unit comes from at least one byte.
  if (utf16.size() < text.size() + 1) utf16.resize(text.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8WithSub(utf16.data(), static_cast<std::int32_t>(utf16.size()), &length, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU could not read a text as UTF-8");
  std::size_t at = key.size();
  std::size_t room = 2 * text.size() + 16;
  for (;;) {
    key.resize(at + room);
    std::int32_t needed = ucol_getSortKey(ThreadCollator(), utf16.data(), length,
                                          reinterpret_cast<std::uint8_t*>(key.data() + at),
                                          static_cast<std::int32_t>(room));
    if (needed <= 0) throw std::runtime_error("ICU could not make a collation key");
    if (static_cast<std::size_t>(needed) <= room) {
      key.resize(at + static_cast<std::size_t>(needed));
      return;
    }
    room = static_cast<std::size_t>(needed);
  }
}

std::string IcuKey(std::string_view text) {
  std::string key;
  AppendIcuKey(text, key);
  return key;
}

// ICU's keys of printable ASCII texts, put together from tables. Each such
// character is one collation element with the common secondary weight, and
// ICU writes the key as the primary weights of the characters one after the
// other, the level separator 1, the secondary weights (for n common weights
// a few bytes that depend on n alone) and the end mark 0. The tables hold
// the primary bytes of each character and the part from the separator on for
// each length, both read from ICU's own keys; before they are used, a text
// with every pair of characters side by side is checked to give ICU's key (a
// weight that depended on its neighbour would show there), and if it does
// not, ICU makes every key.
class AsciiKeys {
 public:
  static constexpr std::size_t kLongest = 256;  // longer texts go to ICU

  AsciiKeys() {
    for (int c = 0x20; c < 0x7f; ++c) {
      std::string key = IcuKey(std::string(1, static_cast<char>(c)));
      auto separator = key.find('\x01');
      if (separator == std::string::npos || separator == 0 || separator > 4) return;
      primary_[static_cast<std::size_t>(c)] = key.substr(0, separator);
    }
    tails_.reserve(kLongest + 1);
    std::size_t width = primary_['a'].size();
    for (std::size_t n = 0; n <= kLongest; ++n)
      tails_.push_back(IcuKey(std::string(n, 'a')).substr(n * width));
    // Every pair of characters side by side in one text, checked with one
    // call of ICU rather than one for each pair.
    std::string pairs;
    for (int a = 0x20; a < 0x7f; ++a) {
      for (int b = 0x20; b < 0x7f; ++b) {
        pairs.push_back(static_cast<char>(a));
        pairs.push_back(static_cast<char>(b));
      }
    }
    std::string built;
    for (char c : pairs) built.append(primary_[static_cast<unsigned char>(c)]);
    built.append(IcuKey(std::string(pairs.size(), 'a')).substr(pairs.size() * width));
    usable_ = built == IcuKey(pairs);
  }

  bool Usable() const { return usable_; }

  // False, appending nothing, for a text that ICU must make the key of.
  bool AppendIfAscii(std::string_view text, std::string& key) const {
    return usable_ && Append(text, key);
  }

 private:
  bool Append(std::string_view text, std::string& key) const {
    if (text.size() > kLongest) return false;
    std::size_t at = key.size();
    for (char c : text) {
      const std::string& bytes = primary_[static_cast<unsigned char>(c)];
      if (bytes.empty()) {  // not printable ASCII
        key.resize(at);
        return false;
      }
      key.append(bytes);
    }
    key.append(tails_[text.size()]);
    return true;
  }

  std::array<std::string, 256> primary_;
  std::vector<std::string> tails_;
  bool usable_ = false;
};

const AsciiKeys& TheAsciiKeys() {
  static const AsciiKeys keys;
  return keys;
}

}  // namespace

void AppendCollationKey(std::string_view text, std::string& key) {
  if (!TheAsciiKeys().AppendIfAscii(text, key)) AppendIcuKey(text, key);
}

void AppendCollationKeyWithIcu(std::string_view text, std::string& key) { AppendIcuKey(text, key); }

bool CollationKeyTablesInUse() { return TheAsciiKeys().Usable(); }

void AppendCompareNoCaseKey(std::string_view text, std::string& key) {
  // The empty text has the smallest collation key of all (that of texts
  // made only of ignorable characters), and the smallest bytes after it.
  AppendCollationKey(text, key);
  key.append(text);
}

int CollateNoCase(std::string_view a, std::string_view b) {
  int result = 0;
  if (Ranks().Compare(a, b, result)) return result;
  return IcuCollate(a, b);
}

int CollateNoCaseWithIcu(std::string_view a, std::string_view b) { return IcuCollate(a, b); }

int CompareNoCase(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  int collated = CollateNoCase(a, b);
  if (collated != 0) return collated;
  return Sign(a.compare(b));
}

}  // namespace kalidor
