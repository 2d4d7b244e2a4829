// The writer of the three synchronization scripts.
#include "scripts/script_generator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_gui.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/sys_calls.h"
#include "platform/text_file.h"
#include "platform/work_pool.h"
#include "scripts/script_executor.h"
#include "scripts/script_marks.h"
#include "snapshot/nst_format.h"
#include "snapshot/nst_parts.h"
#include "test_rows.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::FakeGui;
using testing::MtimeOf;
using testing::ReadFile;
using testing::ScopedCodePages;
using testing::SplitCrLf;
using testing::TempFolder;

using Lines = std::vector<std::string>;

// One line of a Destination snapshot.
struct NstLine {
  std::string name;  // folder: relative path with trailing backslash
  std::int64_t size = 0;
};

// The parts of a written script around its command lines.
struct Script {
  Lines head;      // up to and including ":MANUAL"
  Lines commands;  // the command lines
  Lines records;   // the record lines among them (a Destination file's snapshot state)
  Lines marks;     // the lines that tie the script to its set, before the commands
  Lines totals;    // between the empty line after the commands and "@Pause 0"
  Lines tail;      // "@Pause 0", ":EXIT"
};

Script ReadScript(const std::string& nativePath) {
  std::string text = ReadFile(nativePath);
  EXPECT_TRUE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") << nativePath;
  Lines lines = SplitCrLf(text);
  Script script;
  auto manual = std::find(lines.begin(), lines.end(), ":MANUAL");
  EXPECT_NE(manual, lines.end()) << nativePath;
  if (manual == lines.end()) return script;
  script.head.assign(lines.begin(), manual + 1);
  auto blank = std::find(manual + 1, lines.end(), "");
  for (auto line = manual + 1; line != blank; ++line) {
    if (IsMarkLine(*line)) {
      script.marks.push_back(*line);
    } else {
      (line->rfind(":: Recorded ", 0) == 0 ? script.records : script.commands).push_back(*line);
    }
  }
  auto pause = std::find(blank, lines.end(), "@Pause 0");
  if (blank != lines.end()) script.totals.assign(blank + 1, pause);
  script.tail.assign(pause, lines.end());
  return script;
}

class ScriptGeneratorTest : public ::testing::Test {
 protected:
  ScriptGeneratorTest() {
    temp_.MakeDir("usb");
    temp_.WriteFile("prog/kalidor", "#!/bin/sh\nexit 0\n");
    chmod(temp_.Native("prog/kalidor").c_str(), 0755);
    // The generator gets a pointer to the list, not a copy, so rows that a test adds later are
    // seen when Generate runs.
    sources_.visibleList = &visible_;
    sources_.srcRoot = "D:\\Data\\";
    sources_.dstRoot = "E:\\Backup\\";
    // Only the root line is in the Source snapshot. The copy lines the tests expect therefore come
    // from the visible rows, while this file has to exist and be readable.
    temp_.WriteFile("src.nst", "D:\\Data\\\r\n");
    sources_.srcNstFile = temp_.Internal("src.nst");
    sources_.dstNstFile = temp_.Internal("dst.nst");
    sources_.programPath = temp_.Internal("prog/kalidor");
    // The flag is false, so no warning about shared libraries is expected. With true, each
    // Generate would add a message and the tests that expect none would fail.
    sources_.programCopy = {sources_.programPath, false};
  }

  // Appends a row to the visible list (the rows are owned by the fixture).
  void Row(const std::string& name, std::uint8_t state, std::int64_t size = 0,
           std::int64_t rsize = 0) {
    const bool isDir = !name.empty() && name.back() == '\\';
    // 2017-09-22 12:00:00 on both sides
    rows_.Add(name, isDir, static_cast<TItemState>(state), size, 43000.5, rsize, 43000.5);
  }

  // Writes the root line and then one entry per line, files after the folder they lie in. Names
  // must not be empty, because the last character decides between file and folder. The header has
  // to be passed when a test uses another Destination root.
  void WriteDstNst(const std::vector<NstLine>& lines, const std::string& header = "E:\\Backup\\") {
    TextFileWriter out(sources_.dstNstFile);
    out.WriteLine(header);
    for (const NstLine& line : lines) {
      TItemInfo item;
      item.Name = line.name;
      item.IsDir = line.name.back() == '\\';
      item.Size = line.size;
      item.Time = 43000.5;
      WriteEntry(out, item);
    }
    out.Commit();
  }

  // The destination snapshot and the visible list of the worked example.
  void SetUpExample() {
    // Four files of 900, 300, 100 and 200 bytes in two folders, 1500 bytes in all. The file d.jpg
    // gets no row below, which stands for a file equal on both sides: no script touches it, but it
    // counts in the Destination result.
    WriteDstNst({{"Photos\\"},
                 {"a.jpg", 900},
                 {"c.jpg", 300},
                 {"d.jpg", 100},
                 {"Photos\\Old\\"},
                 {"x.jpg", 200}});
    Row("Photos\\", Unequal);
    Row("a.jpg", Unequal, 1000, 900);
    Row("b.jpg", ToRight, 500);
    Row("c.jpg", ToLeft, 300);
    Row("Photos\\Old\\", ToLeft);
    Row("x.jpg", ToLeft, 200);
  }

  // Real Source and Destination folders below the temp folder, the
  // Destination snapshot and the visible list of their difference.
  void SetUpRunnableTrees() {
    // The contents fix the sizes that the rows below repeat: "new a" has 5 bytes and the old
    // version "old" has 3. The file q.jpg is the same on both sides and therefore gets no row.
    temp_.WriteFile("src/Photos/a.jpg", "new a");
    temp_.WriteFile("src/Photos/b.jpg", "b");
    temp_.WriteFile("src/Photos/2020/New/n.jpg", "n");
    temp_.WriteFile("src/Photos/2020/q.jpg", "q");
    // A time of its own lets a test tell whether the copy through the transfer folder kept the
    // Source's time and did not take the time of copying.
    temp_.SetTime("src/Photos/a.jpg", "2021-06-01 08:00:00");
    temp_.WriteFile("dst/Photos/a.jpg", "old");
    temp_.WriteFile("dst/Photos/c.jpg", "c");
    temp_.WriteFile("dst/Photos/2020/q.jpg", "q");
    temp_.WriteFile("dst/Photos/Old/x.jpg", "x");
    // The file to be deleted is read-only, so the run also covers deleting a file without write
    // permission.
    ASSERT_EQ(chmod(temp_.Native("dst/Photos/c.jpg").c_str(), 0444), 0);
    // These three files are the ones Dest-Del deletes. Without the recorded time the executor
    // would find them changed since the snapshot and ask about each. The file q.jpg is not
    // deleted, so its time does not matter.
    for (const char* file : {"a.jpg", "c.jpg", "Old/x.jpg"}) {
      temp_.SetTime(std::string("dst/Photos/") + file,
                    "2017-09-22 12:00:00");  // as the rows record
    }
    // The scripts have to name folders that really exist here, so the made-up drive roots of the
    // constructor are replaced. The snapshot header is passed the same Destination root.
    sources_.srcRoot = temp_.Internal("src/");
    sources_.dstRoot = temp_.Internal("dst/");
    WriteDstNst({{"Photos\\"},
                 {"a.jpg", 3},
                 {"c.jpg", 1},
                 {"Photos\\2020\\"},
                 {"q.jpg", 1},
                 {"Photos\\Old\\"},
                 {"x.jpg", 1}},
                sources_.dstRoot);
    Row("Photos\\", Unequal);
    Row("a.jpg", Unequal, 5, 3);
    Row("b.jpg", ToRight, 1);
    Row("c.jpg", ToLeft, 1);
    // Photos and 2020 are in the Destination snapshot and only New is missing there, so the run
    // needs folders created at different depths on the two sides.
    Row("Photos\\2020\\New\\", ToRight);
    Row("n.jpg", ToRight, 1);
    Row("Photos\\Old\\", ToLeft);
    Row("x.jpg", ToLeft, 1);
  }

  // Runs the three scripts in their order with the executor.
  void RunScripts() {
    for (const char* name : {"1_Source-Copy.bat", "2_Dest-Del.bat", "3_Dest-Copy.bat"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ExecuteBat(temp_.Internal("usb/") + name, gui_), BatOutcome::kCompleted);
    }
  }

