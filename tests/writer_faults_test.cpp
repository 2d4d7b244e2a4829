// The writers of snapshots and exception files under planned system-call
// failures: each failure is an IoError naming the file, the earlier file
// stays byte for byte, and nothing is left beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/main_state.h"
#include "compare/exception_list.h"
#include "fake_gui.h"
#include "platform/errors.h"
#include "platform/posix_file.h"
#include "platform/sys_calls.h"
#include "platform/text_file.h"
#include "snapshot/folder_scanner.h"
#include "snapshot/snapshot_rewrite.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::FakeGui;
using testing::JoinCrLf;
using testing::NamesIn;
using testing::ReadFile;
using testing::TempFolder;

const char* const kTime = "\t2019.5.14\t12:30.10";

// A snapshot of root "\s\" with the given entries (folder lines end with "\").
std::string Nst(const std::string& root, const std::vector<std::string>& entries) {
  std::vector<std::string> lines = {root};
  for (const auto& entry : entries)
    lines.push_back(entry + (entry.back() == '\\' ? "\t0" : "\t1") + kTime);
  return JoinCrLf(lines);
}

// One planned failure and the message it must give, before the file's name.
struct Fault {
  const char* what;
  SysCall call;
  int error;
  bool partFirst;
  const char* message;
  int skip = 0;  // matching calls that succeed first
};

// The failures of a writer that replaces its target through a temporary
// file; every one is planned for the temporary file only.
const Fault kReplaceFaults[] = {
    {"open", SysCall::kOpen, EMFILE, false, "Too many open files"},
    {"write part-way", SysCall::kWrite, ENOSPC, true, "Disk full"},
    {"fsync", SysCall::kFsync, EIO, false, "I/O error 5: Input/output error"},
    {"close", SysCall::kClose, EIO, false, "I/O error 5: Input/output error"},
    {"rename", SysCall::kRename, EACCES, false, "File access denied: Permission denied"},
};

// Runs `write` under `fault` (for paths holding `pathPart`) and checks that
// it throws `fault.message` + "\r" + `nativeTarget`, that the target is as
// it was and that the folder holds the names it held.
void ExpectCleanFailure(const Fault& fault, const std::string& pathPart,
                        const std::string& nativeTarget, const std::string& folder,
                        const std::function<void()>& write) {
  SCOPED_TRACE(fault.what);
  const std::string before = ReadFile(nativeTarget);
  const std::set<std::string> names = NamesIn(folder);
  FaultPlan plan;
  plan.call = fault.call;
  plan.error = fault.error;
  plan.pathPart = pathPart;
  plan.partFirst = fault.partFirst;
  plan.skip = fault.skip;
  {
    ScopedFault armed(plan);
    try {
      write();
      ADD_FAILURE() << "no error";
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), std::string(fault.message) + "\r" + nativeTarget);
    }
    EXPECT_GE(armed.strikes(), 1);
  }
  EXPECT_EQ(ReadFile(nativeTarget), before);
  EXPECT_EQ(NamesIn(folder), names);
}

TEST(WriterFaultsTest, AScanIntoASnapshotLeavesTheEarlierSnapshot) {
  TempFolder temp;
  temp.WriteFile("tree/a.txt", "a");
  temp.WriteFile("out/scan.nst", "earlier snapshot\r\n");
  for (const Fault& fault : kReplaceFaults) {
    FakeGui gui;
    ExpectCleanFailure(fault, ".kalidor-", temp.Native("out/scan.nst"), temp.Native("out"), [&] {
      CreateNstFile(temp.Internal("tree/"), temp.Internal("out/scan.nst"), gui);
    });
    EXPECT_TRUE(gui.panelsEnabled);
  }
}

