// The program's own executor of synchronization scripts.
#include "scripts/script_executor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_gui.h"
#include "platform/errors.h"
#include "platform/file_ops.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/posix_file.h"
#include "platform/sys_calls.h"
#include "platform/text_file.h"
#include "scripts/script_preview.h"
#include "scripts/script_text.h"
#include "scripts/space_check.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::DescribeTree;
using testing::EndsWithCheckPlace;
using testing::FakeGui;
using testing::JoinCrLf;
using testing::MtimeOf;
using testing::NamesIn;
using testing::ReadFile;
using testing::ScopedCodePages;
using testing::ScopedCurrentFolder;
using testing::TempFolder;
using testing::WithoutCheckLine;

// A fake whose Abort/Retry/Ignore box first runs a step of the test (the user
// fixing the cause before answering Retry).
class FixingGui : public FakeGui {
 public:
  std::function<void()> beforeAnswer;
  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                       MsgButtons buttons) override {
    if (beforeAnswer) beforeAnswer();
    return FakeGui::MessageBox(title, text, icon, buttons);
  }
};

// A fake that runs a step of the test when the executor shows its progress
// (before each line's command), counting from 1.
class ProgressHookGui : public FakeGui {
 public:
  std::function<void(int)> onProgress;
  void ProcessMessages() override {
    FakeGui::ProcessMessages();
    if (onProgress) onProgress(processMessagesCalls);
  }
};

// The box text of a file operation that failed with the system's `error`:
// the system's own words for it.
std::string OperationError(int error) {
  return std::string("Error during operation\r") + std::strerror(error);
}

// A script line as the run shows it (ReadableLine): the command's word and
// native paths. For lines of the fixed forms the tests write.
std::string Shown(std::string line) {
  const std::string attrib = "attrib.exe -H -S -D";
  if (line.starts_with(attrib)) line.replace(0, attrib.size(), "attrib");
  std::replace(line.begin(), line.end(), '\\', '/');
  return line;
}

class ScriptExecutorTest : public ::testing::Test {
 protected:
  // Writes `content` as the script "run.bat" in the temp folder and runs it
  // by its full path.
  BatOutcome Run(const std::string& content, FakeGui& fake) {
    temp_.WriteFile("run.bat", content);
    return ExecuteBat(temp_.Internal("run.bat"), fake);
  }

  // The box texts without the line of the failed check in the source, which
  // the assertion texts carry; the tests check everything else exactly.
  std::vector<std::string> BoxTexts(const FakeGui& fake) const {
    std::vector<std::string> texts;
    for (const auto& message : fake.messages) texts.push_back(WithoutCheckLine(message.text));
    return texts;
  }

  TempFolder temp_;
};

TEST_F(ScriptExecutorTest, EmptyScriptDisablesAndEnablesThePanelsAndSaysDone) {
  FakeGui fake;
  EXPECT_EQ(Run("", fake), BatOutcome::kCompleted);
  EXPECT_EQ(fake.panelChanges, (std::vector<bool>{false, true}));
  EXPECT_EQ(fake.statusHistory, std::vector<std::string>{"Done!"});
  EXPECT_EQ(fake.beeps, 1);
  EXPECT_EQ(fake.processMessagesCalls, 0);
}

TEST_F(ScriptExecutorTest, FrameCommentsLabelsAtLinesAndSetLinesAreSkipped) {
  std::string script;
  {
    temp_.MakeDir("gen");
    TextFileWriter out(temp_.Internal("gen/frame.bat"));
    WriteScriptHead(out, ScriptKind::kDestDel, "kalidor", "frame.bat");
    WriteCommandsEnd(out);
    out.WriteLine(TotalsLine(TotalsKind::kRemoved, {}));
    WriteScriptEnd(out);
    out.Commit();
    script = ReadFile(temp_.Native("gen/frame.bat"));
  }
  script += JoinCrLf({"", "   ", "\t@echo indented \"x\"", "set PATH=\"a\"", "SeT X=\"b\"",
                      ":label", "  :: comment \"c\" \"d\"", "@move \"a\" \"b\""});
  FakeGui fake;
  EXPECT_EQ(Run(script, fake), BatOutcome::kCompleted);
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_EQ(fake.statusHistory, std::vector<std::string>{"Done!"});
}

TEST_F(ScriptExecutorTest, CarriesOutTheFiveCommands) {
  temp_.WriteFile("work/old.txt", "old");
  temp_.WriteFile("work/ro.txt", "ro");
  ASSERT_EQ(chmod(temp_.Native("work/ro.txt").c_str(), 0444), 0);
  temp_.MakeDir("work/gone");
  temp_.WriteFile("src/a.txt", "content of a");
  temp_.SetTime("src/a.txt", "2020-02-29 10:20:30");
  std::string src = temp_.Internal("src\\a.txt");
  FakeGui fake;
  // Transfer paths are relative to the script's folder; the case of the
  // command words does not matter.
  temp_.WriteFile("work/run.bat",
                  JoinCrLf({"attrib.exe -H -S -D \"ro.txt\"", "DEL \"old.txt\"", "Rd \"gone\"",
                            "md \"New\"", "copy \"" + src + "\" \"New\\a.txt\""}));
  EXPECT_EQ(ExecuteBat(temp_.Internal("work/run.bat"), fake), BatOutcome::kCompleted);
  EXPECT_TRUE(fake.messages.empty());
  struct stat info {};
  ASSERT_EQ(stat(temp_.Native("work/ro.txt").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("work/old.txt")));
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("work/gone")));
  EXPECT_EQ(ReadFile(temp_.Native("work/New/a.txt")), "content of a");
  EXPECT_EQ(MtimeOf(temp_.Native("work/New/a.txt")).tv_sec,
            MtimeOf(temp_.Native("src/a.txt")).tv_sec);
}

TEST_F(ScriptExecutorTest, ErrorTextsOfFailingLines) {
  temp_.WriteFile("exists.txt", "keep");
  temp_.WriteFile("a.txt", "a");
  temp_.SetTime("exists.txt", "2020-01-01 10:00:00");
  temp_.SetTime("a.txt", "2020-01-01 10:00:00");
  temp_.MakeDir("Folder");
  struct Case {
    std::string line;
    std::string message;
    bool fromCheck = false;  // a failed check's message: the box names the check after it
    // The line as the box shows it, when not as it stands: a line that parses
    // is shown with native paths; one that does not, as it is.
    std::string shown = {};
  };
  const std::vector<Case> cases = {
      {"echo Copied", "Can't find 1st parameter", true},
      {"pause", "Can't find 1st parameter", true},
      {"del \"unclosed", "Can't find 1st parameter", true},
      {"copy \"a.txt\"", "Can't find 2nd parameter", true},
      {"copy \"a.txt\" \"unclosed", "Can't find 2nd parameter", true},
      {"move \"a.txt\" \"b.txt\"", "Unknown operation"},
      {"attrib -R \"a.txt\"", "Unknown operation"},
      {"deltree \"Folder\"", "Unknown operation"},
      {"del \"Folder\"", OperationError(EISDIR)},
      {"md \"a.txt\"", "Error during operation\rsomething that is no folder has that name"},
      {"md \"no\\such\"", OperationError(ENOENT), false, "md \"no/such\""},
      {"rd \"no\\such\\folder\"", OperationError(ENOENT), false, "rd \"no/such/folder\""},
      {"del \"no\\such\\file\"", OperationError(ENOENT), false, "del \"no/such/file\""},
      {"copy \"a.txt\" \"exists.txt\"",
       "Error during operation\ran older file of that name is in the transfer folder (size 4, "
       "time 2020-01-01 10:00:00; the file to copy: size 1, time 2020-01-01 10:00:00)"},
      {"copy \"missing.txt\" \"b.txt\"", OperationError(ENOENT)},
      {"copy \"E:\\Data\\a.txt\" \"b.txt\"",
       "Error during operation\r\"E:\\Data\\a.txt\" is a path of a Windows computer: this script "
       "was written for the command interpreter there, not for Linux"},
  };
  std::vector<std::string> lines;
  std::vector<std::string> expected;
  FakeGui fake;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    lines.push_back("  " + cases[i].line + " \t");  // trimmed before everything
    expected.push_back(cases[i].message + "\rLine: " + std::to_string(i + 2) + "\r" +
                       (cases[i].shown.empty() ? cases[i].line : cases[i].shown));
    fake.answers.push_back(MsgAnswer::kIgnore);
  }
  lines.insert(lines.begin(), ":: first line");
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  EXPECT_EQ(BoxTexts(fake), expected);
  ASSERT_EQ(fake.messages.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& text = fake.messages[i].text;
    if (cases[i].fromCheck) {
      // The check's text and place come first, the line after them.
      const std::string check = text.substr(0, text.find("\rLine: "));
      EXPECT_EQ(WithoutCheckLine(check), cases[i].message) << text;
      EXPECT_TRUE(EndsWithCheckPlace(check)) << text;
    } else {
      EXPECT_EQ(WithoutCheckLine(text), text) << "names no check";
    }
  }
  for (const auto& message : fake.messages) {
    EXPECT_EQ(message.title, "Error");
    EXPECT_EQ(message.icon, MsgIcon::kError);
    EXPECT_EQ(message.buttons, MsgButtons::kAbortRetryIgnore);
  }
  EXPECT_EQ(ReadFile(temp_.Native("exists.txt")), "keep");
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("b.txt")));
  EXPECT_EQ(fake.status,
            "Done!  Copied Folders: 0  Files: 0  Total size: 0  Removed Folders: 0  Files: 0  "
            "Total size: 0  Failed: 16 lines");
}

