// Checksums of file content, for the transfer record: what Source-Copy
// copied into the transfer folder is checked against it before Dest-Copy puts
// it in place.
//
// Two kinds, each written with its name so that a record says how it was
// made: "xxh128:" and 32 hexadecimal digits (XXH3's 128-bit hash, which the
// program computes as a copy is written, at tens of gigabytes a second in
// its AVX2 form), and
// "cksum:" with the decimal CRC that POSIX `cksum` prints (what the shell
// twins can compute with standard tools; much slower, so the program only
// checks it). A Checksum is fed the bytes in order and gives its text at
// the end; one object per file, not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kalidor {

enum class ChecksumKind { kXxh128, kCksum };

class Checksum {
 public:
  explicit Checksum(ChecksumKind kind = ChecksumKind::kXxh128);
  ~Checksum();
  Checksum(const Checksum&) = delete;
  Checksum& operator=(const Checksum&) = delete;

  // Adds the next `size` bytes.
  void Update(const void* data, std::size_t size);
  // Adds `size` zero bytes (a hole of a sparse file).
  void UpdateZeros(std::uint64_t size);
  // The checksum of everything added, as a record writes it
  // ("xxh128:0123...", "cksum:4294967295"). Adding more afterwards is not
  // allowed.
  std::string Text();

 private:
  struct XxhState;
  ChecksumKind kind_;
  std::unique_ptr<XxhState> xxh_;
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
};

// The kind a checksum text names ("xxh128:", "cksum:"); false for a text
// that is neither kind in its exact form (32 lower-case hexadecimal digits;
// a decimal number below 2^32 without leading zeros).
bool ParseChecksumKind(std::string_view text, ChecksumKind& kind);

}  // namespace kalidor
