#include "platform/checksum.h"

#include <array>
#include <cstdio>

#include "platform/xxh3_avx2.h"

// The hash's code is compiled into this unit alone, so that no library is
// linked (the travelling copy links everything in).
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kalidor {
namespace {

constexpr std::string_view kXxhPrefix = "xxh128:";
constexpr std::string_view kCksumPrefix = "cksum:";

// The CRC of POSIX cksum: polynomial 0x04C11DB7, most significant bit first,
// no initial value; the length follows the data, then the result is
// complemented.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[byte] = crc;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t CrcAdd(std::uint32_t crc, unsigned char byte) {
  return (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xFF];
}

// Whether the hash may take its AVX2 form (platform/xxh3_avx2.h): this
// processor runs it. Asked once.
bool Avx2Usable() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool usable = __builtin_cpu_supports("avx2");
  return usable;
#else
  return false;
#endif
}

bool AllOf(std::string_view text, bool (*accepted)(char)) {
  if (text.empty()) return false;
  for (char c : text)
    if (!accepted(c)) return false;
  return true;
}

}  // namespace

struct Checksum::XxhState {
  XXH3_state_t state;
};

Checksum::Checksum(ChecksumKind kind) : kind_(kind) {
  if (kind_ == ChecksumKind::kXxh128) {
    xxh_ = std::make_unique<XxhState>();
    XXH3_128bits_reset(&xxh_->state);
  }
}

Checksum::~Checksum() = default;

void Checksum::Update(const void* data, std::size_t size) {
  length_ += size;
  if (kind_ == ChecksumKind::kXxh128) {
    if (Avx2Usable())
      Xxh3Avx2Update(&xxh_->state, data, size);
    else
      (void)XXH3_128bits_update(&xxh_->state, data, size);
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) crc_ = CrcAdd(crc_, bytes[i]);
}

void Checksum::UpdateZeros(std::uint64_t size) {
  static const std::array<unsigned char, 1 << 16> zeros{};
  while (size > 0) {
    std::size_t step = size < zeros.size() ? static_cast<std::size_t>(size) : zeros.size();
    Update(zeros.data(), step);
    size -= step;
  }
}

std::string Checksum::Text() {
  char text[64];
  if (kind_ == ChecksumKind::kXxh128) {
    XXH128_hash_t hash = XXH3_128bits_digest(&xxh_->state);
    std::snprintf(text, sizeof(text), "%.*s%016llx%016llx", static_cast<int>(kXxhPrefix.size()),
                  kXxhPrefix.data(), static_cast<unsigned long long>(hash.high64),
                  static_cast<unsigned long long>(hash.low64));
    return text;
  }
  std::uint32_t crc = crc_;
  for (std::uint64_t length = length_; length != 0; length >>= 8)
    crc = CrcAdd(crc, static_cast<unsigned char>(length & 0xFF));
  std::snprintf(text, sizeof(text), "%.*s%lu", static_cast<int>(kCksumPrefix.size()),
                kCksumPrefix.data(), static_cast<unsigned long>(~crc & 0xFFFFFFFFu));
  return text;
}

bool ParseChecksumKind(std::string_view text, ChecksumKind& kind) {
  if (text.substr(0, kXxhPrefix.size()) == kXxhPrefix) {
    std::string_view digits = text.substr(kXxhPrefix.size());
    kind = ChecksumKind::kXxh128;
    return digits.size() == 32 &&
           AllOf(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  }
  if (text.substr(0, kCksumPrefix.size()) == kCksumPrefix) {
    std::string_view digits = text.substr(kCksumPrefix.size());
    kind = ChecksumKind::kCksum;
    if (!AllOf(digits, [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (digits.size() > 10 || (digits.size() > 1 && digits.front() == '0')) return false;
    return digits.size() < 10 || digits <= "4294967295";
  }
  return false;
}

}  // namespace kalidor
