#include "app/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/console_gui.h"
#include "fake_gui.h"
#include "snapshot/folder_scanner.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::FakeGui;
using testing::JoinCrLf;
using testing::NamesIn;
using testing::ReadFile;
using testing::ScopedCurrentFolder;
using testing::SplitCrLf;
using testing::TempFolder;

// A program state whose program folder is a temporary folder, and two small
// snapshots in it; the temporary folder is the current folder meanwhile.
class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() : main(gui, temp.Internal("kalidor")), inTemp(temp.internal()) {
    temp.WriteFile(
        "a.nst",
        "\\data\\\r\nPhotos\\\t0\t2019.5.14\t12:30.10\r\nx.jpg\t5\t2019.5.14\t12:30.10\r\n");
    temp.WriteFile(
        "b.nst",
        "\\backup\\\r\nPhotos\\\t0\t2019.5.14\t12:30.10\r\ny.jpg\t6\t2019.5.14\t12:30.10\r\n");
  }

  void Run(const std::vector<std::string>& args) { FormActivate(main, args); }

  TempFolder temp;
  FakeGui gui;
  TMain main;
  ScopedCurrentFolder inTemp;
};

TEST_F(CommandLineTest, NoArgumentsDoNothingAndLaterActivationsEither) {
  Run({});
  EXPECT_FALSE(main.FirstActivation);
  Run({"/CMP"});
  EXPECT_TRUE(gui.errorBoxes.empty());
  EXPECT_TRUE(gui.statusHistory.empty());
}

TEST_F(CommandLineTest, KeywordsIgnoreCaseAndFileNamesBecomeAbsolute) {
  Run({"/src", "a.nst", "/Dst", "b.nst"});
  EXPECT_EQ(main.fields.edNst1, temp.Internal("a.nst"));
  EXPECT_EQ(main.fields.edPath1, "\\data\\Photos\\");
  EXPECT_EQ(main.fields.edNst2, temp.Internal("b.nst"));
  EXPECT_EQ(main.fields.edPath2, "\\backup\\Photos\\");
  EXPECT_TRUE(gui.errorBoxes.empty());
}

TEST_F(CommandLineTest, IllegalAndIncompleteArgumentsAreReportedOneByOne) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {{"/SRC"}, {"Illegal command line parameter\r/SRC."}},
      {{"/FOO", "/CMP"},
       {"Illegal command line parameter\r/FOO.",
        "You should select at least one existsing nst file."}},
      {{"/SRC", "folder/"}, {"Missing SRC/DST parameter."}},
      {{"/EXC"}, {"Illegal command line parameter\r/EXC."}},
      {{"/bat"}, {"Illegal command line parameter\r/bat."}},
      {{"/CMP", "--dry-run"},
       {"You should select at least one existsing nst file.",
        "Illegal command line parameter\r--dry-run\rOptions come before the first keyword: "
        "kalidor --dry-run /BAT ..."}},
  };
  for (const auto& c : cases) {
    FakeGui fake;
    TMain state(fake, temp.Internal("kalidor"));
    FormActivate(state, c.args);
    EXPECT_EQ(fake.errorBoxes, c.errors) << c.args.front();
  }
}