  void Generate(const std::string& prefix = "Photos_") {
    CreateBatFiles(temp_.Internal("usb\\"), prefix, sources_, gui_);
  }
  Script Read(const std::string& name) { return ReadScript(temp_.Native("usb/" + name)); }
  // The message boxes shown but the warning that the roots of the worked
  // example (a Windows computer's) bring at every generation.
  std::vector<FakeGui::Message> Shown() const {
    std::vector<FakeGui::Message> shown;
    for (const auto& message : gui_.messages)
      if (!message.text.starts_with(kWindowsRoots)) shown.push_back(message);
    return shown;
  }
  Lines ShownTexts() const {
    Lines texts;
    for (const auto& message : Shown()) texts.push_back(message.text);
    return texts;
  }
  static constexpr const char* kWindowsRoots = "The snapshots name folders of a Windows computer";
  std::set<std::string> UsbNames() const { return testing::NamesIn(temp_.Native("usb")); }

  TempFolder temp_;
  FakeGui gui_;
  ScriptSources sources_;
  testing::TestRows rows_;
  const VisibleRows& visible_ = rows_.visible;
};

TEST_F(ScriptGeneratorTest, WorkedExampleComesOutLineForLine) {
  SetUpExample();
  Generate();
  Script sourceCopy = Read("Photos_1_Source-Copy.bat");
  EXPECT_EQ(sourceCopy.commands,
            (Lines{"md \"Photos\"", "copy \"D:\\Data\\Photos\\a.jpg\" \"Photos\\a.jpg\"",
                   "copy \"D:\\Data\\Photos\\b.jpg\" \"Photos\\b.jpg\""}));
  EXPECT_EQ(sourceCopy.totals, Lines{"@ECHO Copied Folders: 1  Files: 2  Total size: 1500"});

  Script destDel = Read("Photos_2_Dest-Del.bat");
  EXPECT_EQ(
      destDel.commands,
      (Lines{
          "attrib.exe -H -S -D \"E:\\Backup\\Photos\\a.jpg\"", "del \"E:\\Backup\\Photos\\a.jpg\"",
          "attrib.exe -H -S -D \"E:\\Backup\\Photos\\c.jpg\"", "del \"E:\\Backup\\Photos\\c.jpg\"",
          "attrib.exe -H -S -D \"E:\\Backup\\Photos\\Old\\x.jpg\"",
          "del \"E:\\Backup\\Photos\\Old\\x.jpg\"",
          "attrib.exe -H -S -D \"E:\\Backup\\Photos\\Old\"", "rd \"E:\\Backup\\Photos\\Old\""}));
  EXPECT_EQ(destDel.totals, Lines{"@ECHO Removed Folders: 1  Files: 3  Total size: 1400"});
  // Each deleted file's Destination size and time, for the executor's check.
  EXPECT_EQ(
      destDel.records,
      (Lines{":: Recorded size 900 time 2017-09-22 12:00:00 \"E:\\Backup\\Photos\\a.jpg\"",
             ":: Recorded size 300 time 2017-09-22 12:00:00 \"E:\\Backup\\Photos\\c.jpg\"",
             ":: Recorded size 200 time 2017-09-22 12:00:00 \"E:\\Backup\\Photos\\Old\\x.jpg\""}));

  Script destCopy = Read("Photos_3_Dest-Copy.bat");
  EXPECT_EQ(destCopy.commands, (Lines{"copy \"Photos\\a.jpg\" \"E:\\Backup\\Photos\\a.jpg\"",
                                      "copy \"Photos\\b.jpg\" \"E:\\Backup\\Photos\\b.jpg\""}));
  EXPECT_EQ(destCopy.totals,
            (Lines{"@ECHO Copied Folders: 0  Files: 2  Total size: 1500",
                   "@ECHO Destination Result: Folders: 1  Files: 3  Total size: 1600"}));
  // The roots of the example are a Windows computer's: the scripts are for
  // its command interpreter, which the one warning says.
  EXPECT_EQ(
      gui_.MessageTexts(),
      (Lines{"The snapshots name folders of a Windows computer (\"D:\\Data\\\" and "
             "\"E:\\Backup\\\"): the BAT files are written for the command interpreter "
             "there.\rKalidor's executor and the shell twins on Linux need snapshots of Linux "
             "folders: they refuse these scripts' paths."}));
}

