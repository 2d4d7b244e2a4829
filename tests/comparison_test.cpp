#include "compare/comparison.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "compare/time_shift.h"
#include "platform/date_time.h"
#include "platform/errors.h"
#include "platform/native_path.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::JoinCrLf;
using testing::TempFolder;

// One entry line: name, size, and a time that differs by `second`.
std::string E(const std::string& name, std::int64_t size = 0, int second = 0) {
  return name + "\t" + std::to_string(size) + "\t2020.1.2\t3:4." + std::to_string(second);
}

TDateTime TimeAt(int second) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime({2020, 1, 2, 3, 4, second}, value));
  return value;
}

std::string StateName(std::uint8_t state) {
  switch (state) {
    case Unequal:
      return "Unequal";
    case ToLeft:
      return "ToLeft";
    case ToRight:
      return "ToRight";
    default:
      return "State" + std::to_string(state);
  }
}

// The folders left alone as "Sides Path" (S: the Source marks it, D: the
// Destination), with the entry's Name and Size checked against the path.
std::vector<std::string> DescribeUnlisted(const std::vector<UnlistedFolder>& folders) {
  std::vector<std::string> texts;
  for (const UnlistedFolder& folder : folders) {
    EXPECT_TRUE(IsUnlistedFolder(folder.entry)) << folder.path;
    EXPECT_TRUE(folder.path.ends_with(folder.entry.Name)) << folder.path;
    texts.push_back(std::string(folder.onSource ? "S" : "") + (folder.onDestination ? "D" : "") +
                    " " + folder.path);
  }
  return texts;
}

// The rows as "State Name", for compact comparisons.
std::vector<std::string> Describe(const ResultRows& rows) {
  std::vector<std::string> texts;
  for (const ResultRow& row : rows)
    texts.push_back(StateName(row.State()) + " " + std::string(row.Name()));
  return texts;
}

class ComparisonTest : public ::testing::Test {
 protected:
  // Writes a snapshot with the header `root` and the entry lines.
  std::string Snapshot(const std::string& name, const std::string& root,
                       const std::vector<std::string>& lines) {
    std::vector<std::string> all = {root};
    all.insert(all.end(), lines.begin(), lines.end());
    temp.WriteFile(name, JoinCrLf(all));
    return temp.Internal(name);
  }

  void Merge(const std::vector<std::string>& source, const std::vector<std::string>& destination,
             CompareOptions options = {}) {
    std::string src = Snapshot("src.nst", "\\src\\", source);
    std::string dst = Snapshot("dst.nst", "\\dst\\", destination);
    MergeSnapshotsInto(src, dst, options, merged);
  }

  TempFolder temp;
  // What the merges give, gathered as they go (MergeSnapshotsInto), so that
  // a test sees what a failed merge found before its error.
  MergeResult merged;
  std::vector<UnlistedFolder>& unlisted = merged.unlisted;
  ResultRows& results = merged.rows;
  int& equal = merged.equalCount;
  std::string& srcRoot = merged.srcRoot;
  std::string& dstRoot = merged.dstRoot;
};

TEST_F(ComparisonTest, OnlySourceGivesToRightRowsAndTheRoots) {
  std::string src =
      Snapshot("src.nst", "\\home\\ann\\",
               {E("top.txt"), E("Photos\\"), E("a.jpg"), E("Photos\\2010\\"), E("b.jpg")});
  std::string dummy = Snapshot("dummy.nst", "D:\\", {});
  merged = MergeSnapshots(src, dummy, {true, true});
  EXPECT_EQ(Describe(results),
            (std::vector<std::string>{"ToRight top.txt", "ToRight Photos\\", "ToRight a.jpg",
                                      "ToRight Photos\\2010\\", "ToRight b.jpg"}));
  EXPECT_EQ(equal, 0);
  EXPECT_EQ(srcRoot, "\\home\\ann\\");
  EXPECT_EQ(dstRoot, "D:\\");
}

TEST_F(ComparisonTest, OnlyDestinationGivesToLeftRows) {
  std::string dummy = Snapshot("dummy.nst", "D:\\", {});
  std::string dst = Snapshot("dst.nst", "\\b\\", {E("Photos\\"), E("a.jpg"), E("Photos\\x\\")});
  merged = MergeSnapshots(dummy, dst, {});
  EXPECT_EQ(Describe(results),
            (std::vector<std::string>{"ToLeft Photos\\", "ToLeft a.jpg", "ToLeft Photos\\x\\"}));
  EXPECT_EQ(srcRoot, "D:\\");
  EXPECT_EQ(dstRoot, "\\b\\");
}