// A line whose effect is in place is done without a box, so that a script
// run again after an interruption goes through quietly; a file in the way
// that differs still fails (above).
TEST_F(ScriptExecutorTest, LinesWhoseEffectIsInPlaceAreAlreadyDone) {
  temp_.MakeDir("Folder");
  temp_.WriteFile("src/a.txt", "same bytes");
  temp_.SetTime("src/a.txt", "2020-01-01 10:00:00");
  temp_.WriteFile("copied.txt", "same bytes");
  temp_.SetTime("copied.txt", "2020-01-01 10:00:01");  // within the two seconds of a FAT disk
  const std::vector<std::string> lines = {
      "attrib.exe -H -S -D \"missing.txt\"",
      "del \"missing.txt\"",
      "rd \"missing\"",
      "md \"Folder\"",
      "copy \"" + temp_.Internal("src\\a.txt") + "\" \"copied.txt\"",
  };
  FakeGui fake;
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  EXPECT_TRUE(fake.messages.empty()) << fake.MessageTexts()[0];
  EXPECT_EQ(fake.status,
            "Done!  Copied Folders: 0  Files: 0  Total size: 0  Removed Folders: 0  Files: 0  "
            "Total size: 0  Already done: 5 lines");
  // The same bytes under another time, or other bytes of the same size and
  // time, are another file.
  for (const auto& [content, time] : std::vector<std::pair<std::string, std::string>>{
           {"same bytes", "2020-01-01 11:00:00"}, {"SAME BYTES", "2020-01-01 10:00:00"}}) {
    temp_.WriteFile("copied.txt", content);
    temp_.SetTime("copied.txt", time);
    FakeGui again;
    again.answers = {MsgAnswer::kIgnore};
    Run(JoinCrLf({lines[4]}), again);
    ASSERT_EQ(again.messages.size(), 1u) << content << " " << time;
    EXPECT_TRUE(again.messages[0].text.starts_with(
        "Error during operation\ran older file of that name is in the transfer folder"));
    EXPECT_EQ(ReadFile(temp_.Native("copied.txt")), content);
  }
}

// "Ignore All" answers every failing line after it in the same run.
TEST_F(ScriptExecutorTest, IgnoreAllAnswersTheRestOfTheRun) {
  const std::vector<std::string> lines = {"md \"no\\such\"", "md \"Made\"", "md \"no\\such\\a\"",
                                          "md \"no\\such\\b\""};
  FakeGui fake;
  fake.answers = {MsgAnswer::kIgnoreAll};
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  EXPECT_EQ(fake.messages.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("Made")));
  EXPECT_EQ(fake.status, "Done!  Copied Folders: 1  Files: 0  Total size: 0  Failed: 3 lines");
  FakeGui next;  // the next run asks again
  next.answers = {MsgAnswer::kIgnore, MsgAnswer::kIgnore, MsgAnswer::kIgnore};
  Run(JoinCrLf(lines), next);
  EXPECT_EQ(next.messages.size(), 3u);
}

// A parameter that names a place outside the roots is refused before
// anything is touched, through the usual box; the lines around it run.
TEST_F(ScriptExecutorTest, RefusesParametersOutsideTheRootsBeforeTouchingAnything) {
  temp_.WriteFile("outside/keep", "keep");
  temp_.WriteFile("work/keep", "keep");
  temp_.WriteFile("work/a.txt", "a");
  const std::string dots = "Error during operation\rIllegal path: a \".\" or \"..\" segment";
  const std::string empty = "Error during operation\rIllegal path: an empty segment";
  const std::string control = "Error during operation\rIllegal path: a control character";
  const std::string tooLong = "Error during operation\rIllegal path: longer than 4095 bytes";
  struct Case {
    std::string line;
    std::string message;
    std::string shown;  // the line as the box quotes it
  };
  const std::vector<Case> cases = {
      {std::string("del \"keep\0.tmp\"", 15), control, "del \"keep?.tmp\""},
      {"del \"..\\outside\\keep\"", dots, ""},
      {"del \"../outside/keep\"", dots, ""},
      {"md \"New\\..\\..\\outside\\made\"", dots, ""},
      {"copy \"a.txt\" \"..\\outside\\copied.txt\"", dots, ""},
      {"copy \"..\\outside\\keep\" \"b.txt\"", dots, ""},
      {"rd \".\"", dots, ""},
      {"attrib.exe -H -S -D \"\\\\server\\share\\x\"",
       "Error during operation\r\"\\\\server\\share\\x\" is a path of a Windows computer: this "
       "script was written for the command interpreter there, not for Linux",
       ""},
      {"del \"E:\\Backup\\keep\"",
       "Error during operation\r\"E:\\Backup\\keep\" is a path of a Windows computer: this "
       "script was written for the command interpreter there, not for Linux",
       ""},
      {"del \"sub\\\\keep\"", empty, ""},
      {"del \"" + std::string(4096, 'k') + "\"", tooLong, "del \"" + std::string(195, 'k') + "..."},
  };
  std::vector<std::string> lines = {"md \"first\""};
  std::vector<std::string> expected;
  FakeGui fake;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    lines.push_back(cases[i].line);
    const std::string& shown = cases[i].shown.empty() ? cases[i].line : cases[i].shown;
    expected.push_back(cases[i].message + "\rLine: " + std::to_string(i + 2) + "\r" + shown);
    fake.answers.push_back(MsgAnswer::kIgnore);
  }
  lines.push_back("md \"last\"");
  temp_.WriteFile("work/run.bat", JoinCrLf(lines));
  EXPECT_EQ(ExecuteBat(temp_.Internal("work/run.bat"), fake), BatOutcome::kCompleted);
  EXPECT_EQ(BoxTexts(fake), expected);
  EXPECT_EQ(NamesIn(temp_.Native("outside")), std::set<std::string>{"keep"});
  EXPECT_EQ(NamesIn(temp_.Native("work")),
            (std::set<std::string>{"a.txt", "first", "keep", "last", "run.bat"}));
  EXPECT_EQ(NamesIn(temp_.native()), (std::set<std::string>{"outside", "work"}));
}

// The parse step alone: what it takes from a line, touching nothing.
TEST(ScriptLineTest, ParsesCommandAndParameters) {
  struct Case {
    std::string line;
    ScriptCommand command;
    std::string first;
    std::string second;
  };
  const Case cases[] = {
      {"attrib.exe -H -S -D \"\\home\\ann\\a.txt\"", ScriptCommand::kAttrib, "\\home\\ann\\a.txt",
       ""},
      {"DEL \"\\d\\x.txt\" \"ignored\"", ScriptCommand::kDel, "\\d\\x.txt", ""},
      {"rd \"Photos\\\"", ScriptCommand::kRd, "Photos\\", ""},
      {"Md \"New\"", ScriptCommand::kMd, "New", ""},
      {"copy \"\\s\\a.txt\" \"New\\a.txt\"", ScriptCommand::kCopy, "\\s\\a.txt", "New\\a.txt"},
      {"copy \"D:a.txt\" \"..a..\"", ScriptCommand::kCopy, "D:a.txt", "..a.."},
  };
  for (const Case& c : cases) {
    ScriptLine parsed = ParseScriptLine(c.line);
    EXPECT_EQ(parsed.command, c.command) << c.line;
    EXPECT_EQ(parsed.first, c.first) << c.line;
    EXPECT_EQ(parsed.second, c.second) << c.line;
  }
  EXPECT_THROW(ParseScriptLine("del \"a\\..\\b\""), KalidorError);
  EXPECT_THROW(ParseScriptLine("move \"a\" \"b\""), KalidorError);
  EXPECT_THROW(ParseScriptLine("del"), AssertionError);
  // Paths of a Windows computer: on Linux the first would name a folder "E:"
  // in the transfer folder.
  EXPECT_THROW(ParseScriptLine("del \"E:\\Backup\\a.jpg\""), KalidorError);
  EXPECT_THROW(ParseScriptLine("del \"c:\""), KalidorError);
  EXPECT_THROW(ParseScriptLine("rd \"\\\\server\\share\\Old\""), KalidorError);
}

// Before each line the status says which line of the script runs, of the
// number of its last command line (the frame around the commands skipped),
// as the error boxes count lines; the bar counts the bytes of the script read.
TEST_F(ScriptExecutorTest, StatusNamesTheLineOfTheLastCommandLineAndTheBarTheScriptRead) {
  // A head line of 7 characters, eight lines of 6, the end line of 8, each
  // with CR LF: 9 + 8 * 8 + 10 bytes.
  std::vector<std::string> lines = {":: head"};
  for (char name = 'A'; name <= 'H'; ++name) lines.push_back(std::string("md \"") + name + "\"");
  lines.push_back("@Pause 0");
  FakeGui fake;
  Run(JoinCrLf(lines), fake);
  EXPECT_EQ(fake.statusHistory,
            (std::vector<std::string>{"Line 2 of 9  md \"A\"", "Line 3 of 9  md \"B\"",
                                      "Line 4 of 9  md \"C\"", "Line 5 of 9  md \"D\"",
                                      "Line 6 of 9  md \"E\"", "Line 7 of 9  md \"F\"",
                                      "Line 8 of 9  md \"G\"", "Line 9 of 9  md \"H\"",
                                      "Done!  Copied Folders: 8  Files: 0  Total size: 0"}));
  EXPECT_EQ(fake.processMessagesCalls, 8);
  ASSERT_EQ(fake.progress.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    const WorkProgress& step = fake.progress[i];
    EXPECT_EQ(step.kind, WorkProgress::Kind::kScript);
    EXPECT_EQ(step.done, static_cast<std::int64_t>(9 + 8 * (i + 1)));
    EXPECT_EQ(step.total, 83);
    EXPECT_EQ(step.line, static_cast<std::int64_t>(i + 2));
    EXPECT_EQ(step.lastLine, 9);
    EXPECT_EQ(step.linesDone, static_cast<std::int64_t>(i));
    EXPECT_EQ(step.lineCount, 8);
    EXPECT_EQ(step.bytesTotal, 0) << "no copy lines";
  }
}

TEST_F(ScriptExecutorTest, LfAndLoneCrEndLinesAndEachLineCountsTwoBytesForItsEnd) {
  const std::string done = "Done!  Copied Folders: 2  Files: 0  Total size: 0";
  struct Case {
    std::string script;
    std::vector<std::string> status;
    std::int64_t size;
  };
  const Case cases[] = {
      {"md \"A\"\nmd \"B\"\n", {"Line 1 of 2  md \"A\"", "Line 2 of 2  md \"B\"", done}, 14},
      {"md \"C\"\rmd \"D\"", {"Line 1 of 2  md \"C\"", "Line 2 of 2  md \"D\"", done}, 13},
  };
  for (const Case& c : cases) {
    FakeGui fake;
    Run(c.script, fake);
    EXPECT_EQ(fake.statusHistory, c.status);
    EXPECT_TRUE(fake.messages.empty());
    ASSERT_EQ(fake.progress.size(), 2u);
    EXPECT_EQ(fake.progress[0].done, 8);
    EXPECT_EQ(fake.progress[1].done, 16);
    EXPECT_EQ(fake.progress[1].total, c.size);
  }
  for (const char* name : {"A", "B", "C", "D"})
    EXPECT_TRUE(std::filesystem::is_directory(temp_.Native(name)));
}

