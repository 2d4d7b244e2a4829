/*
 * Drives TMain through a FakeGui that records boxes, status texts and opened files and hands out
 * queued answers, so each outcome can be read back without a window. A test usually writes two
 * small snapshots into a temporary folder, runs a comparison and then looks at the visible rows,
 * the counters, the grid fields, the status line and the files on disk. The program path lies in
 * that same folder, so whatever TMain writes beside the program lands there too. The comparison
 * must come first, since filters, exceptions, difference snapshots and scripts all work from its
 * result. Two derived fixtures prepare a finished comparison and a deleting script, and the last
 * test checks the choice of the working folder without a TMain.
 */
#include "app/main_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/program_folder.h"
#include "compare/comparison.h"
#include "fake_gui.h"
#include "platform/errors.h"
#include "platform/sys_calls.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::FakeGui;
using testing::JoinCrLf;
using testing::ReadFile;
using testing::SplitCrLf;
using testing::TempFolder;

// Follows the size field, hence the leading tab. With one stamp for every entry, files built by
// Nst differ only by name or size, and a comparison by date finds them equal.
const char* const kTime = "\t2019.5.14\t12:30.10";

// Puts the root on the first line and one entry on each further line. An entry without a tab gets
// size 0, so "A\\" becomes "A\\\t0\t2019.5.14\t12:30.10", while "f.txt\t1" keeps its size and
// gains only the time.
std::string Nst(const std::string& root, const std::vector<std::string>& entries) {
  std::vector<std::string> lines = {root};
  for (const auto& entry : entries) {
    auto tab = entry.find('\t');
    lines.push_back(tab == std::string::npos ? entry + "\t0" + kTime : entry + kTime);
  }
  return JoinCrLf(lines);
}

class MainStateTest : public ::testing::Test {
 protected:
  // Only the path is given here. A test whose action copies the program must first write a file of
  // that name.
  MainStateTest() : main(gui, temp.Internal("kalidor")) {}

  // Uses the same two file names each time, so a second call replaces the earlier snapshots. It
  // only sets the fields: the old result stands until a comparison runs.
  void UseSnapshots(const std::string& src, const std::string& dst) {
    temp.WriteFile("src.nst", src);
    temp.WriteFile("dst.nst", dst);
    main.fields.edNst1 = temp.Internal("src.nst");
    main.fields.edNst2 = temp.Internal("dst.nst");
  }

  // A folder row carries its path below the root ("A\\B\\") and a file row only its own name, so
  // the order of the names tells which folder a file belongs to.
  std::vector<std::string> VisibleNames() const {
    std::vector<std::string> names;
    for (const ResultRow& row : main.VisibleList) names.emplace_back(row.Name());
    return names;
  }

  // main is constructed from gui and temp, and members are initialised in the order of
  // declaration, so these two must stay above it.
  TempFolder temp;
  FakeGui gui;
  TMain main;
};

TEST_F(MainStateTest, StartsWithPlaceholdersAndADatedSeparatorLine) {
  EXPECT_EQ(main.fields.edNst1, "[Src nst File Name]");
  EXPECT_EQ(main.fields.edNst2, "[Dst nst File Name]");
  EXPECT_EQ(main.ExcPlaceholder(), "[Exception File Name]");
  EXPECT_EQ(main.ProgramFolder(), temp.internal());
  EXPECT_EQ(main.AppTitle(), "kalidor");
  const std::string& line = main.SeparatorLine();
  // 37 characters before the date, 10 for the date and 34 after it make 81.
  ASSERT_EQ(line.size(), 81u);
  EXPECT_EQ(line.substr(0, 37), ":: " + std::string(33, '-') + " ");
  // Index 41 is the fifth of the date's ten characters, the dot after a four-digit year. The
  // digits change from day to day, so only the dot is compared.
  EXPECT_EQ(line.substr(41, 1), ".");
  EXPECT_EQ(line.substr(47), " " + std::string(33, '-'));
  EXPECT_EQ(main.SavedSelection.top, 2147483647);
}

// The last character decides: 'l' (108) and the backslash (92) lie above '.' (46) and get a full
// stop, while '.' itself, ')' (41) and '\r' (13) do not. An empty message has no last character
// and stays empty.
TEST_F(MainStateTest, ErrorBoxAddsAFullStopOnlyAfterHigherCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"Disk full", "Disk full."},
      {"Done.", "Done."},
      {"line\r", "line\r"},
      {"(path_order.cpp, line 3)", "(path_order.cpp, line 3)"},
      {"", ""},
      {"path\\", "path\\."},
  };
  for (const auto& [message, shown] : cases) main.ShowException(KalidorError(message));
  // The count is asserted first because the loop below indexes both arrays together.
  ASSERT_EQ(gui.errorBoxes.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(gui.errorBoxes[i], cases[i].second);
}

TEST_F(MainStateTest, CompareWithoutAnySnapshotFailsAndKeepsTheResult) {
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1"}), Nst("\\d\\", {"A\\"}));
  main.bCompareClick();
  ASSERT_EQ(main.VisibleList.size(), 2u);
  // A placeholder on one side and an empty field on the other: both count as no snapshot.
  main.fields.edNst1 = "[Src nst File Name]";
  main.fields.edNst2 = "";
  try {
    main.bCompareClick();
    FAIL();
  } catch (const KalidorError& error) {
    EXPECT_STREQ(error.what(), "You should select at least one existsing nst file");
  }
  // The refusal must come before the old result is cleared, otherwise a mistyped name would cost
  // the user the rows on screen.
  EXPECT_EQ(main.VisibleList.size(), 2u);
  EXPECT_EQ(main.ResultList.size(), 2u);
}

