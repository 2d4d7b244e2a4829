// Checksums of file content for the transfer record.
#include "platform/checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace kalidor {
namespace {

std::string ChecksumText(ChecksumKind kind, const std::vector<std::string>& pieces,
                         std::uint64_t zeros = 0) {
  Checksum checksum(kind);
  for (const std::string& piece : pieces) checksum.Update(piece.data(), piece.size());
  checksum.UpdateZeros(zeros);
  return checksum.Text();
}

// The values that `xxhsum -H2` and POSIX `cksum` print for the same bytes,
// whatever pieces they come in (the long ones pass through the processor's
// widest form of the hash, the pieces below its block through its buffer).
TEST(ChecksumTest, MatchesXxhsumAndCksum) {
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  const std::string pattern = testing::PatternBytes(300001);
  struct Case {
    ChecksumKind kind;
    std::vector<std::string> pieces;
    std::uint64_t zeros;
    std::string expected;
  };
  const Case cases[] = {
      {ChecksumKind::kXxh128, {}, 0, "xxh128:99aa06d3014798d86001c324468d497f"},
      {ChecksumKind::kXxh128, {"abc"}, 0, "xxh128:06b05ab6733a618578af5f94892f3950"},
      {ChecksumKind::kXxh128, {"a", "", "bc"}, 0, "xxh128:06b05ab6733a618578af5f94892f3950"},
      {ChecksumKind::kXxh128, {}, 100000, "xxh128:e1f876364c6fec62315c72a64b7df4d2"},
      {ChecksumKind::kXxh128,
       {std::string(40000, '\0')},
       60000,
       "xxh128:e1f876364c6fec62315c72a64b7df4d2"},
      {ChecksumKind::kXxh128, {pattern}, 0, "xxh128:e55fb69a215672cf46dc9045c0e60e0d"},
      {ChecksumKind::kXxh128,
       {pattern.substr(0, 100), pattern.substr(100, 1000), pattern.substr(1100, 200000),
        pattern.substr(201100)},
       0,
       "xxh128:e55fb69a215672cf46dc9045c0e60e0d"},
      {ChecksumKind::kCksum, {}, 0, "cksum:4294967295"},
      {ChecksumKind::kCksum, {"abc"}, 0, "cksum:1219131554"},
      {ChecksumKind::kCksum, {fox.substr(0, 10), fox.substr(10)}, 0, "cksum:2074844392"},
      {ChecksumKind::kCksum, {}, 100000, "cksum:1260869142"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChecksumText(c.kind, c.pieces, c.zeros), c.expected) << c.expected;
  }
}

TEST(ChecksumTest, TextsAreReadOnlyInTheirExactForm) {
  struct Case {
    std::string text;
    bool accepted;
    ChecksumKind kind;
  };
  const Case cases[] = {
      {"xxh128:99aa06d3014798d86001c324468d497f", true, ChecksumKind::kXxh128},
      {"xxh128:99AA06D3014798D86001C324468D497F", false, ChecksumKind::kXxh128},
      {"xxh128:99aa06d3014798d86001c324468d497", false, ChecksumKind::kXxh128},
      {"xxh128:99aa06d3014798d86001c324468d497f0", false, ChecksumKind::kXxh128},
      {"cksum:0", true, ChecksumKind::kCksum},
      {"cksum:4294967295", true, ChecksumKind::kCksum},
      {"cksum:4294967296", false, ChecksumKind::kCksum},
      {"cksum:04", false, ChecksumKind::kCksum},
      {"cksum:", false, ChecksumKind::kCksum},
      {"cksum:-1", false, ChecksumKind::kCksum},
      {"md5:d41d8cd98f00b204e9800998ecf8427e", false, ChecksumKind::kXxh128},
      {"", false, ChecksumKind::kXxh128},
  };
  for (const Case& c : cases) {
    ChecksumKind kind = ChecksumKind::kXxh128;
    EXPECT_EQ(ParseChecksumKind(c.text, kind), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(kind, c.kind) << c.text;
    }
  }
}

}  // namespace
}  // namespace kalidor
