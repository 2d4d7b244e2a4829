// The names that files and folders get in the transfer folder.
#include "scripts/transfer_names.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace kalidor {
namespace {

using Names = std::vector<std::string>;

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Files, each entry naming one of `names` (which must outlive them).
std::vector<TransferEntry> Files(const Names& names) {
  std::vector<TransferEntry> entries;
  for (const std::string& name : names) entries.push_back({name, false});
  return entries;
}

// An entry that holds its name, for tables.
struct OwnedEntry {
  std::string name;
  bool isFolder = false;
};

std::vector<TransferEntry> Views(const std::vector<OwnedEntry>& owned) {
  std::vector<TransferEntry> entries;
  for (const OwnedEntry& entry : owned) entries.push_back({entry.name, entry.isFolder});
  return entries;
}

// The UTF-8 of one code point, as ICU writes it.
std::string Utf8(UChar32 codePoint) {
  UChar utf16[2];
  std::int32_t units = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF32(utf16, 2, &units, &codePoint, 1, &status);
  char bytes[8];
  std::int32_t length = 0;
  u_strToUTF8(bytes, 8, &length, utf16, units, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << codePoint;
  return std::string(bytes, static_cast<std::size_t>(length));
}

// The rule as it is written, name by name with a plain set of keys: what
// AssignTransferNames must give, however it gets there.
Names WrittenRule(const std::vector<TransferEntry>& entries, const Names& reserved) {
  std::set<std::string> taken;
  for (const std::string& name : reserved) taken.insert(CaseFoldKey(name));
  Names names(entries.size());
  std::vector<bool> done(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string name(entries[i].name);
    if (CleanTransferName(name) == name && taken.insert(CaseFoldKey(name)).second) {
      names[i] = name;
      done[i] = true;
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string clean = CleanTransferName(entries[i].name);
    if (!done[i] && clean != entries[i].name && taken.insert(CaseFoldKey(clean)).second) {
      names[i] = clean;
      done[i] = true;
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (done[i]) continue;
    std::string clean = CleanTransferName(entries[i].name);
    for (std::uint64_t number = 2;; ++number) {
      names[i] = WithTransferSuffix(clean, entries[i].isFolder, number);
      if (taken.insert(CaseFoldKey(names[i])).second) break;
    }
  }
  return names;
}

// What every result must be: as long as the entries, the same as the rule
// written out, each name clean and short enough, and no two keys alike nor
// one like a reserved name's.
void ExpectSoundNames(const std::vector<TransferEntry>& entries, const Names& reserved,
                      const Names& names) {
  ASSERT_EQ(names.size(), entries.size());
  EXPECT_EQ(names, WrittenRule(entries, reserved));
  std::set<std::string> keys;
  for (const std::string& name : reserved) keys.insert(CaseFoldKey(name));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    EXPECT_TRUE(IsCleanTransferName(name)) << name;
    EXPECT_EQ(CleanTransferName(name), name);
    EXPECT_LE(name.size(), kTransferNameMaxBytes) << name;
    EXPECT_LE(Utf16Units(name), kTransferNameMaxBytes) << name;
    EXPECT_TRUE(keys.insert(CaseFoldKey(name)).second) << "collides: " << name;
    if (name == entries[i].name) {
      EXPECT_TRUE(IsCleanTransferName(entries[i].name)) << name;
    }
  }
}

// ---- Cleaning ---------------------------------------------------------

TEST(CleanTransferNameTest, MendsWhatTheDisksCannotHold) {
  struct Case {
    std::string name, clean;
  };
  const Case cases[] = {
      // Forbidden characters, one "_" each.
      {"File::Spec.3pm.gz", "File__Spec.3pm.gz"},
      {"what?.txt", "what_.txt"},
      {"a<b>.txt", "a_b_.txt"},
      {"pipe|x", "pipe_x"},
      {"star*.txt", "star_.txt"},
      {"say \"hi\"", "say _hi_"},
      {"back\\slash", "back_slash"},
      {"tab\there", "tab_here"},
      {"\x01start", "_start"},
      {"bell\x07\x1f", "bell__"},
      {"del\x7f", "del_"},
      {"a.\t", "a._"},  // a replaced control byte is not a trailing dot or blank
      // Trailing dots and blanks.
      {"x.", "x"},
      {"y ", "y"},
      {"...", "_"},
      {" . ", "_"},
      {"a. .", "a"},
      {"", "_"},
      {" lead", " lead"},  // leading blanks and inner dots stay
      {"a..b", "a..b"},
      // Device names, alone or before the first dot, in any case.
      {"con.txt", "con_.txt"},
      {"Nul", "Nul_"},
      {"CON .txt", "CON_ .txt"},
      {"CON  .tar.gz", "CON_  .tar.gz"},
      {"CON", "CON_"},
      {"CON ", "CON_"},
      {"prn.", "prn_"},
      {"aUx.tar.gz", "aUx_.tar.gz"},
      {"COM1", "COM1_"},
      {"lpt9.log", "lpt9_.log"},
      {"COM\xc2\xb9.txt", "COM\xc2\xb9_.txt"},  // COM¹
      {"lpt\xc2\xb2", "lpt\xc2\xb2_"},          // lpt²
      {"Com\xc2\xb3.x", "Com\xc2\xb3_.x"},      // Com³
      {"NUL:", "NUL_"},                         // the colon mended, then no device
      // Not device names.
      {"CONSOLE", "CONSOLE"},
      {"com10", "com10"},
      {"COM0", "COM0"},
      {"LPT", "LPT"},
      {"COM\xc2\xb4", "COM\xc2\xb4"},  // an acute accent, not a digit
      {"xcon.txt", "xcon.txt"},
      {"my con.txt", "my con.txt"},
      {".con", ".con"},
      {"con_.txt", "con_.txt"},
      // Ill-formed UTF-8, one "_" for each byte; well-formed characters stay.
      {"\xff.txt", "_.txt"},
      {"a\xc3", "a_"},
      {"\xe6\x97"
       "a",
       "__a"},
      {"\xed\xa0\x80", "___"},                                           // a surrogate
      {"\xc0\xaf", "__"},                                                // overlong "/"
      {"\xf4\x90\x80\x80", "____"},                                      // beyond U+10FFFF
      {"\xe6\x97\xa5\xe8\xa8\x98.txt", "\xe6\x97\xa5\xe8\xa8\x98.txt"},  // 日記.txt
      {"\xc3\x84rger", "\xc3\x84rger"},                                  // Ärger
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"a\xef\xbc\x9f", "a\xef\xbc\x9f"},  // a fullwidth question mark is a letter here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanTransferName(c.name), c.clean) << c.name;
    EXPECT_EQ(IsCleanTransferName(c.name), c.name == c.clean) << c.name;
  }
}

TEST(CleanTransferNameTest, StaysWithin255Bytes) {
  struct Case {
    std::string name, clean;
  };
  const Case cases[] = {
      // The device's "_" pushes a 255-byte name over: its last character goes.
      {"CON." + Repeat("x", 251), "CON_." + Repeat("x", 250)},
      {"CON." + Repeat("x", 249) + "\xc3\xa9", "CON_." + Repeat("x", 249)},  // é goes whole
      {"CON." + Repeat("x", 249) + " y", "CON_." + Repeat("x", 249)},  // and the blank it leaves
      {"CON." + Repeat("x", 250), "CON_." + Repeat("x", 250)},         // 255 after the "_"
      // Names longer than any Linux name.
      {Repeat("a", 300), Repeat("a", 255)},
      {Repeat("\xc3\xa4", 128), Repeat("\xc3\xa4", 127)},
      {"COM1" + Repeat(" ", 260) + "x", "COM1_"},  // cut back to a device name
  };
  for (const Case& c : cases) {
    std::string clean = CleanTransferName(c.name);
    EXPECT_EQ(clean, c.clean) << c.name.substr(0, 8) << " of " << c.name.size() << " bytes";
    EXPECT_LE(clean.size(), kTransferNameMaxBytes);
    EXPECT_EQ(CleanTransferName(clean), clean);
    EXPECT_FALSE(IsCleanTransferName(c.name));
  }
  EXPECT_TRUE(IsCleanTransferName(Repeat("a", 255)));
  EXPECT_FALSE(IsCleanTransferName(Repeat("a", 256)));
}

// Every byte sequence of two bytes and a spread of three- and four-byte ones:
// a sequence counts as well-formed exactly when ICU reads it without error,
// and then its UTF-16 length is ICU's.
TEST(CleanTransferNameTest, WellFormedUtf8AsIcuReadsIt) {
  const unsigned char kLater[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF5};
  auto check = [](const std::string& bytes) {
    UChar utf16[8];
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(utf16, 8, &length, bytes.data(), static_cast<std::int32_t>(bytes.size()),
                  &status);
    bool wellFormed = U_SUCCESS(status);
    std::string clean = CleanTransferName(bytes);
    ASSERT_EQ(clean == bytes, wellFormed) << ::testing::PrintToString(bytes);
    ASSERT_EQ(IsCleanTransferName(bytes), wellFormed) << ::testing::PrintToString(bytes);
    if (wellFormed) {
      ASSERT_EQ(Utf16Units(bytes), static_cast<std::size_t>(length));
    } else {
      ASSERT_EQ(clean.size(), bytes.size());  // one "_" for each ill-formed byte
    }
  };
  for (int first = 0x80; first <= 0xFF && !HasFailure(); ++first) {
    for (int second = 0; second <= 0xFF; ++second) {
      if (second < 0x80 &&
          (second < 0x20 ||
           std::string("\"*:<>?|\\. \x7f").find(static_cast<char>(second)) != std::string::npos))
        continue;  // characters that cleaning mends for themselves
      std::string bytes{static_cast<char>(first), static_cast<char>(second)};
      check(bytes);
      if (second < 0x80) continue;  // ill-formed whatever follows
      for (unsigned char third : kLater) {
        check(bytes + static_cast<char>(third));
        for (unsigned char fourth : kLater)
          check(bytes + static_cast<char>(third) + static_cast<char>(fourth));
      }
    }
  }
}

// ---- Suffixes ---------------------------------------------------------

TEST(WithTransferSuffixTest, BeforeTheExtensionOrAtTheEnd) {
  struct Case {
    std::string clean;
    bool isFolder;
    std::uint64_t number;
    std::string expected;
  };
  const std::string e = "\xc3\xa9";  // é, two bytes
  const Case cases[] = {
      {"note.txt", false, 2, "note~2.txt"},
      {"archive.tar.gz", false, 3, "archive.tar~3.gz"},
      {".profile", false, 2, ".profile~2"},  // a first dot begins no extension
      {"README", false, 2, "README~2"},
      {"_", false, 10, "_~10"},
      {"Sub", true, 2, "Sub~2"},
      {"a.b", true, 2, "a.b~2"},  // a folder's dot begins no extension
      {"con_.txt", false, 2, "con_~2.txt"},
      // Too long: the part before the extension gives room, whole characters at a time.
      {Repeat("a", 251) + ".txt", false, 2, Repeat("a", 249) + "~2.txt"},
      {Repeat("a", 251) + ".txt", false, 10, Repeat("a", 248) + "~10.txt"},
      {Repeat("a", 240) + ".txt", false, 2, Repeat("a", 240) + "~2.txt"},
      {Repeat(e, 125) + "a.txt", false, 2, Repeat(e, 124) + "~2.txt"},
      {Repeat("d", 255), true, 2, Repeat("d", 253) + "~2"},
      {Repeat("d", 255), true, 100, Repeat("d", 251) + "~100"},
      {Repeat(e, 127) + "d", true, 2, Repeat(e, 126) + "~2"},
      // The extension leaves just room for the suffix: nothing before it stays.
      {"a." + Repeat("x", 252), false, 2, "~2." + Repeat("x", 252)},
      // The extension leaves no room: the suffix goes at the end.
      {"a." + Repeat("x", 253), false, 2, "a." + Repeat("x", 251) + "~2"},
  };
  for (const Case& c : cases) {
    std::string name = WithTransferSuffix(c.clean, c.isFolder, c.number);
    EXPECT_EQ(name, c.expected) << c.clean.substr(0, 12) << " of " << c.clean.size() << " bytes";
    EXPECT_LE(name.size(), kTransferNameMaxBytes);
    EXPECT_TRUE(IsCleanTransferName(name)) << name;
  }
}

// ---- Unique names -----------------------------------------------------

TEST(AssignTransferNamesTest, AnOrdinaryTreeKeepsEveryName) {
  const Names names = {"IMG_0001.JPG",
                       "IMG_0002.jpg",
                       "Photo.jpg",
                       "photo 2.jpg",
                       "README",
                       "Makefile",
                       "archive.tar.gz",
                       "a b c",
                       " lead",
                       "~$report.docx",
                       "note~2.txt",
                       "v1.2.3",
                       "\xc3\x9c"
                       "bersicht 2020.xlsx",                // Übersicht
                       "\xe6\x97\xa5\xe8\xa8\x98.txt",      // 日記
                       "\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe",  // Фото
                       "\xf0\x9f\x98\x80 party",            // an emoji
                       "e\xcc\x81t\xc3\xa9",                // e + combining accent, é
                       Repeat("long", 62) + "ong.txt",      // 255 bytes
                       "COM10",
                       "CONSOLE.log"};
  std::vector<TransferEntry> entries = Files(names);
  entries.push_back({"Sub", true});
  entries.push_back({"sub.d", true});
  Names expected = names;
  expected.push_back("Sub");
  expected.push_back("sub.d");
  Names given = AssignTransferNames(entries, {"Photos_1_Source-Copy.bat"});
  EXPECT_EQ(given, expected);
  ExpectSoundNames(entries, {"Photos_1_Source-Copy.bat"}, given);
}

TEST(AssignTransferNamesTest, NamesOneDiskTakesForOne) {
  struct Case {
    const char* what;
    std::vector<OwnedEntry> entries;
    Names expected;
  };
  const std::string longA = Repeat("a", 251) + ".txt", longB = Repeat("A", 251) + ".TXT";
  const Case cases[] = {
      {"twins", {{"note.txt"}, {"NOTE.txt"}}, {"note.txt", "NOTE~2.txt"}},
      {"twins the other way", {{"NOTE.txt"}, {"note.txt"}}, {"NOTE.txt", "note~2.txt"}},
      {"a real note~2.txt keeps its name",
       {{"note.txt"}, {"NOTE.txt"}, {"note~2.txt"}},
       {"note.txt", "NOTE~3.txt", "note~2.txt"}},
      {"one name twice", {{"a"}, {"a"}, {"A"}}, {"a", "a~2", "A~3"}},
      {"a folder and a file", {{"Sub", true}, {"sub", false}}, {"Sub", "sub~2"}},
      {"a file and a folder", {{"sub", false}, {"Sub", true}}, {"sub", "Sub~2"}},
      {"a folder's dot is no extension", {{"a.b", true}, {"A.B", false}}, {"a.b", "A~2.B"}},
      {"nor the other way", {{"A.B", false}, {"a.b", true}}, {"A.B", "a.b~2"}},
      {"a real name before a mended one", {{"a?b.txt"}, {"a_b.txt"}}, {"a_b~2.txt", "a_b.txt"}},
      {"mended to one name",
       {{"a?b.txt"}, {"a*b.txt"}, {"A:B.TXT"}},
       {"a_b.txt", "a_b~2.txt", "A_B~3.TXT"}},
      {"the suffixes go in the entries' order", {{"a?"}, {"a_"}, {"A_"}}, {"a_~2", "a_", "A_~3"}},
      {"a trailing dot", {{"x."}, {"x"}, {"X "}}, {"x~2", "x", "X~3"}},
      {"a device",
       {{"con.txt"}, {"con_.txt"}, {"CON.TXT"}},
       {"con_~2.txt", "con_.txt", "CON_~3.TXT"}},
      {"ill-formed UTF-8",
       {{"\xff.txt"}, {"_.txt"}, {"\xfe.txt"}},
       {"_~2.txt", "_.txt", "_~3.txt"}},
      {"umlauts", {{"\xc3\x84rger"}, {"\xc3\xa4rger"}}, {"\xc3\x84rger", "\xc3\xa4rger~2"}},
      {"sigma, small sigma, final sigma",  // all fold to σ
       {{"\xce\xa3"}, {"\xcf\x83"}, {"\xcf\x82"}},
       {"\xce\xa3", "\xcf\x83~2", "\xcf\x82~3"}},
      {"sharp s: the capital folds to it, ss stays apart",
       {{"\xc3\x9f"}, {"ss"}, {"\xe1\xba\x9e"}},
       {"\xc3\x9f", "ss", "\xe1\xba\x9e~2"}},
      {"the Kelvin sign folds to k", {{"K"}, {"\xe2\x84\xaa"}}, {"K", "\xe2\x84\xaa~2"}},
      {"dotted and dotless i stay apart",
       {{"I"}, {"\xc4\xb1"}, {"\xc4\xb0"}, {"i"}},
       {"I", "\xc4\xb1", "\xc4\xb0", "i~2"}},
      {"precomposed and combining accents stay apart",
       {{"\xc3\xa9"}, {"e\xcc\x81"}, {"\xc3\x89"}},
       {"\xc3\xa9", "e\xcc\x81", "\xc3\x89~2"}},
      {"a 255-byte name collides", {{longA}, {longB}}, {longA, Repeat("A", 249) + "~2.TXT"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<TransferEntry> entries = Views(c.entries);
    Names given = AssignTransferNames(entries);
    EXPECT_EQ(given, c.expected) << c.what;
    ExpectSoundNames(entries, {}, given);
  }
}

TEST(AssignTransferNamesTest, ReservedNamesAreNeverGivenOut) {
  struct Case {
    Names reserved;
    Names entries, expected;
  };
  const Case cases[] = {
      {{"Photos_1_Source-Copy.bat"},
       {"PHOTOS_1_SOURCE-COPY.BAT", "photos_1_source-copy~2.bat"},
       {"PHOTOS_1_SOURCE-COPY~3.BAT", "photos_1_source-copy~2.bat"}},
      {{"note~2.txt"}, {"note.txt", "NOTE.txt"}, {"note.txt", "NOTE~3.txt"}},
      {{"Photos_1_Source-Copy.bat", "Photos_2_Dest-Del.bat", "Photos_3_Dest-Copy.bat"},
       {"photos_2_dest-del.bat", "other.bat"},
       {"photos_2_dest-del~2.bat", "other.bat"}},
      {{"a", "A"}, {"a"}, {"a~2"}},  // reserved twins are one key
  };
  for (const Case& c : cases) {
    std::vector<TransferEntry> entries = Files(c.entries);
    Names given = AssignTransferNames(entries, c.reserved);
    EXPECT_EQ(given, c.expected);
    ExpectSoundNames(entries, c.reserved, given);
  }
}

TEST(AssignTransferNamesTest, ManyNamesOfOneKey) {
  // Thousands mended to one name, and every letter case of one name: each
  // takes the smallest number free, "~10" and on shortening long names.
  Names mended;
  for (int i = 0; i < 1000; ++i) mended.push_back(i % 2 == 0 ? "a?" : "a*");
  mended.push_back("a_~2");
  Names cases;
  for (int bits = 0; bits < 1024; ++bits) {
    std::string name = "abcdefghij";
    for (int b = 0; b < 10; ++b) {
      if (bits & (1 << b)) name[static_cast<std::size_t>(b)] -= 'a' - 'A';
    }
    cases.push_back(name + ".txt");
  }
  Names longCases;
  for (int i = 0; i < 120; ++i) longCases.push_back(Repeat(i % 2 == 0 ? "x" : "X", 255));
  for (const Names& names : {mended, cases, longCases}) {
    std::vector<TransferEntry> entries = Files(names);
    Names given = AssignTransferNames(entries);
    ExpectSoundNames(entries, {}, given);
  }
  Names given = AssignTransferNames(Files(mended));
  EXPECT_EQ(given[0], "a_");
  EXPECT_EQ(given[1], "a_~3");
  EXPECT_EQ(given[999], "a_~1001");
  EXPECT_EQ(given[1000], "a_~2");
}

// Ⱥ has two bytes and its folding ⱥ three: names of one key but of different
// lengths, around the length where a suffix starts to shorten them.
TEST(AssignTransferNamesTest, OneKeyOfDifferentLengthsNearTheLimit) {
  const std::string upper = "\xc8\xba", lower = "\xe2\xb1\xa5";
  for (std::size_t pad = 215; pad <= 242; ++pad) {
    Names names;
    for (int i = 0; i < 12; ++i) {
      std::string name;
      for (int k = 0; k < 3; ++k) name += (i >> k) & 1 ? lower : upper;
      names.push_back(name + Repeat("n", pad) + (i % 3 == 0 ? "" : ".txt"));
    }
    std::vector<TransferEntry> entries = Files(names);
    entries[5].isFolder = true;
    ExpectSoundNames(entries, {}, AssignTransferNames(entries));
  }
}

// Random folders of names that sorts find hard, with their case flipped,
// suffixes added, lengthened to the limit and turned into device names.
TEST(AssignTransferNamesTest, RandomFoldersGiveSoundNames) {
  std::mt19937 random(20240611);
  auto someName = [&random]() {
    std::string name = testing::RandomTrickyName(random);
    switch (random() % 8) {
      case 0:
        for (char& c : name) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        break;
      case 1:
        name += "~" + std::to_string(2 + random() % 3);
        break;
      case 2:
        name = "con" + name;
        break;
      case 3: {
        std::size_t length = 240 + random() % 30;
        while (name.size() < length) name += testing::RandomTrickyName(random) + "x";
        break;
      }
      default:
        break;
    }
    return name;
  };
  for (int folder = 0; folder < 1500; ++folder) {
    Names names, reserved;
    std::vector<TransferEntry> entries;
    std::size_t count = random() % 30;
    for (std::size_t i = 0; i < count; ++i) names.push_back(someName());
    for (std::size_t i = random() % 3; i > 0; --i) reserved.push_back(someName());
    for (const std::string& name : names) entries.push_back({name, random() % 4 == 0});
    Names given = AssignTransferNames(entries, reserved);
    ExpectSoundNames(entries, reserved, given);
    EXPECT_EQ(AssignTransferNames(entries, reserved), given);  // the same again
    for (const std::string& name : names) {
      std::string clean = CleanTransferName(name);
      ASSERT_EQ(IsCleanTransferName(name), clean == name) << name;
      ASSERT_EQ(CleanTransferName(clean), clean) << name;
    }
    if (HasFailure()) break;
  }
}

// ---- Keys and lengths -------------------------------------------------

TEST(CaseFoldKeyTest, SimpleFoldingOfEachCodePoint) {
  struct Case {
    std::string name, key;
  };
  const Case cases[] = {
      {"Note.TXT", "note.txt"},
      {"\xc3\x84rger", "\xc3\xa4rger"},                          // Ärger
      {"\xce\xa3\xcf\x83\xcf\x82", "\xcf\x83\xcf\x83\xcf\x83"},  // Σσς
      {"\xc3\x9f", "\xc3\x9f"},                                  // ß stays one letter
      {"\xe1\xba\x9e", "\xc3\x9f"},                              // ẞ
      {"\xc8\xba", "\xe2\xb1\xa5"},                              // Ⱥ: two bytes fold to three
      {"\xc4\xb0", "\xc4\xb0"},                                  // İ
      {"\xff"
       "A\xc3",
       "\xff"
       "a\xc3"},  // ill-formed bytes stay
      {"\xe6\x97"
       "B",
       "\xe6\x97"
       "b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CaseFoldKey(c.name), c.key) << c.name;
}

// The key of every code point's UTF-8 is the UTF-8 of ICU's folding, ASCII
// included (which never asks ICU).
TEST(CaseFoldKeyTest, AgreesWithIcuOnEveryCodePoint) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(CaseFoldKey(Utf8(c)), Utf8(u_foldCase(c, U_FOLD_CASE_DEFAULT))) << c;
  }
}

// A character and its simple uppercase, the pairs that upcase tables make
// one, get one key, but for the dotless ı, whose uppercase is I.
TEST(CaseFoldKeyTest, OneKeyWithItsUppercaseButForDotlessI) {
  std::vector<UChar32> apart;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (CaseFoldKey(Utf8(c)) != CaseFoldKey(Utf8(u_toupper(c)))) apart.push_back(c);
  }
  EXPECT_EQ(apart, std::vector<UChar32>{0x0131});
}

TEST(Utf16UnitsTest, CountsUnitsAndIllFormedBytes) {
  struct Case {
    std::string name;
    std::size_t units;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xc3\x84rger", 5},
      {"\xe6\x97\xa5\xe8\xa8\x98", 2},
      {"\xf0\x9f\x98\x80", 2},  // a surrogate pair
      {"a\xf0\x9f\x98\x80"
       "b",
       4},
      {"\xff", 1},
      {"\xe6\x97", 2},  // a cut-off character: two bytes, two units
      {"\xed\xa0\x80", 3},
      {Repeat("\xe6\x97\xa5", 85), 85},  // 255 bytes, 85 units
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16Units(c.name), c.units) << c.name;
}

}  // namespace
}  // namespace kalidor