// A copying script shows what its copy lines copied of what they will copy,
// the sizes of their sources whose targets are not there yet.
TEST_F(ScriptExecutorTest, StatusShowsTheBytesOfTheCopyLinesAndNativePaths) {
  temp_.WriteFile("src/a.txt", std::string(1500, 'a'));
  temp_.WriteFile("src/b.txt", std::string(700, 'b'));
  temp_.WriteFile("out/done.txt", "in place already");
  const std::string src = temp_.Internal("src\\");
  FakeGui fake;
  fake.answers = {MsgAnswer::kIgnore};
  Run(JoinCrLf({"md \"out\\new\"", "copy \"" + src + "a.txt\" \"out\\new\\a.txt\"",
                "copy \"" + src + "b.txt\" \"out\\done.txt\"",
                "copy \"" + src + "b.txt\" \"out\\new\\b.txt\""}),
      fake);
  const std::string native = temp_.Native("src/");
  EXPECT_EQ(fake.statusHistory[0], "Line 1 of 4  0 bytes of 2.2 KB  md \"out/new\"");
  EXPECT_EQ(fake.statusHistory[1],
            "Line 2 of 4  0 bytes of 2.2 KB  copy \"" + native + "a.txt\" \"out/new/a.txt\"");
  EXPECT_EQ(fake.statusHistory[2],
            "Line 3 of 4  1.5 KB of 2.2 KB  copy \"" + native + "b.txt\" \"out/done.txt\"");
  EXPECT_EQ(fake.statusHistory[3],
            "Line 4 of 4  1.5 KB of 2.2 KB  copy \"" + native + "b.txt\" \"out/new/b.txt\"");
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_TRUE(
      fake.messages[0].text.ends_with("\rLine: 3\rcopy \"" + native + "b.txt\" \"out/done.txt\""))
      << fake.messages[0].text;
  EXPECT_EQ(fake.progress[3].bytesDone, 1500);
  EXPECT_EQ(fake.progress[3].bytesTotal, 2200);
}

TEST_F(ScriptExecutorTest, ReadableLineGivesTheCommandAndNativePaths) {
  const std::pair<std::string, std::string> cases[] = {
      {"attrib.exe -H -S -D \"\\home\\ann\\a.txt\"", "attrib \"/home/ann/a.txt\""},
      {"DEL \"\\d\\x.txt\" \"ignored\"", "del \"/d/x.txt\""},
      {"rd \"Photos\\\"", "rd \"Photos/\""},
      {"Md \"New\\Caf\xc3\xa9\"", "md \"New/Caf\xc3\xa9\""},
      {"copy \"\\s\\a b.txt\" \"P_1_Source-Copy\\a b.txt\"",
       "copy \"/s/a b.txt\" \"P_1_Source-Copy/a b.txt\""},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(ReadableLine(ParseScriptLine(line)), shown);
}

TEST_F(ScriptExecutorTest, RetryCarriesOutTheSameLineAgain) {
  FixingGui fake;
  fake.beforeAnswer = [this] { temp_.MakeDir("Later"); };
  fake.answers = {MsgAnswer::kRetry};
  EXPECT_EQ(Run(JoinCrLf({"md \"Later\\Inner\"", "md \"After\""}), fake), BatOutcome::kCompleted);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, OperationError(ENOENT) + "\rLine: 1\rmd \"Later/Inner\"");
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("Later/Inner")));
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("After")));
  // The progress of the line is shown again for the second attempt.
  EXPECT_EQ(fake.statusHistory.size(), 4u);
}

TEST_F(ScriptExecutorTest, RetryAsksAgainWhileTheLineStillFails) {
  FakeGui fake;
  fake.answers = {MsgAnswer::kRetry, MsgAnswer::kRetry, MsgAnswer::kIgnore};
  EXPECT_EQ(Run(JoinCrLf({"rd \"no\\such\\folder\"", "md \"After\""}), fake),
            BatOutcome::kCompleted);
  EXPECT_EQ(fake.messages.size(), 3u);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("After")));
}

TEST_F(ScriptExecutorTest, AbortStopsTheRunButStillEndsIt) {
  FakeGui fake;
  fake.answers = {MsgAnswer::kAbort};
  EXPECT_EQ(Run(JoinCrLf({"md \"First\"", "md \"no\\such\"", "md \"Never\""}), fake),
            BatOutcome::kAborted);
  EXPECT_EQ(fake.messages.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("First")));
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("Never")));
  EXPECT_EQ(fake.panelChanges, (std::vector<bool>{false, true}));
  // Not "Done!": the run did not finish; what it did so far follows.
  EXPECT_EQ(fake.status, "Aborted at line 2  Copied Folders: 1  Files: 0  Total size: 0");
  EXPECT_EQ(fake.beeps, 1);
}

// A bare name is opened in the current folder and works there, where the
// transfer files lie, never in the program's folder.
TEST_F(ScriptExecutorTest, BareScriptNameWorksInTheCurrentFolder) {
  temp_.WriteFile("scripts/bare.bat", JoinCrLf({"md \"Made\""}));
  temp_.MakeDir("program");
  ScopedCurrentFolder inScripts(temp_.Internal("scripts"));
  FakeGui fake;
  EXPECT_EQ(ExecuteBat("bare.bat", fake), BatOutcome::kCompleted);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("scripts/Made")));
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("program/Made")));
}

TEST_F(ScriptExecutorTest, RelativeScriptPathWithAFolderWorksInThatFolder) {
  temp_.WriteFile("scripts/sub/rel.bat", JoinCrLf({"md \"Made\""}));
  ScopedCurrentFolder inScripts(temp_.Internal("scripts"));
  FakeGui fake;
  EXPECT_EQ(ExecuteBat("sub\\rel.bat", fake), BatOutcome::kCompleted);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("scripts/sub/Made")));
}

// The relative paths of a script name places in its own folder, never in
// the current one; a run, one given up, one refused before its first line
// and a preview all leave the current folder as they found it.
TEST_F(ScriptExecutorTest, ARunResolvesInTheScriptsFolderAndLeavesTheCurrentFolderAsItWas) {
  temp_.WriteFile("here/old.txt", "the current folder's own");
  temp_.WriteFile("work/old.txt", "old");
  temp_.WriteFile("work/run.bat", JoinCrLf({"del \"old.txt\"", "md \"Made\""}));
  temp_.WriteFile("work/fails.bat", JoinCrLf({"rd \"missing\\deeper\"", "md \"Later\""}));
  temp_.WriteFile("work/refused.bat",
                  JoinCrLf({":: Destination folder \"" + temp_.Internal("nowhere\\") + "\"",
                            "md \"" + temp_.Internal("nowhere\\x") + "\""}));
  ScopedCurrentFolder inHere(temp_.Internal("here"));
  const std::string before = CurrentFolder();

  FakeGui fake;
  EXPECT_EQ(ExecuteBat(temp_.Internal("work/run.bat"), fake), BatOutcome::kCompleted);
  EXPECT_EQ(CurrentFolder(), before);
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("work/old.txt")));
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("work/Made")));
  EXPECT_EQ(ReadFile(temp_.Native("here/old.txt")), "the current folder's own");
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("here/Made")));

  FakeGui aborting;
  aborting.answers = {MsgAnswer::kAbort};
  EXPECT_EQ(ExecuteBat(temp_.Internal("work/fails.bat"), aborting), BatOutcome::kAborted);
  EXPECT_EQ(CurrentFolder(), before);

  FakeGui refusing;
  EXPECT_THROW(ExecuteBat(temp_.Internal("work/refused.bat"), refusing), KalidorError);
  EXPECT_EQ(CurrentFolder(), before);

  FakeGui previewing;
  PreviewBat(temp_.Internal("work/run.bat"), previewing);
  EXPECT_EQ(CurrentFolder(), before);
  EXPECT_EQ(NamesIn(temp_.Native("here")), std::set<std::string>{"old.txt"});
}

// The run holds its folder open: moved away while the lines run, it is
// still the folder the later lines act in, and nothing appears under its
// old name.
TEST_F(ScriptExecutorTest, AScriptFolderMovedDuringTheRunIsStillTheOneTheRunWorksIn) {
  temp_.WriteFile("work/run.bat", JoinCrLf({"md \"First\"", "md \"Second\""}));
  ProgressHookGui fake;
  fake.onProgress = [&](int call) {
    if (call == 2) std::filesystem::rename(temp_.Native("work"), temp_.Native("moved"));
  };
  EXPECT_EQ(ExecuteBat(temp_.Internal("work/run.bat"), fake), BatOutcome::kCompleted);
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("work")));
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("moved/First")));
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("moved/Second")));
}

TEST_F(ScriptExecutorTest, ErrorsBeforeTheFirstLineAreThrownWithoutTouchingThePanels) {
  FakeGui fake;
  try {
    ExecuteBat(temp_.Internal("missing.bat"), fake);
    ADD_FAILURE() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "File not found\r" + temp_.Native("missing.bat"));
  }
  EXPECT_TRUE(fake.panelChanges.empty());
  EXPECT_TRUE(fake.statusHistory.empty());
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("Made")));
}

TEST_F(ScriptExecutorTest, CopyNeverOverwritesItsTarget) {
  temp_.WriteFile("src.txt", "new");
  temp_.WriteFile("dst.txt", "old");
  FakeGui fake;
  fake.answers = {MsgAnswer::kIgnore};
  Run(JoinCrLf({"copy \"src.txt\" \"dst.txt\""}), fake);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(ReadFile(temp_.Native("dst.txt")), "old");
}

