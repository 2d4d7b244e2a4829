#include "platform/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <vector>

namespace kalidor {
namespace {

TEST(CompareNoCaseTest, CaseOrdersOnlyOtherwiseEqualTexts) {
  struct Case {
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {"a.txt", "B.txt", -1},   // letter case ignored first
      {"B.txt", "c.txt", -1},
      {"A", "a", -1},           // then bytes: 'A' < 'a'
      {"a", "A", 1},
      {"same", "same", 0},
      {"", "a", -1},            // the empty text first
      {"a", "", 1},
      {"", "", 0},
      {"e", "é", -1},           // accents count
      {"é", "f", -1},           // but only after the base letter
      {"Ärger", "Zebra", -1},
      {"a b", "ab", -1},
      {"10", "9", -1},          // no numeric collation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(CompareNoCaseTest, IgnoresTheProcessLocale) {
  std::string saved = std::setlocale(LC_ALL, nullptr);
  int before = CompareNoCase("ch", "d");
  if (std::setlocale(LC_ALL, "cs_CZ.UTF-8") != nullptr) {
    EXPECT_EQ(CompareNoCase("ch", "d"), before) << "Czech would put ch after h";
  }
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(before, -1);
}

TEST(CompareNoCaseTest, IsATotalOrderEvenForIllFormedUtf8) {
  std::vector<std::string> texts = {"a", "A", "\xff", "\xfe", "a\xff", "\xc3", "\xc3\xa9", "é",
                                    "É", "e", "E", "", " ", "\x01", "z\x80", "Z"};
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 200; ++i) {
    std::string text;
    for (int k = random() % 4; k >= 0; --k) text += static_cast<char>(byte(random));
    texts.push_back(text);
  }
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      int ab = CompareNoCase(a, b);
      ASSERT_EQ(ab, -CompareNoCase(b, a));
      ASSERT_EQ(ab == 0, a == b);
    }
  }
  // Transitivity: sorting must give a sequence ordered pairwise.
  std::sort(texts.begin(), texts.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      ASSERT_LE(CompareNoCase(texts[i], texts[j]), 0) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace kalidor

namespace kalidor {
namespace {

TEST(CompareNoCaseTest, AsciiFastPathAgreesWithIcu) {
  std::mt19937 random(42);
  const std::string alphabet =
      " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 6);
  auto make = [&] {
    std::string text;
    for (int n = length(random); n > 0; --n) text += alphabet[pick(random)];
    return text;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string a = make();
    std::string b = i % 3 == 0 ? a + make() : make();
    if (i % 5 == 0 && !b.empty()) b[0] = static_cast<char>(std::toupper(b[0]));
    ASSERT_EQ(CollateNoCase(a, b), CollateNoCaseWithIcu(a, b)) << "'" << a << "' vs '" << b << "'";
  }
}

}  // namespace
}  // namespace kalidor