TEST_F(ScriptGeneratorTest, EachScriptHasItsFrameAndTheProgramLiesBesideThem) {
  SetUpExample();
  Generate();
  struct Case {
    const char* name;
    Lines comments;
  };
  const Case cases[] = {
      {"Photos_1_Source-Copy.bat",
       {":: This file is intented to run on Source computer.",
        ":: It copies new content from Source computer to temporary location.",
        ":: Temporary location is in the same Folder as this file situated in."}},
      {"Photos_2_Dest-Del.bat",
       {":: This file is intented to run on Destination computer before the file "
        "\"Dest-Copy.bat\".",
        ":: It deletes illegal content from Destination computer before copying new one."}},
      {"Photos_3_Dest-Copy.bat",
       {":: This file is intented to run on Destination computer after the file \"Dest-Del.bat\".",
        ":: It copies new content from Temporary location to Destination folder.",
        ":: Temporary location is in the same Folder as this file situated in."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script = Read(c.name);
    Lines head = c.comments;
    // If the program does not lie beside the script, the first line jumps to ":MANUAL" and the
    // plain commands run. If it does, the program carries out the script and "GOTO EXIT" skips the
    // commands, which would otherwise run a second time.
    for (std::string line : {std::string(), std::string("@IF NOT EXIST \"kalidor\" GOTO MANUAL"),
                             "@\"kalidor\" /BAT \"" + std::string(c.name) + "\" /EXIT",
                             std::string("@GOTO EXIT"), std::string(), std::string(":MANUAL")}) {
      head.push_back(line);
    }
    EXPECT_EQ(script.head, head);
    EXPECT_EQ(script.tail, (Lines{"@Pause 0", ":EXIT"}));
  }
  // Comparing the whole set of names also shows that no temporary file is left beside the three
  // scripts, their shell twins and the program.
  EXPECT_EQ(UsbNames(),
            (std::set<std::string>{"Photos_1_Source-Copy.bat", "Photos_2_Dest-Del.bat",
                                   "Photos_3_Dest-Copy.bat", "Photos_1_Source-Copy.sh",
                                   "Photos_2_Dest-Del.sh", "Photos_3_Dest-Copy.sh", "kalidor"}));
  for (const char* twin :
       {"Photos_1_Source-Copy.sh", "Photos_2_Dest-Del.sh", "Photos_3_Dest-Copy.sh"}) {
    // Ten characters are the interpreter line with its line feed. A carriage return before the
    // line feed would make the comparison fail, and the system would look for an interpreter of
    // the wrong name.
    EXPECT_EQ(ReadFile(temp_.Native("usb/") + twin).substr(0, 10), "#!/bin/sh\n") << twin;
    EXPECT_TRUE(access((temp_.Native("usb/") + twin).c_str(), X_OK) == 0) << twin;
  }
  EXPECT_EQ(ReadFile(temp_.Native("usb/kalidor")), "#!/bin/sh\nexit 0\n");
  EXPECT_TRUE(access(temp_.Native("usb/kalidor").c_str(), X_OK) == 0);
}

TEST_F(ScriptGeneratorTest, EmptyVisibleListGivesOnlyTheFrames) {
  WriteDstNst({{"top.txt", 7}, {"Photos\\"}, {"a.jpg", 900}, {"Photos\\Old\\"}, {"x.jpg", 200}});
  // The prefix is used as it stands even when it looks like a file name, hence names such as
  // "sync.bat1_Source-Copy.bat".
  Generate("sync.bat");
  Script sourceCopy = Read("sync.bat1_Source-Copy.bat");
  Script destDel = Read("sync.bat2_Dest-Del.bat");
  Script destCopy = Read("sync.bat3_Dest-Copy.bat");
  EXPECT_TRUE(sourceCopy.commands.empty());
  EXPECT_TRUE(destDel.commands.empty());
  EXPECT_TRUE(destCopy.commands.empty());
  EXPECT_EQ(sourceCopy.totals, Lines{"@ECHO Copied Folders: 0  Files: 0  Total size: 0"});
  EXPECT_EQ(destDel.totals, Lines{"@ECHO Removed Folders: 0  Files: 0  Total size: 0"});
  // With nothing to do, the result equals the snapshot: 7 + 900 + 200 = 1107 bytes in 3 files and
  // 2 folders. The file in the root counts, the root itself does not.
  EXPECT_EQ(destCopy.totals,
            (Lines{"@ECHO Copied Folders: 0  Files: 0  Total size: 0",
                   "@ECHO Destination Result: Folders: 2  Files: 3  Total size: 1107"}));
}

TEST_F(ScriptGeneratorTest, WithTheToLeftRowsHiddenOnlyOldVersionsAreDeleted) {
  WriteDstNst({{"Photos\\"}, {"a.jpg", 900}, {"c.jpg", 300}, {"Photos\\Old\\"}, {"x.jpg", 200}});
  // The snapshot still lists c.jpg and the folder Old, but they have no rows. A file missing from
  // the list must never be deleted on the strength of the snapshot alone.
  Row("Photos\\", Unequal);
  Row("a.jpg", Unequal, 1000, 900);
  Row("b.jpg", ToRight, 500);
  Generate();
  EXPECT_EQ(Read("Photos_2_Dest-Del.bat").commands,
            (Lines{"attrib.exe -H -S -D \"E:\\Backup\\Photos\\a.jpg\"",
                   "del \"E:\\Backup\\Photos\\a.jpg\""}));
  EXPECT_EQ(Read("Photos_2_Dest-Del.bat").totals,
            Lines{"@ECHO Removed Folders: 0  Files: 1  Total size: 900"});
  Script destCopy = Read("Photos_3_Dest-Copy.bat");
  ASSERT_EQ(destCopy.totals.size(), 2u);
  // 1400 bytes in the snapshot, minus 900 for the old a.jpg, plus 1000 and 500, gives 2000. The
  // hidden c.jpg and x.jpg remain counted, so the files are 3 - 1 + 2 = 4.
  EXPECT_EQ(destCopy.totals[1], "@ECHO Destination Result: Folders: 2  Files: 4  Total size: 2000");
}

TEST_F(ScriptGeneratorTest, FoldersAreRemovedDeepestFirstAndOnlyWhenNothingStays) {
  // Keep\Inner\ still holds a file that the exception file hides.
  WriteDstNst({{"Keep\\"},
               {"k.txt", 1},
               {"Keep\\Inner\\"},
               {"hidden.txt", 2},
               {"Old\\"},
               {"o.txt", 3},
               {"Old\\Sub\\"},
               {"s.txt", 4},
               {"Old\\Sub\\Deep\\"},
               {"d1.txt", 5},
               {"d2.txt", 6}});
  // Keep and Keep\Inner are both marked for removal, yet hidden.txt has no row and stays. Inner is
  // therefore not empty, and neither is Keep above it, so neither may get an rd line.
  Row("Keep\\", ToLeft);
  Row("k.txt", ToLeft, 1);
  Row("Keep\\Inner\\", ToLeft);
  Row("Old\\", ToLeft);
  Row("o.txt", ToLeft, 3);
  Row("Old\\Sub\\", ToLeft);
  Row("s.txt", ToLeft, 4);
  Row("Old\\Sub\\Deep\\", ToLeft);
  Row("d1.txt", ToLeft, 5);
  Row("d2.txt", ToLeft, 6);
  Generate();
  Script destDel = Read("Photos_2_Dest-Del.bat");
  Lines dels;
  Lines rds;
  for (const std::string& line : destDel.commands) {
    if (line.rfind("del ", 0) == 0) dels.push_back(line);
    if (line.rfind("rd ", 0) == 0) rds.push_back(line);
  }
  // Within a branch the files of a parent folder come before those of its subfolders. The files of
  // Old precede the one in Keep, although the rows list Keep first.
  EXPECT_EQ(dels, (Lines{"del \"E:\\Backup\\Old\\o.txt\"", "del \"E:\\Backup\\Old\\Sub\\s.txt\"",
                         "del \"E:\\Backup\\Old\\Sub\\Deep\\d1.txt\"",
                         "del \"E:\\Backup\\Old\\Sub\\Deep\\d2.txt\"",
                         "del \"E:\\Backup\\Keep\\k.txt\""}));
  // The rd command removes only empty folders, so Deep has to go before Sub, and Sub before Old.
  EXPECT_EQ(rds, (Lines{"rd \"E:\\Backup\\Old\\Sub\\Deep\"", "rd \"E:\\Backup\\Old\\Sub\"",
                        "rd \"E:\\Backup\\Old\""}));
  // Every del and rd line has its attrib line just before it; all file lines come first.
  ASSERT_EQ(destDel.commands.size(), 16u);
  // Five files and three folders give eight pairs, so 16 lines. The pairs at 0 to 8 are files, and
  // from 10 on they are folders. A folder line any earlier would meet a folder that still has
  // files in it.
  for (std::size_t i = 0; i < destDel.commands.size(); i += 2) {
    std::string target = destDel.commands[i + 1].substr(destDel.commands[i + 1].find('"'));
    EXPECT_EQ(destDel.commands[i], "attrib.exe -H -S -D " + target);
    EXPECT_EQ(destDel.commands[i + 1].rfind("rd ", 0) == 0, i >= 10);
  }
  EXPECT_EQ(destDel.totals, Lines{"@ECHO Removed Folders: 3  Files: 5  Total size: 19"});
  Script destCopy = Read("Photos_3_Dest-Copy.bat");
  ASSERT_EQ(destCopy.totals.size(), 2u);
  // The snapshot has 5 folders and 6 files with 21 bytes. Taking away 3 folders and 5 files with
  // 19 bytes leaves Keep, Inner and the 2 bytes of hidden.txt.
  EXPECT_EQ(destCopy.totals[1], "@ECHO Destination Result: Folders: 2  Files: 1  Total size: 2");
}

// A Destination folder marked as not listed in its snapshot holds what
// nobody knows: even given rows for it, the scripts remove neither it nor the
// folders above it; files of rows around it are deleted as usual.
TEST_F(ScriptGeneratorTest, AFolderMarkedAsNotListedAndItsParentsAreNotRemoved) {
  // The special size on the folder line is the mark for a folder whose contents were not listed.
  // Gone has no mark and no files, so it is known to be empty.
  WriteDstNst({{"Old\\"}, {"o.txt", 3}, {"Old\\Unknown\\", kUnlistedFolderSize}, {"Gone\\"}});
  Row("Old\\", ToLeft);
  Row("o.txt", ToLeft, 3);
  Row("Old\\Unknown\\", ToLeft, kUnlistedFolderSize);
  gui_.answers = {MsgAnswer::kYes};  // every known Destination file goes
  Row("Gone\\", ToLeft);
  Generate();
  Lines removals;
  for (const std::string& line : Read("Photos_2_Dest-Del.bat").commands) {
    if (line.rfind("del ", 0) == 0 || line.rfind("rd ", 0) == 0) removals.push_back(line);
  }
  // Gone is the counterexample: a listed empty folder is still removed. Old keeps its place
  // because Unknown inside it stays, though its own file o.txt is deleted.
  EXPECT_EQ(removals, (Lines{"del \"E:\\Backup\\Old\\o.txt\"", "rd \"E:\\Backup\\Gone\""}));
}

TEST_F(ScriptGeneratorTest, DeepNewFolder) {
  WriteDstNst({{"Photos\\"}, {"p.jpg", 1}, {"Photos\\2020\\"}, {"q.jpg", 2}});
  // The parents Photos and Photos\2020 have no rows of their own, so the generator has to work out
  // the missing levels from the path of the new folder.
  Row("Photos\\2020\\New\\", ToRight);
  Row("n.jpg", ToRight, 40);
  Generate();
  // All three levels are created from the top down, since md lines for the transfer folder cannot
  // rely on anything being there. Dest-Copy below needs just the last one, as the snapshot holds
  // the other two; hence 3 folders here and 1 there.
  EXPECT_EQ(Read("Photos_1_Source-Copy.bat").commands,
            (Lines{"md \"Photos\"", "md \"Photos\\2020\"", "md \"Photos\\2020\\New\"",
                   "copy \"D:\\Data\\Photos\\2020\\New\\n.jpg\" \"Photos\\2020\\New\\n.jpg\""}));
  EXPECT_EQ(Read("Photos_1_Source-Copy.bat").totals,
            Lines{"@ECHO Copied Folders: 3  Files: 1  Total size: 40"});
  EXPECT_EQ(Read("Photos_3_Dest-Copy.bat").commands,
            (Lines{"md \"E:\\Backup\\Photos\\2020\\New\"",
                   "copy \"Photos\\2020\\New\\n.jpg\" \"E:\\Backup\\Photos\\2020\\New\\n.jpg\""}));
  // 1 + 2 + 40 = 43 bytes in three files, and the two folders of the snapshot plus New make three.
  EXPECT_EQ(Read("Photos_3_Dest-Copy.bat").totals,
            (Lines{"@ECHO Copied Folders: 1  Files: 1  Total size: 40",
                   "@ECHO Destination Result: Folders: 3  Files: 3  Total size: 43"}));
  EXPECT_TRUE(Read("Photos_2_Dest-Del.bat").commands.empty());
}

// Names that differ only in letter case are one name on a FAT or exFAT
// stick, and some characters cannot stand in a name there at all: the
// transfer folder gets transfer names, the Destination the real ones.
TEST_F(ScriptGeneratorTest, CaseTwinsAndNamesAStickCannotHoldGetTransferNames) {
  WriteDstNst({{"Photos\\"}, {"same.jpg", 1}});
  Row("Photos\\", Unequal);
  Row("NOTE.txt", ToRight, 1);
  Row("note.txt", ToRight, 2);
  Row("what?.txt", ToRight, 3);
  Row("Photos\\SUB\\", ToRight);
  Row("y.txt", ToRight, 4);
  Row("Photos\\Sub\\", ToRight);
  Row("x.txt", ToRight, 5);
  Generate();
  EXPECT_EQ(
      Read("Photos_1_Source-Copy.bat").commands,
      (Lines{"md \"Photos\"", "copy \"D:\\Data\\Photos\\NOTE.txt\" \"Photos\\NOTE.txt\"",
             "copy \"D:\\Data\\Photos\\note.txt\" \"Photos\\note~2.txt\"",
             "copy \"D:\\Data\\Photos\\what?.txt\" \"Photos\\what_.txt\"", "md \"Photos\\Sub\"",
             "copy \"D:\\Data\\Photos\\Sub\\x.txt\" \"Photos\\Sub\\x.txt\"", "md \"Photos\\SUB~2\"",
             "copy \"D:\\Data\\Photos\\SUB\\y.txt\" \"Photos\\SUB~2\\y.txt\""}));
  EXPECT_EQ(Read("Photos_3_Dest-Copy.bat").commands,
            (Lines{"copy \"Photos\\NOTE.txt\" \"E:\\Backup\\Photos\\NOTE.txt\"",
                   "copy \"Photos\\note~2.txt\" \"E:\\Backup\\Photos\\note.txt\"",
                   "copy \"Photos\\what_.txt\" \"E:\\Backup\\Photos\\what?.txt\"",
                   "md \"E:\\Backup\\Photos\\Sub\"",
                   "copy \"Photos\\Sub\\x.txt\" \"E:\\Backup\\Photos\\Sub\\x.txt\"",
                   "md \"E:\\Backup\\Photos\\SUB\"",
                   "copy \"Photos\\SUB~2\\y.txt\" \"E:\\Backup\\Photos\\SUB\\y.txt\""}));
}

// A top folder of the Source named like a file of the set (the program
// copy, a script) lies beside it in the transfer folder under another name.
TEST_F(ScriptGeneratorTest, TopFoldersNeverTakeTheNamesOfTheSetsOwnFiles) {
  WriteDstNst({{"Photos\\"}, {"same.jpg", 1}});
  Row("KALIDOR\\", ToRight);
  Row("k.txt", ToRight, 1);
  Row("Photos_1_Source-Copy.record\\", ToRight);
  Row("r.txt", ToRight, 1);
  Generate();
  EXPECT_EQ(Read("Photos_1_Source-Copy.bat").commands,
            (Lines{"md \"Photos_1_Source-Copy.record~2\"",
                   "copy \"D:\\Data\\Photos_1_Source-Copy.record\\r.txt\" "
                   "\"Photos_1_Source-Copy.record~2\\r.txt\"",
                   "md \"KALIDOR~2\"", "copy \"D:\\Data\\KALIDOR\\k.txt\" \"KALIDOR~2\\k.txt\""}));
}

TEST_F(ScriptGeneratorTest, FilesDirectlyInTheRoot) {
  WriteDstNst({{"old.txt", 5}, {"keep.txt", 6}, {"Photos\\"}, {"p.jpg", 1}});
  // No folder row comes first, so both files lie in the root. Their paths are the root plus the
  // name, without an extra backslash, and no md line is needed for the transfer folder.
  Row("new.txt", ToRight, 10);
  Row("old.txt", ToLeft, 5);
  Generate();
  EXPECT_EQ(Read("Photos_2_Dest-Del.bat").commands,
            (Lines{"attrib.exe -H -S -D \"E:\\Backup\\old.txt\"", "del \"E:\\Backup\\old.txt\""}));
  EXPECT_EQ(Read("Photos_1_Source-Copy.bat").commands,
            Lines{"copy \"D:\\Data\\new.txt\" \"new.txt\""});
  Script destCopy = Read("Photos_3_Dest-Copy.bat");
  EXPECT_EQ(destCopy.commands, Lines{"copy \"new.txt\" \"E:\\Backup\\new.txt\""});
  ASSERT_EQ(destCopy.totals.size(), 2u);
  // 12 bytes in the snapshot, minus 5 for old.txt, plus 10 for new.txt, gives 17.
  EXPECT_EQ(destCopy.totals[1], "@ECHO Destination Result: Folders: 1  Files: 3  Total size: 17");
}

TEST_F(ScriptGeneratorTest, PathsWithADoubleQuoteGetAWarningAndNoLine) {
  WriteDstNst({{"Photos\\"},
               {"a.jpg", 1},
               {"q\"d.jpg", 2},
               {"u\"v.jpg", 4},
               {"Photos\\Gone\\"},
               {"g\"x.jpg", 3}});
  Row("Photos\\", Unequal);
  Row("b\"c.jpg", ToRight, 100);  // a new file with a quote
  Row("ok.jpg", ToRight, 7);
  Row("q\"d.jpg", ToLeft, 2);      // a file to delete with a quote
  Row("u\"v.jpg", Unequal, 5, 4);  // a changed one: on both sides
  Row("Photos\\Gone\\", ToLeft);   // kept: its file cannot be deleted
  Row("g\"x.jpg", ToLeft, 3);
  Row("Photos\\Say \"Hi\"\\", ToRight);
  Row("in.jpg", ToRight, 1000);
  Row("Photos\\Say \"Hi\"\\Sub\\", ToRight);
  Row("deep.jpg", ToRight, 1000);
  Generate();
  EXPECT_EQ(Read("Photos_1_Source-Copy.bat").commands,
            (Lines{"md \"Photos\"", "copy \"D:\\Data\\Photos\\ok.jpg\" \"Photos\\ok.jpg\""}));
  EXPECT_EQ(Read("Photos_1_Source-Copy.bat").totals,
            Lines{"@ECHO Copied Folders: 1  Files: 1  Total size: 7"});
  EXPECT_TRUE(Read("Photos_2_Dest-Del.bat").commands.empty());
  EXPECT_EQ(Read("Photos_2_Dest-Del.bat").totals,
            Lines{"@ECHO Removed Folders: 0  Files: 0  Total size: 0"});
  EXPECT_EQ(Read("Photos_3_Dest-Copy.bat").commands,
            Lines{"copy \"Photos\\ok.jpg\" \"E:\\Backup\\Photos\\ok.jpg\""});
  EXPECT_EQ(Read("Photos_3_Dest-Copy.bat").totals,
            (Lines{"@ECHO Copied Folders: 0  Files: 1  Total size: 7",
                   "@ECHO Destination Result: Folders: 2  Files: 5  Total size: 17"}));
  // One warning per name, one per folder (nothing for what lies below it),
  // naming the sides it is on, in the order the scripts first meet them.
  const char* const fileEnd =
      "\r\rNo line was written for it.\rYou should synchronize it manually.";
  const char* const folderEnd =
      "\r\rNo line was written for it or for anything in it.\rYou should synchronize it manually.";
  const std::string onDst =
      "Filename/path on Destination contains a double quote, which a BAT file cannot hold:\r";
  const std::string onSrc =
      "Filename/path on Source contains a double quote, which a BAT file cannot hold:\r";
  const std::string onBoth =
      "Filename/path on Source and Destination contains a double quote, which a BAT file cannot "
      "hold:\r";
  EXPECT_EQ(ShownTexts(),
            (Lines{onDst + "E:/Backup/Photos/q\"d.jpg" + fileEnd,
                   onBoth + "D:/Data/Photos/u\"v.jpg\rE:/Backup/Photos/u\"v.jpg" + fileEnd,
                   onDst + "E:/Backup/Photos/Gone/g\"x.jpg" + fileEnd,
                   onSrc + "D:/Data/Photos/b\"c.jpg" + fileEnd,
                   onSrc + "D:/Data/Photos/Say \"Hi\"/" + folderEnd}));
  for (const auto& message : gui_.messages) {
    EXPECT_EQ(message.title, "Warning");
    EXPECT_EQ(message.icon, MsgIcon::kWarning);
  }
}

TEST_F(ScriptGeneratorTest, RootWithADoubleQuoteStopsBeforeAnyScript) {
  SetUpExample();
  struct Case {
    std::string srcRoot;
    std::string dstRoot;
    std::string message;
  };
  const Case cases[] = {
      {"D:\\My \"Data\"\\", "E:\\Backup\\",
       "Can't create the BAT files: the Source folder \"D:/My \"Data\"/\" holds a double quote, "
       "which a BAT file cannot hold"},
      {"D:\\Data\\", "E:\\\"Backup\\",
       "Can't create the BAT files: the Destination folder \"E:/\"Backup/\" holds a double quote, "
       "which a BAT file cannot hold"},
  };
  // Both roots are set in each round, so the quote in the Source root of the first case cannot
  // cause the error of the second. A quote in a root would be in every path below it, so this is
  // an error and not a warning per file.
  for (const Case& c : cases) {
    sources_.srcRoot = c.srcRoot;
    sources_.dstRoot = c.dstRoot;
    try {
      Generate();
      ADD_FAILURE() << "no error";
    } catch (const KalidorError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  EXPECT_TRUE(UsbNames().empty());
  EXPECT_TRUE(gui_.messages.empty());
}

// Both snapshots are needed: without the Source one, every Destination file
// would look like one to delete.
TEST_F(ScriptGeneratorTest, MissingSnapshotOfEitherSideStopsBeforeAnyScript) {
  SetUpExample();
  // A folder with the name of a snapshot exists as a path but is no file, and has to be reported
  // as not found.
  temp_.MakeDir("folder.nst");
  struct Case {
    bool source;
    std::string nst;
    std::string message;
  };
  const Case cases[] = {
      {false, "[Dst nst File Name]",
       "Can't create the BAT files: Destination snapshot \"[Dst nst File Name]\" not found"},
      {false, "", "Can't create the BAT files: no Destination snapshot is chosen"},
      {false, temp_.Internal("usb"),
       "Can't create the BAT files: Destination snapshot \"" + temp_.Native("usb") +
           "\" not found"},
      {true, "", "Can't create the BAT files: no Source snapshot is chosen"},
      {true, temp_.Internal("missing.nst"),
       "Can't create the BAT files: Source snapshot \"" + temp_.Native("missing.nst") +
           "\" not found"},
      {true, temp_.Internal("folder.nst"),
       "Can't create the BAT files: Source snapshot \"" + temp_.Native("folder.nst") +
           "\" not found"},
  };
  for (const Case& c : cases) {
    // Works on a copy, so one side is broken per case and the other keeps its good snapshot. The
    // message can then only come from the side under test.
    ScriptSources sources = sources_;
    (c.source ? sources.srcNstFile : sources.dstNstFile) = c.nst;
    try {
      CreateBatFiles(temp_.Internal("usb\\"), "Photos_", sources, gui_);
      ADD_FAILURE() << "no error for " << c.nst;
    } catch (const KalidorError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  EXPECT_TRUE(UsbNames().empty());
}

TEST_F(ScriptGeneratorTest, UnreadableSourceSnapshotStopsBeforeAnyScript) {
  SetUpExample();
  // The file exists but may not be read, so the check for a missing snapshot passes and opening it
  // has to fail with an IoError.
  ASSERT_EQ(chmod(temp_.Native("src.nst").c_str(), 0), 0);
  // File permissions do not stop the superuser, so under root the expected error could not occur.
  if (access(temp_.Native("src.nst").c_str(), R_OK) == 0) GTEST_SKIP() << "root reads any file";
  EXPECT_THROW(Generate(), IoError);
  EXPECT_TRUE(UsbNames().empty());
}

TEST_F(ScriptGeneratorTest, MalformedDestinationSnapshotStopsBeforeAnyScript) {
  SetUpExample();
  // The header is good and the error comes in the second line, so the snapshot has to be read
  // beyond its root line before anything is written.
  testing::WriteNativeFile(temp_.Native("dst.nst"), "E:\\Backup\\\r\nPhotos\\\tnot a number\r\n");
  EXPECT_THROW(Generate(), KalidorError);
  EXPECT_TRUE(UsbNames().empty());
}

// The scripts and the program copy are put in place all together or not at
// all: whatever fails, the folder keeps its old files byte for byte and no
// temporary file.
TEST_F(ScriptGeneratorTest, AFailureLeavesTheFolderAsItWas) {
  SetUpExample();
  const std::map<std::string, std::string> old = {{"Photos_1_Source-Copy.bat", "old 1"},
                                                  {"Photos_2_Dest-Del.bat", "old 2"},
                                                  {"Photos_3_Dest-Copy.bat", "old 3"},
                                                  {"kalidor", "old program"}};
  auto writeOld = [&] {
    for (const auto& [name, content] : old) temp_.WriteFile("usb/" + name, content);
  };
  // Compares contents and the exact set of names. A leftover temporary file or a new shell twin
  // fails the check just as a changed script does. Names in extra are expected besides the old
  // files.
  auto expectOld = [&](const std::set<std::string>& extra) {
    std::set<std::string> names = extra;
    for (const auto& [name, content] : old) {
      names.insert(name);
      EXPECT_EQ(ReadFile(temp_.Native("usb/" + name)), content) << name;
    }
    EXPECT_EQ(UsbNames(), names);
  };
  {
    SCOPED_TRACE("the program copy fails: its source is missing");
    writeOld();
    // The program is moved away, not deleted, so that it can be put back for the following cases.
    std::filesystem::rename(temp_.Native("prog/kalidor"), temp_.Native("prog/away"));
    try {
      Generate();
      ADD_FAILURE() << "no error";
    } catch (const KalidorError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Can't create the BAT files: the program cannot be copied to \"" +
                    temp_.Native("usb/kalidor") + "\"\rNo such file or directory");
    }
    std::filesystem::rename(temp_.Native("prog/away"), temp_.Native("prog/kalidor"));
    expectOld({});
  }
  {
    SCOPED_TRACE("a folder stands where the last script goes");
    std::filesystem::remove(temp_.Native("usb/Photos_3_Dest-Copy.bat"));
    // The folder has something in it, so it can neither be overwritten by a file nor removed as an
    // empty folder.
    temp_.MakeDir("usb/Photos_3_Dest-Copy.bat/inside");
    EXPECT_THROW(Generate(), IoError);
    // The obstacle is cleared away and the old script written again, so that expectOld can compare
    // the whole folder. What it shows here is that the other files were left alone.
    std::filesystem::remove_all(temp_.Native("usb/Photos_3_Dest-Copy.bat"));
    temp_.WriteFile("usb/Photos_3_Dest-Copy.bat", "old 3");
    expectOld({});
  }
  {
    SCOPED_TRACE("no old scripts: a failure leaves none");
    // With no old files there is nothing to restore, and whatever was already put in place has to
    // be removed. A folder named like the program blocks the program copy, so just that folder may
    // be left.
    for (const auto& [name, content] : old) std::filesystem::remove(temp_.Native("usb/" + name));
    temp_.MakeDir("usb/kalidor");
    EXPECT_THROW(Generate(), IoError);
    EXPECT_EQ(UsbNames(), std::set<std::string>{"kalidor"});
  }
  // A missing target folder is an error and is not created on the way.
  EXPECT_THROW(CreateBatFiles(temp_.Internal("no-such-folder"), "x", sources_, gui_), IoError);
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("no-such-folder")));
}

// ctest-label threaded: ScriptGeneratorTest.ABadLineOfTheDestinationSnapshotLeavesTheOldFiles

// The Destination snapshot is read on the work pool while the deletion
// lines are written: a bad line in it is the error of the whole command,
// naming the file and the line, and nothing of the set is left.
TEST_F(ScriptGeneratorTest, ABadLineOfTheDestinationSnapshotLeavesTheOldFiles) {
  SetUpExample();
  temp_.WriteFile("usb/Photos_2_Dest-Del.bat", "old 2");
  WriteDstNst({{"Photos\\"}, {"a.jpg", 1}, {"Photos\\..\\"}, {"b.jpg", 2}});
  try {
    Generate();
    ADD_FAILURE() << "no error";
  } catch (const KalidorError& error) {
    EXPECT_EQ(std::string(error.what()), "Illegal path: a \".\" or \"..\" segment\rFile " +
                                             temp_.Native("dst.nst") + ", line 4");
  }
  EXPECT_EQ(ReadFile(temp_.Native("usb/Photos_2_Dest-Del.bat")), "old 2");
  EXPECT_EQ(UsbNames(), std::set<std::string>{"Photos_2_Dest-Del.bat"});
}

// ctest-label threaded: ScriptGeneratorTest.ABigDestinationSnapshotGivesTheScriptsOfASmallOne
// ctest-label threaded: ScriptGeneratorTest.ABadLineNearTheEndOfABigDestinationSnapshotStopsIt
// ctest-label threaded: ScriptGeneratorTest.AStopWhileABigDestinationIsReadInPartsLeavesNothing

// The worked example's Destination snapshot with `folders` more folders of
// 12 files of 1 byte each behind it: big enough, with 17,000, to be read
// in parts.
std::vector<NstLine> BigDestination(int folders) {
  std::vector<NstLine> lines = {{"Photos\\"},   {"a.jpg", 900},    {"c.jpg", 300},
                                {"d.jpg", 100}, {"Photos\\Old\\"}, {"x.jpg", 200}};
  for (int folder = 0; folder < folders; ++folder) {
    lines.push_back({"Zfill\\" + std::to_string(folder) + "\\"});
    for (int file = 0; file < 12; ++file)
      lines.push_back({"a file named " + std::to_string(file) + ".jpg", 1});
  }
  return lines;
}

// A Destination snapshot above the size read in parts gives the worked
// example's lines, and its totals count every entry of it.
TEST_F(ScriptGeneratorTest, ABigDestinationSnapshotGivesTheScriptsOfASmallOne) {
  SetUpExample();
  constexpr int kFolders = 17000;
  WriteDstNst(BigDestination(kFolders));
  ASSERT_GT(std::filesystem::file_size(temp_.Native("dst.nst")), NstSplitting().fromBytes);
  Generate();
  EXPECT_EQ(Read("Photos_2_Dest-Del.bat").commands.size(), 8u);
  Script destCopy = Read("Photos_3_Dest-Copy.bat");
  EXPECT_EQ(destCopy.commands, (Lines{"copy \"Photos\\a.jpg\" \"E:\\Backup\\Photos\\a.jpg\"",
                                      "copy \"Photos\\b.jpg\" \"E:\\Backup\\Photos\\b.jpg\""}));
  EXPECT_EQ(destCopy.totals,
            (Lines{"@ECHO Copied Folders: 0  Files: 2  Total size: 1500",
                   "@ECHO Destination Result: Folders: " + std::to_string(2 + kFolders) +
                       "  Files: " + std::to_string(3 + 12 * kFolders) +
                       "  Total size: " + std::to_string(1600 + 12 * kFolders)}));
}

// A bad line in a late part of a big Destination snapshot is the error of
// one reader, with its line number, and nothing of the set is left.
TEST_F(ScriptGeneratorTest, ABadLineNearTheEndOfABigDestinationSnapshotStopsIt) {
  SetUpExample();
  constexpr int kFolders = 17000;
  WriteDstNst(BigDestination(kFolders));
  const std::string bad = "Zfill\\late\\\t0\t2017.9.22\t12:0";
  testing::WriteNativeFile(temp_.Native("dst.nst"),
                           ReadFile(temp_.Native("dst.nst")) + bad + "\r\n" +
                               "a file named 0.jpg\t1\t2017.9.22\t12:0.0\r\n");
  try {
    Generate();
    ADD_FAILURE() << "no error";
  } catch (const KalidorError& error) {
    const std::int64_t line = 1 + 6 + 13 * kFolders + 1;
    EXPECT_EQ(testing::WithoutCheckLine(error.what()), "can't find \".\"\rin line\r" + bad +
                                                           "\rFile " + temp_.Native("dst.nst") +
                                                           ", line " + std::to_string(line));
  }
  EXPECT_TRUE(UsbNames().empty());
}

// A stop asked for while the parts of a big Destination snapshot are read
// ends every part, and nothing of the set is left.
TEST_F(ScriptGeneratorTest, AStopWhileABigDestinationIsReadInPartsLeavesNothing) {
  SetUpExample();
  WriteDstNst(BigDestination(17000));
  int reads = 0;
  {
    ScopedFault counted(testing::CountCalls(SysCall::kRead, "dst.nst"));
    Generate();
    reads = counted.strikes();
  }
  ASSERT_GT(reads, 4);
  for (const std::string& name : UsbNames()) std::filesystem::remove(temp_.Native("usb/" + name));
  FaultPlan stop = testing::CountCalls(SysCall::kRead, "dst.nst");
  stop.skip = reads / 2;  // the stop comes with half of the reads still to go
  stop.count = 1;
  stop.onStrike = [] { RequestStop(); };
  {
    ScopedFault fault(stop);
    EXPECT_THROW(Generate(), Interrupted);
    EXPECT_EQ(fault.strikes(), 1);
  }
  ClearStopRequest();
  EXPECT_TRUE(UsbNames().empty());
}

TEST_F(ScriptGeneratorTest, ExistingScriptsAreReplaced) {
  SetUpExample();
  temp_.WriteFile("usb/Photos_2_Dest-Del.bat", "old text");
  temp_.WriteFile("usb/kalidor", "old program");
  Generate();
  // Four things are removed in the worked example, three files and one folder, each with an attrib
  // line: 8 commands.
  EXPECT_EQ(Read("Photos_2_Dest-Del.bat").commands.size(), 8u);
  EXPECT_EQ(ReadFile(temp_.Native("usb/kalidor")), "#!/bin/sh\nexit 0\n");
}

// The program copy is the travelling copy under the running program's name,
// or the program itself with a warning that it needs the same libraries.
TEST_F(ScriptGeneratorTest, TheProgramCopyIsTheTravellingCopyUnderTheProgramsName) {
  SetUpExample();
  temp_.WriteFile("prog/kalidor_travel", "travelling copy");
  chmod(temp_.Native("prog/kalidor_travel").c_str(), 0755);
  sources_.programCopy = {temp_.Internal("prog/kalidor_travel"), false};
  Generate();
  EXPECT_EQ(ReadFile(temp_.Native("usb/kalidor")), "travelling copy");
  EXPECT_TRUE(access(temp_.Native("usb/kalidor").c_str(), X_OK) == 0);
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("usb/kalidor_travel")));
  EXPECT_TRUE(Shown().empty()) << ShownTexts()[0];

  sources_.programCopy = {sources_.programPath, true};
  gui_ = FakeGui();
  Generate();
  EXPECT_EQ(ReadFile(temp_.Native("usb/kalidor")), "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].title, "Warning");
  EXPECT_EQ(Shown()[0].buttons, MsgButtons::kOk);
  EXPECT_EQ(Shown()[0].text, ProgramCopyWarning(sources_.programPath));
  EXPECT_NE(Shown()[0].text.find("the same shared libraries"), std::string::npos);
}

// The DOS-name check with a single-byte pair: each line warns for its side.
class ScriptGeneratorWesternTest : public ScriptGeneratorTest {
 private:
  // A member of the derived class is built after the base fixture and before the test body, so the
  // code pages apply while snapshot and scripts are written. They are put back before the base
  // fixture is taken down.
  ScopedCodePages western_{"WINDOWS-1252", "CP850"};
};

TEST_F(ScriptGeneratorWesternTest, IllegalDosCharsWarnPerLineAndTheLineHoldsTheOemText) {
  WriteDstNst({{"Caf\xe9\\"}, {"old\x80.txt", 4}, {"same.txt", 1}});
  Row("Caf\xe9\\", Unequal);       // "Café": exists in CP850
  Row("new\x80.txt", ToRight, 3);  // the euro sign does not
  Row("old\x80.txt", ToLeft, 4);
  Generate();
  // The transfer names have "_" for each byte that is no UTF-8 (the names
  // here are Windows-1252 text).
  EXPECT_EQ(Read("Photos_1_Source-Copy.bat").commands,
            (Lines{"md \"Caf_\"", "copy \"D:\\Data\\Caf\x82\\new?.txt\" \"Caf_\\new_.txt\""}));
  EXPECT_EQ(Read("Photos_2_Dest-Del.bat").commands,
            (Lines{"attrib.exe -H -S -D \"E:\\Backup\\Caf\x82\\old?.txt\"",
                   "del \"E:\\Backup\\Caf\x82\\old?.txt\""}));
  Lines sides;
  for (const std::string& text : ShownTexts())
    sides.push_back(text.substr(0, text.find(" contains")));
  // Dest-Del: attrib/del share one check; Source-Copy: the transfer path;
  // Dest-Copy: the transfer path.
  EXPECT_EQ(sides, (Lines{"Filename/path on Destination", "Filename/path on Source",
                          "Filename/path on Destination"}));
  EXPECT_EQ(gui_.clipboard, "Caf\xe9\\new?.txt");
}

// The three scripts run by the executor carry the Source into the
// Destination through the transfer folder.
TEST_F(ScriptGeneratorTest, RunningTheScriptsSynchronizesTheDestination) {
  SetUpRunnableTrees();
  // An empty prefix gives the plain names that RunScripts looks for.
  Generate("");
  RunScripts();
  // No message also means that the read-only c.jpg was deleted without a question and that the
  // recorded sizes and times matched.
  EXPECT_TRUE(gui_.messages.empty()) << gui_.MessageTexts()[0];
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_.Native("dst"))) {
    files.insert(std::filesystem::relative(entry.path(), temp_.Native("dst")).string());
  }
  // The listing includes folders, so the removal of Old and the creation of New are checked too.
  // Missing from it are c.jpg and Old\x.jpg, which were only on the Destination.
  EXPECT_EQ(files, (std::set<std::string>{"Photos", "Photos/2020", "Photos/2020/New",
                                          "Photos/2020/New/n.jpg", "Photos/2020/q.jpg",
                                          "Photos/a.jpg", "Photos/b.jpg"}));
  EXPECT_EQ(ReadFile(temp_.Native("dst/Photos/a.jpg")), "new a");
  // The time has to survive two copies, into the transfer folder and out of it. Whole seconds are
  // compared, so a file system with coarser fractions does not matter.
  EXPECT_EQ(MtimeOf(temp_.Native("dst/Photos/a.jpg")).tv_sec,
            MtimeOf(temp_.Native("src/Photos/a.jpg")).tv_sec);
}