TEST_F(ComparisonTest, IdenticalSnapshotsGiveNoRowsWhateverTheOptions) {
  std::vector<std::string> lines = {E("lead.txt", 5), E("A\\"),    E("notes", 1),    E("b.jpg", 2),
                                    E("a.txt", 3),    E("A\\B\\"), E("c.jpg", 4, 58)};
  const CompareOptions options[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (auto option : options) {
    results.clear();
    equal = 0;
    Merge(lines, lines, option);
    EXPECT_TRUE(results.empty()) << option.useSize << option.useDate;
    EXPECT_EQ(equal, 5);
  }
}

TEST_F(ComparisonTest, FilePairsDifferOnlyByTheChosenProperties) {
  struct Case {
    std::int64_t dstSize;
    int dstSecond;
    CompareOptions options;
    bool unequal;
  };
  // The Source file has size 100 and second 10.
  const Case cases[] = {
      {101, 10, {false, false}, false},
      {101, 10, {true, false}, true},
      {101, 10, {false, true}, false},
      {100, 11, {false, true}, true},
      {100, 11, {true, false}, false},
      {100, 11, {false, false}, false},
      {101, 11, {true, true}, true},
      {100, 10, {true, true}, false},
      // Sizes beyond 32 bits differ too.
      {100 + (std::int64_t{1} << 32), 10, {true, false}, true},
  };
  for (const auto& c : cases) {
    results.clear();
    equal = 0;
    Merge({E("D\\"), E("f.txt", 100, 10)}, {E("D\\"), E("f.txt", c.dstSize, c.dstSecond)},
          c.options);
    SCOPED_TRACE(std::to_string(c.dstSize) + " " + std::to_string(c.dstSecond));
    if (c.unequal) {
      ASSERT_EQ(Describe(results), (std::vector<std::string>{"Unequal D\\", "Unequal f.txt"}));
      EXPECT_EQ(results[1].Size(), 100);
      EXPECT_EQ(results[1].Time(), TimeAt(10));
      EXPECT_EQ(results[1].RSize(), c.dstSize);
      EXPECT_EQ(results[1].RTime(), TimeAt(c.dstSecond));
      EXPECT_EQ(equal, 0);
    } else {
      EXPECT_TRUE(results.empty());
      EXPECT_EQ(equal, 1);
    }
  }
}

// A time shift of H hours counts a pair equal in time when the Source's time
// lies H hours (within two seconds) after the Destination's, and only then.
TEST_F(ComparisonTest, ATimeShiftCountsPairsThatManyHoursApartAsEqual) {
  // Name, Source size and time, Destination size and time.
  auto line = [](const std::string& name, int size, const std::string& time) {
    return name + "\t" + std::to_string(size) + "\t" + time;
  };
  const std::vector<std::string> source = {
      line("A\\", 0, "2020.1.2\t3:4.6"),      line("back.txt", 1, "2020.1.2\t2:4.6"),
      line("hour.txt", 1, "2020.1.2\t4:4.6"), line("late.txt", 1, "2020.1.3\t0:30.0"),
      line("near.txt", 1, "2020.1.2\t4:4.8"), line("off.txt", 1, "2020.1.2\t4:4.10"),
      line("same.txt", 1, "2020.1.2\t3:4.6"), line("size.txt", 2, "2020.1.2\t4:4.6"),
  };
  const std::vector<std::string> destination = {
      line("A\\", 0, "2020.1.2\t3:4.6"),      line("back.txt", 1, "2020.1.2\t3:4.6"),
      line("hour.txt", 1, "2020.1.2\t3:4.6"), line("late.txt", 1, "2020.1.2\t23:30.0"),
      line("near.txt", 1, "2020.1.2\t3:4.6"), line("off.txt", 1, "2020.1.2\t3:4.6"),
      line("same.txt", 1, "2020.1.2\t3:4.6"), line("size.txt", 1, "2020.1.2\t3:4.6"),
  };
  const struct {
    CompareOptions options;
    std::vector<std::string> unequal;  // the Unequal files, after the folder row
    int equal;
  } cases[] = {
      {{true, true, 1}, {"back.txt", "off.txt", "same.txt", "size.txt"}, 3},
      {{false, true, 1}, {"back.txt", "off.txt", "same.txt"}, 4},
      {{true, true, -1},
       {"hour.txt", "late.txt", "near.txt", "off.txt", "same.txt", "size.txt"},
       1},
      {{true, true, 0}, {"back.txt", "hour.txt", "late.txt", "near.txt", "off.txt", "size.txt"}, 1},
      {{true, false, 1}, {"size.txt"}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.options.useSize) + std::to_string(c.options.useDate) + " " +
                 std::to_string(c.options.timeShift));
    results.clear();
    equal = 0;
    Merge(source, destination, c.options);
    std::vector<std::string> expected = {"Unequal A\\"};
    for (const std::string& name : c.unequal) expected.push_back("Unequal " + name);
    EXPECT_EQ(Describe(results), expected);
    EXPECT_EQ(equal, c.equal);
  }
  // An Unequal row keeps both sides' times as they are.
  results.clear();
  Merge(source, destination, {true, true, 1});
  const ResultRow back = results[1];
  EXPECT_EQ(SecondsBetween(back.Time(), back.RTime()), -3600);
}

TEST_F(ComparisonTest, FolderOnBothSidesWithEqualFilesGivesNoRowOfItsOwn) {
  Merge({E("D\\"), E("a.txt"), E("D\\Sub\\"), E("x.txt"), E("y.txt")}, {E("D\\"), E("a.txt")});
  EXPECT_EQ(Describe(results),
            (std::vector<std::string>{"ToRight D\\Sub\\", "ToRight x.txt", "ToRight y.txt"}));
  EXPECT_EQ(equal, 1);
}

TEST_F(ComparisonTest, UnequalFolderRowCarriesTheDestinationFolderTime) {
  Merge({E("D\\", 0, 1), E("a.txt")}, {E("D\\", 0, 7), E("a.txt"), E("b.txt")});
  ASSERT_EQ(Describe(results), (std::vector<std::string>{"Unequal D\\", "ToLeft b.txt"}));
  EXPECT_EQ(results[0].Time(), TimeAt(1));
  EXPECT_EQ(results[0].RTime(), TimeAt(7));
  EXPECT_TRUE(results[0].IsDir());
  EXPECT_EQ(equal, 1);
}

TEST_F(ComparisonTest, EmptyFolderOnOneSideIsASingleRow) {
  Merge({E("A\\"), E("a.txt")}, {E("A\\"), E("a.txt"), E("A\\Empty\\"), E("B\\")});
  EXPECT_EQ(Describe(results), (std::vector<std::string>{"ToLeft A\\Empty\\", "ToLeft B\\"}));
}

