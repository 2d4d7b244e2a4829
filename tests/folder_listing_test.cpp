#include "platform/folder_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "test_util.h"

namespace kalidor {
namespace {

using testing::MakeEntryKinds;
using testing::TempFolder;

// An entry as the tests compare it: name, size, time, folder or not.
using Seen = std::tuple<std::string, std::int64_t, TDateTime, bool>;

std::vector<Seen> Sorted(const std::vector<FolderEntry>& entries) {
  std::vector<Seen> seen;
  for (const FolderEntry& entry : entries)
    seen.emplace_back(entry.name, entry.size, entry.time, entry.isDir);
  std::sort(seen.begin(), seen.end());
  return seen;
}

void SetSeconds(const std::string& nativePath, std::time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, nativePath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << nativePath;
}

// Folders are listed on the scanner's reading threads.
// ctest-label threaded: ListFolderTest
TEST(ListFolderTest, ListsTheRecordableKindsWithTheirSizesAndTimes) {
  TempFolder temp;
  MakeEntryKinds(temp);
  temp.WriteFile("A/.hidden", "h");
  temp.MakeDir("A/.git");
  SetSeconds(temp.Native("target.bin"), 1433664550);
  SetSeconds(temp.Native("A/own.txt"), 1500000001);
  SetSeconds(temp.Native("A/real"), 1451606400);

  std::vector<FolderEntry> entries = {{"left over", 1, 1, false}};
  ASSERT_TRUE(ListFolder(temp.Internal("A/"), entries));
  EXPECT_EQ(Sorted(entries), (std::vector<Seen>{
                                 {"link.bin", 1000, FileTimeToDosDateTime(1433664550), false},
                                 {"own.txt", 3, FileTimeToDosDateTime(1500000001), false},
                                 {"real", 0, FileTimeToDosDateTime(1451606400), true},
                             }));
}

// Names listed into the storage of names let go before are the folder's
// own: longer and shorter than those, and more of them than were let go.
TEST(ListFolderTest, NamesReadIntoReusedStorageAreTheFoldersOwn) {
  TempFolder temp;
  const std::string longName(200, 'x');
  temp.WriteFile("long/" + longName, "");
  temp.WriteFile("long/a name longer than a string holds in itself", "");
  for (const char* name : {"b", "a name that is long enough to be stored apart", "c.txt", "d"})
    temp.WriteFile(std::string("other/") + name, "");

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(temp.Internal("long/"), entries));
  ReuseNames(entries);
  EXPECT_TRUE(entries.empty());
  ASSERT_TRUE(ListFolder(temp.Internal("other/"), entries));
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a name that is long enough to be stored apart", "b",
                                             "c.txt", "d"}));
}

TEST(ListFolderTest, AFolderThatCannotBeOpenedIsNotListed) {
  TempFolder temp;
  temp.WriteFile("plain", "not a folder");
  std::vector<FolderEntry> entries;
  errno = 0;
  EXPECT_FALSE(ListFolder(temp.Internal("missing/"), entries));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(ListFolder(temp.Internal("plain/"), entries));
  EXPECT_EQ(errno, ENOTDIR);
}

// A folder big enough to be looked up by several threads while its names are
// still being read: every entry once, each with its own size and time, and
// the kinds left out as in a small folder.
TEST(ListFolderTest, ABigFolderGivesEveryEntryOnceWithItsOwnData) {
  TempFolder temp;
  temp.WriteFile("target.bin", "12345");
  std::vector<Seen> expected;
  const std::time_t base = 1300000000;
  for (int i = 0; i < 7000; ++i) {
    std::string name = "n" + std::to_string(i);
    std::time_t when = base + 7 * i;
    if (i % 10 == 0) {
      temp.MakeDir("big/" + name);
      expected.emplace_back(name, 0, FileTimeToDosDateTime(when), true);
    } else if (i % 97 == 0) {
      ASSERT_EQ(symlink(temp.Native("target.bin").c_str(), temp.Native("big/" + name).c_str()), 0);
      continue;  // its time is the target's, set below
    } else if (i % 101 == 0) {
      temp.WriteFile("big/." + name, "hidden");
      continue;
    } else {
      temp.WriteFile("big/" + name, std::string(static_cast<std::size_t>(i % 13), 'x'));
      expected.emplace_back(name, i % 13, FileTimeToDosDateTime(when), false);
    }
    SetSeconds(temp.Native("big/" + name), when);
  }
  SetSeconds(temp.Native("target.bin"), base - 2);
  for (int i = 0; i < 7000; i += 97) {
    if (i % 10 != 0)
      expected.emplace_back("n" + std::to_string(i), 5, FileTimeToDosDateTime(base - 2), false);
  }
  std::sort(expected.begin(), expected.end());

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(temp.Internal("big/"), entries));
  EXPECT_EQ(Sorted(entries), expected);
}