TEST_F(MainStateTest, MissingSideIsReplacedByTheSubstituteSnapshot) {
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1", "A\\B\\", "g.txt\t2"}), "");
  // The field names a file that does not exist, so dst.nst, written just above, plays no part.
  main.fields.edNst2 = temp.Internal("nothing-here.nst");
  main.bCompareClick();
  // The substitute holds a root and no entries, so everything in the Source is found there only
  // and becomes ToRight.
  EXPECT_EQ(ReadFile(temp.Native("dummy.nst")), "D:\\\r\n");
  EXPECT_EQ(main.DstRoot, "D:\\");
  EXPECT_EQ(main.SrcRoot, "\\s\\");
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"A\\", "f.txt", "A\\B\\", "g.txt"}));
  for (const ResultRow& row : main.VisibleList) EXPECT_EQ(row.State(), ToRight);
  // Four rows but a count of 2: the counters count files, not folders.
  EXPECT_EQ(gui.status, "Equal: 0  Unequal: 0  ToRight: 2  ToLeft: 0  Excuded: 0");
  EXPECT_FALSE(main.SnapshotsChanged);
}

// A folder that could not be listed: one "Warning" box after the result,
// naming it, and no row of it; a comparison without one shows no box.
TEST_F(MainStateTest, CompareWarnsOnceAboutFoldersThatCouldNotBeListed) {
  // Size -1 on a folder marks it as not listed. The Destination's a.txt may well exist in the
  // Source's A\, so it must not be reported as Destination only, which would make it a file for
  // the scripts to delete.
  UseSnapshots(Nst("\\s\\", {"A\\\t-1", "B\\\t-1", "C\\", "c.txt\t1"}),
               Nst("\\d\\", {"A\\", "a.txt\t1", "B\\", "C\\", "c.txt\t1"}));
  main.bCompareClick();
  EXPECT_TRUE(main.ResultList.empty());
  ASSERT_EQ(main.UnlistedFolders.size(), 2u);
  EXPECT_EQ(main.UnlistedFolders[1].path, "\\s\\B\\");
  ASSERT_EQ(gui.messages.size(), 1u);
  EXPECT_EQ(gui.messages[0].title, "Warning");
  EXPECT_EQ(gui.messages[0].icon, MsgIcon::kWarning);
  EXPECT_EQ(gui.messages[0].text, UnlistedFoldersWarning(main.UnlistedFolders));
  // The list keeps paths with backslashes, the box shows them with "/".
  EXPECT_NE(gui.messages[0].text.find("/s/A/\r/s/B/\r"), std::string::npos);
  // The Source's difference snapshot still says so; the Destination's has nothing of them.
  main.SaveSrcNst(temp.Internal("SrcDiff.nst"));
  main.SaveDstNst(temp.Internal("DstDiff.nst"));
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("SrcDiff.nst"))),
            (std::vector<std::string>{"\\s\\", std::string("A\\\t-1") + kTime,
                                      std::string("B\\\t-1") + kTime}));
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("DstDiff.nst"))), std::vector<std::string>{"\\d\\"});

  UseSnapshots(Nst("\\s\\", {"A\\"}), Nst("\\d\\", {"A\\", "a.txt\t1"}));
  main.bCompareClick();
  EXPECT_EQ(main.ResultList.size(), 2u);
  EXPECT_TRUE(main.UnlistedFolders.empty());
  EXPECT_EQ(gui.messages.size(), 1u);
}

TEST_F(MainStateTest, FilterKeepsTheSelectedRowAndClampsTheGridRow) {
  UseSnapshots(Nst("\\s\\", {"A\\", "a.txt\t1", "b.txt\t1", "c.txt\t1"}),
               Nst("\\d\\", {"A\\", "b.txt\t2"}));
  // b.txt has size 1 against 2. Without this option the comparison would call it Equal, and there
  // would be no Unequal row to hide.
  main.fields.chkUseSize = true;
  main.bCompareClick();
  ASSERT_EQ(VisibleNames(), (std::vector<std::string>{"A\\", "a.txt", "b.txt", "c.txt"}));
  // Four rows and the header.
  EXPECT_EQ(main.fields.gridRowCount, 5);
  main.fields.gridRow = 4;  // rows count from 1 under the header: c.txt
  // Copied before the filter rebuilds VisibleList: afterwards only three rows are left and index 3
  // no longer exists.
  const ResultRow selected = main.VisibleList[3];
  main.fields.bNotEqual = false;  // hide b.txt
  // This handler applies all the filter buttons, not only its own: here it hides b.txt because
  // bNotEqual changed.
  main.bToRightClick();
  ASSERT_EQ(VisibleNames(), (std::vector<std::string>{"A\\", "a.txt", "c.txt"}));
  // Both bounds are asserted because gridRow - 1 is the index used next. c.txt has moved from grid
  // row 4 to 3, and the selection has to move with it.
  ASSERT_GE(main.fields.gridRow, 1);
  ASSERT_LE(static_cast<std::size_t>(main.fields.gridRow), main.VisibleList.size());
  EXPECT_EQ(main.VisibleList[static_cast<std::size_t>(main.fields.gridRow - 1)], selected);
  main.fields.bToRight = false;
  main.bToRightClick();
  EXPECT_TRUE(main.VisibleList.empty());
  // An empty result still has the header and one blank row, and the selection is clamped to that
  // row.
  EXPECT_EQ(main.fields.gridRowCount, 2);
  EXPECT_EQ(main.fields.gridRow, 1);
  // Files hidden by a filter leave their own counter and are added to this one: a.txt and c.txt
  // from ToRight, b.txt from Unequal.
  EXPECT_EQ(gui.status, "Equal: 0  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 3");
}