TEST_F(ComparisonTest, FilesMergeInNameOrderWithinTheFolder) {
  // Extension first: "notes" (none), then .jpg, then .txt.
  Merge({E("D\\"), E("notes"), E("b.jpg", 1), E("c.jpg"), E("a.txt")},
        {E("D\\"), E("b.jpg", 2), E("d.jpg"), E("a.txt"), E("z.txt")}, {true, false});
  EXPECT_EQ(Describe(results),
            (std::vector<std::string>{"Unequal D\\", "ToRight notes", "Unequal b.jpg",
                                      "ToRight c.jpg", "ToLeft d.jpg", "ToLeft z.txt"}));
  EXPECT_EQ(equal, 1);
}

TEST_F(ComparisonTest, FilesBeforeTheFirstFolderFormALeadingGroupWithoutFolderRow) {
  Merge({E("a.txt"), E("b.txt", 1), E("D\\")}, {E("b.txt", 2), E("c.txt"), E("D\\"), E("x.txt")},
        {true, false});
  EXPECT_EQ(Describe(results),
            (std::vector<std::string>{"ToRight a.txt", "Unequal b.txt", "ToLeft c.txt",
                                      "Unequal D\\", "ToLeft x.txt"}));
}

TEST_F(ComparisonTest, SubfoldersInterleaveInFolderOrder) {
  Merge({E("A\\"), E("A\\B\\"), E("b.txt"), E("A\\D\\"), E("C\\")},
        {E("A\\"), E("A\\C\\"), E("c.txt"), E("A\\D\\"), E("d.txt"), E("B\\")});
  EXPECT_EQ(
      Describe(results),
      (std::vector<std::string>{"ToRight A\\B\\", "ToRight b.txt", "ToLeft A\\C\\", "ToLeft c.txt",
                                "Unequal A\\D\\", "ToLeft d.txt", "ToLeft B\\", "ToRight C\\"}));
}

// Names that differ only in letter case are two entries, as the file system
// sees them; they stand next to each other (upper case first).
TEST_F(ComparisonTest, CaseVariantsAreTwoEntries) {
  Merge({E("Data\\"), E("a.TXT"), E("Data\\x\\")},
        {E("DATA\\"), E("A.txt"), E("DATA\\x\\"), E("Data\\"), E("a.TXT")});
  EXPECT_EQ(Describe(results), (std::vector<std::string>{"ToLeft DATA\\", "ToLeft A.txt",
                                                         "ToLeft DATA\\x\\", "ToRight Data\\x\\"}));
  EXPECT_EQ(equal, 1);
}

TEST_F(ComparisonTest, LineEndsOtherThanCrLfAreRead) {
  temp.WriteFile("src.nst", "\\s\\\n" + E("D\\") + "\n" + E("a.txt") + "\n");
  temp.WriteFile("dst.nst", "\\d\\\r" + E("D\\") + "\r" + E("b.txt"));
  merged = MergeSnapshots(temp.Internal("src.nst"), temp.Internal("dst.nst"), {});
  EXPECT_EQ(Describe(results),
            (std::vector<std::string>{"Unequal D\\", "ToRight a.txt", "ToLeft b.txt"}));
  EXPECT_EQ(srcRoot, "\\s\\");
  EXPECT_EQ(dstRoot, "\\d\\");
}

// A 0-byte file has no header line and is no snapshot, on either side: read
// as an empty one it would make the scripts delete the whole Destination.
TEST_F(ComparisonTest, AnEmptyFileIsNoSnapshot) {
  temp.WriteFile("empty.nst", "");
  const std::string empty = temp.Internal("empty.nst");
  const std::string src = Snapshot("src.nst", "\\s\\", {E("a.txt")});
  for (const auto& [source, destination] : {std::pair(src, empty), std::pair(empty, src)}) {
    try {
      MergeSnapshotsInto(source, destination, {}, merged);
      ADD_FAILURE() << "merged";
    } catch (const KalidorError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Not a snapshot: the file is empty\r" + temp.Native("empty.nst"));
    }
    EXPECT_TRUE(results.empty());
  }
  temp.WriteFile("header.nst", "\\d\\\r\n");
  merged = MergeSnapshots(src, temp.Internal("header.nst"), {});
  EXPECT_EQ(Describe(results), (std::vector<std::string>{"ToRight a.txt"}));
  EXPECT_EQ(dstRoot, "\\d\\");
}