TEST(WriterFaultsTest, DifferenceSnapshotsLeaveTheEarlierFiles) {
  TempFolder temp;
  FakeGui gui;
  TMain main(gui, temp.Internal("kalidor"));
  temp.WriteFile("src.nst", Nst("\\s\\", {"A\\", "A\\new.txt"}));
  temp.WriteFile("dst.nst", Nst("\\d\\", {"A\\", "A\\old.txt"}));
  main.fields.edNst1 = temp.Internal("src.nst");
  main.fields.edNst2 = temp.Internal("dst.nst");
  main.bCompareClick();
  ASSERT_FALSE(main.VisibleList.empty());
  temp.WriteFile("diff/SrcDiff.nst", "earlier source difference\r\n");
  temp.WriteFile("diff/DstDiff.nst", "earlier destination difference\r\n");
  for (const Fault& fault : kReplaceFaults) {
    ExpectCleanFailure(fault, ".kalidor-", temp.Native("diff/SrcDiff.nst"), temp.Native("diff"),
                       [&] { main.SaveSrcNst(temp.Internal("diff/SrcDiff.nst")); });
    ExpectCleanFailure(fault, ".kalidor-", temp.Native("diff/DstDiff.nst"), temp.Native("diff"),
                       [&] { main.SaveDstNst(temp.Internal("diff/DstDiff.nst")); });
  }
}

TEST(WriterFaultsTest, NormalizingLeavesTheSnapshotAsItWas) {
  TempFolder temp;
  temp.WriteFile("in.nst", Nst("\\d\\", {"b.txt", "A\\", "a.txt"}));
  for (const Fault& fault : kReplaceFaults) {
    ExpectCleanFailure(fault, ".kalidor-", temp.Native("in.nst"), temp.native(),
                       [&] { NormalizeNST(temp.Internal("in.nst")); });
  }
}

TEST(WriterFaultsTest, AFailedAppendToTheExceptionFileLeavesItAsItWas) {
  const Fault faults[] = {
      {"open", SysCall::kOpen, EMFILE, false, "Too many open files"},
      {"write part-way", SysCall::kWrite, ENOSPC, true, "Disk full"},
      {"fsync", SysCall::kFsync, EIO, false, "I/O error 5: Input/output error"},
      // The first close is that of the look at the file's last byte.
      {"close", SysCall::kClose, EIO, false, "I/O error 5: Input/output error", 1},
  };
  TempFolder temp;
  temp.WriteFile("list.exc", "Old\\");  // no line end: the append adds one first
  for (const Fault& fault : faults) {
    ExceptionList list;
    list.MarkChosen();
    ExpectCleanFailure(fault, "list.exc", temp.Native("list.exc"), temp.native(), [&] {
      list.AppendPaths(temp.Internal("list.exc"), {"Photos\\2020\\", "Photos\\a.jpg"}, ":: ---");
    });
    EXPECT_TRUE(list.ExcSeparatorPending);
  }
}

TEST(WriterFaultsTest, AReplacingWriterRemovesStaleTemporaryFilesOncePerFolder) {
  TempFolder temp;
  ForgetSweptFoldersForTests();
  // A pid no process has: beyond the kernel's largest.
  const std::string stale = ".kalidor-1073741823-1.tmp";
  temp.WriteFile(stale, "left by a killed run");
  temp.WriteFile(".kalidor-x.tmp", "not one of ours");
  const std::string living = ".kalidor-" + std::to_string(getpid()) + "-999999.tmp";
  temp.WriteFile(living, "being written by this run");
  TextFileWriter first(temp.Internal("a.nst"));
  first.WriteLine("\\d\\");
  first.Commit();
  EXPECT_EQ(NamesIn(temp.native()), (std::set<std::string>{".kalidor-x.tmp", living, "a.nst"}));
  // Once per folder: a later writer there leaves a new stale file alone.
  temp.WriteFile(stale, "left by another killed run");
  TextFileWriter second(temp.Internal("b.nst"));
  second.Commit();
  EXPECT_EQ(NamesIn(temp.native()),
            (std::set<std::string>{".kalidor-x.tmp", stale, living, "a.nst", "b.nst"}));
}

}  // namespace
}  // namespace kalidor