// Planned failures in each step of writing the scripts and putting them in
// place: none of them leaves a new script beside the old ones, the old
// files stay byte for byte, and no temporary file is left.
// A Destination file edited after the Destination's snapshot survives both
// Destination scripts: Dest-Del keeps it (the user answers Ignore) and
// Dest-Copy never replaces it; the rest goes through.
TEST_F(ScriptGeneratorTest, AFileEditedAfterTheDestinationSnapshotSurvivesDelAndCopy) {
  SetUpRunnableTrees();
  Generate("");
  temp_.WriteFile("dst/Photos/a.jpg", "edited by hand");     // changed, to be replaced
  temp_.SetTime("dst/Photos/c.jpg", "2024-01-01 09:00:00");  // only here, to be deleted
  gui_.answers.assign(5, MsgAnswer::kIgnore);  // attrib and del of each, the copy onto a.jpg
  RunScripts();
  EXPECT_EQ(gui_.messages.size(), 5u);
  for (const std::string& text : gui_.MessageTexts()) {
    EXPECT_TRUE(text.find("changed since its snapshot") != std::string::npos ||
                text.find("another file of that name is in the Destination folder") !=
                    std::string::npos)
        << text;
  }
  EXPECT_EQ(ReadFile(temp_.Native("dst/Photos/a.jpg")), "edited by hand");
  EXPECT_EQ(ReadFile(temp_.Native("dst/Photos/c.jpg")), "c");
  EXPECT_EQ(ReadFile(temp_.Native("dst/Photos/b.jpg")), "b");
  EXPECT_FALSE(std::filesystem::exists(temp_.Native("dst/Photos/Old")));
}

