#include "snapshot/path_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "platform/errors.h"
#include "platform/outside_text.h"
#include "snapshot/item_info.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::EndsWithCheckPlace;
using testing::Sign;
using testing::WithoutCheckLine;

// The value 100 with its sign marks that one folder contains the other; other differences give 1
// or -1. Comparing by segments matters for "a\" and "a b\": a space is a smaller byte than a
// backslash, so comparing whole strings would put "a b\" between "a\" and its subfolder "a\x\".
TEST(DirCompareTest, OrdersSegmentBySegment) {
  struct Case {
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {"Photos\\", "Photos\\2010\\", -100},
      {"Photos\\2010\\", "Photos\\", 100},
      {"Photos\\", "Photos\\", 0},
      {"a\\", "a b\\", -1},
      {"a b\\", "a\\x\\", 1},
      // Case variants are two folders, next to each other.
      {"Photos\\", "photos\\", -1},
      {"photos\\", "Photos\\x\\", 1},
      {"Photos\\", "Q\\", -1},
      {"b\\", "Ä\\", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(DirCompare(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(DirCompareTest, PathWithoutClosingBackslashFails) {
  try {
    DirCompare("Photos", "Photos\\");
    FAIL();
  } catch (const AssertionError& error) {
    EXPECT_EQ(WithoutCheckLine(error.what()), "Illegal path\rPhotos");
    EXPECT_TRUE(EndsWithCheckPlace(error.what())) << error.what();
  }
  EXPECT_THROW(DirCompare("Photos\\", ""), AssertionError);
  EXPECT_THROW(DirCompare("a\\b", "a\\c"), AssertionError);
}

// The extension begins at the last dot, and a name without one comes before those that have one.
// Case is ignored at first: "a.txt" precedes "B.TXT" although ".TXT" has the smaller bytes. Only
// when nothing else differs do the bytes decide, which puts "A.txt" before "a.TXT".
TEST(FileNameCompareTest, ExtensionFirstThenNameThenBytes) {
  struct Case {
    std::string a, b;
    int sign;
    const char* why = "";
  };
  const Case cases[] = {
      {"notes", "b.jpg", -1},
      {"b.jpg", "a.txt", -1},
      {"a.txt", "B.TXT", -1},
      {"A.txt", "a.TXT", -1},
      {"a.TXT", "A.txt", 1},
      {"a.txt", "a.txt", 0},
      {"x.gz", "a.tar.gz", 1, ".gz equal, then x vs a.tar"},
      {"x.gz", "a.gz", 1},
      {".profile", "a.txt", -1, "all extension"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(FileNameCompare(c.a, c.b)), c.sign) << c.a << " " << c.b << " " << c.why;
    // The swapped call must give the opposite sign, since a sort relies on both directions
    // agreeing.
    EXPECT_EQ(Sign(FileNameCompare(c.b, c.a)), -c.sign) << c.b << " " << c.a << " (swapped)";
  }
}

TEST(PathCompareTest, FolderBeforeItsFilesBeforeSubfolders) {
  EXPECT_LT(PathCompare("x\\", "x\\f.txt"), 0);
  // The file's folder "x\" contains "x\y\", so the -100 of the folder compare comes through
  // unchanged.
  EXPECT_EQ(PathCompare("x\\f.txt", "x\\y\\"), -100);
  EXPECT_LT(PathCompare("x\\y\\", "x\\y\\g.txt"), 0);
  EXPECT_THROW(PathCompare("nobackslash", "x\\"), AssertionError);
}

// A separator at either end yields an empty element there, but an empty text yields no elements at
// all, not one empty element.
TEST(SplitListTest, KeepsEmptyElements) {
  EXPECT_EQ(SplitList("C:\\a\\;D:\\b\\"), (std::vector<std::string>{"C:\\a\\", "D:\\b\\"}));
  EXPECT_EQ(SplitList("C:\\a\\"), (std::vector<std::string>{"C:\\a\\"}));
  EXPECT_TRUE(SplitList("").empty());
  EXPECT_EQ(SplitList("a;"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitList(";a"), (std::vector<std::string>{"", "a"}));
}

// Sorts of many names run on the work pool.
// ctest-label threaded: SortTest
TEST(SortTest, QuickSortOrdersRecordsAndTexts) {
  std::vector<ItemPtr> files;
  for (const char* name : {"a.txt", "notes", "b.jpg", "C.JPG", "c.jpg"}) {
    files.push_back(std::make_unique<TItemInfo>());
    files.back()->Name = name;
  }
  // Both bounds are inclusive, so the last index is passed and not the size.
  SortFiles(files, 0, static_cast<int>(files.size()) - 1);
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"notes", "b.jpg", "C.JPG", "c.jpg", "a.txt"}));

  std::vector<std::string> paths = {"x\\y\\", "x\\f.txt", "x\\", "a\\"};
  SortPaths(paths, 0, 3);
  EXPECT_EQ(paths, (std::vector<std::string>{"a\\", "x\\", "x\\f.txt", "x\\y\\"}));
}

// The key is appended to what the string already holds, so each one starts from an empty string.
std::string FileNameKey(std::string_view name) {
  std::string key;
  AppendFileNameKey(name, key);
  return key;
}

TEST(FileNameKeyTest, KeyOrderIsFileNameCompare) {
  std::mt19937 random(5);
  for (int i = 0; i < 30000; ++i) {
    std::string a = testing::RandomTrickyName(random);
    // Every fourth pair makes the second name an extension of the first, to try keys where one
    // name is a prefix of the other. Every seventh pair is made equal afterwards, which overrides
    // this.
    std::string b =
        i % 4 == 0 ? a + testing::RandomTrickyName(random) : testing::RandomTrickyName(random);
    if (i % 7 == 0) b = a;
    // Only the sign of a string compare is defined, so it is reduced to -1, 0 or 1;
    // FileNameCompare is expected to return exactly these values.
    ASSERT_EQ(Sign(FileNameKey(a).compare(FileNameKey(b))), FileNameCompare(a, b))
        << "'" << a << "' vs '" << b << "'";
  }
}

// Records named `names`, each remembering its first position in Size.
std::vector<ItemPtr> NumberedRecords(const std::vector<std::string>& names) {
  std::vector<ItemPtr> records;
  for (const std::string& name : names) {
    records.push_back(std::make_unique<TItemInfo>());
    records.back()->Name = name;
    // The record is already in the vector here, hence the minus 1: the first one gets 0. Sorting
    // goes by Name, so this tag tells equal names apart afterwards.
    records.back()->Size = static_cast<std::int64_t>(records.size() - 1);
  }
  return records;
}

// Entry k is the first position of the record that now stands at k, the same form that
// SortedArrangement returns.
std::vector<std::int64_t> Arrangement(const std::vector<ItemPtr>& records) {
  std::vector<std::int64_t> positions;
  for (const auto& record : records) positions.push_back(record->Size);
  return positions;
}

// Sorts `names` with SortFiles and SortNames, first a part of them (as a
// caller may) and then all, and checks that each leaves exactly the
// arrangement of the plain quicksort with the compare function; so must
// SortedArrangement for all of them.
void ExpectQuicksortArrangement(const std::vector<std::string>& names, const std::string& label) {
  const int last = static_cast<int>(names.size()) - 1;
  // Inclusive bounds: 23 names give 4-21 and then 0-22. Both sorts run on the same vectors, so the
  // second starts from what the first left.
  const std::pair<int, int> ranges[] = {{last / 5, last - 1}, {0, last}};
  std::vector<ItemPtr> files = NumberedRecords(names);
  std::vector<ItemPtr> plainFiles = NumberedRecords(names);
  std::vector<ItemPtr> folders = NumberedRecords(names);
  std::vector<ItemPtr> plainFolders = NumberedRecords(names);
  for (auto [left, right] : ranges) {
    SortFiles(files, left, right);
    QuickSortRange(plainFiles, left, right, detail::NameOf{}, FileNameCompare);
    ASSERT_EQ(Arrangement(files), Arrangement(plainFiles))
        << label << " files " << left << "-" << right;
    SortNames(folders, left, right);
    QuickSortRange(plainFolders, left, right, detail::NameOf{}, CompareNoCase);
    ASSERT_EQ(Arrangement(folders), Arrangement(plainFolders))
        << label << " folders " << left << "-" << right;
  }
  // Agreement with the plain quicksort would not show a mistake common to both, so the order
  // itself is checked as well.
  for (std::size_t k = 1; k < names.size(); ++k) {
    ASSERT_LE(FileNameCompare(files[k - 1]->Name, files[k]->Name), 0) << label;
    ASSERT_LE(CompareNoCase(folders[k - 1]->Name, folders[k]->Name), 0) << label;
  }
  // The arrangement for records held by value: that of the whole range.
  std::vector<std::string_view> views(names.begin(), names.end());
  // Fresh records are needed, because plainFiles went through the partial sort first and may hold
  // equal names in another arrangement.
  std::vector<ItemPtr> plainAll = NumberedRecords(names);
  QuickSortRange(plainAll, 0, last, detail::NameOf{}, FileNameCompare);
  std::vector<std::int64_t> arranged;
  for (std::uint32_t from : SortedArrangement(views, NameOrder::kFileNameCompare))
    arranged.push_back(from);
  ASSERT_EQ(arranged, Arrangement(plainAll)) << label << " files by value";
  plainAll = NumberedRecords(names);
  QuickSortRange(plainAll, 0, last, detail::NameOf{}, CompareNoCase);
  arranged.clear();
  for (std::uint32_t from : SortedArrangement(views, NameOrder::kCompareNoCase))
    arranged.push_back(from);
  ASSERT_EQ(arranged, Arrangement(plainAll)) << label << " folders by value";
}

bool IsPrintableAscii(const std::string& text) {
  // Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they exceed
  // 0x7f).
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// `count` names drawn from `poolSize` different ones (some of them case
// variants of others), optionally printable ASCII only; a pool at least as
// big as `count` gives distinct names.
std::vector<std::string> DrawNames(std::size_t count, std::size_t poolSize, bool asciiOnly,
                                   std::mt19937& random) {
  std::vector<std::string> pool;
  std::set<std::string> taken;
  auto add = [&](const std::string& name) {
    if (taken.insert(name).second) pool.push_back(name);
  };
  while (pool.size() < poolSize) {
    std::string name = testing::RandomTrickyName(random) + testing::RandomTrickyName(random);
    if (asciiOnly && !IsPrintableAscii(name)) continue;
    add(name);
    // The pool may end one name above poolSize: at 400 the upper case variant can still be added
    // as the 401st. A variant equal to a name already taken is dropped by the set.
    if (pool.size() % 5 == 0) {
      add(UpperAscii(name));
    }
  }
  std::vector<std::string> names;
  if (poolSize >= count) {
    // Shuffling parts the case variants, which were added next to each other, and taking a prefix
    // keeps the names distinct.
    std::shuffle(pool.begin(), pool.end(), random);
    names.assign(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(count));
  } else {
    // Drawing with replacement gives the repeats. The upper bound is inclusive, hence size minus
    // 1.
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    for (std::size_t k = 0; k < count; ++k) names.push_back(pool[pick(random)]);
  }
  return names;
}

// The keyed sorts must leave exactly the arrangement of the plain quicksort:
// the sort is not stable, so repeated names (which a snapshot may hold) would
// otherwise come out in another order.
TEST(SortTest, KeyedSortsArrangeExactlyAsThePlainQuicksort) {
  std::mt19937 random(9);
  for (std::size_t size : {23, 24, 25, 60, 257, 1000, 3000}) {
    for (bool asciiOnly : {true, false}) {
      // A pool of 8 forces repeats at each size, 400 does so only for the two largest sizes, and a
      // pool of the full size gives distinct names.
      for (std::size_t poolSize : {std::size_t{8}, std::size_t{400}, size}) {
        std::string label = "size " + std::to_string(size) + (asciiOnly ? " ASCII" : " mixed") +
                            " pool " + std::to_string(poolSize);
        ExpectQuicksortArrangement(DrawNames(size, poolSize, asciiOnly, random), label);
      }
    }
  }
}

TEST(SortTest, BigSortsArrangeExactlyAsThePlainQuicksort) {
  // Big enough for the keys to be made by several threads; distinct names,
  // names in order already, in reverse order, and with repeats.
  std::mt19937 random(17);
  std::vector<std::string> names = DrawNames(20000, 20000, false, random);
  ExpectQuicksortArrangement(names, "distinct");
  // In order here means by FileNameCompare; the folder sorts in the same check use CompareNoCase
  // and may still have to move names.
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return FileNameCompare(a, b) < 0; });
  ExpectQuicksortArrangement(names, "in order");
  std::reverse(names.begin(), names.end());
  ExpectQuicksortArrangement(names, "reversed");
  ExpectQuicksortArrangement(DrawNames(20000, 5000, false, random), "repeats");
}

TEST(SortTest, SortNameOrderGivesTheQuicksortArrangement) {
  // Worked by hand: around the pivot "b" the first pass swaps "d" with the
  // last "a"; sorting [0, 1] around the pivot "a" (the one from position 4)
  // swaps the two "a" again; [3, 4] is in order.
  std::vector<std::string_view> names = {"d", "a", "b", "c", "a"};
  // Each entry names the position a text came from: 1 and 4 are the two "a", then "b", "c" and
  // "d".
  EXPECT_EQ(SortNameOrder(names, NameOrder::kCompareNoCase),
            (std::vector<std::uint32_t>{1, 4, 2, 3, 0}));
  EXPECT_TRUE(SortNameOrder({}, NameOrder::kFileNameCompare).empty());
}

}  // namespace
}  // namespace kalidor