// Linux paths begin with "/" as keywords do: a keyword where a value is due,
// in any letter case, is a missing value, and is then handled as a keyword.
TEST_F(CommandLineTest, KeywordInPlaceOfAValueIsAMissingValue) {
  temp.MakeDir("tree");
  struct Case {
    std::vector<std::string> args;
    std::string error;
    bool closes;
  };
  const Case cases[] = {
      {{"/SRC", "/EXIT"}, "Missing parameter of /SRC\r/EXIT is a keyword, not a value.", true},
      {{"/dst", "/exit"}, "Missing parameter of /dst\r/exit is a keyword, not a value.", true},
      {{"/Exc", "/Cmp"}, "Missing parameter of /Exc\r/Cmp is a keyword, not a value.", false},
      {{"/BAT", "/Exit"}, "Missing parameter of /BAT\r/Exit is a keyword, not a value.", true},
      {{"/NORM", "/tree"}, "Missing parameter of /NORM\r/tree is a keyword, not a value.", false},
      {{"/MKBAT", "/EXIT"}, "Missing parameter of /MKBAT\r/EXIT is a keyword, not a value.", true},
      {{"/mkbat", "/Nst"}, "Missing parameter of /mkbat\r/Nst is a keyword, not a value.", false},
      {{"/SRC", "/Dst", "b.nst"},
       "Missing parameter of /SRC\r/Dst is a keyword, not a value.",
       false},
      {{"/SRC", "tree/", "/DST", "b.nst"},
       "Missing parameter of /SRC\r/DST is a keyword, not a value.",
       false},
      {{"/DST", "tree/", "/mkbat", "x"},
       "Missing parameter of /DST\r/mkbat is a keyword, not a value.",
       false},
  };
  for (const auto& c : cases) {
    FakeGui fake;
    fake.answers = {MsgAnswer::kYes};  // a /MKBAT handled afterwards asks to recompare
    TMain state(fake, temp.Internal("kalidor"));
    FormActivate(state, c.args);
    ASSERT_FALSE(fake.errorBoxes.empty()) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(fake.errorBoxes[0], c.error);
    EXPECT_EQ(fake.closed, c.closes) << c.args[1];
    EXPECT_NE(state.fields.edNst1, "\\" + c.args[1].substr(1)) << "no file in the root folder";
    EXPECT_EQ(state.fields.edExcFile, "[Exception File Name]");
  }
  EXPECT_EQ(testing::NamesIn(temp.Native("tree")), std::set<std::string>{});
}

TEST_F(CommandLineTest, SnapshotKeywordAfterAFolderValueIsHandledAsAKeyword) {
  temp.MakeDir("tree");
  Run({"/SRC", "tree/", "/DST", "b.nst"});
  EXPECT_EQ(gui.errorBoxes,
            std::vector<std::string>{"Missing parameter of /SRC\r/DST is a keyword, not a value."});
  EXPECT_EQ(main.fields.edNst1, "[Src nst File Name]");
  EXPECT_EQ(main.fields.edNst2, temp.Internal("b.nst"));
}

TEST_F(CommandLineTest, FailingArgumentDoesNotStopTheRest) {
  Run({"/SRC", "missing.nst", "/DST", "b.nst", "/EXIT"});
  EXPECT_EQ(gui.errorBoxes.size(), 1u);
  EXPECT_EQ(main.fields.edNst2, temp.Internal("b.nst"));
  EXPECT_TRUE(gui.closed);
}

TEST_F(CommandLineTest, FolderValueScansIntoTheNamedSnapshot) {
  temp.WriteFile("tree/Photos/x.jpg", "12345");
  temp.WriteFile("tree/Music/y.mp3", "1");
  Run({"/SRC", "tree/Photos/;tree/Music/", "snap.nst"});
  EXPECT_TRUE(gui.errorBoxes.empty());
  EXPECT_EQ(main.fields.edPath1,
            temp.Internal("tree/Photos/") + ";" + temp.Internal("tree/Music/"));
  EXPECT_EQ(main.fields.edNst1, temp.Internal("snap.nst"));
  auto lines = SplitCrLf(ReadFile(temp.Native("snap.nst")));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], temp.Internal("tree/"));
  EXPECT_EQ(lines[1].substr(0, lines[1].find('\t')), "Music\\");
  EXPECT_EQ(lines[3].substr(0, lines[3].find('\t')), "Photos\\");
  EXPECT_EQ(gui.status, "Folders: 0  Files: 2  - Done.");
  EXPECT_TRUE(main.SnapshotsChanged);
}

TEST_F(CommandLineTest, FolderDialogCancelSkipsTheFileNameToo) {
  gui.dialogAnswers = {std::nullopt};
  Run({"/DST", "?/", "b.nst", "/SRC", "a.nst"});
  ASSERT_EQ(gui.dialogs.size(), 1u);
  EXPECT_EQ(gui.dialogs[0].kind, "folder");
  EXPECT_EQ(gui.dialogs[0].title, "Select folder for DST");
  EXPECT_EQ(main.fields.edNst2, "[Dst nst File Name]");
  EXPECT_EQ(main.fields.edNst1, temp.Internal("a.nst"));
  EXPECT_TRUE(gui.errorBoxes.empty());
}