// A record line before a file's attrib.exe and del lines holds the size and
// time its snapshot recorded: a file that differs is kept, its lines fail
// (Ignore goes on), and a file that is as recorded goes.
TEST_F(ScriptExecutorTest, RecordLinesKeepAFileThatChangedSinceItsSnapshot) {
  const std::string recorded = ":: Recorded size 3 time 2024-03-05 10:00:00 \"f.txt\"";
  const std::string changed =
      "Error during operation\rchanged since its snapshot (recorded size 3, time "
      "2024-03-05 10:00:00; now ";
  struct Case {
    std::string name, content, time, record;
    std::string reason;  // of both failing lines; empty: the file goes without a box
  };
  const std::vector<Case> cases = {
      {"unchanged", "old", "2024-03-05 10:00:01", recorded,
       ""},  // within the two seconds of a record
      {"longer", "newer", "2024-03-05 10:00:00", recorded,
       changed + "size 5, time 2024-03-05 10:00:00)"},
      {"later", "old", "2024-03-05 11:00:00", recorded,
       changed + "size 3, time 2024-03-05 11:00:00)"},
      {"another file's record", "newer", "2024-03-06 10:00:00",
       ":: Recorded size 3 time 2024-03-05 10:00:00 \"g.txt\"", ""},
      {"damaged record", "old", "2024-03-05 10:00:00",
       ":: Recorded size 3 time yesterday \"f.txt\"",
       "Error during operation\rits snapshot record line cannot be read"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    temp_.WriteFile("f.txt", test.content);
    temp_.SetTime("f.txt", test.time);
    FakeGui fake;
    fake.answers = {MsgAnswer::kIgnore, MsgAnswer::kIgnore};
    EXPECT_EQ(Run(JoinCrLf({test.record, "attrib.exe -H -S -D \"f.txt\"", "del \"f.txt\"",
                            "md \"After\""}),
                  fake),
              BatOutcome::kCompleted);
    EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("After")));
    std::filesystem::remove(temp_.Native("After"));
    if (test.reason.empty()) {
      EXPECT_TRUE(fake.messages.empty()) << fake.MessageTexts()[0];
      EXPECT_FALSE(std::filesystem::exists(temp_.Native("f.txt")));
      continue;
    }
    EXPECT_EQ(fake.MessageTexts(),
              (std::vector<std::string>{test.reason + "\rLine: 2\rattrib \"f.txt\"",
                                        test.reason + "\rLine: 3\rdel \"f.txt\""}));
    EXPECT_EQ(ReadFile(temp_.Native("f.txt")), test.content);
  }
}

TEST_F(ScriptExecutorTest, SourceCopyScriptRunTwiceIsQuietAndAChangedSourceFileFails) {
  temp_.WriteFile("Data/Photos/a.jpg", "aaa");
  temp_.WriteFile("Data/Photos/2020/b.jpg", "bb");
  temp_.MakeDir("usb");
  std::string root = temp_.Internal("Data/");
  {
    TextFileWriter out(temp_.Internal("usb/1_Source-Copy.bat"));
    WriteScriptHead(out, ScriptKind::kSourceCopy, "kalidor", "1_Source-Copy.bat");
    out.WriteLine("md \"Photos\"");
    out.WriteLine("copy \"" + root + "Photos\\a.jpg\" \"Photos\\a.jpg\"");
    out.WriteLine("md \"Photos\\2020\"");
    out.WriteLine("copy \"" + root + "Photos\\2020\\b.jpg\" \"Photos\\2020\\b.jpg\"");
    WriteCommandsEnd(out);
    out.WriteLine(TotalsLine(TotalsKind::kCopied, {2, 2, 5}));
    WriteScriptEnd(out);
    out.Commit();
  }
  FakeGui first;
  EXPECT_EQ(ExecuteBat(temp_.Internal("usb/1_Source-Copy.bat"), first), BatOutcome::kCompleted);
  EXPECT_TRUE(first.messages.empty());
  EXPECT_EQ(ReadFile(temp_.Native("usb/Photos/2020/b.jpg")), "bb");

  FakeGui second;
  EXPECT_EQ(ExecuteBat(temp_.Internal("usb/1_Source-Copy.bat"), second), BatOutcome::kCompleted);
  EXPECT_TRUE(second.messages.empty());
  EXPECT_EQ(second.status,
            "Done!  Copied Folders: 0  Files: 0  Total size: 0  Already done: 4 lines");

  // The Source file changed since the first run: the older one in the
  // transfer folder is not taken for it, nor replaced.
  temp_.WriteFile("Data/Photos/a.jpg", "AAAA");
  FakeGui third;
  third.answers = {MsgAnswer::kIgnore};
  EXPECT_EQ(ExecuteBat(temp_.Internal("usb/1_Source-Copy.bat"), third), BatOutcome::kCompleted);
  ASSERT_EQ(third.messages.size(), 1u);
  EXPECT_TRUE(third.messages[0].text.starts_with(
      "Error during operation\ran older file of that name is in the transfer folder (size 3,"))
      << third.messages[0].text;
  EXPECT_EQ(ReadFile(temp_.Native("usb/Photos/a.jpg")), "aaa");
  EXPECT_EQ(third.status,
            "Done!  Copied Folders: 0  Files: 0  Total size: 0  Already done: 3 lines  Failed: 1 "
            "line");
}

TEST_F(ScriptExecutorTest, LinesFailWhereADestinationFolderWasReplacedByALink) {
  temp_.WriteFile("outside/x.txt", "not the Destination's");
  ASSERT_EQ(chmod(temp_.Native("outside/x.txt").c_str(), 0444), 0);
  temp_.MakeDir("outside/sub");
  temp_.WriteFile("src.txt", "from the transfer folder");
  temp_.MakeDir("dst");
  ASSERT_EQ(symlink(temp_.Native("outside").c_str(), temp_.Native("dst/Photos").c_str()), 0);
  const std::string outsideBefore = DescribeTree(temp_.Native("outside"));
  const std::string photos = temp_.Internal("dst/Photos/");
  const std::vector<std::string> lines = {
      "attrib.exe -H -S -D \"" + photos + "x.txt\"",
      "del \"" + photos + "x.txt\"",
      "attrib.exe -H -S -D \"" + photos + "sub\"",
      "rd \"" + photos + "sub\"",
      "md \"" + photos + "new\"",
      "copy \"src.txt\" \"" + photos + "src.txt\"",
  };
  FakeGui fake;
  fake.answers.assign(lines.size(), MsgAnswer::kIgnore);
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    expected.push_back(OperationError(ELOOP) + "\rLine: " + std::to_string(i + 1) + "\r" +
                       Shown(lines[i]));
  }
  EXPECT_EQ(BoxTexts(fake), expected);
  EXPECT_EQ(DescribeTree(temp_.Native("outside")), outsideBefore);
}

// Script text is OEM: parameters and the line shown are converted back.
class ScriptExecutorWesternTest : public ScriptExecutorTest {
 private:
  ScopedCodePages western_{"WINDOWS-1252", "CP850"};
};

TEST_F(ScriptExecutorWesternTest, ParametersAndShownLineAreConvertedFromOem) {
  FakeGui fake;
  fake.answers = {MsgAnswer::kIgnore};
  Run(JoinCrLf({"md \"Caf\x82\"", "md \"\x8erger\\x\""}), fake);  // "Café", "Ärger" in CP850
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("Caf\xe9")));
  ASSERT_FALSE(fake.statusHistory.empty());
  EXPECT_EQ(fake.statusHistory[0], "Line 1 of 2  md \"Caf\xe9\"");
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, OperationError(ENOENT) + "\rLine: 2\rmd \"\xc4rger/x\"");
}

// An interrupt during a run stops it at the next line's command: the line
// whose progress was being shown when the signal came does not run its
// command, no later line runs, no Abort/Retry/Ignore question is asked, there
// is no "Done!", and the panels are enabled again.
TEST_F(ScriptExecutorTest, InterruptStopsTheRunBeforeTheNextCommand) {
  temp_.MakeDir("program");
  InterruptHandlers handlers;
  ProgressHookGui fake;
  fake.onProgress = [](int line) {
    if (line == 2) raise(SIGTERM);
  };
  try {
    Run(JoinCrLf({"md \"A\"", "md \"B\"", "rd \"missing\"", "md \"D\""}), fake);
    ADD_FAILURE() << "not stopped";
  } catch (const Interrupted& stop) {
    // Where it stopped, and that the same script resumes it.
    EXPECT_EQ(stop.signal(), SIGTERM);
    EXPECT_EQ(stop.where(), "at line 2 of \"" + temp_.Native("run.bat") +
                                "\": run the same script again to resume it");
  }
  EXPECT_EQ(testing::NamesIn(temp_.native()), (std::set<std::string>{"A", "program", "run.bat"}));
  EXPECT_EQ(fake.processMessagesCalls, 2);
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_EQ(fake.panelChanges, (std::vector<bool>{false, true}));
  EXPECT_NE(fake.status, "Done!");
  EXPECT_EQ(fake.beeps, 0);
}

// ---- Planned failures of the file system -----------------------------------

// A plan for `call` failing with `error`; the defaults of FaultPlan else.
FaultPlan Plan(SysCall call, int error, const std::string& pathPart = "", bool partFirst = false) {
  FaultPlan plan;
  plan.call = call;
  plan.error = error;
  plan.pathPart = pathPart;
  plan.partFirst = partFirst;
  return plan;
}

