#include "snapshot/snapshot_rewrite.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "test_rows.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::JoinCrLf;
using testing::NamesIn;
using testing::ReadFile;
using testing::SplitCrLf;
using testing::TempFolder;

using Names = std::set<std::string>;

TEST(NormalizeNstTest, RewritesIntoSnapshotOrderAndNumberForms) {
  struct Case {
    std::string what;
    std::vector<std::string> input, expected;
  };
  const Case cases[] = {
      {"files by extension first",
       {"\\d\\", "P\\\t0\t2019.1.1\t0:0.0", "a.txt\t1\t2019.1.1\t0:0.0",
        "b.jpg\t2\t2019.1.1\t0:0.0"},
       {"\\d\\", "P\\\t0\t2019.1.1\t0:0.0", "b.jpg\t2\t2019.1.1\t0:0.0",
        "a.txt\t1\t2019.1.1\t0:0.0"}},
      {"a folder without its own line gets one from the first deeper line",
       {"\\d\\", "A\\B\\\t5\t2018.3.4\t5:6.8", "f\t1\t2019.1.1\t0:0.0"},
       {"\\d\\", "A\\\t5\t2018.3.4\t5:6.8", "A\\B\\\t5\t2018.3.4\t5:6.8", "f\t1\t2019.1.1\t0:0.0"}},
      {"repeated folder lines become one, the first line's values kept",
       {"\\d\\", "A\\\t1\t2019.1.1\t0:0.0", "x\t1\t2019.1.1\t0:0.0", "B\\\t0\t2019.1.1\t0:0.0",
        "A\\\t2\t2020.2.2\t0:0.0", "w\t1\t2019.1.1\t0:0.0"},
       {"\\d\\", "A\\\t1\t2019.1.1\t0:0.0", "w\t1\t2019.1.1\t0:0.0", "x\t1\t2019.1.1\t0:0.0",
        "B\\\t0\t2019.1.1\t0:0.0"}},
      {"a folder marked as not listed stays marked",
       {"\\d\\", "B\\\t0\t2019.1.1\t0:0.0", "A\\\t-1\t2019.1.1\t0:0.0"},
       {"\\d\\", "A\\\t-1\t2019.1.1\t0:0.0", "B\\\t0\t2019.1.1\t0:0.0"}},
      {"case variants are two neighbouring folders",
       {"\\d\\", "A\\\t0\t2019.1.1\t0:0.0", "x\t1\t2019.1.1\t0:0.0", "B\\\t0\t2019.1.1\t0:0.0",
        "a\\\t0\t2019.1.1\t0:0.0", "y\t1\t2019.1.1\t0:0.0"},
       {"\\d\\", "A\\\t0\t2019.1.1\t0:0.0", "x\t1\t2019.1.1\t0:0.0", "a\\\t0\t2019.1.1\t0:0.0",
        "y\t1\t2019.1.1\t0:0.0", "B\\\t0\t2019.1.1\t0:0.0"}},
      {"header only", {"\\home\\ann\\"}, {"\\home\\ann\\"}},
      {"empty header", {"", "C:\\\t0\t2019.1.1\t0:0.0"}, {"", "C:\\\t0\t2019.1.1\t0:0.0"}},
      {"leading zeros and signs go",
       {"\\d\\", "A\\\t+0\t2019.02.06\t09:05.07", "f\t007\t2019.01.01\t00:00.00"},
       {"\\d\\", "A\\\t0\t2019.2.6\t9:5.7", "f\t7\t2019.1.1\t0:0.0"}},
      {"files above the first folder line stay in the root, written first",
       {"\\d\\", "top\t1\t2019.1.1\t0:0.0", "Z\\\t0\t2019.1.1\t0:0.0", "z\t1\t2019.1.1\t0:0.0",
        "a.txt\t1\t2019.1.1\t0:0.0"},
       {"\\d\\", "top\t1\t2019.1.1\t0:0.0", "Z\\\t0\t2019.1.1\t0:0.0", "z\t1\t2019.1.1\t0:0.0",
        "a.txt\t1\t2019.1.1\t0:0.0"}},
      {"repeated file lines are not merged",
       {"\\d\\", "A\\\t0\t2019.1.1\t0:0.0", "f\t1\t2019.1.1\t0:0.0", "f\t1\t2019.1.1\t0:0.0"},
       {"\\d\\", "A\\\t0\t2019.1.1\t0:0.0", "f\t1\t2019.1.1\t0:0.0", "f\t1\t2019.1.1\t0:0.0"}},
      {"subfolders after the files, deepest content first",
       {"\\d\\", "r.txt\t1\t2019.1.1\t0:0.0", "P\\x\\\t0\t2019.1.1\t0:0.0",
        "P\\\t0\t2019.1.1\t0:0.0", "p\t3\t2019.1.1\t0:0.0", "O\\\t0\t2019.1.1\t0:0.0",
        "big\t5368709121\t2019.1.1\t0:0.0"},
       {"\\d\\", "r.txt\t1\t2019.1.1\t0:0.0", "O\\\t0\t2019.1.1\t0:0.0",
        "big\t5368709121\t2019.1.1\t0:0.0", "P\\\t0\t2019.1.1\t0:0.0", "p\t3\t2019.1.1\t0:0.0",
        "P\\x\\\t0\t2019.1.1\t0:0.0"}},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    temp.WriteFile("in.nst", JoinCrLf(c.input));
    NormalizeNST(temp.Internal("in.nst"));
    std::string written = ReadFile(temp.Native("in.nst"));
    EXPECT_EQ(SplitCrLf(written), c.expected) << c.what;
    EXPECT_EQ(written, JoinCrLf(c.expected)) << c.what;
    // Normalizing again changes nothing.
    NormalizeNST(temp.Internal("in.nst"));
    EXPECT_EQ(ReadFile(temp.Native("in.nst")), written) << c.what;
    EXPECT_EQ(NamesIn(temp.native()), Names{"in.nst"}) << c.what;
  }
}