// An empty folder from the folder dialog is no choice and counts as a cancel
// (the command-line fuzzer's input "/DST ?/" answered "" read the first
// folder of an empty list).
TEST_F(CommandLineTest, FolderDialogWithAnEmptyChoiceSkipsTheFileNameToo) {
  gui.dialogAnswers = {std::string()};
  Run({"/DST", "?/", "b.nst", "/SRC", "a.nst"});
  ASSERT_EQ(gui.dialogs.size(), 1u);
  EXPECT_EQ(main.fields.edNst2, "[Dst nst File Name]");
  EXPECT_EQ(main.fields.edNst1, temp.Internal("a.nst"));
  EXPECT_TRUE(gui.errorBoxes.empty());
}

// A folder list of separators only (a dialog's answer ";", found by the
// command-line fuzzer) names no folder: an error, not a crash.
TEST_F(CommandLineTest, AFolderListOfSeparatorsOnlyIsAnError) {
  gui.dialogAnswers = {std::string(";")};
  Run({"/DST", "?/", "new.nst"});
  ASSERT_EQ(gui.errorBoxes.size(), 1u);
  EXPECT_EQ(gui.errorBoxes[0], "No folder to scan.");
  EXPECT_EQ(ReadFile(temp.Native("new.nst")), "");
}

TEST_F(CommandLineTest, QuestionMarksOpenTheDialogsWithTheirTitles) {
  temp.WriteFile("tree/Photos/x.jpg", "1");
  gui.dialogAnswers = {temp.Internal("tree/Photos\\"), temp.Internal("chosen.nst")};
  Run({"/SRC", "?/", "?"});
  ASSERT_EQ(gui.dialogs.size(), 2u);
  EXPECT_EQ(gui.dialogs[0].title, "Select folder for SRC");
  EXPECT_EQ(gui.dialogs[1].kind, "save");
  EXPECT_EQ(gui.dialogs[1].title, "Select file to save SRC content");
  EXPECT_EQ(gui.dialogs[1].fileName.substr(0, 7), "Photos_");
  EXPECT_EQ(main.fields.edNst1, temp.Internal("chosen.nst"));
}

TEST_F(CommandLineTest, ConfirmedFolderDialogAsLastArgumentMissesTheFileName) {
  gui.dialogAnswers = {temp.internal()};
  Run({"/SRC", "?/"});
  EXPECT_EQ(gui.errorBoxes, std::vector<std::string>{"Missing SRC/DST parameter."});
}

TEST_F(CommandLineTest, CancelledFileDialogChangesNothing) {
  gui.dialogAnswers = {std::nullopt};
  Run({"/EXC", "?"});
  ASSERT_EQ(gui.dialogs.size(), 1u);
  EXPECT_EQ(gui.dialogs[0].title, "Open/create Exception file");
  EXPECT_EQ(gui.dialogs[0].fileName, "");
  EXPECT_EQ(main.fields.edExcFile, "[Exception File Name]");
}

TEST_F(CommandLineTest, SizeAndDateTickWithoutComparing) {
  Run({"/SRC", "a.nst", "/DST", "b.nst", "/CMP", "/SIZE", "/DATE"});
  EXPECT_TRUE(main.fields.chkUseSize);
  EXPECT_TRUE(main.fields.chkUseDate);
  EXPECT_EQ(gui.statusHistory.size(), 1u) << "one comparison only";
  EXPECT_EQ(gui.status, "Equal: 0  Unequal: 0  ToRight: 1  ToLeft: 1  Excuded: 0");
  EXPECT_FALSE(main.SnapshotsChanged);
}