// ctest-label threaded: FolderHandleTest
TEST(FolderHandleTest, ListsAFolderInItByName) {
  TempFolder temp;
  temp.WriteFile("P/a/one.txt", "1");
  temp.WriteFile("P/a/two.txt", "22");
  temp.MakeDir("P/a/sub");
  temp.WriteFile("P/b", "a file");
  FolderHandle parent(temp.Internal("P/"));
  ASSERT_TRUE(parent.IsOpen());

  std::vector<FolderEntry> byName;
  std::vector<FolderEntry> byPath;
  ASSERT_TRUE(ListFolderBelow(parent, "a", byName, {}));
  ASSERT_TRUE(ListFolder(temp.Internal("P/a/"), byPath));
  EXPECT_EQ(Sorted(byName), Sorted(byPath));
  EXPECT_EQ(byName.size(), 3u);

  errno = 0;
  EXPECT_FALSE(ListFolderBelow(parent, "missing", byName, {}));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(byName.empty());
  EXPECT_FALSE(ListFolderBelow(parent, "b", byName, {}));
  EXPECT_EQ(errno, ENOTDIR);

  FolderHandle moved = std::move(parent);
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_FALSE(parent.IsOpen());  // a moved-from handle is closed
  EXPECT_FALSE(ListFolderBelow(parent, "a", byName, {}));
  EXPECT_TRUE(ListFolderBelow(moved, "a", byName, {}));

  FolderHandle missing(temp.Internal("nowhere/"));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(ListFolderBelow(missing, "a", byName, {}));
}

TEST(FolderHandleTest, NothingBelowTheTopFolderIsOpenedThroughALink) {
  TempFolder temp;
  temp.WriteFile("P/real/sub/x.txt", "x");
  temp.WriteFile("P/p.txt", "p");
  temp.WriteFile("outside/secret.txt", "s");
  ASSERT_EQ(symlink(temp.Native("outside").c_str(), temp.Native("P/link").c_str()), 0);
  ASSERT_EQ(symlink(temp.Native("P/real").c_str(), temp.Native("P/alias").c_str()), 0);
  ASSERT_EQ(symlink(temp.Native("outside").c_str(), temp.Native("P/real/deeplink").c_str()), 0);
  ASSERT_EQ(symlink(temp.Native("P").c_str(), temp.Native("toplink").c_str()), 0);
  // The top folder is named by the user: a link there is followed.
  FolderHandle top(temp.Internal("toplink/"));
  ASSERT_TRUE(top.IsOpen());
  const struct {
    const char* relative;
    bool opens;
  } cases[] = {
      {"", true},
      {"real\\", true},
      {"real\\sub\\", true},
      {"real\\sub", true},
      {"link\\", false},        // the last component is a link
      {"alias\\sub\\", false},  // a component on the way is a link
      {"real\\deeplink\\", false},
      {"real\\sub\\x.txt\\", false},
  };
  // With openat2, and one component after the other as without it.
  for (bool stepByStep : {false, true}) {
    OpenBelowStepByStepForTests(stepByStep);
    for (const auto& each : cases) {
      std::vector<FolderEntry> entries;
      EXPECT_EQ(ListFolderBelow(top, each.relative, entries, {}), each.opens)
          << each.relative << stepByStep;
      EXPECT_EQ(FolderHandle::Below(top, each.relative).IsOpen(), each.opens)
          << each.relative << stepByStep;
      for (const FolderEntry& entry : entries) EXPECT_NE(entry.name, "secret.txt") << each.relative;
      if (each.opens && std::string(each.relative) == "real\\sub\\") {
        EXPECT_EQ(entries.size(), 1u);
      }
    }
  }
  OpenBelowStepByStepForTests(false);
  std::vector<FolderEntry> entries;
  EXPECT_FALSE(ListFolderBelow(top, "link", entries, {}));
  EXPECT_FALSE(ListFolderBelow(FolderHandle::Below(top, "real\\"), "deeplink", entries, {}));
  ASSERT_TRUE(ListFolderBelow(FolderHandle::Below(top, "real\\"), "sub", entries, {}));
  EXPECT_EQ(Sorted(entries).size(), 1u);
  EXPECT_FALSE(ListFolderBelow(FolderHandle(), "real\\", entries, {}));
}

// A folder kept open once listed: the folders in it open through it by
// name, also after it was moved, and never through a link; a folder that
// cannot be listed leaves nothing open.
TEST(FolderHandleTest, AListedFolderKeptOpenListsTheFoldersInIt) {
  TempFolder temp;
  temp.WriteFile("P/a/sub/x.txt", "x");
  temp.WriteFile("outside/secret.txt", "s");
  ASSERT_EQ(symlink(temp.Native("outside").c_str(), temp.Native("P/a/link").c_str()), 0);
  FolderHandle top(temp.Internal("P/"));
  std::vector<FolderEntry> entries;
  FolderHandle kept;
  ASSERT_TRUE(ListFolderBelow(top, "a\\", entries, {}, nullptr, &kept));
  ASSERT_TRUE(kept.IsOpen());
  EXPECT_EQ(entries.size(), 1u);  // sub; the link to a folder is left out
  ASSERT_EQ(rename(temp.Native("P/a").c_str(), temp.Native("moved").c_str()), 0);
  for (bool stepByStep : {false, true}) {
    OpenBelowStepByStepForTests(stepByStep);
    ASSERT_TRUE(ListFolderBelow(kept, "sub", entries, {})) << stepByStep;
    EXPECT_EQ(Sorted(entries).size(), 1u);
    EXPECT_FALSE(ListFolderBelow(kept, "link", entries, {})) << stepByStep;
  }
  OpenBelowStepByStepForTests(false);
  EXPECT_FALSE(ListFolderBelow(top, "a\\", entries, {}, nullptr, &kept));
  EXPECT_FALSE(kept.IsOpen());
}

}  // namespace
}  // namespace kalidor