// A folder marked as not listed (size -1) on either side: nothing at or
// below it becomes a row or a count, on both sides; the folder is reported
// once with the root of the side that marks it. Every case ends with the
// same folder Z, compared as usual.
TEST_F(ComparisonTest, AFolderThatCouldNotBeListedIsLeftAloneOnBothSides) {
  const std::vector<std::string> tail = {E("Z\\"), E("e.txt", 1), E("z.txt", 1)};
  const std::vector<std::string> tailDst = {E("Z\\"), E("e.txt", 1), E("z.txt", 2)};
  const struct {
    const char* what;
    std::vector<std::string> source;
    std::vector<std::string> destination;
    std::vector<std::string> rows;  // before Z's rows
    int equal;                      // besides Z's e.txt
    std::vector<std::string> unlisted;
  } cases[] = {
      {"on the Source side",
       {E("A\\", -1)},
       {E("A\\"), E("a.txt", 1), E("A\\B\\"), E("b.txt", 1)},
       {},
       0,
       {"S \\src\\A\\"}},
      {"on the Destination side",
       {E("A\\"), E("a.txt", 1), E("A\\B\\"), E("b.txt", 1)},
       {E("A\\", -1)},
       {},
       0,
       {"D \\dst\\A\\"}},
      {"on both sides", {E("A\\", -1)}, {E("A\\", -1)}, {}, 0, {"SD \\src\\A\\"}},
      {"nested",
       {E("A\\", -1), E("A\\B\\", -1), E("b.txt", 1)},
       {E("A\\"), E("a.txt", 1), E("A\\B\\"), E("b.txt", 2), E("A\\B\\C\\"), E("c.txt", 1)},
       {},
       0,
       {"S \\src\\A\\"}},
      {"with files of its own",
       {E("A\\", -1), E("a.txt", 1), E("x.txt", 1)},
       {E("A\\"), E("a.txt", 2), E("y.txt", 1)},
       {},
       0,
       {"S \\src\\A\\"}},
      {"on the Source side only",
       {E("A\\", -1), E("A\\B\\"), E("b.txt", 1)},
       {},
       {},
       0,
       {"S \\src\\A\\"}},
      {"on the Destination side only",
       {},
       {E("A\\", -1), E("a.txt", 1), E("A\\B\\")},
       {},
       0,
       {"D \\dst\\A\\"}},
      {"below a folder on both sides",
       {E("P\\"), E("p.txt", 1), E("P\\A\\", -1)},
       {E("P\\"), E("p.txt", 1), E("P\\A\\"), E("a.txt", 1)},
       {},
       1,
       {"S \\src\\P\\A\\"}},
      {"beside a folder of another letter case",
       {E("a\\"), E("a.txt", 1)},
       {E("A\\", -1)},
       {"ToRight a\\", "ToRight a.txt"},
       0,
       {"D \\dst\\A\\"}},
      {"beside a folder whose name it begins",
       {E("A\\", -1)},
       {E("AB\\"), E("x.txt", 1)},
       {"ToLeft AB\\", "ToLeft x.txt"},
       0,
       {"S \\src\\A\\"}},
      {"below a folder on one side",
       {},
       {E("P\\"), E("p.txt", 1), E("P\\A\\", -1), E("a.txt", 1), E("P\\B\\")},
       {"ToLeft P\\", "ToLeft p.txt", "ToLeft P\\B\\"},
       0,
       {"D \\dst\\P\\A\\"}},
  };
  for (const auto& each : cases) {
    results.clear();
    unlisted.clear();
    equal = 0;
    std::vector<std::string> source = each.source;
    std::vector<std::string> destination = each.destination;
    source.insert(source.end(), tail.begin(), tail.end());
    destination.insert(destination.end(), tailDst.begin(), tailDst.end());
    Merge(source, destination, {true, false});
    std::vector<std::string> rows = each.rows;
    rows.insert(rows.end(), {"Unequal Z\\", "Unequal z.txt"});
    EXPECT_EQ(Describe(results), rows) << each.what;
    EXPECT_EQ(equal, each.equal + 1) << each.what;
    EXPECT_EQ(DescribeUnlisted(unlisted), each.unlisted) << each.what;
  }
}

TEST(UnlistedFoldersWarningTest, NamesTheFirstFewInNativeFormAndHowMany) {
  UnlistedFolder one;
  one.path = "\\src\\A\\";
  EXPECT_EQ(UnlistedFoldersWarning({one}),
            "1 folder could not be listed when its snapshot was made:\r/src/A/\r"
            "Nothing in them is compared, copied or deleted.");
  std::vector<UnlistedFolder> many(6);
  for (char c = 'A'; c <= 'F'; ++c)
    many[static_cast<std::size_t>(c - 'A')].path = std::string("\\d\\") + c + "\\";
  EXPECT_EQ(UnlistedFoldersWarning(many),
            "6 folders could not be listed when their snapshot was "
            "made:\r/d/A/\r/d/B/\r/d/C/\r/d/D/\r/d/E/\r...\r"
            "Nothing in them is compared, copied or deleted.");
}

TEST_F(ComparisonTest, EqualNeighbourFileLinesAreAccepted) {
  Merge({E("D\\"), E("a.txt"), E("a.txt")}, {E("D\\"), E("a.txt")});
  EXPECT_EQ(Describe(results), (std::vector<std::string>{"Unequal D\\", "ToRight a.txt"}));
  EXPECT_EQ(equal, 1);
}

// A folder line equal to the folder line before it is in order, as an
// equal file line is (A\, f, A\ was refused at line 4).
TEST_F(ComparisonTest, EqualFolderLinesAreAccepted) {
  Merge({E("A\\"), E("f.txt"), E("A\\")}, {E("A\\"), E("f.txt")});
  EXPECT_EQ(Describe(results), (std::vector<std::string>{"ToRight A\\"}));
  EXPECT_EQ(equal, 1);
}

TEST_F(ComparisonTest, InputOutOfOrderStopsWithTheFileAndLine) {
  struct Case {
    std::vector<std::string> source;
    int line;  // of the Source file, the header being line 1
  };
  const Case cases[] = {
      {{E("B\\"), E("A\\")}, 3},                  // siblings reversed
      {{E("A\\B\\"), E("A\\")}, 3},               // a folder after its content
      {{E("A\\"), E("A\\x\\"), E("A\\b\\")}, 4},  // b sorts before x
      {{E("A\\"), E("a.txt"), E("b.jpg")}, 4},    // .jpg sorts before .txt
      {{E("b.txt"), E("a.txt"), E("A\\")}, 3},    // leading files too
      {{E("A\\"), E("b.txt"), E("A\\x\\"), E("a.txt"), E("B\\"), E("c.txt"), E("b.txt")}, 8},
  };
  for (const auto& c : cases) {
    results.clear();
    std::string src = Snapshot("src.nst", "\\s\\", c.source);
    std::string dst = Snapshot("dst.nst", "\\d\\", {});
    try {
      MergeSnapshotsInto(src, dst, {}, merged);
      ADD_FAILURE() << "no error for line " << c.line;
    } catch (const KalidorError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Snapshot is not in the expected order\rFile " + temp.Native("src.nst") +
                    ", line " + std::to_string(c.line) +
                    "\rNormalize it with \"Normalize Total Commander NST-file...\" (or /NORM) and "
                    "compare again");
    }
  }
}