// On Linux a file's own permission never stops its deletion: an attrib.exe
// line before the del of the same file changes nothing (should the del
// fail, the file keeps its mode), and a file with other hard links keeps
// the mode it shares with them.
TEST_F(ScriptExecutorTest, AttribChangesNoModeThatLinuxDoesNotNeed) {
  auto mode = [this](const std::string& name) {
    struct stat info {};
    EXPECT_EQ(stat(temp_.Native(name).c_str(), &info), 0) << name;
    return info.st_mode & 07777;
  };
  temp_.WriteFile("kept.txt", "its del fails");
  temp_.WriteFile("other/linked.txt", "a file of another tree");
  temp_.WriteFile("alone.txt", "read-only");
  ASSERT_EQ(link(temp_.Native("other/linked.txt").c_str(), temp_.Native("linked.txt").c_str()), 0);
  for (const char* name : {"kept.txt", "linked.txt", "alone.txt"})
    ASSERT_EQ(chmod(temp_.Native(name).c_str(), 0444), 0);
  FakeGui fake;
  fake.answers = {MsgAnswer::kIgnore};
  {
    ScopedFault fault(Plan(SysCall::kUnlink, EIO, "kept.txt"));
    Run(JoinCrLf({"attrib.exe -H -S -D \"kept.txt\"", "del \"kept.txt\"",
                  "attrib.exe -H -S -D \"linked.txt\"", "attrib.exe -H -S -D \"alone.txt\""}),
        fake);
  }
  EXPECT_EQ(fake.MessageTexts(),
            std::vector<std::string>{OperationError(EIO) + "\rLine: 2\rdel \"kept.txt\""});
  EXPECT_EQ(mode("kept.txt"), 0444u);
  EXPECT_EQ(mode("other/linked.txt"), 0444u);
  EXPECT_EQ(mode("alone.txt"), 0644u);  // alone, it is made writable as before
}

// The content of the copy source: several kernel pages, so that a transfer
// cut in half leaves a part copied.
std::string Payload() {
  std::string text;
  for (int k = 0; text.size() < 40000; ++k) text += "line " + std::to_string(k) + "\r\n";
  return text;
}

TEST_F(ScriptExecutorTest, ACopyFailingAtAnyStepLeavesNoTargetAndNoTemporaryFile) {
  temp_.WriteFile("src/payload", Payload());
  temp_.MakeDir("out");
  const std::string line = "copy \"" + temp_.Internal("src\\payload") + "\" \"out\\copied\"";
  struct Case {
    const char* what;
    FaultPlan plan;
  };
  const Case cases[] = {
      {"open of the source", Plan(SysCall::kOpen, EACCES, "payload")},
      {"read part-way", Plan(SysCall::kRead, EIO, "payload", true)},
      {"write part-way", Plan(SysCall::kWrite, ENOSPC, "", true)},
      {"fsync", Plan(SysCall::kFsync, EIO)},
      {"link into place", Plan(SysCall::kLink, EIO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeGui fake;
    fake.answers = {MsgAnswer::kIgnore};
    {
      ScopedFault fault(c.plan);
      EXPECT_EQ(Run(JoinCrLf({line}), fake), BatOutcome::kCompleted);
      EXPECT_GE(fault.strikes(), 1);
    }
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].text, OperationError(c.plan.error) + "\rLine: 1\r" + Shown(line));
    EXPECT_EQ(fake.messages[0].buttons, MsgButtons::kAbortRetryIgnore);
    EXPECT_TRUE(NamesIn(temp_.Native("out")).empty());
    EXPECT_EQ(ReadFile(temp_.Native("src/payload")), Payload());
  }
}

TEST_F(ScriptExecutorTest, EachFallbackOfTheCopyGivesACorrectCopyAndNeverReplacesATarget) {
  // Without unnamed files (FAT), then also without a rename that refuses to
  // replace, then also without hard links.
  FaultPlan noUnnamed = Plan(SysCall::kOpen, EOPNOTSUPP);
  noUnnamed.flags = O_TMPFILE;
  noUnnamed.count = -1;
  FaultPlan noNoReplace = Plan(SysCall::kRename, EINVAL);
  noNoReplace.flags = RENAME_NOREPLACE;
  noNoReplace.count = -1;
  FaultPlan noLink = Plan(SysCall::kLink, EPERM);
  noLink.count = -1;
  const std::vector<std::vector<FaultPlan>> fallbacks = {
      {noUnnamed}, {noUnnamed, noNoReplace}, {noUnnamed, noNoReplace, noLink}};
  const std::string stale = ".kalidor-1073741823-7.tmp";  // of a process that is gone
  temp_.WriteFile("src/payload", Payload());
  temp_.SetTime("src/payload", "2021-06-30 08:15:42");
  for (std::size_t k = 0; k < fallbacks.size(); ++k) {
    SCOPED_TRACE("fallback " + std::to_string(k + 1));
    ForgetSweptFoldersForTests();
    const std::string out = "out" + std::to_string(k);
    temp_.WriteFile(out + "/" + stale, "left by a killed run");
    temp_.WriteFile(out + "/theirs", "appears while the copy runs");
    auto copyLine = [&](const std::string& name) {
      return "copy \"" + temp_.Internal("src\\payload") + "\" \"" + out + "\\" + name + "\"";
    };
    FakeGui fake;
    fake.answers = {MsgAnswer::kIgnore};
    std::vector<FaultPlan> plans = fallbacks[k];
    // The target "late" is made at the moment the copy finds no unnamed file:
    // after the check that it is missing.
    plans[0].onStrike = [&] {
      if (!std::filesystem::exists(temp_.Native(out + "/copied"))) return;
      std::ofstream(temp_.Native(out + "/late")) << "theirs";
    };
    {
      ScopedFault fault(plans);
      EXPECT_EQ(Run(JoinCrLf({copyLine("copied"), copyLine("late")}), fake),
                BatOutcome::kCompleted);
      for (std::size_t p = 0; p < plans.size(); ++p) EXPECT_GE(fault.strikes(p), 1) << p;
    }
    EXPECT_EQ(ReadFile(temp_.Native(out + "/copied")), Payload());
    EXPECT_EQ(MtimeOf(temp_.Native(out + "/copied")).tv_sec,
              MtimeOf(temp_.Native("src/payload")).tv_sec);
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_TRUE(fake.messages[0].text.starts_with(
        "Error during operation\ran older file of that name is in the transfer folder (size 6,"))
        << fake.messages[0].text;
    EXPECT_TRUE(fake.messages[0].text.ends_with("\rLine: 2\r" + Shown(copyLine("late"))));
    EXPECT_EQ(ReadFile(temp_.Native(out + "/late")), "theirs");
    // The stale file went at the first copy into the folder, and only then.
    EXPECT_EQ(NamesIn(temp_.Native(out)), (std::set<std::string>{"copied", "late", "theirs"}));
    temp_.WriteFile(out + "/" + stale, "left by another killed run");
    FakeGui again;
    {
      ScopedFault fault(fallbacks[k]);
      EXPECT_EQ(Run(JoinCrLf({copyLine("second")}), again), BatOutcome::kCompleted);
    }
    EXPECT_TRUE(again.messages.empty());
    EXPECT_EQ(ReadFile(temp_.Native(out + "/second")), Payload());
    EXPECT_EQ(NamesIn(temp_.Native(out)),
              (std::set<std::string>{"copied", "late", "second", "theirs", stale}));
  }
}

TEST_F(ScriptExecutorTest, FailingDelRdAndMdAskAndRetrySucceedsOnceTheFaultIsSpent) {
  temp_.WriteFile("gone.txt", "x");
  temp_.MakeDir("Empty");
  struct Case {
    std::string line;
    FaultPlan plan;
    std::function<bool()> done;
  };
  const Case cases[] = {
      {"del \"gone.txt\"", Plan(SysCall::kUnlink, EIO, "gone.txt"),
       [&] { return !std::filesystem::exists(temp_.Native("gone.txt")); }},
      {"rd \"Empty\"", Plan(SysCall::kUnlink, EACCES, "Empty"),
       [&] { return !std::filesystem::exists(temp_.Native("Empty")); }},
      {"md \"New\"", Plan(SysCall::kMkdir, ENOSPC, "New"),
       [&] { return std::filesystem::is_directory(temp_.Native("New")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakeGui fake;
    fake.answers = {MsgAnswer::kRetry};
    {
      ScopedFault fault(c.plan);
      EXPECT_EQ(Run(JoinCrLf({c.line}), fake), BatOutcome::kCompleted);
      EXPECT_EQ(fault.strikes(), 1);
    }
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].title, "Error");
    EXPECT_EQ(fake.messages[0].text, OperationError(c.plan.error) + "\rLine: 1\r" + c.line);
    EXPECT_TRUE(c.done());
    EXPECT_TRUE(fake.status.starts_with("Done!  ")) << fake.status;
  }
}

TEST_F(ScriptExecutorTest, AStopDuringABigCopyGivesItUpAndStopsTheRun) {
  // Three copy steps' worth; the stop is asked for during the first step.
  std::string big(40 << 20, 'k');
  temp_.WriteFile("src/big", big);
  temp_.MakeDir("out");
  FaultPlan stopDuringCopy = Plan(SysCall::kRead, 0, "big");
  stopDuringCopy.onStrike = [] { RequestStop(); };
  FakeGui fake;
  {
    ScopedFault fault(stopDuringCopy);
    EXPECT_THROW(
        Run(JoinCrLf({"copy \"" + temp_.Internal("src\\big") + "\" \"out\\big\"", "md \"After\""}),
            fake),
        Interrupted);
    EXPECT_EQ(fault.strikes(), 1);  // one step copied, then the copy gave up
  }
  ClearStopRequest();
  EXPECT_TRUE(NamesIn(temp_.Native("out")).empty());
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("After")));
  EXPECT_TRUE(fake.messages.empty());
}

// A stop that lands while the copies of a window run ahead of their turn
// undoes the folders and copies made ahead: none of their lines had its turn.
TEST_F(ScriptExecutorTest, AStopDuringCopiesAheadUndoesWhatTheyMade) {
  temp_.WriteFile("src/small", "s");
  temp_.WriteFile("src/big", std::string(40 << 20, 'k'));
  temp_.MakeDir("out");
  FaultPlan stopDuringCopy = Plan(SysCall::kRead, 0, "big");
  stopDuringCopy.onStrike = [] { RequestStop(); };
  FakeGui fake;
  {
    ScopedFault fault(stopDuringCopy);
    EXPECT_THROW(Run(JoinCrLf({"md \"out\\New\"",
                               "copy \"" + temp_.Internal("src\\small") + "\" \"out\\small\"",
                               "copy \"" + temp_.Internal("src\\big") + "\" \"out\\big\""}),
                     fake),
                 Interrupted);
    EXPECT_EQ(fault.strikes(), 1);
  }
  ClearStopRequest();
  EXPECT_TRUE(NamesIn(temp_.Native("out")).empty());
  EXPECT_TRUE(fake.messages.empty());
}

