#include "scripts/queued_twin.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/sys_calls.h"
#include "test_util.h"

namespace kalidor {
namespace {

// ctest-label threaded: QueuedShellTwinTest

using testing::ReadFile;
using testing::TempFolder;

ScriptMarks Marks() {
  ScriptMarks marks;
  marks.setId = "0123456789abcdef0123456789abcdef";
  marks.setDate = "2027-01-02 11:30:00";
  marks.folder = "\\srv\\dest\\";
  marks.recordName = "P_1_Source-Copy.record";
  return marks;
}

std::unique_ptr<ShellTwinWriter> Twin(const TempFolder& temp, const std::string& name) {
  return std::make_unique<ShellTwinWriter>(temp.Internal(name), temp.Internal(name),
                                           ScriptKind::kDestCopy, Marks(), "kalidor",
                                           "P_3_Dest-Copy.bat");
}

// The same lines, handed to a ShellTwinWriter or a QueuedShellTwin: names
// with a quote, backslashes, blanks, an empty second text, records, totals.
template <typename Writer>
void WriteLines(Writer& writer, int lines) {
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        writer.Line(ScriptCommand::kMd, "\\srv\\dest\\it's " + n + "\\");
        break;
      case 1:
        writer.Line(ScriptCommand::kCopy, "P_\\a " + n, "\\srv\\dest\\b'" + n + "'");
        break;
      case 2:
        writer.Record("\\srv\\dest\\" + n, i * 1000, 45000.5 + i);
        break;
      case 3:
        writer.Line(ScriptCommand::kDel, "\\srv\\dest\\$" + n);
        break;
    }
  }
  writer.Totals("Copied Folders: 1  Files: 2  Total size: 3");
  writer.Finish();
}

// The twin written in batches on pools of every size is byte for byte the
// twin written directly, whatever the batches' size (one line, a few lines
// that do not divide the lines, more lines than there are).
TEST(QueuedShellTwinTest, TheTwinIsTheSameInBatchesOnAnyPool) {
  TempFolder temp;
  temp.MakeDir("direct");
  {
    auto direct = Twin(temp, "direct/P_3_Dest-Copy.sh");
    WriteLines(*direct, 1001);
  }
  const std::string expected = ReadFile(temp.Native("direct/P_3_Dest-Copy.sh"));
  for (unsigned threads : {0u, 1u, 3u}) {
    WorkPool pool(threads);
    for (std::size_t batch : {1u, 7u, 4096u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, batches of " + std::to_string(batch));
      const std::string folder = "queued-" + std::to_string(threads) + "-" + std::to_string(batch);
      const std::string name = folder + "/P_3_Dest-Copy.sh";
      temp.MakeDir(folder);
      {
        QueuedShellTwin queued(Twin(temp, name), pool, batch);
        WriteLines(queued, 1001);
      }
      EXPECT_EQ(ReadFile(temp.Native(name)), expected);
    }
  }
}

// A write that fails on a pool thread is thrown on the caller's thread (by
// a later hand-over or by Finish), and the twin leaves no file behind.
TEST(QueuedShellTwinTest, AWriteErrorOfTheTaskIsThrownToTheCaller) {
  TempFolder temp;
  WorkPool pool(2);
  FaultPlan full;
  full.call = SysCall::kWrite;
  full.error = ENOSPC;
  full.count = -1;
  ScopedFault fault(full);
  EXPECT_THROW(
      {
        QueuedShellTwin queued(Twin(temp, "full.sh"), pool, 3);
        WriteLines(queued, 100000);
      },
      IoError);
  EXPECT_GE(fault.strikes(), 1);
  EXPECT_TRUE(testing::NamesIn(temp.Native("")).empty());
}

// Destroyed without Finish (the script's writer failed), the twin waits for
// its task and removes its temporary file: nothing stays in the folder.
TEST(QueuedShellTwinTest, ATwinNotFinishedLeavesNoFile) {
  TempFolder temp;
  WorkPool pool(3);
  {
    QueuedShellTwin queued(Twin(temp, "gone.sh"), pool, 5);
    for (int i = 0; i < 1000; ++i)
      queued.Line(ScriptCommand::kRd, "\\srv\\dest\\" + std::to_string(i));
  }
  EXPECT_TRUE(testing::NamesIn(temp.Native("")).empty());
}

}  // namespace
}  // namespace kalidor