TEST_F(ComparisonTest, TheDestinationOrderIsCheckedToo) {
  std::string src = Snapshot("src.nst", "\\s\\", {E("A\\"), E("a.txt")});
  std::string dst = Snapshot("dst.nst", "\\d\\", {E("A\\"), E("a.txt"), E("C\\"), E("B\\")});
  try {
    MergeSnapshotsInto(src, dst, {}, merged);
    FAIL() << "no error";
  } catch (const KalidorError& error) {
    EXPECT_NE(std::string(error.what()).find("\rFile " + temp.Native("dst.nst") + ", line 5\r"),
              std::string::npos)
        << error.what();
  }
  // The rows found before the error stay.
  EXPECT_EQ(Describe(results), (std::vector<std::string>{"ToLeft C\\"}));
}

TEST_F(ComparisonTest, ReaderErrorsPassThroughAndKeepTheRowsSoFar) {
  std::string src = Snapshot("src.nst", "\\s\\", {E("A\\"), E("a.txt"), "broken line"});
  std::string dst = Snapshot("dst.nst", "\\d\\", {});
  EXPECT_THROW(MergeSnapshotsInto(src, dst, {}, merged), AssertionError);
  EXPECT_EQ(Describe(results), (std::vector<std::string>{"ToRight A\\", "ToRight a.txt"}));
  EXPECT_EQ(srcRoot, "\\s\\");

  results.clear();
  try {
    MergeSnapshotsInto(src, temp.Internal("missing.nst"), {}, merged);
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "File not found\r" + temp.Native("missing.nst"));
  }
}

// Files long enough that each side is read many entries ahead of the merge:
// a fault far ahead on one side must not come before a fault that the merge
// reaches first on the other, and the rows before it stay.
TEST_F(ComparisonTest, ErrorsOfLongFilesComeInTheMergesOrder) {
  struct Case {
    int sourceBroken;       // the file index replaced by a broken line
    int destinationBroken;  // the same in the Destination
    std::string file;       // whose error comes
    int line;
  };
  const Case cases[] = {
      {2500, 300, "dst.nst", 303},
      {300, 2500, "src.nst", 303},
      {1200, 1200, "src.nst", 1203},
  };
  for (const auto& c : cases) {
    results.clear();
    equal = 0;
    std::vector<std::string> source = {E("A\\")};
    std::vector<std::string> destination = {E("A\\")};
    for (int k = 0; k < 3000; ++k) {
      std::string line = E("f" + std::to_string(10000 + k), 1);
      source.push_back(k == c.sourceBroken ? "broken line" : line);
      destination.push_back(k == c.destinationBroken ? "broken line" : line);
    }
    std::string src = Snapshot("src.nst", "\\s\\", source);
    std::string dst = Snapshot("dst.nst", "\\d\\", destination);
    try {
      MergeSnapshotsInto(src, dst, {true, true}, merged);
      ADD_FAILURE() << "no error";
    } catch (const AssertionError& error) {
      EXPECT_NE(std::string(error.what())
                    .find("\rFile " + temp.Native(c.file) + ", line " + std::to_string(c.line)),
                std::string::npos)
          << error.what();
    }
    EXPECT_EQ(equal, std::min(c.sourceBroken, c.destinationBroken));
    EXPECT_TRUE(results.empty());
  }
}

// ---------------------------------------------------------------------------
// Big comparisons are merged in parts at the same time; the parts must give
// exactly what one merge gives, rows, counts, folders left alone and errors.

// Every field of every row, for exact comparisons.
std::vector<std::string> DescribeFully(const ResultRows& rows) {
  std::vector<std::string> texts;
  for (const ResultRow& row : rows) {
    std::ostringstream text;
    text << StateName(row.State()) << " " << row.Name() << " " << row.Size() << " " << row.RSize()
         << " " << row.Time() << " " << row.RTime() << " " << row.IsDir();
    texts.push_back(text.str());
  }
  return texts;
}

struct SnapshotPair {
  std::vector<std::string> source;
  std::vector<std::string> destination;
};

