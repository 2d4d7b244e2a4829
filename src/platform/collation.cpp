#include "platform/collation.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <memory>
#include <stdexcept>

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
    for (int i = 0; i < 95; ++i) order[static_cast<std::size_t>(i)] = static_cast<unsigned char>(0x20 + i);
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

}  // namespace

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