// The script is read whole before its first line: a read error anywhere in
// it names the script and leaves every line undone, the last one too.
TEST_F(ScriptExecutorTest, AReadErrorAnywhereInTheScriptNamesItAndRunsNoLine) {
  // Comment lines fill more than two of the reader's steps, so that reads
  // fail at the start, part-way and near the end.
  std::vector<std::string> lines = {"md \"First\""};
  lines.insert(lines.end(), 60000, ":: a comment line that the run skips");
  lines.push_back("md \"After\"");
  for (int skip : {0, 1, 2}) {
    SCOPED_TRACE("reads before the failure: " + std::to_string(skip));
    FaultPlan plan = Plan(SysCall::kRead, EIO, "run.bat", true);
    plan.skip = skip;
    FakeGui fake;
    {
      ScopedFault fault(plan);
      try {
        Run(JoinCrLf(lines), fake);
        ADD_FAILURE() << "no error";
      } catch (const IoError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "I/O error 5: Input/output error\r" + temp_.Native("run.bat"));
      }
      EXPECT_GE(fault.strikes(), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(temp_.Native("First")));
    EXPECT_FALSE(std::filesystem::exists(temp_.Native("After")));
    EXPECT_TRUE(fake.panelChanges.empty());
    EXPECT_TRUE(fake.statusHistory.empty());
  }
}

}  // namespace
}  // namespace kalidor

namespace kalidor {
namespace {

// The bytes free in the file system of a native folder, as the check sees them.
std::uint64_t FreeBytesOf(const std::string& nativeFolder) {
  struct statvfs info {};
  if (statvfs(nativeFolder.c_str(), &info) != 0) throw std::runtime_error("statvfs failed");
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// A sparse file of `size` bytes: as big as the check counts, nearly nothing on the disk.
void MakeSparse(const std::string& nativePath, std::uint64_t size) {
  std::filesystem::resize_file((std::ofstream(nativePath), nativePath), size);
}

// Before any line, the copies are added up per target file system against
// its free space: two files that each fit but together do not stop the run
// with one error; a copy whose target exists needs no space (a re-run), and
// a missing source counts nothing. Free space the file system cannot tell is
// no reason to stop.
TEST_F(ScriptExecutorTest, CopiesThatDoNotFitStopTheRunBeforeTheFirstLine) {
  const std::uint64_t half = FreeBytesOf(temp_.native()) / 2 + (std::uint64_t{1} << 30);
  MakeSparse(temp_.Native("a.bin"), half);
  MakeSparse(temp_.Native("b.bin"), half);
  temp_.WriteFile("done.bin", "copied by an earlier run");
  const std::string script =
      JoinCrLf({"md \"Made\"", "copy \"a.bin\" \"Made\\a.bin\"", "copy \"b.bin\" \"Made\\b.bin\"",
                "copy \"a.bin\" \"done.bin\"", "copy \"missing.bin\" \"Made\\m.bin\""});
  FakeGui fake;
  try {
    Run(script, fake);
    ADD_FAILURE() << "no error";
  } catch (const KalidorError& error) {
    const std::string message = error.what();
    const std::string head = "Not enough free space in \"" +
                             temp_.native().substr(0, temp_.native().size() - 1) +
                             "\": the copies need " + std::to_string(2 * half) + " bytes, ";
    ASSERT_EQ(message.substr(0, head.size()), head) << message;
    const std::string rest = message.substr(head.size());
    const std::uint64_t free = std::stoull(rest);
    EXPECT_EQ(rest, std::to_string(free) + " bytes are free");
    EXPECT_LT(free, 2 * half);
  }
  EXPECT_TRUE(fake.panelChanges.empty());
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("Made")));

  // One of them fits.
  FakeGui fits;
  fits.answers = {MsgAnswer::kIgnore};
  Run(JoinCrLf({"copy \"missing.bin\" \"m.bin\"", "md \"Made\""}), fits);
  EXPECT_TRUE(std::filesystem::exists(temp_.Native("Made")));
  {
    // A file system that cannot tell its free space is not checked.
    FaultPlan plan;
    plan.call = SysCall::kStatvfs;
    plan.count = -1;
    ScopedFault noStatvfs(plan);
    FakeGui unknown;
    unknown.answers = {MsgAnswer::kIgnore, MsgAnswer::kIgnore};
    Run(JoinCrLf({"copy \"a.bin\" \"NoFolder\\a.bin\"", "copy \"b.bin\" \"NoFolder\\b.bin\"",
                  "md \"Unknown\""}),
        unknown);
    EXPECT_EQ(noStatvfs.strikes(), 1);
    EXPECT_TRUE(std::filesystem::exists(temp_.Native("Unknown")));
  }
}

// ---- Copies ahead of their lines ---------------------------------------------

// ctest-label threaded: CopyWindowTest

// The copy lines of a run copy at once on the work pool; each line still
// shows its status, fails with its own box and takes its answer in line order.
class CopyWindowTest : public ScriptExecutorTest {
 protected:
  // Writes the files "in/f<i>.txt" for the numbers not in `missing` (content
  // "file <i>") and gives the lines copying "in/f<i>.txt" to "out/f<i>.txt"
  // for every number in [0, count).
  std::vector<std::string> CopyLines(int count, const std::set<int>& missing) {
    temp_.MakeDir("in");
    temp_.MakeDir("out");
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      if (missing.count(i) == 0) temp_.WriteFile("in/" + name, "file " + std::to_string(i));
      lines.push_back("copy \"in\\" + name + "\" \"out\\" + name + "\"");
    }
    return lines;
  }
  std::string Out(int i) { return temp_.Native("out/f" + std::to_string(i) + ".txt"); }
};

TEST_F(CopyWindowTest, FailingCopyLinesAskInLineOrderAndIgnoreGoesOn) {
  std::vector<std::string> lines = CopyLines(40, {4, 11, 30});
  FakeGui fake;
  fake.answers = {MsgAnswer::kIgnore, MsgAnswer::kIgnore, MsgAnswer::kIgnore};
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  ASSERT_EQ(fake.messages.size(), 3u);
  const int failing[] = {5, 12, 31};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string name = "f" + std::to_string(failing[k] - 1) + ".txt";
    EXPECT_EQ(fake.messages[k].text, OperationError(ENOENT) +
                                         "\rLine: " + std::to_string(failing[k]) + "\rcopy \"in/" +
                                         name + "\" \"out/" + name + "\"");
  }
  for (int i = 0; i < 40; ++i) {
    if (i == 4 || i == 11 || i == 30) {
      EXPECT_FALSE(std::filesystem::exists(Out(i)));
    } else {
      EXPECT_EQ(ReadFile(Out(i)), "file " + std::to_string(i));
    }
  }
  // One status a line, in line order: the last one names the last line.
  ASSERT_EQ(fake.statusHistory.size(), 41u);
  EXPECT_NE(fake.statusHistory[39].find("copy \"in/f39.txt\""), std::string::npos);
  EXPECT_EQ(NamesIn(temp_.Native("out")).size(), 37u);  // no temporary file is left
}

// Abort on a copy line ends the run as a run of one line after another
// would: no later line has its effect (the copies made ahead of their turn
// are undone, so the totals and a transfer record name every file the run
// leaves), and a run of the script again finishes.
TEST_F(CopyWindowTest, AbortOnACopyLineLeavesWhatALineByLineRunLeavesAndARerunFinishes) {
  std::vector<std::string> lines = CopyLines(10, {2});  // files of 6 bytes
  lines.push_back("md \"Never\"");
  FakeGui fake;
  fake.answers = {MsgAnswer::kAbort};
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kAborted);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_NE(fake.messages[0].text.find("\rLine: 3\r"), std::string::npos);
  EXPECT_EQ(fake.status, "Aborted at line 3  Copied Folders: 0  Files: 2  Total size: 12");
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("Never")));
  for (int i = 3; i < 10; ++i) EXPECT_FALSE(std::filesystem::exists(Out(i))) << i;
  temp_.WriteFile("in/f2.txt", "file 2");
  FakeGui again;
  EXPECT_EQ(Run(JoinCrLf(lines), again), BatOutcome::kCompleted);
  EXPECT_TRUE(again.messages.empty());
  EXPECT_EQ(again.status,
            "Done!  Copied Folders: 1  Files: 8  Total size: 48  Already done: 2 lines");
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("Never")));
}

// md lines join the window: their folders are made ahead, in line order,
// before the copies into them. Abort undoes them with the copies into them.
TEST_F(CopyWindowTest, AbortRemovesTheEmptyFoldersMadeAheadOfTheirTurn) {
  std::vector<std::string> lines = CopyLines(2, {0});
  lines.push_back("md \"New\"");
  lines.push_back("copy \"in\\f1.txt\" \"New\\f1.txt\"");
  lines.push_back("md \"Empty\"");
  lines.push_back("md \"Empty\\Inner\"");
  FakeGui fake;
  fake.answers = {MsgAnswer::kAbort};
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kAborted);
  EXPECT_EQ(fake.status, "Aborted at line 1  Copied Folders: 0  Files: 0  Total size: 0");
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("Empty")));
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("New")));
  FakeGui fixed;
  temp_.WriteFile("in/f0.txt", "file 0");
  EXPECT_EQ(Run(JoinCrLf(lines), fixed), BatOutcome::kCompleted);
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("Empty/Inner")));
  EXPECT_EQ(ReadFile(temp_.Native("New/f1.txt")), "file 1");
}

// The outcome of a copy made ahead is its line's first attempt only: Retry
// copies again, once the user has put the file there.
TEST_F(CopyWindowTest, RetryOfACopyLineCopiesAgain) {
  std::vector<std::string> lines = CopyLines(8, {5});
  FixingGui fake;
  fake.beforeAnswer = [this] { temp_.WriteFile("in/f5.txt", "file 5"); };
  fake.answers = {MsgAnswer::kRetry};
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.status, "Done!  Copied Folders: 0  Files: 8  Total size: 48");
  EXPECT_EQ(ReadFile(Out(5)), "file 5");
}