// A random pair that differs here and there: files before the first folder,
// folders nested up to four deep whose names differ in letter case or
// accents, folders and files on one side or both, sizes and times that may
// differ, and (every `unlistedEvery`th folder, when not 0) folders marked as
// not listed on one side.
SnapshotPair RandomPair(unsigned seed, int folderCount, int unlistedEvery) {
  std::mt19937 random(seed);
  const char* segments[] = {"a", "A", "b", "é", "E", "Ärger", "x y", "z9"};
  const char* files[] = {"a.txt", "A.txt", "b.jpg", "é.txt", "e.txt", "notes", "z", "x.tar.gz"};
  std::vector<std::string> folders = {"data\\"};
  for (int k = 1; k < folderCount; ++k) {
    std::string parent = folders[random() % folders.size()];
    if (std::count(parent.begin(), parent.end(), '\\') > 4) parent = "data\\";
    std::string path = parent + segments[random() % 8] + std::to_string(random() % 40) + "\\";
    if (std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
  }
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return DirCompare(a, b) < 0; });
  SnapshotPair pair;
  // Files of one folder (or of none) on the sides that have it.
  auto addFiles = [&](bool onSource, bool onDestination) {
    std::vector<std::string> names;
    for (int f = static_cast<int>(random() % 9); f > 0; --f) {
      std::string name = std::to_string(random() % 20) + files[random() % 8];
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return FileNameCompare(a, b) < 0; });
    for (const std::string& name : names) {
      unsigned sides = random() % 4;  // 0 Source, 1 Destination, else both
      std::int64_t size = random() % 3;
      int second = static_cast<int>(random() % 3);
      if (onSource && sides != 1) pair.source.push_back(E(name, size, second));
      if (onDestination && sides != 0) {
        pair.destination.push_back(
            E(name, random() % 4 ? size : size + 1, random() % 4 ? second : second + 1));
      }
    }
  };
  addFiles(true, true);
  for (std::size_t k = 0; k < folders.size(); ++k) {
    unsigned sides = random() % 5;  // 0 Source, 1 Destination, else both
    bool unlisted = unlistedEvery > 0 && k % static_cast<std::size_t>(unlistedEvery) == 1;
    bool unlistedOnSource = random() % 2 == 0;
    int second = static_cast<int>(random() % 2);
    if (sides != 1)
      pair.source.push_back(E(folders[k], unlisted && unlistedOnSource ? -1 : 0, second));
    if (sides != 0)
      pair.destination.push_back(E(folders[k], unlisted && !unlistedOnSource ? -1 : 0, 0));
    addFiles(sides != 1, sides != 0);
  }
  return pair;
}

// Big comparisons are merged in parts on the work pool.
// ctest-label threaded: ComparisonInPartsTest
class ComparisonInPartsTest : public ComparisonTest {
 protected:
  static constexpr MergeSplitting kWhole{~std::uint64_t{0}, 0, 0};

  // The outcome of one merge: rows, counts, folders left alone, error text.
  struct Outcome {
    std::vector<std::string> rows;
    int equal = 0;
    std::vector<std::string> unlisted;
    std::string error;
    std::size_t parts = 0;
  };

  Outcome MergeWith(const SnapshotPair& pair, const MergeSplitting& splitting,
                    CompareOptions options = {true, true}) {
    std::string src = Snapshot("src.nst", "\\src\\", pair.source);
    std::string dst = Snapshot("dst.nst", "\\dst\\", pair.destination);
    MergeResult merge;
    Outcome outcome;
    try {
      MergeSnapshotsInto(src, dst, options, merge, splitting);
      outcome.parts = merge.parts;
    } catch (const KalidorError& error) {
      outcome.error = error.what();
    }
    outcome.equal = merge.equalCount;
    outcome.rows = DescribeFully(merge.rows);
    outcome.unlisted = DescribeUnlisted(merge.unlisted);
    return outcome;
  }

  void ExpectSameAsWhole(const SnapshotPair& pair, std::size_t parts, bool mustSplit,
                         CompareOptions options = {true, true}) {
    Outcome whole = MergeWith(pair, kWhole, options);
    Outcome split = MergeWith(pair, {0, 1, parts}, options);
    if (whole.error.empty()) {
      EXPECT_EQ(whole.parts, 1u);
    }
    if (mustSplit) {
      EXPECT_GT(split.parts, 1u);
    }
    EXPECT_EQ(split.rows, whole.rows);
    EXPECT_EQ(split.equal, whole.equal);
    EXPECT_EQ(split.unlisted, whole.unlisted);
    EXPECT_EQ(split.error, whole.error);
  }
};