TEST_F(MainStateTest, RecompareQuestionAnswers) {
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1"}), Nst("\\d\\", {"A\\"}));
  const std::string question =
      "You should recompare before continue action.\r\rPress \"Yes\" to recompare and continue "
      "action\rPress \"No\" to continue action without recompare\rPress \"Cancel\" to cancel "
      "action";
  // Taken one per question, in this order. Cancel makes the call return false, No returns true and
  // leaves the flag set so that the next call asks again, and Yes compares and clears the flag.
  gui.answers = {MsgAnswer::kCancel, MsgAnswer::kNo, MsgAnswer::kYes};
  EXPECT_FALSE(main.ConfirmRecompare());
  EXPECT_TRUE(main.ResultList.empty());
  EXPECT_TRUE(main.ConfirmRecompare());
  EXPECT_TRUE(main.SnapshotsChanged);
  EXPECT_TRUE(main.ConfirmRecompare());
  EXPECT_FALSE(main.SnapshotsChanged);
  EXPECT_EQ(main.ResultList.size(), 2u);
  // With the flag clear the call returns true at once; no fourth answer is queued for it.
  EXPECT_TRUE(main.ConfirmRecompare()) << "no question after a comparison";
  ASSERT_EQ(gui.messages.size(), 3u);
  EXPECT_EQ(gui.messages[0].text, question);
  EXPECT_EQ(gui.messages[0].buttons, MsgButtons::kYesNoCancel);
}

TEST_F(MainStateTest, OptionBoxesCompareUnlessSuppressed) {
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1"}), Nst("\\d\\", {"A\\", "f.txt\t2"}));
  main.SetUseSize(true);
  EXPECT_EQ(gui.status, "Equal: 0  Unequal: 1  ToRight: 0  ToLeft: 0  Excuded: 0");
  // A count above zero stops the comparison but not the change of the option, so each increment
  // needs its decrement.
  ++main.SuppressAutoCompare;
  main.SetUseSize(false);
  --main.SuppressAutoCompare;
  EXPECT_EQ(main.Counters[Unequal], 1) << "no comparison ran";
  main.SetUseDate(true);
  // Equal also shows that the suppressed call stored its value: were the size still compared, 1
  // against 2 would give Unequal. The dates are the same.
  EXPECT_EQ(gui.status, "Equal: 1  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0");
}

// One folder scanned on two computers whose zones lie an hour apart: after
// a comparison with the date one "Warning" box says so. The shift, set as
// its control sets it, compares again like Use Date and counts the files
// equal.
TEST_F(MainStateTest, ATimeShiftIsWarnedOfAndComparesAgainLikeUseDate) {
  // Written out by hand because Nst gives every entry the same time. The shift is Source minus
  // Destination: 13:30 - 12:30 = 1 hour.
  std::vector<std::string> source = {"\\s\\", "A\\\t0\t2019.5.14\t13:30.10"};
  std::vector<std::string> destination = {"\\d\\", "A\\\t0\t2019.5.14\t12:30.10"};
  for (int k = 0; k < 6; ++k) {
    source.push_back("f" + std::to_string(k) + ".jpg\t5\t2019.5.14\t13:30.10");
    destination.push_back("f" + std::to_string(k) + ".jpg\t5\t2019.5.14\t12:30.10");
  }
  UseSnapshots(JoinCrLf(source), JoinCrLf(destination));
  const std::string warning =
      "6 files differ by exactly 1 hour: the snapshots may come from computers in different "
      "time zones (the Source's times are 1 hour ahead of the Destination's)\rTo count them as "
      "Equal, give --time-shift=1 or set \"Shift h\" to 1 in the window (the shift is Source "
      "time minus Destination time)";
  main.SetUseDate(true);
  EXPECT_EQ(gui.status, "Equal: 0  Unequal: 6  ToRight: 0  ToLeft: 0  Excuded: 0");
  ASSERT_EQ(gui.messages.size(), 1u);
  EXPECT_EQ(gui.messages[0].title, "Warning");
  EXPECT_EQ(gui.messages[0].text, warning);
  EXPECT_EQ(gui.messages[0].icon, MsgIcon::kWarning);
  EXPECT_EQ(gui.messages[0].buttons, MsgButtons::kOk);

  main.SetTimeShift(1);
  EXPECT_EQ(main.fields.timeShift, 1);
  EXPECT_EQ(gui.status, "Equal: 6  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0");
  EXPECT_EQ(gui.messages.size(), 1u) << "no warning once the shift is set";
  // A comparison writes a status text, so a history of unchanged length proves that none ran.
  const std::size_t statuses = gui.statusHistory.size();
  main.SetTimeShift(1);
  EXPECT_EQ(gui.statusHistory.size(), statuses) << "the same value compares nothing";
  ++main.SuppressAutoCompare;
  main.SetTimeShift(-1);
  --main.SuppressAutoCompare;
  EXPECT_EQ(gui.statusHistory.size(), statuses) << "suppressed as the boxes are";
  EXPECT_EQ(main.fields.timeShift, -1);

  // The wrong sign: the files stay Unequal, and the box says what to set.
  main.bCompareClick();
  // With a shift of -1 the one-hour lead of the Source is still a difference. The box names the
  // whole shift to set (1), not the step from the present value (2).
  EXPECT_EQ(gui.status, "Equal: 0  Unequal: 6  ToRight: 0  ToLeft: 0  Excuded: 0");
  ASSERT_EQ(gui.messages.size(), 2u);
  EXPECT_EQ(gui.messages[1].text, warning);
  // Without the date neither the shift nor the warning counts.
  main.SetUseDate(false);
  EXPECT_EQ(gui.status,
            "Equal: 6  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0  (names only: tick Use Size "
            "or Use Date to find changed files)");
  EXPECT_EQ(gui.messages.size(), 2u);
}

TEST_F(MainStateTest, AddToExceptionsCreatesTempExcAndHidesTheRows) {
  // The Destination has only its root, so all files and both folders are ToRight.
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1", "g.txt\t1", "B\\", "h.txt\t1"}), Nst("\\d\\", {}));
  main.bCompareClick();
  // Stands in for the grid's selection: paths below the root, a folder with its closing backslash.
  main.GetCurSelection = [] { return std::vector<std::string>{"A\\f.txt", "B\\"}; };
  main.mAddtoExceptionsClick();
  // No exception file was chosen, so one is created beside the program and becomes the chosen
  // file.
  EXPECT_EQ(main.fields.edExcFile, temp.Internal("Temp.exc"));
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("Temp.exc"))),
            (std::vector<std::string>{main.SeparatorLine(), "A\\f.txt", "B\\"}));
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"A\\", "g.txt"}));
  EXPECT_EQ(gui.status, "Equal: 0  Unequal: 0  ToRight: 1  ToLeft: 0  Excuded: 2");
  // A second addition to the same file writes no second separator line.
  main.GetCurSelection = [] { return std::vector<std::string>{"A\\g.txt"}; };
  main.mAddtoExceptionsClick();
  // One separator line, the two earlier entries and the new one.
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("Temp.exc"))).size(), 4u);
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"A\\"}));
}