// From the command line the window says in the status line, whole, what a
// person at the menu reads in a box: a box would stop an unattended run.
TEST_F(CommandLineTest, NstAfterChangedSnapshotsAsksToRecompare) {
  gui.answers = {MsgAnswer::kYes};
  Run({"/SRC", "a.nst", "/DST", "b.nst", "/NST"});
  ASSERT_EQ(gui.messages.size(), 1u) << "the question only, no box after the files";
  EXPECT_EQ(gui.messages[0].title, "Warning");
  EXPECT_EQ(gui.status, "Done!  " + temp.Native("SrcDiff.nst") +
                            " holds 1 file (5 bytes) and 1 folder of the Source; " +
                            temp.Native("DstDiff.nst") +
                            " holds 1 file (6 bytes) and 1 folder of the Destination");
  EXPECT_FALSE(main.CommandLineRuns) << "only while the arguments are carried out";
  auto src = SplitCrLf(ReadFile(temp.Native("SrcDiff.nst")));
  auto dst = SplitCrLf(ReadFile(temp.Native("DstDiff.nst")));
  ASSERT_EQ(src.size(), 3u);
  EXPECT_EQ(src[0], "\\data\\");
  EXPECT_EQ(src[2].substr(0, 6), "x.jpg\t");
  ASSERT_EQ(dst.size(), 3u);
  EXPECT_EQ(dst[2].substr(0, 6), "y.jpg\t");
}

// A script given to /BAT runs without a question, whatever it deletes: the
// command line is how a script hands itself to the program, and nobody
// may be there to answer.
TEST_F(CommandLineTest, BatRunsAScriptThatDeletesWithoutAsking) {
  temp.WriteFile("dst/Old/a.txt", "12345");
  temp.WriteFile("del.bat", JoinCrLf({"del \"" + temp.Internal("dst/Old/a.txt") + "\"",
                                      "rd \"" + temp.Internal("dst/Old") + "\""}));
  Run({"/BAT", temp.Native("del.bat")});
  EXPECT_TRUE(gui.messages.empty()) << ::testing::PrintToString(gui.MessageTexts());
  EXPECT_TRUE(gui.errorBoxes.empty());
  EXPECT_FALSE(std::filesystem::exists(temp.Native("dst/Old")));
  EXPECT_TRUE(gui.status.starts_with("Done!")) << gui.status;
}

// After a failed argument, what the scripts would be made from or act on
// may be half done: /MKBAT and /BAT say that they are skipped and touch
// nothing; the other arguments still run.
TEST_F(CommandLineTest, ScriptsAreNeitherWrittenNorRunAfterAFailedArgument) {
  temp.WriteFile("run.bat", JoinCrLf({"md \"Made\""}));
  gui.answers = {MsgAnswer::kYes};
  Run({"/SRC", "missing.nst", "/DST", "b.nst", "/mkbat", "out/x_", "/BAT", temp.Native("run.bat"),
       "/CMP", "/EXIT"});
  EXPECT_EQ(gui.errorBoxes,
            std::vector<std::string>{"File not found\r" + temp.Native("missing.nst") + "."});
  std::vector<std::string> warnings;
  for (const auto& message : gui.messages) {
    if (message.title == "Warning") warnings.push_back(message.text);
  }
  const std::string why =
      " is skipped\rAn earlier argument of the command line failed, and no scripts are written or "
      "run "
      "after a failure";
  EXPECT_EQ(warnings, (std::vector<std::string>{"/mkbat out/x_" + why,
                                                "/BAT " + temp.Native("run.bat") + why}));
  EXPECT_FALSE(testing::NamesIn(temp.native()).contains("out"));
  EXPECT_FALSE(testing::NamesIn(temp.native()).contains("Made"));
  EXPECT_EQ(main.fields.edNst2, temp.Internal("b.nst")) << "other arguments still run";
  EXPECT_TRUE(gui.closed);
}

TEST_F(CommandLineTest, WithoutAWindowTheFirstErrorEndsTheCommandLine) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  {
    ConsoleGui console(out, err);
    TMain state(console, temp.Internal("kalidor"));
    FormActivate(state, {"/SRC", "missing.nst", "/DST", "b.nst", "/EXIT"});
    EXPECT_TRUE(console.ErrorShown());
    EXPECT_EQ(state.fields.edNst2, "[Dst nst File Name]");
    EXPECT_FALSE(console.Closed());
  }
  std::fclose(out);
  std::fclose(err);
}