TEST(NormalizeNstTest, ReadsAnyLineEndsAndWritesCrLf) {
  TempFolder temp;
  temp.WriteFile("in.nst", "\\d\\\nA\\\t0\t2019.1.1\t0:0.0\rf\t1\t2019.1.1\t0:0.0");
  NormalizeNST(temp.Internal("in.nst"));
  EXPECT_EQ(ReadFile(temp.Native("in.nst")),
            "\\d\\\r\nA\\\t0\t2019.1.1\t0:0.0\r\nf\t1\t2019.1.1\t0:0.0\r\n");
}

TEST(NormalizeNstTest, AFailureLeavesTheFileUnchanged) {
  struct Case {
    std::vector<std::string> input;
    std::string message;  // without the check's " (FILE, line N)"
  };
  const Case cases[] = {
      {{"\\d\\", "A\\\t0\t2019.1.1\t0:0.0", "f\t1\t2019.13.1\t0:0.0"},
       "''2019.13.1 0:0.0'' is not a valid date and time"},
      {{"\\d\\", "A\\\t0\t2019.1.1\t0:0.0", ""}, "can't find \"\t\"\rin line\r"},
      {{"\\d\\", "A\\\\B\\\t0\t2019.1.1\t0:0.0"}, "Illegal path: an empty segment\rFile "},
      {{"\\d\\", "\\A\\\t0\t2019.1.1\t0:0.0"}, "Illegal path: an empty segment\rFile "},
      {{"\\d\\", "A\\..\\\t0\t2019.1.1\t0:0.0"}, "Illegal path: a \".\" or \"..\" segment\rFile "},
      {{"\\d\\..\\"}, "Illegal path: a \".\" or \"..\" segment\rFile "},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    const std::string original = JoinCrLf(c.input) + "tail\t1\t2019.1.1\t0:0.0\r\n";
    temp.WriteFile("in.nst", original);
    try {
      NormalizeNST(temp.Internal("in.nst"));
      ADD_FAILURE() << c.message;
    } catch (const KalidorError& error) {
      std::string message = error.what();
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
    EXPECT_EQ(ReadFile(temp.Native("in.nst")), original);
    EXPECT_EQ(NamesIn(temp.native()), Names{"in.nst"});
  }
  TempFolder temp;
  try {
    NormalizeNST(temp.Internal("missing.nst"));
    FAIL();
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "File not found\r" + temp.Native("missing.nst"));
  }
  EXPECT_TRUE(NamesIn(temp.native()).empty());
}

TItemInfo Row(const std::string& name, std::uint8_t state, std::int64_t size,
              std::int64_t rsize = 0) {
  TItemInfo row;
  row.Name = name;
  row.IsDir = !name.empty() && name.back() == '\\';
  row.State = state;
  row.Size = size;
  row.RSize = rsize;
  row.Time = 43600.5;  // 2019.5.15 12:00.00
  row.RTime = 40000;
  return row;
}

