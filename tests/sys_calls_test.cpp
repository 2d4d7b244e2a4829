#include "platform/sys_calls.h"

#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_system_stand_in.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::TempFolder;

// Opens `path` for writing through the seam; -1 and errno on failure.
int OpenForWrite(const std::string& path) {
  return sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

TEST(SysCallsTest, UnarmedCallsReachTheSystem) {
  TempFolder folder;
  int fd = OpenForWrite(folder.Native("a"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sys::Write(fd, "abc", 3), 3);
  EXPECT_EQ(sys::Fsync(fd), 0);
  EXPECT_EQ(sys::Close(fd), 0);
  EXPECT_EQ(testing::ReadFile(folder.Native("a")), "abc");
  EXPECT_EQ(sys::Rename(folder.Native("a").c_str(), folder.Native("b").c_str()), 0);
  EXPECT_EQ(sys::UnlinkAt(AT_FDCWD, folder.Native("b").c_str(), 0), 0);
}

TEST(SysCallsTest, PlanFailsOnlyMatchingCallsAfterSkipAndForCount) {
  TempFolder folder;
  FaultPlan plan;
  plan.call = SysCall::kOpen;
  plan.error = EMFILE;
  plan.pathPart = "target";
  plan.skip = 1;
  plan.count = 2;
  ScopedFault fault(plan);
  int other = OpenForWrite(folder.Native("other"));  // another path: runs
  ASSERT_GE(other, 0);
  sys::Close(other);
  struct Case {
    bool fails;
  } cases[] = {{false}, {true}, {true}, {false}};  // skip 1, then 2 failures
  for (const Case& c : cases) {
    errno = 0;
    int fd = OpenForWrite(folder.Native("target"));
    EXPECT_EQ(fd < 0, c.fails);
    if (fd >= 0) sys::Close(fd);
    if (c.fails) {
      EXPECT_EQ(errno, EMFILE);
    }
  }
  EXPECT_EQ(fault.strikes(), 2);
}

TEST(SysCallsTest, PartFirstWritesHalfThenFailsOnTheFileOpenedWhileArmed) {
  TempFolder folder;
  FaultPlan plan;
  plan.call = SysCall::kWrite;
  plan.error = ENOSPC;
  plan.pathPart = "full";
  plan.partFirst = true;
  ScopedFault fault(plan);
  int fd = OpenForWrite(folder.Native("full"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sys::Write(fd, "abcdef", 6), 3);
  EXPECT_EQ(sys::Write(fd, "def", 3), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(sys::Write(fd, "def", 3), 3);  // the plan is spent
  sys::Close(fd);
  EXPECT_EQ(testing::ReadFile(folder.Native("full")), "abcdef");
  EXPECT_EQ(fault.strikes(), 2);
}

TEST(SysCallsTest, FailedCloseStillReleasesTheDescriptor) {
  TempFolder folder;
  int fd = OpenForWrite(folder.Native("c"));
  ASSERT_GE(fd, 0);
  {
    FaultPlan plan;
    plan.call = SysCall::kClose;
    ScopedFault fault(plan);
    EXPECT_EQ(sys::Close(fd), -1);
    EXPECT_EQ(errno, EIO);
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // no longer open
}

TEST(SysCallsTest, PlansTogetherWithFlagsAndAHookThatLetsTheCallRun) {
  TempFolder folder;
  int hooked = 0;
  FaultPlan unnamed;  // only opens of unnamed files
  unnamed.call = SysCall::kOpen;
  unnamed.error = EOPNOTSUPP;
  unnamed.flags = O_TMPFILE;
  unnamed.count = -1;
  FaultPlan watch;  // every rename runs, after the hook
  watch.call = SysCall::kRename;
  watch.error = 0;
  watch.count = -1;
  watch.onStrike = [&] { ++hooked; };
  ScopedFault fault({unnamed, watch});
  int named = OpenForWrite(folder.Native("named"));
  EXPECT_GE(named, 0);
  sys::Close(named);
  errno = 0;
  EXPECT_EQ(sys::Open(folder.native().c_str(), O_TMPFILE | O_WRONLY, 0600), -1);
  EXPECT_EQ(errno, EOPNOTSUPP);
  EXPECT_EQ(sys::Rename(folder.Native("named").c_str(), folder.Native("moved").c_str()), 0);
  EXPECT_EQ(testing::ReadFile(folder.Native("moved")), "");
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(fault.strikes(0), 1);
  EXPECT_EQ(fault.strikes(1), 1);
}

TEST(SysCallsTest, StatsTruncatesAndModesReachTheSystem) {
  TempFolder folder;
  std::string path = folder.Native("a");
  int fd = OpenForWrite(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sys::Ftruncate(fd, 10), 0);
  EXPECT_EQ(sys::Fchmod(fd, 0640), 0);
  struct stat info {};
  EXPECT_EQ(sys::FstatAt(AT_FDCWD, path.c_str(), &info, 0), 0);
  EXPECT_EQ(info.st_size, 10);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(sys::FchmodAt(AT_FDCWD, path.c_str(), 0604, 0), 0);
  EXPECT_EQ(sys::FstatAt(fd, "", &info, AT_EMPTY_PATH), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  sys::Close(fd);
  struct statfs mine {};
  struct statfs system {};
  EXPECT_EQ(sys::Statfs(folder.native().c_str(), &mine), 0);
  ASSERT_EQ(statfs(folder.native().c_str(), &system), 0);
  EXPECT_EQ(mine.f_type, system.f_type);
  errno = 0;
  EXPECT_EQ(sys::FstatAt(AT_FDCWD, folder.Native("missing").c_str(), &info, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(sys::Statfs(folder.Native("missing").c_str(), &mine), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(sys::Ftruncate(fd, 0), -1);  // closed
  EXPECT_EQ(errno, EBADF);
}

TEST(SysCallsTest, PlansStrikeStatsTruncatesAndModes) {
  TempFolder folder;
  std::string path = folder.Native("a");
  int fd = OpenForWrite(path);
  ASSERT_GE(fd, 0);
  struct stat info {};
  struct statfs fs {};
  struct Case {
    SysCall call;
    std::function<int()> run;
  } cases[] = {
      {SysCall::kStat, [&] { return sys::FstatAt(AT_FDCWD, path.c_str(), &info, 0); }},
      {SysCall::kStatfs, [&] { return sys::Statfs(path.c_str(), &fs); }},
      {SysCall::kTruncate, [&] { return sys::Ftruncate(fd, 1); }},
      {SysCall::kChmod, [&] { return sys::Fchmod(fd, 0600); }},
      {SysCall::kChmod, [&] { return sys::FchmodAt(AT_FDCWD, path.c_str(), 0600, 0); }},
  };
  for (const Case& c : cases) {
    FaultPlan plan;
    plan.call = c.call;
    plan.error = EROFS;
    ScopedFault fault(plan);
    errno = 0;
    EXPECT_EQ(c.run(), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(c.run(), 0);  // the plan is spent
    EXPECT_EQ(fault.strikes(), 1);
  }
  sys::Close(fd);
}

// Fault plans and a stand-in are armed and disarmed like nested scopes.
TEST(SysCallsDeathTest, SeamsEndInTheReverseOrderOfTheirArming) {
  TempFolder folder;
  EXPECT_DEATH(
      {
        auto outer = std::make_unique<ScopedFault>(FaultPlan{});
        ScopedFileSystemStandIn inner(folder.native(), FileSystemKind::kFat);
        outer.reset();
      },
      "reverse order");
  EXPECT_DEATH(
      {
        ScopedFault outer(FaultPlan{});
        ScopedFault inner(FaultPlan{});
      },
      "a plan is armed already");
  EXPECT_DEATH(
      {
        ScopedFileSystemStandIn outer(folder.native(), FileSystemKind::kFat);
        ScopedFileSystemStandIn inner(folder.native(), FileSystemKind::kExfat);
      },
      "a stand-in is armed already");
}

}  // namespace
}  // namespace kalidor
