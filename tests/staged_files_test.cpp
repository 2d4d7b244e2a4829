#include "platform/staged_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/errors.h"
#include "platform/sys_calls.h"
#include "platform/text_file.h"
#include "test_util.h"

namespace kalidor {
namespace {

// ctest-label threaded: StagedFilesTest

using testing::NamesIn;
using testing::ReadFile;
using testing::TempFolder;

// Three new files, written as the script writer writes them (TextFileWriter's
// kCreate under a temporary name), for two old targets and a new one.
class StagedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.WriteFile("a.bat", "old a");
    temp_.WriteFile("b.sh", "old b");
  }
  void Stage(StagedFiles& staged) {
    for (const char* name : {"a.bat", "b.sh", "c.txt"}) {
      const std::string temp = std::string(".staged-") + name + ".tmp";
      staged.Add(temp_.Native(temp), temp_.Internal(name));
      TextFileWriter out(temp_.Internal(temp), TextFileWriter::Mode::kCreate, temp_.Internal(name));
      out.WriteLine(std::string("new ") + name);
      out.Commit();
    }
  }
  TempFolder temp_;
};

TEST_F(StagedFilesTest, PublishPutsEveryFileInPlaceSyncingEachOnce) {
  {
    ScopedFault counted(testing::CountCalls(SysCall::kFsync, ".staged-"));
    StagedFiles staged;
    Stage(staged);
    EXPECT_EQ(counted.strikes(), 0);  // the writer leaves the sync to the publish
    staged.Publish();
    EXPECT_EQ(counted.strikes(), 3);
  }
  EXPECT_EQ(ReadFile(temp_.Native("a.bat")), "new a.bat\r\n");
  EXPECT_EQ(ReadFile(temp_.Native("b.sh")), "new b.sh\r\n");
  EXPECT_EQ(ReadFile(temp_.Native("c.txt")), "new c.txt\r\n");
  EXPECT_EQ(NamesIn(temp_.native()), (std::set<std::string>{"a.bat", "b.sh", "c.txt"}));
}

// A file whose sync fails (the first, one in the middle, the last, all)
// names the first failing target in the order added, and nothing is put in
// place: the old files stay, the new target stays missing, and no temporary
// file is left.
TEST_F(StagedFilesTest, AFailingSyncLeavesEveryOldFileAndNamesTheFile) {
  struct Case {
    const char* failing;
    const char* named;
  };
  const Case cases[] = {{".staged-a.bat", "a.bat"},
                        {".staged-b.sh", "b.sh"},
                        {".staged-c.txt", "c.txt"},
                        {".staged-", "a.bat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    FaultPlan sync;
    sync.call = SysCall::kFsync;
    sync.error = EIO;
    sync.pathPart = c.failing;
    sync.count = -1;
    {
      ScopedFault fault(sync);
      StagedFiles staged;
      Stage(staged);
      try {
        staged.Publish();
        ADD_FAILURE() << "no error";
      } catch (const IoError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "I/O error 5: Input/output error\r" + temp_.Native(c.named));
      }
      EXPECT_GE(fault.strikes(), 1);
    }
    EXPECT_EQ(ReadFile(temp_.Native("a.bat")), "old a");
    EXPECT_EQ(ReadFile(temp_.Native("b.sh")), "old b");
    EXPECT_EQ(NamesIn(temp_.native()), (std::set<std::string>{"a.bat", "b.sh"}));
  }
}

// A kCreate writer makes its file where nothing stands, and removes it when
// it goes without Commit.
TEST_F(StagedFilesTest, ACreatingWriterNeedsAFreeNameAndRemovesWhatItDidNotCommit) {
  EXPECT_THROW(TextFileWriter(temp_.Internal("a.bat"), TextFileWriter::Mode::kCreate), IoError);
  EXPECT_EQ(ReadFile(temp_.Native("a.bat")), "old a");
  {
    TextFileWriter out(temp_.Internal("new.tmp"), TextFileWriter::Mode::kCreate);
    out.WriteLine("begun");
  }
  EXPECT_EQ(NamesIn(temp_.native()), (std::set<std::string>{"a.bat", "b.sh"}));
}

}  // namespace
}  // namespace kalidor