// Scripts that would wipe the Destination are written only after a Yes:
// when every file of the Destination snapshot would go, and when a top
// folder of the Destination would be removed while a Source top folder of
// another name is copied. No writes nothing.
TEST_F(ScriptGeneratorTest, ScriptsThatWouldWipeTheDestinationAskFirst) {
  struct Case {
    std::string name;
    std::vector<NstLine> destination;
    std::vector<std::pair<std::string, std::uint8_t>> rows;  // name, state; files of size 2
    std::string question;                                    // empty: no question
  };
  const std::string end = "\r\rCreate the BAT files anyway?";
  std::vector<Case> cases = {
      {"every file goes",
       {{"Photos\\"}, {"a.jpg", 2}, {"b.jpg", 2}},
       {{"Photos\\", Unequal}, {"a.jpg", Unequal}, {"b.jpg", ToLeft}},
       "The BAT files would delete every file on the Destination (2 files, 4 bytes) in "
       "\"E:/Backup/\": no "
       "file there is equal to the Source." +
           end},
      {"another folder's name",
       {{"Photos\\"}, {"a.jpg", 2}, {"Keep\\"}, {"k.txt", 2}},
       {{"Photos\\", ToLeft}, {"a.jpg", ToLeft}, {"Photos-backup\\", ToRight}, {"a.jpg", ToRight}},
       "The Destination folder \"E:/Backup/Photos\" would be removed (1 file, 2 bytes) while the "
       "Source "
       "folder \"D:/Data/Photos-backup\" is copied: their names differ." +
           end},
      {"an ordinary difference",
       {{"Photos\\"}, {"a.jpg", 2}, {"same.jpg", 2}, {"Old\\"}, {"o.jpg", 2}},
       {{"Photos\\", Unequal}, {"a.jpg", Unequal}, {"Old\\", ToLeft}, {"o.jpg", ToLeft}},
       ""},
  };
  // One equal file does not hide that all the others go: more than half of
  // the Destination's files, from 100 on, is asked about too.
  auto mostGo = [&](int going, int staying, const std::string& question) {
    Case c{"", {{"Photos\\"}}, {{"Photos\\", Unequal}}, question};
    c.name = std::to_string(going) + " of " + std::to_string(going + staying) + " go";
    for (int i = 0; i < going + staying; ++i) {
      const std::string name = "f" + std::to_string(10000 + i) + ".jpg";
      c.destination.push_back({name, 2});
      if (i < going) c.rows.push_back({name, ToLeft});
    }
    return c;
  };
  cases.push_back(mostGo(1000, 1,
                         "The BAT files would delete 1000 of the 1001 files on the Destination "
                         "(1000 files, 2000 bytes) in \"E:/Backup/\": more than half of them." +
                             end));
  cases.push_back(mostGo(99, 1, ""));
  cases.push_back(mostGo(100, 100, ""));
  for (const Case& test : cases) {
    for (MsgAnswer answer : {MsgAnswer::kNo, MsgAnswer::kYes}) {
      SCOPED_TRACE(test.name + (answer == MsgAnswer::kYes ? ", Yes" : ", No"));
      std::filesystem::remove_all(temp_.Native("usb"));
      temp_.MakeDir("usb");
      WriteDstNst(test.destination);
      rows_.clear();
      for (const auto& [name, state] : test.rows) Row(name, state, 2, 2);
      gui_ = FakeGui();
      if (!test.question.empty()) gui_.answers = {answer};
      bool written = CreateBatFiles(temp_.Internal("usb\\"), "P_", sources_, gui_);
      bool asked = !test.question.empty();
      EXPECT_EQ(written, !asked || answer == MsgAnswer::kYes);
      ASSERT_EQ(Shown().size(), asked ? 1u : 0u);
      if (asked) {
        EXPECT_EQ(Shown()[0].title, "Warning");
        EXPECT_EQ(Shown()[0].buttons, MsgButtons::kYesNo);
        EXPECT_EQ(Shown()[0].text, test.question);
      }
      EXPECT_EQ(UsbNames().size(), written ? 7u : 0u);
    }
  }
}

