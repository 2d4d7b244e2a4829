#include "snapshot/path_order.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "snapshot/item_info.h"

namespace kalidor {
namespace {

TEST(PosExTest, SearchesForwardFromStart) {
  struct Case {
    std::string sub, s;
    int start, expected;
  };
  const Case cases[] = {
      {"\\", "a\\b\\", 1, 2}, {"\\", "a\\b\\", 3, 4}, {"\\", "a\\b\\", 5, 0},
      {"\\", "a\\b\\", 0, 2}, {"\\", "a\\b\\", -5, 2}, {"", "abc", 1, 0},
      {"a", "", 1, 0},        {"bc", "abcbc", 3, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(PosEx(c.sub, c.s, c.start), c.expected) << c.s << " " << c.start;
}

TEST(RPosExTest, FindsLastOccurrenceEndingBeforeEnd) {
  std::string photos = "D:\\Data\\Photos\\";
  EXPECT_EQ(RPosEx("\\", photos, static_cast<int>(photos.size()) - 1), 8);
  EXPECT_EQ(RPosEx("\\", "C:\\", 2), 0);
  EXPECT_EQ(RPosEx("\\", "a\\b", 100), 2);
  EXPECT_EQ(RPosEx("ab", "abab", 3), 2);
  EXPECT_EQ(RPosEx("ab", "abab", 1), 0);
  EXPECT_EQ(RPosEx("", "abab", 3), 0);
}

TEST(SubStrCountTest, CountsOverlappingOccurrences) {
  EXPECT_EQ(SubStrCount(";", ""), -1);
  EXPECT_EQ(SubStrCount(";", "a;b;"), 2);
  EXPECT_EQ(SubStrCount("aa", "aaa"), 2);
  EXPECT_EQ(SubStrCount("", "aaa"), 0);
}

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
    EXPECT_EQ(std::string(error.what()).rfind("Illegal path\rPhotos (uMain, line ", 0), 0u)
        << error.what();
  }
  EXPECT_THROW(DirCompare("Photos\\", ""), AssertionError);
  EXPECT_THROW(DirCompare("a\\b", "a\\c"), AssertionError);
}

TEST(FileNameCompareTest, ExtensionFirstThenNameThenBytes) {
  EXPECT_LT(FileNameCompare("notes", "b.jpg"), 0);
  EXPECT_LT(FileNameCompare("b.jpg", "a.txt"), 0);
  EXPECT_LT(FileNameCompare("a.txt", "B.TXT"), 0);
  EXPECT_LT(FileNameCompare("A.txt", "a.TXT"), 0);
  EXPECT_GT(FileNameCompare("a.TXT", "A.txt"), 0);
  EXPECT_EQ(FileNameCompare("a.txt", "a.txt"), 0);
  EXPECT_GT(FileNameCompare("x.gz", "a.tar.gz"), 0) << ".gz equal, then x vs a.tar";
  EXPECT_GT(FileNameCompare("x.gz", "a.gz"), 0);
  EXPECT_LT(FileNameCompare(".profile", "a.txt"), 0) << "all extension";
}

TEST(PathCompareTest, FolderBeforeItsFilesBeforeSubfolders) {
  EXPECT_LT(PathCompare("x\\", "x\\f.txt"), 0);
  EXPECT_EQ(PathCompare("x\\f.txt", "x\\y\\"), -100);
  EXPECT_LT(PathCompare("x\\y\\", "x\\y\\g.txt"), 0);
  EXPECT_THROW(PathCompare("nobackslash", "x\\"), AssertionError);
}

TEST(SplitListTest, KeepsEmptyElements) {
  EXPECT_EQ(SplitList("C:\\a\\;D:\\b\\"), (std::vector<std::string>{"C:\\a\\", "D:\\b\\"}));
  EXPECT_EQ(SplitList("C:\\a\\"), (std::vector<std::string>{"C:\\a\\"}));
  EXPECT_TRUE(SplitList("").empty());
  EXPECT_EQ(SplitList("a;"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitList(";a"), (std::vector<std::string>{"", "a"}));
}

TEST(SortTest, QuickSortOrdersRecordsAndTexts) {
  std::vector<ItemPtr> files;
  for (const char* name : {"a.txt", "notes", "b.jpg", "C.JPG", "c.jpg"}) {
    files.push_back(std::make_unique<TItemInfo>());
    files.back()->Name = name;
  }
  SortFiles(files, 0, static_cast<int>(files.size()) - 1);
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"notes", "b.jpg", "C.JPG", "c.jpg", "a.txt"}));

  std::vector<std::string> paths = {"x\\y\\", "x\\f.txt", "x\\", "a\\"};
  SortPaths(paths, 0, 3);
  EXPECT_EQ(paths, (std::vector<std::string>{"a\\", "x\\", "x\\f.txt", "x\\y\\"}));
}

}  // namespace
}  // namespace kalidor