TEST_F(ComparisonInPartsTest, PartsGiveWhatOneMergeGives) {
  const struct {
    unsigned seed;
    int folders;
    int unlistedEvery;  // folders marked as not listed, which may reach over a part's end
    std::size_t parts;
  } cases[] = {
      {1, 300, 0, 2}, {2, 300, 0, 7},  {3, 800, 0, 16},
      {4, 400, 9, 5}, {5, 400, 3, 12}, {6, 60, 0, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    ExpectSameAsWhole(RandomPair(c.seed, c.folders, c.unlistedEvery), c.parts,
                      c.unlistedEvery == 0);
  }
}

// A time shift holds in every part as in one merge.
TEST_F(ComparisonInPartsTest, ATimeShiftGivesWhatOneMergeGives) {
  SnapshotPair pair = RandomPair(8, 400, 0);
  // Four in five Destination files an hour behind: their times were written
  // "3:4.S" (E), they become "2:4.S".
  int file = 0;
  for (std::string& line : pair.destination) {
    const std::size_t tab = line.find('\t');
    if (line[tab - 1] == '\\' || ++file % 5 == 0) continue;
    const std::size_t time = line.rfind("\t3:4.");
    ASSERT_NE(time, std::string::npos) << line;
    line[time + 1] = '2';
  }
  const CompareOptions cases[] = {{true, true, 1}, {false, true, 1}, {true, true, -1}};
  for (const CompareOptions& options : cases) {
    SCOPED_TRACE(std::to_string(options.useSize) + " " + std::to_string(options.timeShift));
    ExpectSameAsWhole(pair, 6, true, options);
  }
  EXPECT_GT(MergeWith(pair, kWhole, {true, true, 1}).equal,
            2 * MergeWith(pair, kWhole, {true, true, 0}).equal)
      << "the shift counts most files equal";
}

// A fault in any part (a broken line, a folder out of order) gives the error
// of one merge, and the rows found before it.
TEST_F(ComparisonInPartsTest, AFaultInAnyPartGivesWhatOneMergeGives) {
  const SnapshotPair pair = RandomPair(7, 500, 0);
  const struct {
    bool onSource;
    double at;  // where in the file's entry lines
    const char* line;
  } cases[] = {
      {true, 0.1, "broken line"},
      {true, 0.5, "broken line"},
      {false, 0.9, "broken line"},
      {true, 0.6, "data\\\t0\t2020.1.2\t3:4.5"},
      {false, 0.3, "data\\\t0\t2020.1.2\t3:4.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.onSource ? "Source " : "Destination ") + std::to_string(c.at));
    SnapshotPair broken = pair;
    std::vector<std::string>& lines = c.onSource ? broken.source : broken.destination;
    lines.insert(
        lines.begin() + static_cast<std::ptrdiff_t>(c.at * static_cast<double>(lines.size())),
        c.line);
    ExpectSameAsWhole(broken, 8, false);
    EXPECT_FALSE(MergeWith(broken, kWhole).error.empty());
  }
  // Folders out of order mislead the search for where the parts begin: the
  // parts still give the error of one merge.
  const std::vector<std::vector<std::string>> reversed = {
      {E("data\\z9\\"), E("f.txt", 1), E("data\\b3\\"), E("f.txt"), E("data\\a1\\")},
      {E("data\\A1\\"), E("data\\a1\\x\\"), E("data\\a1\\")},
  };
  for (const auto& destination : reversed) {
    ExpectSameAsWhole({pair.source, destination}, 8, false);
    EXPECT_FALSE(MergeWith({pair.source, destination}, kWhole).error.empty());
  }
}

// ---------------------------------------------------------------------------
// Cross-check against rsync: two real folder trees are written as snapshots,
// merged, and the differences compared with what rsync's dry run would
// transfer and delete for the same trees.

// A generated pair of folder trees below temp/src/data/ and temp/dst/data/.
class TreePair {
 public:
  explicit TreePair(const TempFolder& temp) : temp_(temp) {}

  void Folder(const std::string& side, const std::string& path) {
    temp_.MakeDir(side + "/data/" + path);
  }
  void File(const std::string& side, const std::string& path, std::size_t size, int second) {
    std::string relative = side + "/data/" + path;
    temp_.WriteFile(relative, std::string(size, 'x'));
    files_.emplace_back(relative, second);
  }
  // Sets the files' times (after all content is written).
  void SetTimes() const {
    for (const auto& [relative, second] : files_) {
      struct timespec times[2] = {{kBaseTime + second, 0}, {kBaseTime + second, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, temp_.Native(relative).c_str(), times, 0), 0) << relative;
    }
  }

 private:
  static constexpr std::time_t kBaseTime = 1600000000;
  const TempFolder& temp_;
  std::vector<std::pair<std::string, int>> files_;
};

TDateTime LocalDateTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                 local.tm_hour, local.tm_min, local.tm_sec},
                                value));
  return value;
}

// Writes the block of the folder `relative` (internal form) and, after it,
// the blocks of its subfolders, in the order the comparison reads.
void WriteFolderBlock(TextFileWriter& out, const std::filesystem::path& native,
                      const std::string& relative) {
  struct stat info {};
  ASSERT_EQ(stat(native.c_str(), &info), 0);
  TItemInfo folder;
  folder.Name = relative;
  folder.Time = LocalDateTime(info.st_mtime);
  WriteEntry(out, folder);
  std::vector<ItemPtr> files;
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(native)) {
    std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      folders.push_back(name);
      continue;
    }
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    auto file = std::make_unique<TItemInfo>();
    file->Name = name;
    file->Size = info.st_size;
    file->Time = LocalDateTime(info.st_mtime);
    files.push_back(std::move(file));
  }
  if (files.size() > 1) SortFiles(files, 0, static_cast<int>(files.size()) - 1);
  for (const auto& file : files) WriteEntry(out, *file);
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  for (const auto& name : folders) WriteFolderBlock(out, native / name, relative + name + "\\");
}

std::string WriteTreeSnapshot(const TempFolder& temp, const std::string& side) {
  std::string nst = temp.Internal(side + ".nst");
  TextFileWriter out(nst);
  out.WriteLine(temp.Internal(side + "/"));
  WriteFolderBlock(out, temp.Native(side + "/data"), "data\\");
  out.Commit();
  return nst;
}

// The differences as "R path", "L path" and "U path" (paths native and
// relative to the roots, folders ending with "/").
std::set<std::string> MergeDifferences(const std::string& src, const std::string& dst,
                                       CompareOptions options) {
  const MergeResult merged = MergeSnapshots(src, dst, options);
  std::set<std::string> differences;
  std::string folder;
  for (const ResultRow& row : merged.rows) {
    const char* kind = row.State() == ToRight ? "R " : row.State() == ToLeft ? "L " : "U ";
    const std::string name(row.Name());
    if (row.IsDir()) folder = ToNativePath(name);
    differences.insert(kind + (row.IsDir() ? folder : folder + name));
  }
  return differences;
}

// rsync's itemized dry run in the same form. Unequal folder rows are the
// folders on both sides (neither created nor deleted) that directly hold a
// listed file.
std::set<std::string> RsyncDifferences(const std::string& rsync, const TempFolder& temp,
                                       const std::vector<std::string>& flags) {
  std::vector<std::string> args = {"-rn", "--delete", "--itemize-changes", "--8-bit-output"};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(temp.Native("src/data/"));
  args.push_back(temp.Native("dst/data/"));
  auto run = testing::RunProgram(rsync, args, temp.native());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::set<std::string> differences;
  std::set<std::string> oneSided;
  std::set<std::string> holders;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 13) continue;
    std::string path = "data/" + line.substr(12);
    std::string code = line.substr(0, 11);
    std::string kind;
    if (code.starts_with("*deleting"))
      kind = "L ";
    else if (code == "cd+++++++++" || code == ">f+++++++++")
      kind = "R ";
    else if (code.starts_with(">f"))
      kind = "U ";
    else
      continue;  // attributes only (a folder's time)
    differences.insert(kind + path);
    if (path.back() == '/') {
      oneSided.insert(path);
    } else {
      holders.insert(path.substr(0, path.rfind('/') + 1));
    }
  }
  for (const auto& folder : holders) {
    if (!oneSided.contains(folder)) differences.insert("U " + folder);
  }
  return differences;
}