// Two lines of one target are never copied at once: the second finds the
// first one's copy and is done, as in a run of one line after another.
TEST_F(CopyWindowTest, ALineOfATargetAlreadyInTheWindowWaitsForItsTurn) {
  std::vector<std::string> lines = CopyLines(6, {});
  lines.insert(lines.begin() + 3, lines[1]);
  FakeGui fake;
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_EQ(fake.status,
            "Done!  Copied Folders: 0  Files: 6  Total size: 36  Already done: 1 line");
}

// Every copy made at once is synced before it gets its name, on the thread
// that made it: on each thread the syncs and the links alternate, a sync
// first, one of each per file.
TEST_F(CopyWindowTest, EachCopyIsSyncedBeforeItsLinkOnItsOwnThread) {
  std::vector<std::string> lines = CopyLines(48, {});
  std::mutex mutex;
  std::map<std::thread::id, std::string> calls;
  auto record = [&](char call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls[std::this_thread::get_id()] += call;
  };
  FaultPlan sync = Plan(SysCall::kFsync, 0);
  sync.count = -1;
  sync.onStrike = [&] { record('s'); };
  FaultPlan link = Plan(SysCall::kLink, 0);
  link.count = -1;
  link.onStrike = [&] { record('l'); };
  FakeGui fake;
  {
    ScopedFault fault({sync, link});
    EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  }
  EXPECT_EQ(fake.status, "Done!  Copied Folders: 0  Files: 48  Total size: 326");
  std::size_t total = 0;
  for (const auto& [thread, sequence] : calls) {
    ASSERT_EQ(sequence.size() % 2, 0u) << sequence;
    for (std::size_t k = 0; k < sequence.size(); k += 2) EXPECT_EQ(sequence.substr(k, 2), "sl");
    total += sequence.size();
  }
  EXPECT_EQ(total, 96u);
}

// ---- Deletes ahead of their lines --------------------------------------------

// ctest-label threaded: DeleteWindowTest

// The del lines of a Destination deletion script are checked and moved aside
// at once on the work pool before their turn, and their files deleted once
// their lines had it; each line still shows its status, fails with its own
// box and takes its answer in line order.
class DeleteWindowTest : public ScriptExecutorTest {
 protected:
  static constexpr const char* kTime = "2024-03-05 10:00:00";

  // "d/f007.txt" for 7.
  static std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof(name), "f%03d.txt", i);
    return name;
  }
  // The content of file `i`: 8 bytes.
  static std::string Content(int i) { return "file " + Name(i).substr(1, 3); }

  // Writes the files "d/f<i>.txt" for i in [0, count), all of one time, and
  // gives the lines that delete them as the Destination deletion script
  // writes them: a record line, attrib.exe and del for each.
  std::vector<std::string> DeleteLines(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      temp_.WriteFile("d/" + Name(i), Content(i));
      temp_.SetTime("d/" + Name(i), kTime);
      const std::string path = "d\\" + Name(i);
      lines.push_back(":: Recorded size 8 time " + std::string(kTime) + " \"" + path + "\"");
      lines.push_back("attrib.exe -H -S -D \"" + path + "\"");
      lines.push_back("del \"" + path + "\"");
    }
    return lines;
  }
  // The names of the files in "d" from `first` to `last`, inclusive.
  static std::set<std::string> Names(int first, int last) {
    std::set<std::string> names;
    for (int i = first; i <= last; ++i) names.insert(Name(i));
    return names;
  }
  std::string InD(int i) const { return temp_.Native("d/" + Name(i)); }
  // Changes file `i` after its record: a line of a longer file.
  void Change(int i) const { temp_.WriteFile("d/" + Name(i), Content(i) + " saved again"); }
  static int AttribLine(int i) { return 3 * i + 2; }
};

TEST_F(DeleteWindowTest, EveryFileGoesAndNoNameIsLeftAside) {
  std::vector<std::string> lines = DeleteLines(300);  // more than one window
  lines.push_back("attrib.exe -H -S -D \"d\"");
  lines.push_back("rd \"d\"");  // after the files' del lines it finds them gone
  FakeGui fake;
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  EXPECT_TRUE(fake.messages.empty()) << fake.MessageTexts()[0];
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("d")));
  EXPECT_EQ(fake.status, "Done!  Removed Folders: 1  Files: 300  Total size: 2400");
  // One status a command line, in line order.
  ASSERT_EQ(fake.statusHistory.size(), 603u);
  EXPECT_EQ(fake.statusHistory[1], "Line 3 of 902  del \"d/f000.txt\"");
  EXPECT_EQ(fake.statusHistory[599], "Line 900 of 902  del \"d/f299.txt\"");
}

// Abort on a line in the middle of a window leaves what a run of one line
// after another leaves: the files of the lines before it are gone, every
// later file is in place under its own name, and a run again finishes.
TEST_F(DeleteWindowTest, AbortInTheMiddleOfAWindowLeavesTheLaterFilesUnderTheirNames) {
  std::vector<std::string> lines = DeleteLines(60);
  Change(10);
  FakeGui fake;
  fake.answers = {MsgAnswer::kAbort};
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kAborted);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_TRUE(fake.messages[0].text.ends_with("\rLine: 32\rattrib \"d/f010.txt\""))
      << fake.messages[0].text;
  EXPECT_EQ(fake.status, "Aborted at line 32  Removed Folders: 0  Files: 10  Total size: 80");
  EXPECT_EQ(NamesIn(temp_.Native("d")), Names(10, 59));
  for (int i = 11; i < 60; ++i) EXPECT_EQ(ReadFile(InD(i)), Content(i)) << i;
  EXPECT_EQ(ReadFile(InD(10)), Content(10) + " saved again");

  temp_.WriteFile("d/" + Name(10), Content(10));
  temp_.SetTime("d/" + Name(10), kTime);
  FakeGui again;
  EXPECT_EQ(Run(JoinCrLf(lines), again), BatOutcome::kCompleted);
  EXPECT_TRUE(again.messages.empty());
  EXPECT_EQ(again.status,
            "Done!  Removed Folders: 0  Files: 50  Total size: 400  Already done: 20 lines");
  EXPECT_TRUE(NamesIn(temp_.Native("d")).empty());
}

// A file that changed since its record fails both its lines, with the
// boxes of a run of one line after another; Ignore keeps it and goes on.
TEST_F(DeleteWindowTest, IgnoreKeepsAChangedFileWithTheBoxesOfALineByLineRun) {
  std::vector<std::string> lines = DeleteLines(40);
  Change(7);
  Change(30);
  FakeGui fake;
  fake.answers.assign(4, MsgAnswer::kIgnore);
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  const std::string changed =
      "Error during operation\rchanged since its snapshot (recorded size 8, time "
      "2024-03-05 10:00:00; now size 20, time ";
  std::vector<std::string> texts = fake.MessageTexts();
  ASSERT_EQ(texts.size(), 4u);
  const int failing[] = {7, 7, 30, 30};
  for (std::size_t k = 0; k < 4; ++k) {
    const int line = AttribLine(failing[k]) + static_cast<int>(k % 2);
    const std::string shown =
        std::string(k % 2 == 0 ? "attrib" : "del") + " \"d/" + Name(failing[k]) + "\"";
    EXPECT_TRUE(texts[k].starts_with(changed)) << texts[k];
    EXPECT_TRUE(texts[k].ends_with(")\rLine: " + std::to_string(line) + "\r" + shown)) << texts[k];
  }
  EXPECT_EQ(NamesIn(temp_.Native("d")), (std::set<std::string>{Name(7), Name(30)}));
  EXPECT_EQ(fake.status, "Done!  Removed Folders: 0  Files: 38  Total size: 304  Failed: 4 lines");
}

// Retry carries out the line again: once the file is as recorded, it goes.
TEST_F(DeleteWindowTest, RetryDeletesTheFileOnceItIsAsRecorded) {
  std::vector<std::string> lines = DeleteLines(40);
  Change(12);
  FixingGui fake;
  fake.beforeAnswer = [this] {
    temp_.WriteFile("d/" + Name(12), Content(12));
    temp_.SetTime("d/" + Name(12), kTime);
  };
  fake.answers = {MsgAnswer::kRetry};
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_TRUE(fake.messages[0].text.ends_with("\rLine: 38\rattrib \"d/f012.txt\""));
  EXPECT_TRUE(NamesIn(temp_.Native("d")).empty());
  EXPECT_EQ(fake.status, "Done!  Removed Folders: 0  Files: 40  Total size: 320");
}

// A stop that lands during a window leaves the files of the lines that had
// no turn under their names.
TEST_F(DeleteWindowTest, AStopDuringAWindowLeavesTheLaterFilesUnderTheirNames) {
  std::vector<std::string> lines = DeleteLines(60);
  ProgressHookGui fake;
  fake.onProgress = [](int call) {
    if (call == 2 * 10 + 1) RequestStop();  // the attrib.exe line of file 10
  };
  EXPECT_THROW(Run(JoinCrLf(lines), fake), Interrupted);
  ClearStopRequest();
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_EQ(NamesIn(temp_.Native("d")), Names(10, 59));
  for (int i = 10; i < 60; ++i) EXPECT_EQ(ReadFile(InD(i)), Content(i)) << i;
}

// A file saved under the name of a file moved aside (an editor saving) is
// another file, and stays; the file that goes is the one checked.
TEST_F(DeleteWindowTest, AFileSavedUnderTheNameAfterTheMoveStays) {
  std::vector<std::string> lines = DeleteLines(40);
  std::atomic<bool> saved{false};
  FaultPlan save = Plan(SysCall::kStat, 0, ".deleting");
  save.count = -1;
  save.onStrike = [&] {
    if (std::filesystem::exists(InD(5)) || saved.exchange(true)) return;
    testing::WriteNativeFile(InD(5), "saved by an editor");
  };
  FakeGui fake;
  {
    ScopedFault fault(save);
    EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  }
  EXPECT_TRUE(saved);
  EXPECT_TRUE(fake.messages.empty()) << fake.MessageTexts()[0];
  EXPECT_EQ(NamesIn(temp_.Native("d")), std::set<std::string>{Name(5)});
  EXPECT_EQ(ReadFile(InD(5)), "saved by an editor");
}