// LoadExc accepts a name without looking for the file, so the error appears only on adding. A
// chosen file is not created, unlike Temp.exc, and the error ends in a box instead of leaving the
// handler as an exception.
TEST_F(MainStateTest, AddToAChosenFileThatDoesNotExistIsAnError) {
  main.LoadExc(temp.Internal("later.exc"));
  main.GetCurSelection = [] { return std::vector<std::string>{"A\\"}; };
  main.mAddtoExceptionsClick();
  ASSERT_EQ(gui.messages.size(), 1u);
  EXPECT_EQ(gui.messages[0].title, "Error");
  EXPECT_EQ(gui.messages[0].text, "Exception file not exists\r" + temp.Native("later.exc"));
  EXPECT_FALSE(std::filesystem::exists(temp.Native("later.exc")));
}

TEST_F(MainStateTest, EditOpensTheChosenExceptionFileOnly) {
  // Without an exception file (the placeholder, then an empty field) there is
  // nothing to open.
  main.bEditExcClick();
  main.bClrExcClick();
  main.bEditExcClick();
  EXPECT_TRUE(gui.opened.empty());
  // The file is never written: editing only passes the chosen name on, in its internal form.
  main.LoadExc(temp.Internal("chosen.exc"));
  main.bEditExcClick();
  EXPECT_EQ(gui.opened, std::vector<std::string>{temp.Internal("chosen.exc")});
  EXPECT_TRUE(gui.messages.empty());
}

TEST_F(MainStateTest, LoadNstShowsTheFirstScannedFolder) {
  struct Case {
    std::string content;
    std::string path;
  };
  // The shown path is the root joined with the first entry. With no entry it is the root alone,
  // and with a blank root it is the entry alone.
  const Case cases[] = {
      {Nst("\\data\\", {"Photos\\"}), "\\data\\Photos\\"},
      {"\\data\\\r\n", "\\data\\"},
      {"\r\nf.txt\t0\t2019.5.14\t12:30.10\r\n", "f.txt"},
  };
  for (const auto& c : cases) {
    temp.WriteFile("x.nst", c.content);
    // The first argument chooses the side: false fills edNst2 and edPath2, true fills edNst1 and
    // edPath1.
    main.LoadNst(false, temp.Internal("x.nst"));
    EXPECT_EQ(main.fields.edPath2, c.path);
    EXPECT_EQ(main.fields.edNst2, temp.Internal("x.nst"));
  }
  main.SnapshotsChanged = false;
  // A failed load still takes over the new name, empties the path and marks the snapshots as
  // changed before the exception leaves, so the fields never show the path of another snapshot.
  EXPECT_THROW(main.LoadNst(true, temp.Internal("none.nst")), IoError);
  EXPECT_EQ(main.fields.edNst1, temp.Internal("none.nst"));
  EXPECT_EQ(main.fields.edPath1, "");
  EXPECT_TRUE(main.SnapshotsChanged);
}

// An exception file that cannot be read whole leaves unknown what it hides:
// nothing is shown, and neither difference snapshots nor scripts are written
// from the comparison until a read of the file succeeds again.
TEST_F(MainStateTest, UnreadableExceptionFileStopsTheResultUntilItIsMended) {
  UseSnapshots(Nst("\\data\\", {"Keep\\", "k.txt\t1", "New\\", "n.txt\t1"}),
               Nst("\\backup\\", {"Keep\\", "k.txt\t1", "Old\\", "o.txt\t1"}));
  // Creating the scripts copies the program beside them, so a file has to exist under the
  // program's name.
  temp.WriteFile("kalidor", "the program");
  // The second entry has no separator, which makes the whole file unreadable, although the first
  // entry alone would be accepted.
  temp.WriteFile("list.exc", JoinCrLf({"Keep\\", "noslash"}));
  main.LoadExc(temp.Internal("list.exc"));
  main.bCompareClick();
  ASSERT_EQ(gui.errorBoxes.size(), 1u);
  // Rows that the file might hide must not appear, so none do. The status keeps the Equal count
  // for k.txt, while n.txt and o.txt are in no counter.
  EXPECT_TRUE(main.VisibleList.empty());
  EXPECT_EQ(main.fields.gridRowCount, 2);
  EXPECT_EQ(gui.status,
            "Equal: 1  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0  (names only: tick Use Size "
            "or Use Date to find changed files)");

  // With the flag clear there is no reason to ask for a new comparison, so the refusals below come
  // from the exception file alone.
  main.SnapshotsChanged = false;
  // Each refusal repeats the reason from the first box, after its own opening words.
  const std::string refusal = ": the exception file cannot be read whole\r" + gui.errorBoxes[0];
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      attempt == 0 ? main.mCreateNSTfilesfordifferencesClick()
                   : main.CreateBatFilesAs(temp.Internal("usb/x_"));
      ADD_FAILURE() << "no refusal";
    } catch (const KalidorError& error) {
      EXPECT_EQ(std::string(error.what()), (attempt == 0 ? "Can't write the difference snapshot"
                                                         : "Can't create the BAT files") +
                                               refusal);
    }
  }
  // Made only after both attempts: the refusal of the scripts has to come before their target
  // folder matters, or a different error would have been caught above.
  temp.MakeDir("usb");
  // Only the inputs are there: no difference snapshot, no script and no temporary file was left
  // behind.
  EXPECT_EQ(testing::NamesIn(temp.native()),
            (std::set<std::string>{"dst.nst", "kalidor", "list.exc", "src.nst", "usb"}));
  EXPECT_EQ(testing::NamesIn(temp.Native("usb")), std::set<std::string>{});

  temp.WriteFile("list.exc", JoinCrLf({"Keep\\"}));  // mended: read again, and everything works
  try {
    main.mCreateNSTfilesfordifferencesClick();
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
  EXPECT_EQ(gui.status, "Done!  SrcDiff.nst and DstDiff.nst written into " + temp.native());
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("DstDiff.nst"))).size(), 3u) << "Old\\o.txt only";
  gui.answers = {MsgAnswer::kYes};  // every Destination file goes: the question before a wipe
  main.CreateBatFilesAs(temp.Internal("usb/x_"));
  EXPECT_EQ(testing::NamesIn(temp.Native("usb")),
            (std::set<std::string>{"kalidor", "x_1_Source-Copy.bat", "x_2_Dest-Del.bat",
                                   "x_3_Dest-Copy.bat", "x_1_Source-Copy.sh", "x_2_Dest-Del.sh",
                                   "x_3_Dest-Copy.sh"}));
  const std::string deletes = ReadFile(temp.Native("usb/x_2_Dest-Del.bat"));
  EXPECT_EQ(deletes.find("k.txt"), std::string::npos);
  EXPECT_NE(deletes.find("del \"\\backup\\Old\\o.txt\""), std::string::npos) << deletes;
}

