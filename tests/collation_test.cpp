#include "platform/collation.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/outside_text.h"
#include "snapshot/path_order.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::Sign;

TEST(CompareNoCaseTest, CaseOrdersOnlyOtherwiseEqualTexts) {
  struct Case {
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {"a.txt", "B.txt", -1},                                       // letter case ignored first
      {"B.txt", "c.txt", -1}, {"A", "a", -1},                       // then bytes: 'A' < 'a'
      {"a", "A", 1},          {"same", "same", 0}, {"", "a", -1},   // the empty text first
      {"a", "", 1},           {"", "", 0},         {"e", "é", -1},  // accents count
      {"é", "f", -1},  // but only after the base letter
      {"Ärger", "Zebra", -1}, {"a b", "ab", -1},   {"10", "9", -1},  // no numeric collation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

// Makes Czech ICU's default locale while it lives. Czech sorts "ch" as one
// letter after "h", so a collator that followed the default would put "ch"
// after "d".
class CzechIcuDefault {
 public:
  CzechIcuDefault() : saved_(uloc_getDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("cs", &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  }
  ~CzechIcuDefault() {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(saved_.c_str(), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  }
  CzechIcuDefault(const CzechIcuDefault&) = delete;
  CzechIcuDefault& operator=(const CzechIcuDefault&) = delete;

 private:
  std::string saved_;
};

// "ch" against "d" three ways, on a thread started while Czech is ICU's
// default locale: each thread opens its own collator on its first
// comparison, so this thread's collator is opened under Czech. The ASCII
// fast path never asks ICU; the accented text and CollateNoCaseWithIcu do.
struct ChAgainstD {
  int ascii = 0;
  int icu = 0;
  int accented = 0;
};

ChAgainstD CompareChWithDUnderCzechIcuDefault() {
  ChAgainstD result;
  CzechIcuDefault czech;
  std::thread fresh([&result] {
    result.ascii = CompareNoCase("ch", "d");
    result.icu = CollateNoCaseWithIcu("ch", "d");
    result.accented = CompareNoCase("ch\xc3\xa9", "d");  // "ché"
  });
  fresh.join();
  return result;
}

TEST(CompareNoCaseTest, IgnoresTheProcessLocale) {
  std::string saved = std::setlocale(LC_ALL, nullptr);
  int before = CompareNoCase("ch", "d");
  if (std::setlocale(LC_ALL, "cs_CZ.UTF-8") != nullptr) {
    EXPECT_EQ(CompareNoCase("ch", "d"), before) << "Czech would put ch after h";
  }
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(before, -1);
  // ICU never reads the C library's locale but has a default of its own,
  // which the collation must not follow either.
  const ChAgainstD czech = CompareChWithDUnderCzechIcuDefault();
  EXPECT_EQ(czech.ascii, before);
  EXPECT_EQ(czech.icu, before) << "Czech would put ch after h";
  EXPECT_EQ(czech.accented, before) << "Czech would put ch after h";
}

TEST(CompareNoCaseTest, IsATotalOrderEvenForIllFormedUtf8) {
  std::vector<std::string> texts = {"a", "A", "\xff", "\xfe", "a\xff", "\xc3", "\xc3\xa9", "é",
                                    "É", "e", "E",    "",     " ",     "\x01", "z\x80",    "Z"};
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

TEST(CompareNoCaseTest, AsciiFastPathAgreesWithIcu) {
  std::mt19937 random(42);
  const std::string alphabet =
      " !\"#$%&'()*+,-./"
      "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~";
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
    if (i % 5 == 0 && !b.empty()) b[0] = UpperAscii(b.substr(0, 1))[0];
    ASSERT_EQ(CollateNoCase(a, b), CollateNoCaseWithIcu(a, b)) << "'" << a << "' vs '" << b << "'";
  }
}

std::string Key(std::string_view text) {
  std::string key;
  AppendCollationKey(text, key);
  return key;
}

std::string IcuKey(std::string_view text) {
  std::string key;
  AppendCollationKeyWithIcu(text, key);
  return key;
}

std::string CompareKey(std::string_view text) {
  std::string key;
  AppendCompareNoCaseKey(text, key);
  return key;
}

TEST(CollationKeyTest, EveryKeyEndsWithItsOnlyZeroByte) {
  std::mt19937 random(3);
  for (int i = 0; i < 2000; ++i) {
    std::string text = testing::RandomTrickyName(random);
    std::string key = Key(text);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(key.find('\0'), key.size() - 1) << text;
  }
}

TEST(CollationKeyTest, KeyOrderIsTheCollationOrder) {
  // Random pairs, pairs where one text begins with the other, equal pairs.
  std::mt19937 random(11);
  for (int i = 0; i < 40000; ++i) {
    std::string a = testing::RandomTrickyName(random);
    std::string b =
        i % 4 == 0 ? a + testing::RandomTrickyName(random) : testing::RandomTrickyName(random);
    if (i % 7 == 0) b = a;
    ASSERT_EQ(Sign(Key(a).compare(Key(b))), CollateNoCase(a, b))
        << "'" << a << "' vs '" << b << "'";
    ASSERT_EQ(Sign(CompareKey(a).compare(CompareKey(b))), CompareNoCase(a, b))
        << "'" << a << "' vs '" << b << "'";
  }
}

TEST(CollationKeyTest, PrintableAsciiKeysAreIcusOwn) {
  // Keys put together from the tables must be ICU's bytes, or they would
  // not compare with the keys ICU makes for the other texts. Every pair of
  // characters, then random texts of every length up to beyond the tables.
  // (With the root collation's data the tables serve; were they turned off,
  // every key would cost a call of ICU.)
  EXPECT_TRUE(CollationKeyTablesInUse());
  std::string printable;
  for (int c = 0x20; c < 0x7f; ++c) printable += static_cast<char>(c);
  for (char a : printable) {
    for (char b : printable) {
      std::string text = {a, b};
      ASSERT_EQ(Key(text), IcuKey(text)) << "'" << text << "'";
    }
  }
  std::mt19937 random(13);
  std::uniform_int_distribution<std::size_t> pick(0, printable.size() - 1);
  for (std::size_t length = 0; length < 300; ++length) {
    for (int i = 0; i < 20; ++i) {
      std::string text;
      for (std::size_t k = 0; k < length; ++k) text += printable[pick(random)];
      ASSERT_EQ(Key(text), IcuKey(text)) << "'" << text << "'";
    }
  }
  EXPECT_EQ(Key(""), IcuKey(""));
}

TEST(CollationKeyTest, KeysOfMixedTextsCompareWithAsciiOnes) {
  // Names that differ only by an accent or a character outside ASCII sort
  // among the plain ones.
  const std::string texts[] = {"e", "E",    "\xc3\xa9", "\xc3\x89", "ea", "e\xcc\x81",
                               "f", "a b",  "ab",       "\xd1\x84", "z",  "~",
                               "_", "\xff", "",         "\x01"};
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      ASSERT_EQ(Sign(CompareKey(a).compare(CompareKey(b))), CompareNoCase(a, b))
          << "'" << a << "' vs '" << b << "'";
    }
  }
}

TEST(CollationKeyTest, LongTextsGetWholeKeys) {
  // Longer than the first guess of the key's size and than the tables.
  std::string a(3000, 'x');
  std::string b = a + "\xc3\xa9";
  std::string c = a + "e";
  EXPECT_LT(Key(c), Key(b));
  EXPECT_LT(Key(a), Key(c));
  EXPECT_EQ(Key(c), IcuKey(c));
  EXPECT_EQ(Sign(CompareKey(b).compare(CompareKey(c))), CompareNoCase(b, c));
}

}  // namespace
}  // namespace kalidor