TEST_F(CommandLineTest, TreePutsTheButtonDownOrIsSkippedWithoutAWindow) {
  Run({"/TREE"});
  EXPECT_TRUE(main.fields.bViewTree);
  EXPECT_TRUE(gui.messages.empty());
  FakeGui console;
  console.hasWindow = false;
  TMain state(console, temp.Internal("kalidor"));
  FormActivate(state, {"/TREE"});
  EXPECT_FALSE(state.fields.bViewTree);
  ASSERT_EQ(console.messages.size(), std::size_t{1});
  EXPECT_EQ(console.messages[0].title, "Warning");
  EXPECT_EQ(console.messages[0].text,
            "\"/TREE\" needs the window, which a run without a window cannot show; it is skipped");
  EXPECT_TRUE(console.errorBoxes.empty());
}

// A fake whose first message box waits (with a guard against waiting for
// ever) until the folder `watched` holds `count` names.
class WaitingGui : public FakeGui {
 public:
  std::string watched;
  std::size_t count = 0;
  bool sawThem = false;
  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                       MsgButtons buttons) override {
    if (messages.empty()) {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!(sawThem = NamesIn(watched).size() >= count) &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
    }
    return FakeGui::MessageBox(title, text, icon, buttons);
  }
};

// "/SRC folder/ a.nst /DST folder/ b.nst" scans both sides at the same time:
// while the Source scan shows its message, the Destination scan has begun
// its snapshot. Messages and status texts still come in the order of the
// arguments, and each snapshot is the one a scan of its own writes.
TEST_F(CommandLineTest, TheTwoScansOfOneCommandLineRunAtTheSameTime) {
  temp.WriteFile("tree/A/a.txt", "aa");
  temp.WriteFile("tree/A/sub/s.txt", "s");
  temp.WriteFile("tree/B/b.txt", "bbb");
  temp.MakeDir("out");
  WaitingGui waiting;
  waiting.watched = temp.Native("out");
  waiting.count = 2;  // the temporary files of both snapshots
  TMain state(waiting, temp.Internal("kalidor"));
  FormActivate(state,
               {"/SRC", "tree/A/;tree/MA/", "out/a.nst", "/DST", "tree/B/;tree/MB/", "out/b.nst"});
  EXPECT_TRUE(waiting.sawThem);
  EXPECT_EQ(waiting.MessageTexts(),
            (std::vector<std::string>{"Can't set directory\r" + temp.Native("tree/MA/"),
                                      "Can't set directory\r" + temp.Native("tree/MB/")}));
  EXPECT_EQ(waiting.status, "Folders: 0  Files: 1  - Done.");
  ASSERT_GE(waiting.statusHistory.size(), 2u);
  EXPECT_EQ(waiting.statusHistory.front(), "Folders: 1  Files: 2  - Done.");
  FakeGui alone;
  CreateNstFile(temp.Internal("tree/A/;tree/MA/"), temp.Internal("a-alone.nst"), alone);
  CreateNstFile(temp.Internal("tree/B/;tree/MB/"), temp.Internal("b-alone.nst"), alone);
  auto withoutMarkedTimes = [](const std::string& text) {
    // A missing listed folder is recorded with the time of the scan.
    std::vector<std::string> lines = SplitCrLf(text);
    for (std::string& line : lines) {
      if (line.find("\t-1\t") != std::string::npos) line = line.substr(0, line.find("\t-1\t"));
    }
    return lines;
  };
  EXPECT_EQ(withoutMarkedTimes(ReadFile(temp.Native("out/a.nst"))),
            withoutMarkedTimes(ReadFile(temp.Native("a-alone.nst"))));
  EXPECT_EQ(withoutMarkedTimes(ReadFile(temp.Native("out/b.nst"))),
            withoutMarkedTimes(ReadFile(temp.Native("b-alone.nst"))));
  EXPECT_EQ(state.fields.edNst2, temp.Internal("out/b.nst"));
}