TEST(SaveDiffNstTest, WritesEachSideOfTheVisibleDifferences) {
  std::vector<TItemInfo> rows = {
      Row("Photos\\", Unequal, 0),      Row("b.jpg", ToRight, 500),
      Row("a.jpg", Unequal, 1000, 900), Row("c.jpg", ToLeft, 300),
      Row("Photos\\Old\\", ToLeft, 0),  Row("x.jpg", ToLeft, 200),
      Row("Docs\\", Unequal, 0),        Row("only-dst", ToLeft, 1),
      Row("New\\Deep\\", ToRight, 0),   Row("n.txt", ToRight, 4),
  };
  testing::TestRows shown;
  shown.AddAll(rows);
  const VisibleRows& visible = shown.visible;
  TempFolder temp;
  SaveDiffNst(visible, true, "\\home\\src\\", temp.Internal("SrcDiff.nst"));
  SaveDiffNst(visible, false, "\\home\\dst\\", temp.Internal("DstDiff.nst"));
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("SrcDiff.nst"))),
            (std::vector<std::string>{
                "\\home\\src\\", "New\\\t0\t2019.5.15\t12:0.0", "New\\Deep\\\t0\t2019.5.15\t12:0.0",
                "n.txt\t4\t2019.5.15\t12:0.0", "Photos\\\t0\t2019.5.15\t12:0.0",
                "a.jpg\t1000\t2019.5.15\t12:0.0", "b.jpg\t500\t2019.5.15\t12:0.0"}));
  // The Destination's file describes the Destination: its Unequal lines
  // carry the Destination entry's size and time (RSize, RTime: 2009.7.6).
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("DstDiff.nst"))),
            (std::vector<std::string>{
                "\\home\\dst\\", "Docs\\\t0\t2009.7.6\t0:0.0", "only-dst\t1\t2019.5.15\t12:0.0",
                "Photos\\\t0\t2009.7.6\t0:0.0", "a.jpg\t900\t2009.7.6\t0:0.0",
                "c.jpg\t300\t2019.5.15\t12:0.0", "Photos\\Old\\\t0\t2019.5.15\t12:0.0",
                "x.jpg\t200\t2019.5.15\t12:0.0"}));
}

// A folder the side marks as not listed is written with its mark; the
// folders on the way down to it are not marked.
TEST(SaveDiffNstTest, FoldersMarkedAsNotListedKeepTheirMark) {
  std::vector<TItemInfo> rows = {Row("Q\\", ToRight, 0), Row("q.txt", ToRight, 4)};
  testing::TestRows shown;
  shown.AddAll(rows);
  const VisibleRows& visible = shown.visible;
  TItemInfo marked = Row("P\\A\\", Excluded, kUnlistedFolderSize);
  TempFolder temp;
  SaveDiffNst(visible, true, "\\src\\", temp.Internal("SrcDiff.nst"), {marked});
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("SrcDiff.nst"))),
            (std::vector<std::string>{"\\src\\", "P\\\t0\t2019.5.15\t12:0.0",
                                      "P\\A\\\t-1\t2019.5.15\t12:0.0", "Q\\\t0\t2019.5.15\t12:0.0",
                                      "q.txt\t4\t2019.5.15\t12:0.0"}));
}

TEST(SaveDiffNstTest, NothingVisibleGivesTheHeaderAlone) {
  TempFolder temp;
  temp.WriteFile("SrcDiff.nst", "old content\r\n");
  testing::TestRows none;
  SaveDiffNst(none.visible, true, "\\", temp.Internal("SrcDiff.nst"));
  EXPECT_EQ(ReadFile(temp.Native("SrcDiff.nst")), "\\\r\n");
  // Only folder rows of the other side and unequal folders without files.
  std::vector<TItemInfo> rows = {Row("Gone\\", ToLeft, 0), Row("Both\\", Unequal, 0),
                                 Row("f", ToLeft, 1)};
  testing::TestRows shown;
  shown.AddAll(rows);
  const VisibleRows& visible = shown.visible;
  SaveDiffNst(visible, true, "\\src\\", temp.Internal("SrcDiff.nst"));
  EXPECT_EQ(ReadFile(temp.Native("SrcDiff.nst")), "\\src\\\r\n");
}

}  // namespace
}  // namespace kalidor
