// The small pieces shared by the units that call the file system directly.
#include "platform/posix_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "test_util.h"

namespace kalidor {
namespace {

using testing::NamesIn;
using testing::TempFolder;

// The pid of a process that has ended and been reaped.
pid_t GonePid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return child;
}

TEST(PosixFileTest, TempPathBesideIsInTheTargetsFolderAndNamesThisProcess) {
  std::string own = ".kalidor-" + std::to_string(getpid()) + "-";
  std::string first = TempPathBeside("/data/Photos/a.jpg");
  EXPECT_TRUE(first.starts_with("/data/Photos/" + own)) << first;
  EXPECT_TRUE(first.ends_with(".tmp")) << first;
  EXPECT_NE(TempPathBeside("/data/Photos/a.jpg"), first);
  EXPECT_TRUE(TempPathBeside("a.jpg").starts_with(own));
}

TEST(PosixFileTest, RemoveStaleTempFilesRemovesOnlyFilesOfGoneProcesses) {
  TempFolder temp;
  const std::string gone = std::to_string(GonePid());
  const std::string stale = ".kalidor-" + gone + "-3.tmp";
  temp.WriteFile(stale, "left by a killed run");
  const std::set<std::string> kept = {
      TempPathBeside("own.txt"),          // this process lives
      ".kalidor-1-0.tmp",                 // so does process 1
      ".kalidor-" + gone + "-4.tmp.bak",  // names that are not ours
      ".kalidor-" + gone + ".tmp",
      "kalidor-" + gone + "-5.tmp",
      ".kalidor--6.tmp",
      ".kalidor-x-7.tmp",
      ".kalidor-" + gone + "-x.tmp",
      "notes.tmp",
  };
  for (const std::string& name : kept) temp.WriteFile(name, "keep");
  temp.MakeDir(".kalidor-" + gone + "-8.tmp");  // a folder
  ASSERT_EQ(symlink("notes.tmp", temp.Native(".kalidor-" + gone + "-9.tmp").c_str()), 0);
  std::set<std::string> expected = kept;
  expected.insert(".kalidor-" + gone + "-8.tmp");
  expected.insert(".kalidor-" + gone + "-9.tmp");

  EXPECT_EQ(RemoveStaleTempFiles(temp.native()), 1);
  EXPECT_EQ(NamesIn(temp.native()), expected);
  EXPECT_EQ(RemoveStaleTempFiles(temp.native()), 0);
  EXPECT_EQ(RemoveStaleTempFiles(temp.Native("missing")), 0);
}

// The guard that goes while an error is reported leaves errno as it was,
// even when its own close fails (here: a number that names no descriptor).
TEST(UniqueFdTest, ClosingKeepsErrno) {
  {
    UniqueFd guard(1000000);
    errno = EXDEV;
  }
  EXPECT_EQ(errno, EXDEV);
}

}  // namespace
}  // namespace kalidor
