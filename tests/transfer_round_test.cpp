// A whole round through a transfer folder as users make it: scan both sides,
// write the scripts, run Source-Copy, carry the folder, run Dest-Del and
// Dest-Copy; and what an untrusted transfer disk may do to the files on the
// way (a flipped byte, a file left from an earlier round, a record of
// another set, times moved by a disk in another time zone).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

namespace kalidor {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempFolder;

class TransferRoundTest : public ::testing::Test {
 protected:
  TransferRoundTest() { fs::create_directories(Transfer()); }

  // The transfer folder, native, ending with "/".
  virtual std::string Transfer() const { return temp.Native("transfer/"); }

  ProgramRun Kalidor(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"--headless"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(KALIDOR_EXE, all, temp.native());
  }

  void File(const std::string& relative, const std::string& content, mode_t mode = 0644,
            const std::string& time = "2024-03-05 10:00:00") {
    temp.WriteFile(relative, content);
    temp.SetTime(relative, time);
    ASSERT_EQ(chmod(temp.Native(relative).c_str(), mode), 0);
  }

  // Scans both sides, compares by size and date and writes the scripts. A
  // file equal on both sides keeps the scripts from looking like a wipe.
  void WriteScripts() {
    File("src/Photos/same.txt", "same");
    File("dst/Photos/same.txt", "same");
    for (const char* side : {"src", "dst"}) {
      ProgramRun scan = Kalidor({"/SRC", temp.Native(std::string(side) + "/Photos/"),
                                 temp.Native(std::string(side) + ".nst"), "/EXIT"});
      ASSERT_EQ(scan.exitCode, 0) << scan.err;
    }
    ProgramRun made = Kalidor({"/SRC", temp.Native("src.nst"), "/DST", temp.Native("dst.nst"),
                               "/SIZE", "/DATE", "/CMP", "/MKBAT", Transfer() + "P_", "/EXIT"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  ProgramRun RunScript(const std::string& name) const {
    return RunProgram(Transfer() + "kalidor", {"--on-error=ignore", "/BAT", name, "/EXIT"},
                      Transfer());
  }

  TempFolder temp;
};

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(TransferRoundTest, EveryFileArrivesWithItsContentModeAndExactTime) {
  File("src/Photos/private.txt", "only mine", 0600);
  File("src/Photos/readonly.txt", "do not touch", 0444);
  File("src/Photos/tool.sh", "#!/bin/sh\n", 0755);
  File("src/Photos/Sub/new.jpg", "new", 0640);
  File("src/Photos/changed.txt", "new version, longer", 0644);
  File("dst/Photos/changed.txt", "old version", 0644);
  // A time with nanoseconds, which snapshots do not hold but the record does.
  const struct timespec times[2] = {{1709632496, 123456789}, {1709632496, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, temp.Native("src/Photos/private.txt").c_str(), times, 0), 0);
  WriteScripts();
  for (const char* script : {"P_1_Source-Copy.bat", "P_2_Dest-Del.bat", "P_3_Dest-Copy.bat"}) {
    ProgramRun run = RunScript(script);
    EXPECT_EQ(run.exitCode, 0) << script << "\n" << run.err;
  }
  for (const char* name :
       {"private.txt", "readonly.txt", "tool.sh", "Sub/new.jpg", "changed.txt"}) {
    SCOPED_TRACE(name);
    const std::string src = temp.Native(std::string("src/Photos/") + name);
    const std::string dst = temp.Native(std::string("dst/Photos/") + name);
    EXPECT_EQ(ReadFile(dst), ReadFile(src));
    EXPECT_EQ(ModeOf(dst), ModeOf(src));
    EXPECT_EQ(testing::MtimeOf(dst).tv_sec, testing::MtimeOf(src).tv_sec);
    EXPECT_EQ(testing::MtimeOf(dst).tv_nsec, testing::MtimeOf(src).tv_nsec);
  }
}

// What the transfer disk brings back is checked against the record before
// anything of it reaches the Destination.
TEST_F(TransferRoundTest, ADamagedOrUnlistedFileNeverReachesTheDestination) {
  File("src/Photos/good.txt", "good");
  File("src/Photos/flipped.txt", "one byte flips");
  File("src/Photos/shorter.txt", "cut short on the stick");
  File("src/Photos/stale.txt", "the new version");
  File("dst/Photos/keep.txt", "kept");
  WriteScripts();
  // An older file of that name is on the stick already: Source-Copy fails
  // it (answered Ignore) and does not record it.
  fs::create_directories(Transfer() + "Photos");
  testing::WriteNativeFile(Transfer() + "Photos/stale.txt", "an old version");
  ProgramRun copy = RunScript("P_1_Source-Copy.bat");
  EXPECT_EQ(copy.exitCode, 1);
  EXPECT_NE(copy.err.find("an older file of that name is in the transfer folder"),
            std::string::npos)
      << copy.err;
  // On the way: a flipped byte (same size), a file cut short.
  {
    std::fstream flipped(Transfer() + "Photos/flipped.txt", std::ios::in | std::ios::out);
    flipped.seekp(4);
    flipped.put('B');
  }
  ASSERT_EQ(truncate((Transfer() + "Photos/shorter.txt").c_str(), 5), 0);
  EXPECT_EQ(RunScript("P_2_Dest-Del.bat").exitCode, 0);
  ProgramRun in = RunScript("P_3_Dest-Copy.bat");
  EXPECT_EQ(in.exitCode, 1);
  EXPECT_NE(in.err.find("damaged on the transfer disk: checksum differs\nLine: "),
            std::string::npos)
      << in.err;
  EXPECT_NE(in.err.find("damaged on the transfer disk: its size differs from the transfer record "
                        "(recorded 22 bytes, now 5)"),
            std::string::npos)
      << in.err;
  EXPECT_NE(in.err.find("the transfer record does not list it"), std::string::npos) << in.err;
  EXPECT_EQ(ReadFile(temp.Native("dst/Photos/good.txt")), "good");
  for (const char* refused : {"flipped.txt", "shorter.txt", "stale.txt"}) {
    EXPECT_FALSE(fs::exists(temp.Native(std::string("dst/Photos/") + refused))) << refused;
  }
  EXPECT_EQ(testing::NamesIn(temp.Native("dst/Photos")),
            (std::set<std::string>{"good.txt", "same.txt"}));
}

// A disk read in another time zone (FAT keeps local time) shows every
// carried file an hour off; the Destination still gets the Source's time.
TEST_F(TransferRoundTest, TimesComeFromTheRecordNotFromTheDisk) {
  File("src/Photos/a.txt", "a", 0644, "2024-03-05 10:00:00");
  WriteScripts();
  ASSERT_EQ(RunScript("P_1_Source-Copy.bat").exitCode, 0);
  const struct timespec shifted[2] = {
      {0, UTIME_OMIT}, {testing::MtimeOf(Transfer() + "Photos/a.txt").tv_sec + 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (Transfer() + "Photos/a.txt").c_str(), shifted, 0), 0);
  ASSERT_EQ(RunScript("P_3_Dest-Copy.bat").exitCode, 0);
  EXPECT_EQ(testing::MtimeOf(temp.Native("dst/Photos/a.txt")).tv_sec,
            testing::MtimeOf(temp.Native("src/Photos/a.txt")).tv_sec);
}

// Scripts and records of two /MKBAT runs never mix.
TEST_F(TransferRoundTest, ScriptsOfAnotherSetAreRefusedBeforeAnyLine) {
  File("src/Photos/a.txt", "a");
  File("dst/Photos/old.txt", "old");
  WriteScripts();
  ASSERT_EQ(RunScript("P_1_Source-Copy.bat").exitCode, 0);
  const std::string firstDestCopy = ReadFile(Transfer() + "P_3_Dest-Copy.bat");
  WriteScripts();  // a second set into the same folder: its record is not written yet
  ProgramRun stale = RunScript("P_3_Dest-Copy.bat");
  EXPECT_EQ(stale.exitCode, 1);
  EXPECT_NE(stale.err.find("belongs to another set of scripts: run this set's Source-Copy first"),
            std::string::npos)
      << stale.err;
  EXPECT_FALSE(fs::exists(temp.Native("dst/Photos/a.txt")));
  // One script of the first set among the second set's.
  testing::WriteNativeFile(Transfer() + "P_3_Dest-Copy.bat", firstDestCopy);
  ProgramRun mixed = RunScript("P_2_Dest-Del.bat");
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_NE(mixed.err.find("belongs to another set of scripts: they come from different /MKBAT"),
            std::string::npos)
      << mixed.err;
  EXPECT_EQ(ReadFile(temp.Native("dst/Photos/old.txt")), "old");
}

// A Destination disk that is not mounted is no finished run.
TEST_F(TransferRoundTest, AMissingDestinationFolderStopsTheRunBeforeAnyLine) {
  File("src/Photos/a.txt", "a");
  File("dst/Photos/old.txt", "old");
  WriteScripts();
  fs::rename(temp.Native("dst"), temp.Native("unmounted"));
  ProgramRun run = RunScript("P_2_Dest-Del.bat");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("kalidor: The Destination folder \"" + temp.Native("dst/") +
                         "\" that this script works in is missing (is its disk mounted?): no "
                         "line was carried out.\n"),
            std::string::npos)
      << run.err;
  // A link in its place: no line acts through it, and the run says why.
  ASSERT_EQ(symlink(temp.Native("unmounted").c_str(), temp.Native("dst").c_str()), 0);
  ProgramRun linked = RunScript("P_2_Dest-Del.bat");
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_NE(linked.err.find("\" that this script works in lies below a symbolic link, which no "
                            "line acts through (scan the real path instead)"),
            std::string::npos)
      << linked.err;
  EXPECT_EQ(ReadFile(temp.Native("unmounted/Photos/old.txt")), "old");
}

// Snapshots written on Windows computers (a share, a drive) compare like
// any; their scripts are for the command interpreter there, and Kalidor's
// executor on Linux carries out none of their lines.
TEST_F(TransferRoundTest, SnapshotsOfWindowsComputersCompareAndTheirScriptsAreRefusedHere) {
  const std::string entry = "\t0\t2024.3.5\t10:0.0\r\n";
  temp.WriteFile("src.nst",
                 "\\\\server\\share\\\r\nPhotos\\" + entry + "a.jpg\t5\t2024.3.5\t10:0.0\r\n");
  temp.WriteFile("dst.nst", "D:\\Backup\\\r\nPhotos\\" + entry + "b.jpg\t7\t2024.3.5\t10:0.0\r\n" +
                                "same.jpg\t1\t2024.3.5\t10:0.0\r\n");
  std::string sameLine = "same.jpg\t1\t2024.3.5\t10:0.0\r\n";
  temp.WriteFile("src.nst", ReadFile(temp.Native("src.nst")) + sameLine);
  ProgramRun made = Kalidor({"/SRC", temp.Native("src.nst"), "/DST", temp.Native("dst.nst"),
                             "/SIZE", "/DATE", "/CMP", "/MKBAT", Transfer() + "P_", "/EXIT"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NE(made.out.find("Equal: 1  Unequal: 0  ToRight: 1  ToLeft: 1"), std::string::npos)
      << made.out;
  EXPECT_NE(made.err.find("Warning: The snapshots name folders of a Windows computer "
                          "(\"\\\\server\\share\\\" and \"D:\\Backup\\\")"),
            std::string::npos)
      << made.err;
  EXPECT_NE(ReadFile(Transfer() + "P_2_Dest-Del.bat").find("del \"D:\\Backup\\Photos\\b.jpg\""),
            std::string::npos);
  ProgramRun del = RunScript("P_2_Dest-Del.bat");
  EXPECT_EQ(del.exitCode, 1);
  EXPECT_NE(del.err.find("\"D:\\Backup\\Photos\\b.jpg\" is a path of a Windows computer"),
            std::string::npos)
      << del.err;
  EXPECT_FALSE(fs::exists(Transfer() + "D:"));
}

// The program copy's folder is the transfer folder: whoever had the disk
// may have planted links at the names of the files the program writes
// there. No such link is ever followed.
TEST_F(TransferRoundTest, LinksPlantedAtTheProgramsOwnFilesAreNeverWrittenThrough) {
  File("src/Photos/a.txt", "a");
  WriteScripts();
  temp.WriteFile("victim", "must stay");
  const std::string victim = temp.Native("victim");
  for (const char* name : {"SrcDiff.nst", "dummy.nst", "P_1_Source-Copy.record"}) {
    ASSERT_EQ(symlink(victim.c_str(), (Transfer() + name).c_str()), 0) << name;
  }
  auto fromTransfer = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--headless"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(Transfer() + "kalidor", all, Transfer());
  };
  ProgramRun nst = fromTransfer(
      {"/SRC", temp.Native("src.nst"), "/DST", temp.Native("dst.nst"), "/CMP", "/NST", "/EXIT"});
  EXPECT_EQ(nst.exitCode, 1);
  EXPECT_NE(nst.err.find("\"" + Transfer() + "SrcDiff.nst\" is a symbolic link: not written"),
            std::string::npos)
      << nst.err;
  EXPECT_FALSE(fs::exists(Transfer() + "DstDiff.nst")) << "both or neither";
  ProgramRun oneSided = fromTransfer({"/SRC", temp.Native("src.nst"), "/CMP", "/EXIT"});
  EXPECT_EQ(oneSided.exitCode, 1);
  EXPECT_NE(oneSided.err.find("\"" + Transfer() + "dummy.nst\" is a symbolic link: not written"),
            std::string::npos)
      << oneSided.err;
  ProgramRun copy = RunScript("P_1_Source-Copy.bat");
  EXPECT_EQ(copy.exitCode, 1);
  EXPECT_NE(copy.err.find("P_1_Source-Copy.record\" is a symbolic link: not written"),
            std::string::npos)
      << copy.err;
  // A link at a script's name: no set is written.
  fs::remove(Transfer() + "P_2_Dest-Del.bat");
  ASSERT_EQ(symlink(victim.c_str(), (Transfer() + "P_2_Dest-Del.bat").c_str()), 0);
  ProgramRun made = Kalidor({"--allow-wipe", "/SRC", temp.Native("src.nst"), "/DST",
                             temp.Native("dst.nst"), "/CMP", "/MKBAT", Transfer() + "P_", "/EXIT"});
  EXPECT_EQ(made.exitCode, 1);
  EXPECT_NE(made.err.find("P_2_Dest-Del.bat\" is a symbolic link: not written"), std::string::npos)
      << made.err;
  EXPECT_EQ(ReadFile(victim), "must stay");
}

// A snapshot the user names is written through a link only when the link
// and its file are the user's and lie on one file system.
TEST_F(TransferRoundTest, ALinkOfAnotherUserIsNotFollowedForASnapshotTheUserNames) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  File("src/Photos/a.txt", "a");
  temp.WriteFile("victim.nst", "must stay");
  const std::string link = temp.Native("planted.nst");
  ASSERT_EQ(symlink(temp.Native("victim.nst").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 12345, 12345), 0);
  ProgramRun scan = Kalidor({"/SRC", temp.Native("src/Photos/"), link, "/EXIT"});
  EXPECT_EQ(scan.exitCode, 1);
  EXPECT_NE(scan.err.find("\"" + link + "\" is a symbolic link: not written"), std::string::npos)
      << scan.err;
  EXPECT_EQ(ReadFile(temp.Native("victim.nst")), "must stay");
  ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);  // the user's own link is followed
  EXPECT_EQ(Kalidor({"/SRC", temp.Native("src/Photos/"), link, "/EXIT"}).exitCode, 0);
  EXPECT_NE(ReadFile(temp.Native("victim.nst")).find("a.txt"), std::string::npos);
}

// The set id of a written script: its "Set" line (or its twin's).
std::string SetIdOf(const std::string& nativePath) {
  const std::string text = ReadFile(nativePath);
  for (const char* mark : {"\n:: Set ", "\n# Set "}) {
    const auto at = text.find(mark);
    if (at != std::string::npos) return text.substr(at + std::strlen(mark), 32);
  }
  return {};
}

// Two /MKBAT runs into one folder at once, many times: each set is put in
// place whole, so the folder always holds one set, never a mix.
TEST_F(TransferRoundTest, TwoRunsWritingScriptsIntoOneFolderNeverMixTheirSets) {
  // Two comparisons of the same size, so that their runs meet.
  for (int i = 0; i < 300; ++i) {
    File("src/Photos/f" + std::to_string(i) + ".txt", "x");
    File("other/Photos/o" + std::to_string(i) + ".txt", "o");
  }
  WriteScripts();
  ProgramRun other =
      Kalidor({"/SRC", temp.Native("other/Photos/"), temp.Native("other.nst"), "/EXIT"});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  const std::vector<std::string> names = {"P_1_Source-Copy.bat", "P_2_Dest-Del.bat",
                                          "P_3_Dest-Copy.bat",   "P_1_Source-Copy.sh",
                                          "P_2_Dest-Del.sh",     "P_3_Dest-Copy.sh"};
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    auto start = [&](const std::string& source) {
      return std::make_unique<testing::StartedProgram>(
          KALIDOR_EXE,
          std::vector<std::string>{"--headless", "--allow-wipe", "/SRC", temp.Native(source),
                                   "/DST", temp.Native("dst.nst"), "/SIZE", "/DATE", "/CMP",
                                   "/MKBAT", Transfer() + "P_", "/EXIT"},
          temp.native());
    };
    auto first = start("src.nst");
    auto second = start("other.nst");
    for (auto* run : {first.get(), second.get()}) {
      std::optional<int> status = run->Wait(60000);
      ASSERT_TRUE(status.has_value());
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run->Err();
    }
    const std::string set = SetIdOf(Transfer() + names[0]);
    ASSERT_EQ(set.size(), 32u);
    for (const std::string& name : names) EXPECT_EQ(SetIdOf(Transfer() + name), set) << name;
  }
}

}  // namespace
}  // namespace kalidor