// A comparison accepts a missing Source and puts the substitute in its place, but then every
// Destination file looks like one to delete. The scripts must therefore refuse, whether the field
// holds the placeholder, nothing or the name of a missing file.
TEST_F(MainStateTest, ScriptsNeedTheSourceSnapshotToo) {
  UseSnapshots(Nst("\\data\\", {}), Nst("\\backup\\", {"Old\\", "o.txt\t1"}));
  temp.MakeDir("usb");
  for (const std::string& source :
       {std::string("[Src nst File Name]"), std::string(""), temp.Internal("gone.nst")}) {
    main.fields.edNst1 = source;
    main.bCompareClick();
    EXPECT_THROW(main.CreateBatFilesAs(temp.Internal("usb/x_")), KalidorError) << source;
  }
  EXPECT_EQ(testing::NamesIn(temp.Native("usb")), std::set<std::string>{});
}

// Records what the state tells its view, and what the visible list held then.
struct RecordingObserver : TMainObserver {
  // Holds a reference because the sizes are read at each event, not at construction. The watched
  // TMain must outlive the observer, as the fixture's does.
  explicit RecordingObserver(const TMain& watched) : main(watched) {}
  void ResultsClearing() override {
    events.push_back("clearing " + std::to_string(main.ResultList.size()));
  }
  void VisibleListChanged() override {
    events.push_back("visible " + std::to_string(main.VisibleList.size()));
  }
  void FieldsChanged() override { events.push_back("fields"); }
  const TMain& main;
  std::vector<std::string> events;
};

TEST_F(MainStateTest, ClearingResultsForgetsEveryReference) {
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1"}), Nst("\\d\\", {}));
  RecordingObserver observer(main);
  main.SetObserver(&observer);
  main.bCompareClick();
  // A remembered row refers into the result, so clearing has to empty it as well.
  main.RememberedRow = main.VisibleList[0];
  main.ClearResults();
  // The observer is local to the test while main belongs to the fixture and lives longer, so it
  // must be detached before the test returns.
  main.SetObserver(nullptr);
  EXPECT_TRUE(main.VisibleList.empty());
  EXPECT_FALSE(main.RememberedRow);
  // Told before each clearing, while the rows still exist, and after the filter.
  EXPECT_EQ(observer.events, (std::vector<std::string>{"clearing 0", "visible 2", "clearing 2"}));
}

TEST_F(MainStateTest, FieldChangesAreToldToTheView) {
  RecordingObserver observer(main);
  main.SetObserver(&observer);
  main.LoadExc(temp.Internal("a.exc"));
  main.bClrExcClick();
  main.SetObserver(nullptr);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"fields", "fields"}));
}

TEST_F(MainStateTest, AComparisonThatFailsPartWayShowsEmptyListsAndZeroCounters) {
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1", "g.txt\t2"}), Nst("\\d\\", {"A\\", "f.txt\t1"}));
  main.bCompareClick();
  ASSERT_FALSE(main.VisibleList.empty());
  ASSERT_EQ(main.Counters[Equal], 1);
  // The Destination snapshot now breaks after its first entries.
  temp.WriteFile("dst.nst", Nst("\\d\\", {"A\\", "f.txt\t1", "h.txt\tbad"}));
  // The time is valid because Nst appends it, and only the size "bad" cannot be read. By then the
  // old result is already cleared, unlike the refusal for want of any snapshot, so everything must
  // be emptied together instead of showing half a comparison.
  EXPECT_THROW(main.bCompareClick(), KalidorError);
  EXPECT_TRUE(main.ResultList.empty());
  EXPECT_TRUE(main.VisibleList.empty());
  // The first comparison left Equal at 1, so zeros show a real reset.
  EXPECT_EQ(main.Counters, (std::array<int, 5>{}));
  EXPECT_EQ(main.fields.gridRowCount, 2);
  EXPECT_EQ(gui.status, "Equal: 0  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0");
}