// A file moved aside that cannot be deleted once its line had its turn is
// given its name again and its line carried out once more: it goes when the
// fault is spent, and else fails with the box of a line-by-line run.
TEST_F(DeleteWindowTest, AFileThatCannotBeDeletedAfterItsTurnIsCarriedOutAgain) {
  {
    std::vector<std::string> lines = DeleteLines(40);
    FakeGui fake;
    ScopedFault fault(Plan(SysCall::kUnlink, EIO, ".deleting"));
    EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
    EXPECT_EQ(fault.strikes(), 1);
    EXPECT_TRUE(fake.messages.empty()) << fake.MessageTexts()[0];
    EXPECT_TRUE(NamesIn(temp_.Native("d")).empty());
    EXPECT_EQ(fake.status, "Done!  Removed Folders: 0  Files: 40  Total size: 320");
  }
  std::vector<std::string> lines = DeleteLines(3);
  FaultPlan never = Plan(SysCall::kUnlink, EIO, ".deleting");
  never.count = -1;
  FakeGui fake;
  fake.answers = {MsgAnswer::kIgnore, MsgAnswer::kAbort};
  {
    ScopedFault fault(never);
    EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kAborted);
  }
  EXPECT_EQ(fake.MessageTexts(),
            (std::vector<std::string>{
                "Error during operation\rit is kept\rLine: 3\rdel \"d/f000.txt\"",
                "Error during operation\rit is kept\rLine: 6\rdel \"d/f001.txt\""}));
  EXPECT_EQ(fake.status,
            "Aborted at line 6  Removed Folders: 0  Files: 0  Total size: 0  Failed: 1 line");
  // The file of line 9 is back under its name too: no answer let it go.
  EXPECT_EQ(NamesIn(temp_.Native("d")), Names(0, 2));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(InD(i)), Content(i)) << i;
}

// A run cut off during a window (killed, a power cut) leaves files moved
// aside; a run of the script again gives them their names and deletes
// them as their lines say, and a file whose name a new file took is kept.
TEST_F(DeleteWindowTest, ARunAgainDeletesTheFilesARunCutOffLeftAside) {
  std::vector<std::string> lines = DeleteLines(40);
  const std::string gone = ".kalidor-1073741823-";  // a process that is not running
  std::filesystem::rename(InD(3), temp_.Native("d/" + gone + "7-" + Name(3) + ".deleting"));
  std::filesystem::rename(InD(4), temp_.Native("d/" + gone + "8-" + Name(4) + ".deleting"));
  temp_.WriteFile("d/" + Name(4), "saved after the cut");
  temp_.WriteFile("d/" + gone + "9.deleting", "its name is not known");
  FakeGui fake;
  fake.answers = {MsgAnswer::kIgnore, MsgAnswer::kIgnore};
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  // The file saved under the name of file 4 is a changed file: it stays.
  ASSERT_EQ(fake.messages.size(), 2u);
  EXPECT_TRUE(fake.messages[1].text.ends_with("\rLine: 15\rdel \"d/f004.txt\""));
  EXPECT_EQ(NamesIn(temp_.Native("d")),
            (std::set<std::string>{Name(4), Name(4) + ".kalidor-kept", gone + "9.deleting"}));
  EXPECT_EQ(ReadFile(temp_.Native("d/" + Name(4) + ".kalidor-kept")), Content(4));
  EXPECT_EQ(fake.status, "Done!  Removed Folders: 0  Files: 39  Total size: 312  Failed: 2 lines");
}

// A name too long to be carried in the aside name is not moved ahead (a
// run cut off could not give it its name again): its line deletes it in
// its turn, as a run of one line after another does.
TEST_F(DeleteWindowTest, ANameTooLongForTheAsideNameIsDeletedInItsTurn) {
  std::vector<std::string> lines = DeleteLines(10);
  const std::string name(240, 'n');
  temp_.WriteFile("d/" + name, Content(0));
  temp_.SetTime("d/" + name, kTime);
  lines.insert(lines.begin() + 6,
               {":: Recorded size 8 time " + std::string(kTime) + " \"d\\" + name + "\"",
                "attrib.exe -H -S -D \"d\\" + name + "\"", "del \"d\\" + name + "\""});
  FakeGui fake;
  std::size_t statusesAtMove = 0;
  FaultPlan moves = Plan(SysCall::kRename, 0, name);
  moves.count = -1;
  moves.onStrike = [&] { statusesAtMove = fake.statusHistory.size(); };
  {
    ScopedFault fault(moves);
    EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
    EXPECT_EQ(fault.strikes(), 1);
  }
  EXPECT_EQ(statusesAtMove, 6u) << "moved in the turn of its del line, the 6th command line";
  EXPECT_TRUE(fake.messages.empty()) << fake.MessageTexts()[0];
  EXPECT_TRUE(NamesIn(temp_.Native("d")).empty());
  EXPECT_EQ(fake.status, "Done!  Removed Folders: 0  Files: 11  Total size: 88");
}

// The rd lines after the del lines: each folder is checked ahead to hold no
// name but the folders of the rd lines before it, and removed, the deepest
// first, once its line had its turn; the lines take their outcomes, boxes
// and answers in line order.
class RemovalWindowTest : public DeleteWindowTest {
 protected:
  // "t/r<i>/s" for i in [0, count), and the lines that remove them as the
  // Destination deletion script writes them: attrib.exe and rd of each
  // folder, the deepest first, "t" last.
  std::vector<std::string> RemoveLines(int count) {
    std::vector<std::string> lines;
    auto remove = [&lines](const std::string& path) {
      lines.push_back("attrib.exe -H -S -D \"" + path + "\"");
      lines.push_back("rd \"" + path + "\"");
    };
    for (int i = 0; i < count; ++i) {
      const std::string folder = "r" + Name(i).substr(1, 3);
      temp_.MakeDir("t/" + folder + "/s");
      remove("t\\" + folder + "\\s");
      remove("t\\" + folder);
    }
    remove("t");
    return lines;
  }
  static int RdLine(int i, bool inner) { return 4 * i + (inner ? 2 : 4); }
};

// ctest-label threaded: RemovalWindowTest

TEST_F(RemovalWindowTest, EveryFolderGoesTheDeepestFirst) {
  std::vector<std::string> lines = RemoveLines(70);  // more than one window
  FakeGui fake;
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  EXPECT_TRUE(fake.messages.empty()) << fake.MessageTexts()[0];
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("t")));
  EXPECT_EQ(fake.status, "Done!  Removed Folders: 141  Files: 0  Total size: 0");
  ASSERT_EQ(fake.statusHistory.size(), 283u);
}

// A folder that holds a name no line removes fails, and so does the folder
// holding it, with the boxes of a run of one line after another; Ignore
// goes on, Abort leaves every later folder in place.
TEST_F(RemovalWindowTest, AFolderThatIsNotEmptyFailsInItsTurnAsInALineByLineRun) {
  std::vector<std::string> lines = RemoveLines(30);
  temp_.WriteFile("t/r007/s/.hidden", "no snapshot lists it");
  temp_.WriteFile("t/r020/.hidden", "no snapshot lists it");
  FakeGui fake;
  fake.answers = {MsgAnswer::kIgnore, MsgAnswer::kIgnore, MsgAnswer::kAbort};
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kAborted);
  EXPECT_EQ(fake.MessageTexts(),
            (std::vector<std::string>{
                OperationError(ENOTEMPTY) + "\rLine: " + std::to_string(RdLine(7, true)) +
                    "\rrd \"t/r007/s\"",
                OperationError(ENOTEMPTY) + "\rLine: " + std::to_string(RdLine(7, false)) +
                    "\rrd \"t/r007\"",
                OperationError(ENOTEMPTY) + "\rLine: " + std::to_string(RdLine(20, false)) +
                    "\rrd \"t/r020\""}));
  EXPECT_EQ(fake.status, "Aborted at line " + std::to_string(RdLine(20, false)) +
                             "  Removed Folders: 39  Files: 0  Total size: 0  Failed: 2 lines");
  std::set<std::string> left = {"r007", "r020"};
  for (int i = 21; i < 30; ++i) left.insert("r" + Name(i).substr(1, 3));
  EXPECT_EQ(NamesIn(temp_.Native("t")), left);
  EXPECT_EQ(NamesIn(temp_.Native("t/r007")), std::set<std::string>{"s"});
  for (int i = 21; i < 30; ++i)
    EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("t/r" + Name(i).substr(1, 3) + "/s")));
}

// A folder that cannot be removed once its line had its turn is carried
// out again: it goes when the fault is spent.
TEST_F(RemovalWindowTest, AFolderThatCannotBeRemovedAfterItsTurnIsCarriedOutAgain) {
  std::vector<std::string> lines = RemoveLines(20);
  FakeGui fake;
  {
    ScopedFault fault(Plan(SysCall::kUnlink, EIO, "r005"));
    EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
    EXPECT_EQ(fault.strikes(), 1);
  }
  EXPECT_TRUE(fake.messages.empty()) << fake.MessageTexts()[0];
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("t")));
  EXPECT_EQ(fake.status, "Done!  Removed Folders: 41  Files: 0  Total size: 0");
}

// The rd line of a folder after the del lines of its files finds them gone.
TEST_F(RemovalWindowTest, TheFoldersOfFilesDeletedAheadAreEmptyInTheirTurn) {
  std::vector<std::string> lines = DeleteLines(50);
  lines.push_back("attrib.exe -H -S -D \"d\"");
  lines.push_back("rd \"d\"");
  std::vector<std::string> more = RemoveLines(5);
  lines.insert(lines.end(), more.begin(), more.end());
  FakeGui fake;
  EXPECT_EQ(Run(JoinCrLf(lines), fake), BatOutcome::kCompleted);
  EXPECT_TRUE(fake.messages.empty()) << fake.MessageTexts()[0];
  EXPECT_EQ(NamesIn(temp_.native()), std::set<std::string>{"run.bat"});
  EXPECT_EQ(fake.status, "Done!  Removed Folders: 12  Files: 50  Total size: 400");
}

}  // namespace
}  // namespace kalidor
