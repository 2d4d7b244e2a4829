// The readers of snapshots and exception files under a read error part-way:
// the error names the file, and nothing is kept or written from the half
// that was read.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "app/main_state.h"
#include "compare/exception_list.h"
#include "fake_gui.h"
#include "platform/errors.h"
#include "platform/sys_calls.h"
#include "snapshot/snapshot_rewrite.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::FakeGui;
using testing::JoinCrLf;
using testing::NamesIn;
using testing::ReadFile;
using testing::TempFolder;

// A read of a file whose path holds `pathPart` that transfers half of what
// it was asked, then fails with EIO.
FaultPlan ReadFailsPartWay(const std::string& pathPart) {
  FaultPlan plan;
  plan.call = SysCall::kRead;
  plan.error = EIO;
  plan.pathPart = pathPart;
  plan.partFirst = true;
  return plan;
}

// A snapshot bigger than half the reader's buffer, so that the failing read
// comes in its middle.
std::string BigNst(const std::string& root) {
  std::vector<std::string> lines = {root};
  for (int k = 0; k < 30000; ++k) {
    std::string number = std::to_string(100000 + k);  // same length: path order is number order
    lines.push_back("file" + number + ".txt\t1\t2019.5.14\t12:30.10");
  }
  return JoinCrLf(lines);
}

TEST(ReaderFaultsTest, NormalizingStopsAndLeavesTheSnapshotAsItWas) {
  TempFolder temp;
  const std::string original = BigNst("\\d\\");
  temp.WriteFile("in.nst", original);
  {
    ScopedFault fault(ReadFailsPartWay("in.nst"));
    try {
      NormalizeNST(temp.Internal("in.nst"));
      ADD_FAILURE() << "no error";
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()),
                "I/O error 5: Input/output error\r" + temp.Native("in.nst"));
    }
    EXPECT_EQ(fault.strikes(), 2);
  }
  EXPECT_EQ(ReadFile(temp.Native("in.nst")), original);
  EXPECT_EQ(NamesIn(temp.native()), std::set<std::string>{"in.nst"});
}

TEST(ReaderFaultsTest, AComparisonWithAHalfReadSnapshotShowsNoResult) {
  for (const char* side : {"src.nst", "dst.nst"}) {
    SCOPED_TRACE(side);
    TempFolder temp;
    FakeGui gui;
    TMain main(gui, temp.Internal("kalidor"));
    temp.WriteFile("src.nst", BigNst("\\s\\"));
    temp.WriteFile("dst.nst", BigNst("\\d\\"));
    main.fields.edNst1 = temp.Internal("src.nst");
    main.fields.edNst2 = temp.Internal("dst.nst");
    {
      ScopedFault fault(ReadFailsPartWay(side));
      try {
        main.bCompareClick();
        ADD_FAILURE() << "no error";
      } catch (const IoError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "I/O error 5: Input/output error\r" + temp.Native(side));
      }
    }
    EXPECT_TRUE(main.VisibleList.empty());
    EXPECT_TRUE(main.ResultList.empty());
  }
}

TEST(ReaderFaultsTest, AnExceptionFileReadPartWayIsUnreadableAndKeepsNothing) {
  TempFolder temp;
  std::vector<std::string> lines;
  for (int k = 0; k < 40000; ++k) lines.push_back("Folder" + std::to_string(k) + "\\");
  temp.WriteFile("list.exc", JoinCrLf(lines));
  ExceptionList list;
  FakeGui gui;
  std::vector<std::string> shown;
  {
    ScopedFault fault(ReadFailsPartWay("list.exc"));
    list.RereadExc(temp.Internal("list.exc"), "[Exception File Name]", gui,
                   [&](const std::exception& error) { shown.push_back(error.what()); });
  }
  EXPECT_EQ(shown, std::vector<std::string>{"I/O error 5: Input/output error\r" +
                                            temp.Native("list.exc")});
  EXPECT_TRUE(list.Unreadable());
  EXPECT_TRUE(list.entries().empty());
  // Read whole the next time, once the disk answers again.
  list.RereadExc(temp.Internal("list.exc"), "[Exception File Name]", gui,
                 [&](const std::exception& error) { shown.push_back(error.what()); });
  EXPECT_FALSE(list.Unreadable());
  EXPECT_EQ(list.entries().size(), lines.size());
}

}  // namespace
}  // namespace kalidor