// Without a window nobody sees the rows or the check boxes: a comparison
// by names only says so once a run, an exception entry that hides nothing
// is named, and every file written beside the program is named. An entry
// written with "/" is read as written with "\". With a window none of these
// messages comes.
TEST_F(MainStateTest, WithoutAWindowTheComparisonSaysWhatTheWindowWouldShow) {
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1", "g.txt\t1", "B\\", "h.txt\t1"}), Nst("\\d\\", {}));
  temp.WriteFile("list.exc", JoinCrLf({"A/f.txt", "A/typo.txt", "B/", "Nowhere/"}));
  main.LoadExc(temp.Internal("list.exc"));
  main.bCompareClick();
  EXPECT_EQ(VisibleNames(), (std::vector<std::string>{"A\\", "g.txt"}));
  EXPECT_TRUE(gui.messages.empty());

  FakeGui console;
  console.hasWindow = false;
  // Has the same program path as the fixture's main, so both write into the same folder, and the
  // copied fields give it the same snapshots and exception file.
  TMain headless(console, temp.Internal("kalidor"));
  headless.fields = main.fields;
  headless.bCompareClick();
  // The second run shows the difference between the two messages: names-only is said once for the
  // TMain, the unused entries after every comparison.
  headless.bCompareClick();
  headless.mCreateNSTfilesfordifferencesClick();
  const std::string namesOnly =
      "Without /SIZE and /DATE the comparison sees names only: a file present on both sides is "
      "never Unequal";
  const std::string unused =
      "These exception entries hide nothing in this comparison (mistyped, or equal on both "
      "sides):\r"
      "A\\typo.txt\rNowhere\\";
  EXPECT_EQ(
      console.MessageTexts(),
      (std::vector<std::string>{namesOnly, unused, unused, "Written: " + temp.Native("SrcDiff.nst"),
                                "Written: " + temp.Native("DstDiff.nst")}));
  headless.fields.chkUseSize = true;
  // Leaves only the messages of the next comparison, in which the missing Destination makes it
  // write the substitute snapshot and name that file.
  console.messages.clear();
  headless.fields.edNst2 = temp.Internal("missing.nst");
  headless.bCompareClick();
  EXPECT_EQ(console.MessageTexts(),
            (std::vector<std::string>{"Written: " + temp.Native("dummy.nst"), unused}));
}

// In the window a comparison by names only that found files on both sides
// says so after its counters (their changes were not looked for); with a
// box ticked, or with no file on both sides, the counters stand alone.
// Without a window a message says it instead (above).
TEST_F(MainStateTest, ANamesOnlyComparisonSaysSoInTheStatusLine) {
  const std::string note = "  (names only: tick Use Size or Use Date to find changed files)";
  // f.txt has size 1 against 2, so its state shows what was compared: Equal by name, Unequal by
  // size, Equal again by date.
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1", "g.txt\t1"}), Nst("\\d\\", {"A\\", "f.txt\t2"}));
  main.bCompareClick();
  EXPECT_EQ(gui.status, "Equal: 1  Unequal: 0  ToRight: 1  ToLeft: 0  Excuded: 0" + note);
  main.fields.bToRight = false;  // the counts still come from names only
  // Filtering does not compare again, so the note from the last comparison has to be kept along
  // with the changed counters.
  main.bToRightClick();
  EXPECT_EQ(gui.status, "Equal: 1  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 1" + note);
  main.fields.bToRight = true;
  main.SetUseSize(true);
  EXPECT_EQ(gui.status, "Equal: 0  Unequal: 1  ToRight: 1  ToLeft: 0  Excuded: 0");
  main.SetUseSize(false);
  EXPECT_EQ(gui.status, "Equal: 1  Unequal: 0  ToRight: 1  ToLeft: 0  Excuded: 0" + note);
  main.SetUseDate(true);
  EXPECT_EQ(gui.status, "Equal: 1  Unequal: 0  ToRight: 1  ToLeft: 0  Excuded: 0");
  main.SetUseDate(false);
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1"}), Nst("\\d\\", {"A\\", "h.txt\t2"}));
  main.bCompareClick();
  EXPECT_EQ(gui.status, "Equal: 0  Unequal: 0  ToRight: 1  ToLeft: 1  Excuded: 0");
  EXPECT_TRUE(gui.messages.empty());

  FakeGui console;
  console.hasWindow = false;
  TMain headless(console, temp.Internal("kalidor"));
  // f.txt is on both sides again, so a window would show the note; the status without one must not
  // have it.
  UseSnapshots(Nst("\\s\\", {"A\\", "f.txt\t1"}), Nst("\\d\\", {"A\\", "f.txt\t2"}));
  headless.fields = main.fields;
  headless.bCompareClick();
  EXPECT_EQ(console.status, "Equal: 1  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0");
}

