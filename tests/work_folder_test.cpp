// The folder a script run works in: opened once, it is where relative paths
// resolve, whatever the current folder does meanwhile.
#include "platform/work_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_ops.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::ScopedCurrentFolder;
using testing::TempFolder;

TEST(WorkFolderTest, NotOpenItIsTheCurrentFolder) {
  TempFolder temp;
  ScopedCurrentFolder inTemp(temp.internal());
  WorkFolder work;
  EXPECT_EQ(work.fd(), AT_FDCWD);
  EXPECT_EQ(work.Absolute("a\\b.txt"), temp.Internal("a\\b.txt"));
  EXPECT_EQ(work.Absolute("\\abs\\x"), "\\abs\\x");
}

TEST(WorkFolderTest, AMissingFolderFailsAndLeavesItAsItWas) {
  TempFolder temp;
  WorkFolder work;
  EXPECT_EQ(work.Open(temp.Internal("missing\\")).error, ENOENT);
  temp.WriteFile("file", "x");
  EXPECT_EQ(work.Open(temp.Internal("file\\")).error, ENOTDIR);
  EXPECT_EQ(work.fd(), AT_FDCWD);
}

// Relative paths resolve in the folder as it was opened: a later change of
// the current folder, and a move of the folder itself, do not move them.
TEST(WorkFolderTest, RelativePathsResolveInTheOpenedFolder) {
  TempFolder temp;
  temp.WriteFile("work/a.txt", "in work");
  temp.WriteFile("other/a.txt", "in other");
  WorkFolder work;
  ASSERT_TRUE(work.Open(temp.Internal("work\\")));
  EXPECT_NE(work.fd(), AT_FDCWD);
  EXPECT_EQ(work.Absolute("a.txt"), temp.Internal("work\\a.txt"));
  EXPECT_EQ(work.Absolute("sub\\..\\b.txt"), temp.Internal("work\\b.txt"));
  ScopedCurrentFolder inOther(temp.Internal("other"));
  std::filesystem::rename(temp.Native("work"), temp.Native("moved"));
  EXPECT_EQ(ReadWholeTextFile("a.txt", work.fd()), "in work");
  ASSERT_TRUE(MakeFolder("Made", work.fd()));
  EXPECT_TRUE(std::filesystem::is_directory(temp.Native("moved/Made")));
  EXPECT_FALSE(std::filesystem::exists(temp.Native("other/Made")));
}

// An empty folder is the current folder of the moment it is opened, and
// stays that folder when the current folder changes afterwards.
TEST(WorkFolderTest, AnEmptyFolderIsTheCurrentFolderWhenOpened) {
  TempFolder temp;
  temp.MakeDir("here");
  temp.MakeDir("there");
  WorkFolder work;
  {
    ScopedCurrentFolder inHere(temp.Internal("here"));
    ASSERT_TRUE(work.Open(""));
  }
  ScopedCurrentFolder inThere(temp.Internal("there"));
  EXPECT_EQ(work.Absolute("x"), temp.Internal("here\\x"));
  ASSERT_TRUE(MakeFolder("Made", work.fd()));
  EXPECT_TRUE(std::filesystem::is_directory(temp.Native("here/Made")));
}

}  // namespace
}  // namespace kalidor