// Keeps every thread of the shared pool busy while it lives, so that what
// the generator hands to the pool (the shell twins' lines, the syncs of the
// publish, which run at once) is done by the generator itself, in the order
// of its code: a counted fault then strikes the same call in every run.
class SharedPoolKeptBusy {
 public:
  SharedPoolKeptBusy() {
    WorkPool& pool = WorkPool::Shared();
    for (unsigned k = 0; k < pool.Threads(); ++k) pool.Post([this] { Hold(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return holding_ == pool.Threads(); });
  }
  ~SharedPoolKeptBusy() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return holding_ == 0; });
  }
  SharedPoolKeptBusy(const SharedPoolKeptBusy&) = delete;
  SharedPoolKeptBusy& operator=(const SharedPoolKeptBusy&) = delete;

 private:
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++holding_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    --holding_;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned holding_ = 0;  // guarded by mutex_
  bool released_ = false;
};

TEST_F(ScriptGeneratorTest, AFailureInAnyStepOfWritingOrPublishingLeavesTheOldFiles) {
  SetUpExample();
  const std::map<std::string, std::string> old = {{"Photos_1_Source-Copy.bat", "old 1"},
                                                  {"Photos_2_Dest-Del.bat", "old 2"},
                                                  {"Photos_3_Dest-Copy.bat", "old 3"},
                                                  {"kalidor", "old program"}};
  for (const auto& [name, content] : old) temp_.WriteFile("usb/" + name, content);
  const std::string usb = temp_.Native("usb/");
  const std::string cannotCopy =
      "Can't create the BAT files: the program cannot be copied to \"" + usb + "kalidor\"\r";
  struct Case {
    const char* what;
    SysCall call;
    int error;
    std::string pathPart;
    int skip;
    bool partFirst;
    std::string message;
    int count = 1;
  };
  // Everything is written under temporary names (".kalidor-..."), the
  // scripts in the order 2, 1, 3, each followed by its shell twin, then the
  // program copy; the publish then syncs them all at once (here, with the
  // pool kept busy, one after another) and places them in that order.
  const Case cases[] = {
      {"open of the deletion script", SysCall::kOpen, EMFILE, "usb/.kalidor-", 0, false,
       "Too many open files\r" + usb + "Photos_2_Dest-Del.bat"},
      {"write of the deletion script", SysCall::kWrite, ENOSPC, "usb/.kalidor-", 0, true,
       "Disk full\r" + usb + "Photos_2_Dest-Del.bat"},
      {"write of the deletion twin", SysCall::kWrite, ENOSPC, "usb/.kalidor-", 1, true,
       "Disk full\r" + usb + "Photos_2_Dest-Del.sh"},
      {"write of the source copy script", SysCall::kWrite, ENOSPC, "usb/.kalidor-", 2, true,
       "Disk full\r" + usb + "Photos_1_Source-Copy.bat"},
      {"write of the destination copy script", SysCall::kWrite, ENOSPC, "usb/.kalidor-", 4, true,
       "Disk full\r" + usb + "Photos_3_Dest-Copy.bat"},
      {"write of the destination copy twin", SysCall::kWrite, ENOSPC, "usb/.kalidor-", 5, true,
       "Disk full\r" + usb + "Photos_3_Dest-Copy.sh"},
      {"write of the program copy", SysCall::kWrite, ENOSPC, "usb/.kalidor-", 6, false,
       cannotCopy + "No space left on device"},
      {"sync of the program copy", SysCall::kFsync, EIO, "usb/.kalidor-", 6, false,
       "I/O error 5: Input/output error\r" + usb + "kalidor"},
      // The syncs of the publish run at once; the first file that failed in
      // the order added is named.
      {"sync of every file of the publish", SysCall::kFsync, EIO, "usb/.kalidor-", 0, false,
       "I/O error 5: Input/output error\r" + usb + "Photos_2_Dest-Del.bat", -1},
      {"placing the deletion script", SysCall::kRename, EACCES,
       "\n" + usb + "Photos_2_Dest-Del.bat", 0, false,
       "File access denied: Permission denied\r" + usb + "Photos_2_Dest-Del.bat"},
      {"placing the source copy script", SysCall::kRename, EACCES,
       "\n" + usb + "Photos_1_Source-Copy.bat", 0, false,
       "File access denied: Permission denied\r" + usb + "Photos_1_Source-Copy.bat"},
      {"placing the destination copy script", SysCall::kRename, EIO,
       "\n" + usb + "Photos_3_Dest-Copy.bat", 0, false,
       "I/O error 5: Input/output error\r" + usb + "Photos_3_Dest-Copy.bat"},
      {"placing the deletion twin", SysCall::kRename, EACCES, "\n" + usb + "Photos_2_Dest-Del.sh",
       0, false, "File access denied: Permission denied\r" + usb + "Photos_2_Dest-Del.sh"},
      {"placing the program copy", SysCall::kRename, EACCES, "\n" + usb + "kalidor", 0, false,
       "File access denied: Permission denied\r" + usb + "kalidor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultPlan plan;
    plan.call = c.call;
    plan.error = c.error;
    plan.pathPart = c.pathPart;
    plan.skip = c.skip;
    plan.partFirst = c.partFirst;
    plan.count = c.count;
    {
      SharedPoolKeptBusy inOrder;
      ScopedFault fault(plan);
      try {
        Generate();
        ADD_FAILURE() << "no error";
      } catch (const KalidorError& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
      }
      EXPECT_GE(fault.strikes(), 1);
    }
    std::set<std::string> names;
    for (const auto& [name, content] : old) {
      names.insert(name);
      EXPECT_EQ(ReadFile(usb + name), content) << name;
    }
    EXPECT_EQ(UsbNames(), names);
  }
  // Once the faults are spent, the same call writes them all, each file
  // synced once.
  {
    ScopedFault counted(testing::CountCalls(SysCall::kFsync, "usb/.kalidor-"));
    Generate();
    EXPECT_EQ(counted.strikes(), 7);
  }
  EXPECT_EQ(ReadFile(usb + "kalidor"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(Read("Photos_2_Dest-Del.bat").commands.size(), 8u);
}

TEST_F(ScriptGeneratorTest, AStopDuringTheProgramCopyIsTheStopAndLeavesTheOldFiles) {
  SetUpExample();
  temp_.WriteFile("usb/Photos_2_Dest-Del.bat", "old 2");
  FaultPlan stop;
  stop.call = SysCall::kRead;
  // With error 0 the fault serves as a hook: it picks the moment in the middle of copying the
  // program, when the scripts are already written under temporary names.
  stop.error = 0;  // the read runs; the stop is asked for meanwhile
  stop.pathPart = "prog/kalidor";
  stop.onStrike = [] { RequestStop(); };
  {
    ScopedFault fault(stop);
    // The stop has to come out as Interrupted and not be wrapped in the message that the program
    // cannot be copied.
    EXPECT_THROW(Generate(), Interrupted);
    EXPECT_EQ(fault.strikes(), 1);
  }
  // The request outlasts the call that it stopped, so it has to be cleared here or it would reach
  // later work in the same process.
  ClearStopRequest();
  EXPECT_EQ(ReadFile(temp_.Native("usb/Photos_2_Dest-Del.bat")), "old 2");
  EXPECT_EQ(UsbNames(), std::set<std::string>{"Photos_2_Dest-Del.bat"});
}

// The summary after /MKBAT names each script with what it will do.
TEST(SummaryTextTest, NamesEachScriptWithItsCountsInTheRightNumber) {
  BatFilesSummary summary;
  summary.sourceCopy = {1, 1, 1};  // folders, files, bytes
  summary.destDel = {0, 2, 30};
  summary.destCopy = {2, 1, 1};
  EXPECT_EQ(SummaryText(summary),
            "1_Source-Copy copies 1 file (1 byte) into 1 new folder; 2_Dest-Del deletes 2 files "
            "(30 bytes) and removes 0 folders; 3_Dest-Copy copies 1 file (1 byte) into place and "
            "makes 2 folders");
  EXPECT_EQ(ScriptDoes(ScriptKind::kDestDel, summary),
            "deletes 2 files (30 bytes) and removes 0 folders");
}

}  // namespace
}  // namespace kalidor