// Snapshots from which the scripts delete one file of two (no wipe, so no
// question), and the program with its travelling copy, which is copied
// beside them (no warning of a copy that needs the shared libraries).
class ResultBoxTest : public MainStateTest {
 protected:
  ResultBoxTest() {
    temp.WriteFile("kalidor", "the program");
    temp.WriteFile("kalidor_travel", "the travelling copy");
    std::filesystem::permissions(temp.Native("kalidor_travel"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    temp.MakeDir("usb");
    // These sizes give the numbers in the texts below: n.jpg (3 bytes) is only in the Source and
    // is copied, o.jpg (2 bytes) is only in the Destination and is deleted. k.jpg is equal and
    // stays, which keeps the deletion from being a wipe.
    UseSnapshots(Nst("\\data\\", {"Photos\\", "k.jpg\t1", "n.jpg\t3"}),
                 Nst("\\backup\\", {"Photos\\", "k.jpg\t1", "o.jpg\t2"}));
    main.bCompareClick();
    // Drops what the setup may have shown, so each test counts only the boxes of its own action.
    gui.messages.clear();
  }
};

// From the menu the window says what /MKBAT wrote in an "Information" box
// (the folder, each script with what it does) and where in the status line.
TEST_F(ResultBoxTest, ScriptsFromTheMenuAreDescribedInABox) {
  main.CreateBatFilesAs(temp.Internal("usb/x_"));
  ASSERT_EQ(gui.messages.size(), 1u) << ::testing::PrintToString(gui.MessageTexts());
  EXPECT_EQ(gui.messages[0].title, "Information");
  EXPECT_EQ(gui.messages[0].icon, MsgIcon::kInformation);
  EXPECT_EQ(gui.messages[0].buttons, MsgButtons::kOk);
  EXPECT_EQ(gui.messages[0].text,
            "Scripts written into " + temp.Native("usb/") +
                ":\rx_1_Source-Copy.bat copies 1 file (3 bytes) into 1 new folder"
                "\rx_2_Dest-Del.bat deletes 1 file (2 bytes) and removes 0 folders"
                "\rx_3_Dest-Copy.bat copies 1 file (3 bytes) into place and makes 0 folders"
                "\rBeside them: each script's shell twin (.sh) and the program kalidor");
  EXPECT_EQ(gui.status, "Done!  Scripts written into " + temp.Native("usb/"));
  EXPECT_TRUE(std::filesystem::exists(temp.Native("usb/x_2_Dest-Del.bat")));
}

// The same from the command line (kalidor ... /MKBAT NAME /EXIT): no box,
// which would stop the run; the status line holds the whole summary.
// Without a window the summary is a line of standard output, as before.
TEST_F(ResultBoxTest, ScriptsFromTheCommandLineAreDescribedInTheStatusLineOnly) {
  const std::string summary =
      "1_Source-Copy copies 1 file (3 bytes) into 1 new folder; 2_Dest-Del deletes 1 file (2 "
      "bytes) and removes 0 folders; 3_Dest-Copy copies 1 file (3 bytes) into place and makes 0 "
      "folders";
  // This flag alone turns the box off; the action and its files are the same as from the menu.
  main.CommandLineRuns = true;
  main.CreateBatFilesAs(temp.Internal("usb/x_"));
  EXPECT_TRUE(gui.messages.empty()) << ::testing::PrintToString(gui.MessageTexts());
  EXPECT_EQ(gui.status, "Done!  " + summary);

  FakeGui console;
  console.hasWindow = false;
  TMain headless(console, temp.Internal("kalidor"));
  headless.fields = main.fields;
  headless.bCompareClick();
  // The comparison without a window adds the names-only message, which has nothing to do with the
  // scripts.
  console.messages.clear();
  headless.CreateBatFilesAs(temp.Internal("usb/y_"));
  EXPECT_TRUE(console.messages.empty()) << ::testing::PrintToString(console.MessageTexts());
  // Without a window a '\r' separates the summary from "Done!", where the window's status line has
  // two spaces.
  EXPECT_EQ(console.status, "Done!\r" + summary);
}

// /NST from the menu: a box names both files with what they hold; from the
// command line the status line says it all.
TEST_F(ResultBoxTest, DifferenceSnapshotsAreNamedWithWhatTheyHold) {
  const std::string source =
      temp.Native("SrcDiff.nst") + " holds 1 file (3 bytes) and 1 folder of the Source";
  const std::string destination =
      temp.Native("DstDiff.nst") + " holds 1 file (2 bytes) and 1 folder of the Destination";
  main.mCreateNSTfilesfordifferencesClick();
  ASSERT_EQ(gui.messages.size(), 1u);
  EXPECT_EQ(gui.messages[0].title, "Information");
  EXPECT_EQ(gui.messages[0].icon, MsgIcon::kInformation);
  EXPECT_EQ(gui.messages[0].text,
            "Differences written as snapshots:\r" + source + "\r" + destination);
  EXPECT_EQ(gui.status, "Done!  SrcDiff.nst and DstDiff.nst written into " + temp.native());

  main.CommandLineRuns = true;
  main.mCreateNSTfilesfordifferencesClick();
  EXPECT_EQ(gui.messages.size(), 1u) << "no second box";
  EXPECT_EQ(gui.status, "Done!  " + source + "; " + destination);
}

// The two difference snapshots are put in place together or not at all, and
// each is synced once, as they are.
TEST_F(ResultBoxTest, DifferenceSnapshotsArePutInPlaceTogetherAndSyncedOnce) {
  temp.WriteFile("SrcDiff.nst", "earlier source difference\r\n");
  temp.WriteFile("DstDiff.nst", "earlier destination difference\r\n");
  // Taken after the two earlier files exist, so equal sets later mean that they were replaced
  // under their own names and no temporary file was left.
  const std::set<std::string> before = testing::NamesIn(temp.native());
  FaultPlan full;
  full.call = SysCall::kWrite;
  full.error = ENOSPC;
  full.pathPart = ".kalidor-";
  // The first matching write passes and the second fails with a full disk, so one new file is
  // complete when the action has to give up.
  full.skip = 1;  // the Source's file is written; the Destination's is not
  {
    // The scope ends the fault before the files are read back. Both must still hold their earlier
    // text, including the one whose replacement was already written.
    ScopedFault fault(full);
    EXPECT_THROW(main.mCreateNSTfilesfordifferencesClick(), IoError);
    EXPECT_EQ(fault.strikes(), 1);
  }
  EXPECT_EQ(ReadFile(temp.Native("SrcDiff.nst")), "earlier source difference\r\n");
  EXPECT_EQ(ReadFile(temp.Native("DstDiff.nst")), "earlier destination difference\r\n");
  EXPECT_EQ(testing::NamesIn(temp.native()), before);

  {
    ScopedFault counted(testing::CountCalls(SysCall::kFsync, ".kalidor-"));
    main.mCreateNSTfilesfordifferencesClick();
    // One sync for each of the two files, counted on their temporary names; a second sync of
    // either would raise the number.
    EXPECT_EQ(counted.strikes(), 2);
  }
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("SrcDiff.nst")))[0], "\\data\\");
  EXPECT_EQ(testing::NamesIn(temp.native()), before);
}

