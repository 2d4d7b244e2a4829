// The file operations of the script executor on Linux.
#include "platform/file_ops.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "platform/native_path.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::MtimeOf;
using testing::NamesIn;
using testing::ReadFile;
using testing::ScopedCurrentFolder;
using testing::TempFolder;

mode_t ModeOf(const std::string& nativePath) {
  struct stat info {};
  EXPECT_EQ(stat(nativePath.c_str(), &info), 0) << nativePath;
  return info.st_mode & 07777;
}

TEST(FileOpsTest, ClearReadOnlyGivesTheOwnerWritePermissionOnly) {
  TempFolder temp;
  temp.WriteFile("ro.txt", "x");
  ASSERT_EQ(chmod(temp.Native("ro.txt").c_str(), 0444), 0);
  EXPECT_TRUE(ClearReadOnly(temp.Internal("ro.txt")));
  EXPECT_EQ(ModeOf(temp.Native("ro.txt")), 0644u);
  temp.MakeDir("dir");
  ASSERT_EQ(chmod(temp.Native("dir").c_str(), 0555), 0);
  EXPECT_TRUE(ClearReadOnly(temp.Internal("dir")));
  EXPECT_EQ(ModeOf(temp.Native("dir")), 0755u);
  EXPECT_EQ(ClearReadOnly(temp.Internal("missing.txt")).error, ENOENT);
}

TEST(FileOpsTest, DeleteFileRemovesFilesButNotFolders) {
  TempFolder temp;
  temp.WriteFile("a.txt", "a");
  temp.MakeDir("dir");
  EXPECT_TRUE(DeleteFile(temp.Internal("a.txt")));
  EXPECT_FALSE(std::filesystem::exists(temp.Native("a.txt")));
  EXPECT_EQ(DeleteFile(temp.Internal("a.txt")).error, ENOENT);
  EXPECT_EQ(DeleteFile(temp.Internal("dir")).error, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(temp.Native("dir")));
}

TEST(FileOpsTest, RemoveFolderRemovesOnlyEmptyFolders) {
  TempFolder temp;
  temp.WriteFile("full/a.txt", "a");
  temp.MakeDir("empty");
  EXPECT_TRUE(RemoveFolder(temp.Internal("empty")));
  EXPECT_FALSE(std::filesystem::exists(temp.Native("empty")));
  EXPECT_EQ(RemoveFolder(temp.Internal("full")).error, ENOTEMPTY);
  EXPECT_TRUE(std::filesystem::exists(temp.Native("full/a.txt")));
}

TEST(FileOpsTest, MakeFolderNeedsTheParentAndFailsWhenTheNameExists) {
  TempFolder temp;
  temp.WriteFile("file", "f");
  EXPECT_TRUE(MakeFolder(temp.Internal("new")));
  EXPECT_TRUE(std::filesystem::is_directory(temp.Native("new")));
  EXPECT_EQ(MakeFolder(temp.Internal("new")).error, EEXIST);
  EXPECT_EQ(MakeFolder(temp.Internal("file")).error, EEXIST);
  EXPECT_EQ(MakeFolder(temp.Internal("no\\such")).error, ENOENT);
}

TEST(FileOpsTest, CopyKeepsContentPermissionsAndLastWriteTime) {
  TempFolder temp;
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
  };
  const Case cases[] = {{"empty.bin", "", 0600}, {"small.txt", "hello\r\n", 0640}, {"big.bin", big, 0755}};
  temp.MakeDir("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.WriteFile(c.name, c.content);
    ASSERT_EQ(chmod(temp.Native(c.name).c_str(), c.mode), 0);
    temp.SetTime(c.name, "2019-05-14 12:30:10");
    std::string target = std::string("out\\") + c.name;
    ASSERT_TRUE(CopyFileNoReplace(temp.Internal(c.name), temp.internal() + target));
    std::string nativeTarget = temp.Native(std::string("out/") + c.name);
    EXPECT_EQ(ReadFile(nativeTarget), c.content);
    EXPECT_EQ(ModeOf(nativeTarget), c.mode);
    struct timespec source = MtimeOf(temp.Native(c.name));
    struct timespec copy = MtimeOf(nativeTarget);
    EXPECT_EQ(copy.tv_sec, source.tv_sec);
    EXPECT_EQ(copy.tv_nsec, source.tv_nsec);
  }
  EXPECT_EQ(NamesIn(temp.Native("out")), (std::set<std::string>{"big.bin", "empty.bin", "small.txt"}));
}

