// Opening folders without following symbolic links.
#include "platform/no_follow_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "test_util.h"

namespace kalidor {
namespace {

using testing::ScopedCurrentFolder;
using testing::TempFolder;

// The identity of a folder, to see which one a descriptor holds.
std::pair<dev_t, ino_t> IdentityOf(int fd) {
  struct stat info {};
  EXPECT_EQ(fstat(fd, &info), 0);
  return {info.st_dev, info.st_ino};
}

std::pair<dev_t, ino_t> IdentityOf(const std::string& nativePath) {
  struct stat info {};
  EXPECT_EQ(stat(nativePath.c_str(), &info), 0) << nativePath;
  return {info.st_dev, info.st_ino};
}

// a/b/c is a real path; "up" links to a, "a/b/up" to b, "a/file" is a file.
class NoFollowOpenTest : public ::testing::Test {
 protected:
  NoFollowOpenTest() {
    temp_.MakeDir("a/b/c");
    temp_.WriteFile("a/file", "f");
    EXPECT_EQ(symlink(temp_.Native("a").c_str(), temp_.Native("up").c_str()), 0);
    EXPECT_EQ(symlink("../b", temp_.Native("a/b/up").c_str()), 0);
  }
  TempFolder temp_;
};

using OpenFunction = int (*)(const std::string&, UniqueFd&);

TEST_F(NoFollowOpenTest, BothWaysOpenRealFoldersAndRefuseEveryLink) {
  struct Case {
    std::string path;
    int error;
    std::string opens;  // the real folder it opens, relative to the temp folder
  };
  const Case cases[] = {
      {temp_.Native("a/b/c"), 0, "a/b/c"},
      {temp_.Native("a//b/c/"), 0, "a/b/c"},
      {"a/b", 0, "a/b"},
      {"", 0, ""},
      {temp_.Native("up/b"), ELOOP, ""},
      {temp_.Native("up"), ELOOP, ""},
      {temp_.Native("a/b/up/c"), ELOOP, ""},
      {"up/b/c", ELOOP, ""},
      {"a/b/up", ELOOP, ""},
      {temp_.Native("a/file/x"), ENOTDIR, ""},
      {temp_.Native("a/file"), ENOTDIR, ""},
      {temp_.Native("a/none/c"), ENOENT, ""},
  };
  ScopedCurrentFolder inTemp(temp_.internal());
  for (OpenFunction open : {&OpenFolderNoFollow, &OpenFolderByWalk}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((open == &OpenFolderNoFollow ? "openat2: " : "walk: ") + c.path);
      UniqueFd folder;
      EXPECT_EQ(open(c.path, folder), c.error);
      EXPECT_EQ(folder.IsOpen(), c.error == 0);
      if (c.error == 0) {
        EXPECT_EQ(IdentityOf(folder.get()), IdentityOf(temp_.Native(c.opens)));
      }
    }
  }
  UniqueFd root;
  ASSERT_EQ(OpenFolderByWalk("/", root), 0);
  EXPECT_EQ(IdentityOf(root.get()), IdentityOf("/"));
}

TEST_F(NoFollowOpenTest, ParentFolderAndLastComponent) {
  struct Case {
    std::string path;
    int error;
    std::string folder;  // native, "." for the current folder
    std::string name;
  };
  const Case cases[] = {
      {temp_.Native("a/b/c"), 0, temp_.Native("a/b"), "c"},
      {temp_.Native("a/b/c//"), 0, temp_.Native("a/b"), "c"},
      {temp_.Native("a/b/up"), 0, temp_.Native("a/b"), "up"},  // the last one is not looked at
      {"a/file", 0, temp_.Native("a"), "file"},
      {"file-here", 0, temp_.native(), "file-here"},
      {"/tmp", 0, "/", "tmp"},
      {temp_.Native("up/b"), ELOOP, "", ""},
      {"", EINVAL, "", ""},
      {"//", EINVAL, "", ""},
  };
  ScopedCurrentFolder inA(temp_.internal());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ParentFolder parent;
    EXPECT_EQ(OpenParentNoFollow(c.path, parent), c.error);
    if (c.error != 0) {
      EXPECT_FALSE(parent.folder.IsOpen());
      continue;
    }
    EXPECT_EQ(IdentityOf(parent.folder.get()), IdentityOf(c.folder));
    EXPECT_EQ(parent.name, c.name);
  }
}

}  // namespace
}  // namespace kalidor