// A front end that stops at the first error gives up the Destination scan
// started with a Source scan that failed: no snapshot of it, no temporary
// file, none of its messages.
TEST_F(CommandLineTest, AStopAfterTheSourceScanLeavesNoDestinationSnapshot) {
  temp.WriteFile("tree/B/b.txt", "b");
  temp.WriteFile("other/C/c.txt", "c");
  temp.MakeDir("out");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  {
    ConsoleGui console(out, err);
    TMain state(console, temp.Internal("kalidor"));
    // Folders of two parents: the Source scan fails before reading anything.
    FormActivate(
        state, {"/SRC", "tree/B/;other/C/", "out/a.nst", "/DST", "tree/B/;tree/MB/", "out/b.nst"});
    EXPECT_TRUE(console.ErrorShown());
  }
  EXPECT_TRUE(NamesIn(temp.Native("out")).empty());
  std::rewind(err);
  std::string errText;
  for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err)) errText += static_cast<char>(c);
  // The Destination's folder is never named ("MB" alone may stand in the
  // temporary folder's random name).
  EXPECT_EQ(errText.find("tree/MB"), std::string::npos) << errText;
  std::fclose(out);
  std::fclose(err);
}

// A snapshot written into a folder that the other scan reads keeps the two
// scans one after the other: the Destination scan finds the Source snapshot
// complete.
TEST_F(CommandLineTest, ASnapshotInTheOtherScansFolderKeepsTheScansInTurn) {
  temp.WriteFile("tree/A/a.txt", "a");
  temp.MakeDir("tree/B");
  Run({"/SRC", "tree/A/", "tree/B/a.nst", "/DST", "tree/B/", "b.nst"});
  const std::string source = ReadFile(temp.Native("tree/B/a.nst"));
  auto lines = SplitCrLf(ReadFile(temp.Native("b.nst")));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(0, lines[2].find('\t', 6)), "a.nst\t" + std::to_string(source.size()));
}

TEST_F(CommandLineTest, ExitClosesAlsoAfterAFailedScript) {
  Run({"/BAT", "missing.bat", "/EXIT"});
  EXPECT_EQ(gui.errorBoxes.size(), 1u);
  EXPECT_TRUE(gui.closed);
}

// A scanned folder is recorded by its clean absolute path: the header line
// names the folder's parent without "." or ".." segments or doubled
// separators, and a folder given without its closing "/" is that folder.
TEST_F(CommandLineTest, ScannedFolderPathsAreCleanAndNeedNoClosingSeparator) {
  temp.WriteFile("A/x.txt", "x");
  struct Case {
    std::string folder;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"./A/../A/", {}},
      {"A//", {}},
      {temp.Native("A/./"), {}},
      {"A", {"A is a folder: it is scanned as " + temp.Native("A/")}},
  };
  for (const Case& c : cases) {
    FakeGui fake;
    TMain state(fake, temp.Internal("kalidor"));
    FormActivate(state, {"/SRC", c.folder, "out.nst"});
    EXPECT_TRUE(fake.errorBoxes.empty()) << c.folder;
    EXPECT_EQ(fake.MessageTexts(), c.notes) << c.folder;
    EXPECT_EQ(state.fields.edPath1, temp.Internal("A/")) << c.folder;
    EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("out.nst"))).at(0), temp.internal()) << c.folder;
  }
}

// What a file manager's "Open with" hands over: bare paths, treated as the
// window treats them dropped on its fields.
class BareArgumentTest : public CommandLineTest {
 protected:
  BareArgumentTest() {
    temp.WriteFile("c.nst", "\\third\\\r\nC\\\t0\t2019.5.14\t12:30.10\r\n");
    temp.WriteFile("UPPER.NST", "\\upper\\\r\nU\\\t0\t2019.5.14\t12:30.10\r\n");
    temp.WriteFile("rules.exc", "Photos\\x.jpg\r\n");
    temp.WriteFile("other.EXC", "");
    temp.WriteFile("run.sh", "#!/bin/sh\n");
    temp.WriteFile("run.BAT", "del \"x\"\r\n");
    temp.WriteFile("notes.txt", "notes");
    temp.WriteFile("tree/Photos/x.jpg", "12345");
    temp.WriteFile("tree/Music/y.mp3", "1");
    temp.WriteFile("box.nst/z.txt", "z");
  }
};