// "Execute BAT-file..." previews the chosen script first: one that deletes
// asks, with the preview's counts, and No runs nothing; one that only copies
// runs without a question.
class ExecuteFromMenuTest : public MainStateTest {
 protected:
  // The preview's numbers come from these files: 5 + 7 = 12 bytes in 2 files, and 1 folder by rd.
  // The script also names a file that does not exist, which must not be counted. keep.txt is not
  // named and has to survive.
  ExecuteFromMenuTest() {
    temp.WriteFile("dst/Old/a.txt", "12345");
    temp.WriteFile("dst/Old/b.txt", "1234567");
    temp.WriteFile("dst/keep.txt", "stays");
    temp.WriteFile("work/del.bat", JoinCrLf({
                                       ":: deletes",
                                       "del \"" + temp.Internal("dst/Old/a.txt") + "\"",
                                       "del \"" + temp.Internal("dst/Old/b.txt") + "\"",
                                       "del \"" + temp.Internal("dst/deleted-before.txt") + "\"",
                                       "rd \"" + temp.Internal("dst/Old") + "\"",
                                   }));
  }
  // Initialised after the base fixture is built, so temp can already be used here.
  const std::string question_ = "This script deletes 2 files (12 bytes) and removes 1 folder:\r" +
                                temp.Native("work/del.bat") + "\rRun it?";
};

TEST_F(ExecuteFromMenuTest, NoRunsNothing) {
  // The file dialog and the question take their answers from separate queues.
  gui.dialogAnswers = {temp.Internal("work/del.bat")};
  gui.answers = {MsgAnswer::kNo};
  const std::string before = testing::DescribeTree(temp.native());
  main.mExecuteBATfileClick();
  ASSERT_EQ(gui.messages.size(), 1u);
  EXPECT_EQ(gui.messages[0].title, "Warning");
  EXPECT_EQ(gui.messages[0].icon, MsgIcon::kWarning);
  EXPECT_EQ(gui.messages[0].buttons, MsgButtons::kYesNo);
  EXPECT_EQ(gui.messages[0].text, question_);
  EXPECT_EQ(gui.status, "Not run");
  EXPECT_EQ(testing::DescribeTree(temp.native()), before) << "the files stay";
}

TEST_F(ExecuteFromMenuTest, YesRunsTheScript) {
  gui.dialogAnswers = {temp.Internal("work/del.bat")};
  gui.answers = {MsgAnswer::kYes};
  main.mExecuteBATfileClick();
  EXPECT_EQ(gui.MessageTexts(), std::vector<std::string>{question_});
  EXPECT_FALSE(std::filesystem::exists(temp.Native("dst/Old")));
  EXPECT_TRUE(std::filesystem::exists(temp.Native("dst/keep.txt")));
  EXPECT_TRUE(gui.status.starts_with("Done!")) << gui.status;
}

TEST_F(ExecuteFromMenuTest, AScriptThatOnlyCopiesRunsWithoutAQuestion) {
  // "New" is a relative path and is resolved against the script's own folder, so the copy ends up
  // in work/New.
  temp.WriteFile(
      "work/copy.bat",
      JoinCrLf({"md \"New\"", "copy \"" + temp.Internal("dst/keep.txt") + "\" \"New\\keep.txt\""}));
  gui.dialogAnswers = {temp.Internal("work/copy.bat")};
  main.mExecuteBATfileClick();  // a question would fail: none is answered
  EXPECT_TRUE(gui.messages.empty()) << ::testing::PrintToString(gui.MessageTexts());
  EXPECT_EQ(ReadFile(temp.Native("work/New/keep.txt")), "stays");
  EXPECT_TRUE(gui.status.starts_with("Done!")) << gui.status;
}

TEST_F(ExecuteFromMenuTest, ACancelledDialogRunsNothing) {
  // An empty answer stands for a cancelled dialog. The action then ends without even a status
  // text, unlike the answer No, which leaves "Not run".
  gui.dialogAnswers = {std::nullopt};
  main.mExecuteBATfileClick();
  EXPECT_TRUE(gui.messages.empty());
  EXPECT_TRUE(gui.statusHistory.empty());
  EXPECT_TRUE(std::filesystem::exists(temp.Native("dst/Old/a.txt")));
}

// The working files go beside the executable when its folder is writable,
// else into the user's data folder, which is made when first written.
TEST(ProgramFolderTest, ExecutableFolderWhenWritableElseTheUsersDataFolder) {
  struct Case {
    bool writable;
    const char* xdg;
    const char* home;
    std::string folder;
  };
  // A writable folder wins over everything. Otherwise an absolute xdg path is used, with or
  // without a closing slash. A null, empty or relative one falls back to .local/share under home,
  // and with no home either the program's folder is returned although it is not writable.
  const Case cases[] = {
      {true, "/x", "/home/ann", "\\opt\\k\\"},
      {false, "/x/data", "/home/ann", "\\x\\data\\kalidor\\"},
      {false, "/x/data/", "/home/ann", "\\x\\data\\kalidor\\"},
      {false, nullptr, "/home/ann", "\\home\\ann\\.local\\share\\kalidor\\"},
      {false, "", "/home/ann", "\\home\\ann\\.local\\share\\kalidor\\"},
      {false, "relative", "/home/ann", "\\home\\ann\\.local\\share\\kalidor\\"},
      {false, nullptr, nullptr, "\\opt\\k\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseProgramFolder("\\opt\\k\\", c.writable, c.xdg, c.home), c.folder)
        << c.writable << " " << (c.xdg ? c.xdg : "null");
  }
  for (const char* folder : {"\\usr\\bin\\", "\\usr\\local\\bin\\", "\\bin\\", "\\sbin\\"}) {
    EXPECT_TRUE(IsSystemProgramFolder(folder)) << folder;
  }
  for (const char* folder : {"\\media\\usb\\", "\\home\\ann\\kalidor\\build\\", "\\usrdata\\"}) {
    EXPECT_FALSE(IsSystemProgramFolder(folder)) << folder;
  }
  TempFolder temp;
  const std::string data = temp.Internal("data/deep/kalidor/");
  EnsureFolder(data);
  // The second call finds the folder in place and must not fail; the first also had to make the
  // missing parents.
  EnsureFolder(data);
  EXPECT_TRUE(std::filesystem::is_directory(temp.Native("data/deep/kalidor")));
}

}  // namespace
}  // namespace kalidor