TEST(FileOpsTest, CopyNeverReplacesAnExistingTarget) {
  TempFolder temp;
  temp.WriteFile("src.txt", "new content");
  temp.WriteFile("dst/file.txt", "old");
  temp.MakeDir("dst/folder");
  ASSERT_EQ(symlink("nowhere", temp.Native("dst/dangling").c_str()), 0);
  for (const char* name : {"file.txt", "folder", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CopyFileNoReplace(temp.Internal("src.txt"), temp.Internal(std::string("dst/") + name)).error,
              EEXIST);
  }
  EXPECT_EQ(ReadFile(temp.Native("dst/file.txt")), "old");
  EXPECT_FALSE(std::filesystem::exists(temp.Native("nowhere")));
  EXPECT_EQ(NamesIn(temp.Native("dst")), (std::set<std::string>{"dangling", "file.txt", "folder"}));
}

TEST(FileOpsTest, FailedCopyLeavesNothingBehind) {
  TempFolder temp;
  temp.MakeDir("dir");
  temp.MakeDir("out");
  ASSERT_EQ(mkfifo(temp.Native("fifo").c_str(), 0600), 0);
  struct Case {
    std::string source;
    std::string target;
    int error;
  };
  const Case cases[] = {
      {temp.Internal("missing.txt"), temp.Internal("out/a"), ENOENT},
      {temp.Internal("dir"), temp.Internal("out/b"), EISDIR},
      {temp.Internal("fifo"), temp.Internal("out/c"), EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(CopyFileNoReplace(c.source, c.target).error, c.error);
  }
  temp.WriteFile("real.txt", "r");
  EXPECT_EQ(CopyFileNoReplace(temp.Internal("real.txt"), temp.Internal("no/such/e")).error, ENOENT);
  // A source that fails part-way through its content: reading the process's
  // memory at address 0 gives an I/O error.
  EXPECT_FALSE(CopyFileNoReplace("\\proc\\self\\mem", temp.Internal("out/mem")));
  EXPECT_TRUE(NamesIn(temp.Native("out")).empty());
}

TEST(FileOpsTest, CopyFollowsALinkToAFile) {
  TempFolder temp;
  temp.WriteFile("real.txt", "real");
  ASSERT_EQ(symlink("real.txt", temp.Native("link.txt").c_str()), 0);
  ASSERT_TRUE(CopyFileNoReplace(temp.Internal("link.txt"), temp.Internal("copy.txt")));
  EXPECT_FALSE(std::filesystem::is_symlink(temp.Native("copy.txt")));
  EXPECT_EQ(ReadFile(temp.Native("copy.txt")), "real");
}

TEST(FileOpsTest, CopyExecutableReplacesAndKeepsTheRunPermission) {
  TempFolder temp;
  temp.WriteFile("prog", "#!/bin/sh\n");
  ASSERT_EQ(chmod(temp.Native("prog").c_str(), 0755), 0);
  temp.WriteFile("out/prog", "stale");
  ASSERT_EQ(chmod(temp.Native("out/prog").c_str(), 0600), 0);
  ASSERT_TRUE(CopyExecutable(temp.Internal("prog"), temp.Internal("out/prog")));
  EXPECT_EQ(ReadFile(temp.Native("out/prog")), "#!/bin/sh\n");
  EXPECT_EQ(ModeOf(temp.Native("out/prog")), 0755u);
  EXPECT_EQ(NamesIn(temp.Native("out")), std::set<std::string>{"prog"});
  // Onto itself: nothing happens, the program stays whole.
  EXPECT_TRUE(CopyExecutable(temp.Internal("prog"), temp.Internal("prog")));
  EXPECT_EQ(ReadFile(temp.Native("prog")), "#!/bin/sh\n");
  EXPECT_EQ(CopyExecutable(temp.Internal("none"), temp.Internal("out/none")).error, ENOENT);
}

TEST(FileOpsTest, ChangeCurrentFolder) {
  TempFolder temp;
  const std::string saved = CurrentFolder();
  temp.MakeDir("sub");
  {
    ScopedCurrentFolder restores;
    ASSERT_TRUE(ChangeCurrentFolder(temp.Internal("sub") + "\\"));
    EXPECT_EQ(ToNativePath(CurrentFolder()),
              std::filesystem::canonical(temp.Native("sub")).string() + "/");
    EXPECT_EQ(ChangeCurrentFolder(temp.Internal("missing")).error, ENOENT);
    ASSERT_TRUE(ChangeCurrentFolder(saved));
  }
  EXPECT_EQ(CurrentFolder(), saved);
}

}  // namespace
}  // namespace kalidor