TEST_F(BareArgumentTest, EachPathGoesWhereItsDropWouldGo) {
  const std::string src = "[Src nst File Name]";
  const std::string dst = "[Dst nst File Name]";
  const std::string exc = "[Exception File Name]";
  const std::string both =
      "\rBoth sides have their snapshot already, and nothing is replaced: /SRC and /DST replace "
      "one.";
  const std::string script =
      "\rA script never runs by opening it: run it with Execute BAT-file... in the Actions menu, "
      "or with /BAT.";
  struct Case {
    std::vector<std::string> args;
    std::deque<std::optional<std::string>> saveAnswers;  // the folders' snapshot names
    std::string nst1, nst2, excFile;                     // the fields afterwards
    std::vector<std::string> errors;
    std::vector<std::string> warnings = {};
  };
  const auto in = [&](const std::string& name) { return temp.Internal(name); };
  const Case cases[] = {
      {{"a.nst"}, {}, in("a.nst"), dst, exc, {}},
      {{"a.nst", "b.nst"}, {}, in("a.nst"), in("b.nst"), exc, {}},
      {{"a.nst", "b.nst", "c.nst"},
       {},
       in("a.nst"),
       in("b.nst"),
       exc,
       {"Snapshot not opened\rc.nst" + both}},
      {{temp.Native("UPPER.NST")}, {}, in("UPPER.NST"), dst, exc, {}},
      {{"rules.exc"}, {}, src, dst, in("rules.exc"), {}},
      {{"rules.exc", "other.EXC"},
       {},
       src,
       dst,
       in("rules.exc"),
       {"Exception file not opened\rother.EXC\rThe exception file is chosen already, and nothing "
        "is replaced: /EXC replaces it."}},
      {{"/EXC", "rules.exc", "other.EXC"},
       {},
       src,
       dst,
       in("rules.exc"),
       {"Exception file not opened\rother.EXC\rThe exception file is chosen already, and nothing "
        "is replaced: /EXC replaces it."}},
      {{"tree/Photos"}, {in("p.nst")}, in("p.nst"), dst, exc, {}},
      {{"tree/Photos", temp.Native("tree/Music/")},
       {in("p.nst"), in("m.nst")},
       in("p.nst"),
       in("m.nst"),
       exc,
       {}},
      // A folder is a folder whatever its name ends with.
      {{"box.nst"}, {in("box.nst.nst")}, in("box.nst.nst"), dst, exc, {}},
      // A cancelled save dialog leaves the side empty but taken.
      {{"tree/Photos", "a.nst"}, {std::nullopt}, src, in("a.nst"), exc, {}},
      {{"tree/Photos", "tree/Music", "tree"},
       {in("p.nst"), in("m.nst")},
       in("p.nst"),
       in("m.nst"),
       exc,
       {"Folder not scanned\rtree" + both}},
      {{"run.sh"}, {}, src, dst, exc, {"Script not run\rrun.sh" + script}},
      {{temp.Native("run.BAT")},
       {},
       src,
       dst,
       exc,
       {"Script not run\r" + temp.Native("run.BAT") + script}},
      {{"notes.txt"},
       {},
       src,
       dst,
       exc,
       {"File not opened\rnotes.txt\rWithout a keyword only a snapshot (.nst), an exception "
        "file (.exc) or a folder is opened."}},
      {{"gone.nst"},
       {},
       src,
       dst,
       exc,
       {"Illegal command line parameter\rgone.nst\rNo keyword, and no file or folder of this "
        "name."}},
      {{temp.Native("gone")},
       {},
       src,
       dst,
       exc,
       {"Illegal command line parameter\r" + temp.Native("gone") +
        "\rNo keyword, and no file or folder of this name."}},
      // Mixed with keywords, in the order given: a keyword's side is taken.
      {{"/DST", "b.nst", "a.nst", "/EXC", "rules.exc", "c.nst"},
       {},
       in("a.nst"),
       in("b.nst"),
       in("rules.exc"),
       {"Snapshot not opened\rc.nst" + both}},
      {{"a.nst", "/SRC", "c.nst", "b.nst"}, {}, in("c.nst"), in("b.nst"), exc, {}},
      {{"/SRC", "tree/Photos/", "p.nst", "tree/Music"},
       {in("m.nst")},
       in("p.nst"),
       in("m.nst"),
       exc,
       {}},
      // A failed bare argument keeps the scripts from running, as any does.
      {{"run.sh", "/BAT", "run.BAT"},
       {},
       src,
       dst,
       exc,
       {"Script not run\rrun.sh" + script},
       {"/BAT run.BAT is skipped\rAn earlier argument of the command line failed, and no "
        "scripts are written or run after a failure"}},
  };
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    FakeGui fake;
    fake.dialogAnswers = c.saveAnswers;
    TMain state(fake, temp.Internal("kalidor"));
    FormActivate(state, c.args);
    EXPECT_EQ(state.fields.edNst1, c.nst1) << label;
    EXPECT_EQ(state.fields.edNst2, c.nst2) << label;
    EXPECT_EQ(state.fields.edExcFile, c.excFile) << label;
    EXPECT_EQ(fake.errorBoxes, c.errors) << label;
    std::vector<std::string> warnings;
    for (const auto& message : fake.messages) {
      if (message.title == "Warning") warnings.push_back(message.text);
    }
    EXPECT_EQ(warnings, c.warnings) << label;
    EXPECT_EQ(fake.dialogs.size(), c.saveAnswers.size()) << label;
    for (const auto& dialog : fake.dialogs) EXPECT_EQ(dialog.kind, "save") << label;
  }
  EXPECT_FALSE(NamesIn(temp.native()).contains("x")) << "no script line ran";
}