std::string FindRsync() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/rsync";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

void BuildTrees(TreePair& trees) {
  // Folders on one side only, with and without content.
  trees.Folder("src", "only src/deep/er");
  trees.File("src", "only src/a.txt", 3, 0);
  trees.File("src", "only src/deep/b.txt", 4, 0);
  trees.Folder("dst", "only dst");
  trees.File("dst", "only dst/c.txt", 5, 0);
  trees.Folder("dst", "empty dst");
  // Files differing by one second, by size only, by both, and not at all.
  for (const char* side : {"src", "dst"}) {
    bool source = std::string(side) == "src";
    trees.File(side, "same/second.txt", 10, source ? 20 : 21);
    trees.File(side, "same/size.txt", source ? 10 : 11, 30);
    trees.File(side, "same/both.bin", source ? 1 : 2, source ? 40 : 43);
    trees.File(side, "same/equal.txt", 7, 50);
    trees.File(side, "top.txt", 1, 0);
    trees.File(side, "quiet/equal", 2, 60);
  }
  trees.File("dst", "quiet/sub/new.txt", 2, 60);
  // Names that differ only in letter case: different entries.
  trees.File("src", "Case/Name.TXT", 1, 0);
  trees.File("dst", "Case/name.txt", 1, 0);
  trees.File("src", "Photos/p.jpg", 1, 0);
  trees.File("dst", "photos/p.jpg", 1, 0);
  trees.File("src", "Case/b.txt", 1, 0);
  trees.File("dst", "Case/B.txt", 1, 0);
  // Non-ASCII names, accents counting, in and out of case variants.
  trees.File("src", "Ünicode/Ärger.txt", 9, 0);
  trees.File("dst", "Ünicode/Ärger.txt", 9, 1);
  trees.File("src", "Ünicode/café/x", 1, 0);
  trees.File("dst", "Ünicode/Café/x", 1, 0);
  trees.File("dst", "Ünicode/cafe/x", 1, 0);
  trees.File("src", "Ünicode/ß.txt", 1, 0);
  trees.File("dst", "Ünicode/Straße.txt", 1, 0);
  trees.File("dst", "ünicode/n.txt", 1, 0);
  // Random extra files over a small name pool, so that names meet.
  std::mt19937 random(20240305);
  const char* folders[] = {"", "same/", "Case/", "Ünicode/", "Same/", "r/", "r/s/", "R/"};
  const char* names[] = {"a.txt", "A.txt", "b.jpg", "notes", "é.txt", "e.txt", "x.tar.gz", "z"};
  for (int i = 0; i < 60; ++i) {
    std::string path = std::string(folders[random() % 8]) + "rnd" + names[random() % 8];
    int sides = static_cast<int>(random() % 3);  // 0 src, 1 dst, 2 both
    std::size_t size = random() % 3;
    int second = static_cast<int>(random() % 3);
    if (sides != 1) trees.File("src", path, size, second);
    if (sides != 0) {
      trees.File("dst", path, random() % 2 ? size : size + 1, random() % 2 ? second : second + 1);
    }
  }
  trees.SetTimes();
}

TEST(ComparisonCrossCheckTest, AgreesWithRsyncDryRun) {
  std::string rsync = FindRsync();
  if (rsync.empty()) GTEST_SKIP() << "rsync is not installed: the cross-check cannot run";
  TempFolder temp;
  TreePair trees(temp);
  BuildTrees(trees);
  std::string src = WriteTreeSnapshot(temp, "src");
  std::string dst = WriteTreeSnapshot(temp, "dst");
  struct Mode {
    CompareOptions options;
    std::vector<std::string> flags;
  };
  // rsync has no "by time alone"; by size and time is its default check.
  const Mode modes[] = {
      {{true, true}, {"--times"}},
      {{true, false}, {"--size-only"}},
      {{false, false}, {"--ignore-existing"}},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.flags[0]);
    auto ours = MergeDifferences(src, dst, mode.options);
    auto theirs = RsyncDifferences(rsync, temp, mode.flags);
    EXPECT_EQ(ours, theirs);
    // The trees were built to hold each kind of difference.
    for (const char* expected :
         {"R data/only src/", "L data/only dst/", "L data/empty dst/", "R data/Case/Name.TXT",
          "L data/Case/name.txt", "R data/Photos/", "L data/photos/", "U data/Ünicode/"}) {
      EXPECT_TRUE(ours.contains(expected)) << expected;
    }
  }
  auto bySizeAndTime = MergeDifferences(src, dst, {true, true});
  for (const char* expected : {"U data/same/second.txt", "U data/same/size.txt",
                               "U data/same/both.bin", "U data/Ünicode/Ärger.txt"}) {
    EXPECT_TRUE(bySizeAndTime.contains(expected)) << expected;
  }
  EXPECT_FALSE(bySizeAndTime.contains("U data/same/equal.txt"));
  EXPECT_FALSE(bySizeAndTime.contains("U data/quiet/"));
}

}  // namespace
}  // namespace kalidor
