#include "platform/collation.h"

#include <unicode/ucol.h>

#include <cstring>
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

}  // namespace

int CollateNoCase(std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result =
      ucol_strcollUTF8(ThreadCollator(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                       static_cast<int32_t>(b.size()), &status);
  return Sign(static_cast<int>(result));
}

int CompareNoCase(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  int collated = CollateNoCase(a, b);
  if (collated != 0) return collated;
  return Sign(a.compare(b));
}

}  // namespace kalidor