// A bare folder is scanned as a drop on its path field is: the save dialog of
// its side, preset with the folder's default name, then the scan.
TEST_F(BareArgumentTest, AFolderIsScannedAfterTheSaveDialogOfItsSide) {
  gui.dialogAnswers = {temp.Internal("b-side.nst")};
  Run({"a.nst", "tree/Photos/"});
  ASSERT_EQ(gui.dialogs.size(), 1u);
  EXPECT_EQ(gui.dialogs[0].title, "Select file to save DST content");
  EXPECT_EQ(gui.dialogs[0].fileName, DefaultNstName(temp.Internal("tree/Photos\\")));
  EXPECT_EQ(main.fields.edPath2, temp.Internal("tree/Photos\\"));
  EXPECT_EQ(SplitCrLf(ReadFile(temp.Native("b-side.nst"))).at(0), temp.Internal("tree\\"));
  EXPECT_EQ(gui.status, "Folders: 0  Files: 1  - Done.");
}

// Without a window nobody can name a folder's snapshot: the folder is
// reported and skipped, and its side stays taken as in the window.
TEST_F(BareArgumentTest, WithoutAWindowAFolderIsReportedAndSkipped) {
  gui.hasWindow = false;
  Run({"tree/Photos", "a.nst"});
  EXPECT_TRUE(gui.dialogs.empty());
  EXPECT_TRUE(gui.errorBoxes.empty());
  EXPECT_EQ(gui.MessageTexts(),
            std::vector<std::string>{
                "tree/Photos is a folder without a keyword: its snapshot is named in a dialog, "
                "which a run without a window cannot show; it is skipped (/SRC tree/Photos/ "
                "FILE.nst scans it)"});
  EXPECT_EQ(main.fields.edNst1, "[Src nst File Name]");
  EXPECT_EQ(main.fields.edNst2, temp.Internal("a.nst"));
}

// The console front end shows a refused script as an error and stops there.
TEST_F(BareArgumentTest, WithoutAWindowARefusedScriptEndsTheCommandLine) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  {
    ConsoleGui console(out, err);
    TMain state(console, temp.Internal("kalidor"));
    FormActivate(state, {"run.sh", "a.nst"});
    EXPECT_TRUE(console.ErrorShown());
    EXPECT_EQ(state.fields.edNst1, "[Src nst File Name]");
  }
  std::rewind(err);
  std::string errText;
  for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err)) errText += static_cast<char>(c);
  EXPECT_EQ(errText,
            "kalidor: Script not run\nrun.sh\nA script never runs by opening it: run it with "
            "Execute BAT-file... in the Actions menu, or with /BAT.\nWarning: Stopped after the "
            "error: the arguments from a.nst on are not carried out\n");
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace kalidor
