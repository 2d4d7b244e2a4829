// The shell twin: its quoting and naming, the head it writes, and twins
// written line by line and run under dash, to see the rules of each line
// (tests/end_to_end_test.cpp runs the twins of whole script sets).
#include "scripts/shell_twin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/checksum.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempFolder;

constexpr const char* kDash = "/usr/bin/dash";
constexpr const char* kSetId = "0123456789abcdef0123456789abcdef";

// Inside single quotes the shell takes everything literally except the quote itself, which has to
// close the string, follow as \' and reopen it.
TEST(ShellTwinTextTest, QuotesEveryNameSoThatNoneBreaksOut) {
  const struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"", "''"},
      {"plain.txt", "'plain.txt'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"$HOME `x` * \"q\" -rf", "'$HOME `x` * \"q\" -rf'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellQuoted(c.text), c.quoted) << c.text;
}

// Only the ending changes: the ".bat2" in the middle of the second name stays.
TEST(ShellTwinTextTest, TheTwinOfAScriptEndsWithShInsteadOfBat) {
  EXPECT_EQ(ShellTwinName("\\usb\\P_1_Source-Copy.bat"), "\\usb\\P_1_Source-Copy.sh");
  EXPECT_EQ(ShellTwinName("\\usb\\sync.bat2_Dest-Del.bat"), "\\usb\\sync.bat2_Dest-Del.sh");
}

ScriptMarks MarksFor(const std::string& folder, const std::string& recordName, bool source) {
  ScriptMarks marks;
  marks.setId = kSetId;
  marks.setDate = "2027-01-02 11:30:00";
  marks.folder = folder;
  marks.sourceFolder = source;
  marks.recordName = recordName;
  return marks;
}

// A twin begun in `temp`'s folder "t" under the name `name`.
struct TwinInFolder {
  TwinInFolder(const TempFolder& temp, const std::string& name, ScriptKind kind,
               const ScriptMarks& marks)
      : writer(temp.Internal("t/" + name + ".sh"), temp.Internal("t/" + name + ".sh"), kind, marks,
               "kalidor", name + ".bat") {}
  ShellTwinWriter writer;
};

// The set line stands before any code, as the first line that holds
// "# Set ": the twins of a set find each other's by it. The checks before
// the first line name the set's scripts and twins.
TEST(ShellTwinTextTest, TheTwinCarriesItsSetAndChecksItsSiblings) {
  TempFolder temp;
  temp.MakeDir("t");
  {
    TwinInFolder twin(temp, "P_1_Source-Copy", ScriptKind::kSourceCopy,
                      MarksFor(temp.Internal("src/"), "P_1_Source-Copy.record", true));
    twin.writer.Totals("Copied Folders: 1  Files: 2  Total size: 3");
    twin.writer.Finish();
  }
  const std::string text = ReadFile(temp.Native("t/P_1_Source-Copy.sh"));
  const std::string setLine = "\n# Set " + std::string(kSetId) + " 2027-01-02 11:30:00\n";
  ASSERT_NE(text.find(setLine), std::string::npos) << text;
  EXPECT_EQ(text.find("# Set "), text.find(setLine) + 1);
  EXPECT_LT(text.find(setLine), text.find("\ncase $0"));
  EXPECT_NE(text.find("\nroot='" + temp.Native("src/") + "'\n"), std::string::npos);
  EXPECT_NE(text.find("\ncheck_set 'P_1_Source-Copy.bat' 'P_2_Dest-Del.bat' 'P_2_Dest-Del.sh' "
                      "'P_3_Dest-Copy.bat' 'P_3_Dest-Copy.sh'\nstart_record\n"),
            std::string::npos)
      << text;
  // The totals it was planned with are no output: the run says what it did.
  EXPECT_NE(text.find("\n# Planned when written: Copied Folders: 1  Files: 2  Total size: 3\n"
                      "finish\n"),
            std::string::npos);
}

class ShellTwinRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kDash, X_OK) != 0)
      GTEST_SKIP() << "dash is not installed (tools/install-deps.sh --test)";
    temp.MakeDir("t");
    temp.MakeDir("dst");
  }

  ProgramRun RunTwin(const std::string& name) {
    return RunProgram(kDash, {name + ".sh"}, temp.Native("t"));
  }

  TempFolder temp;
};

// Lines whose effect is in place are already done; "gone" needs the marked
// root (below it, a missing parent is gone too) or, without a mark, the
// line's own folder; a target that differs fails and stays.
TEST_F(ShellTwinRunTest, LinesWhoseEffectIsInPlaceAreAlreadyDone) {
  temp.MakeDir("dst/made");
  temp.WriteFile("dst/file-not-folder", "x");
  temp.WriteFile("t/Photos/same.txt", "same");
  temp.WriteFile("dst/same.txt", "same");
  temp.WriteFile("t/Photos/differs.txt", "this");
  temp.WriteFile("dst/differs.txt", "that");
  temp.WriteFile("t/Photos/new.txt", "new one");
  for (const char* file : {"t/Photos/same.txt", "dst/same.txt", "t/Photos/differs.txt",
                           "dst/differs.txt", "t/Photos/new.txt"})
    temp.SetTime(file, "2024-03-05 10:00:00");
  const std::string dst = temp.Internal("dst\\");
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked" : "unmarked");
    unlink(temp.Native("dst/made/new.txt").c_str());
    {
      TwinInFolder twin(temp, "X_3_Dest-Copy", ScriptKind::kDestCopy,
                        MarksFor(marked ? dst : std::string(), "", false));
      twin.writer.Record(dst + "missing.txt", 1, 0);
      twin.writer.Line(ScriptCommand::kAttrib, dst + "missing.txt");
      twin.writer.Line(ScriptCommand::kDel, dst + "missing.txt");
      twin.writer.Line(ScriptCommand::kRd, dst + "gone-folder");
      twin.writer.Line(ScriptCommand::kRd, dst + "no-parent\\deeper");
      twin.writer.Line(ScriptCommand::kMd, dst + "made");
      twin.writer.Line(ScriptCommand::kMd, dst + "file-not-folder");
      twin.writer.Line(ScriptCommand::kCopy, "Photos\\same.txt", dst + "same.txt");
      twin.writer.Line(ScriptCommand::kCopy, "Photos\\differs.txt", dst + "differs.txt");
      twin.writer.Line(ScriptCommand::kCopy, "Photos\\new.txt", dst + "made\\new.txt");
      twin.writer.Finish();
    }
    ProgramRun run = RunTwin("X_3_Dest-Copy");
    EXPECT_EQ(run.exitCode, 1);
    const std::string native = temp.Native("dst/");
    std::string expected =
        "Failed: mkdir -- " + native +
        "file-not-folder\n    something that is no folder has that name\n"
        "Failed: copy -- Photos/differs.txt " +
        native +
        "differs.txt\n    another file of that name is in the Destination folder (size 4, "
        "time 2024-03-05 10:00:00; the file to copy: size 4, time 2024-03-05 10:00:00)\n";
    std::string out = run.out;
    if (!marked) {
      // Its folder is missing too: no proof that it is gone (rmdir says why).
      const std::string failed = "Failed: rmdir -- " + native + "no-parent/deeper\n    ";
      ASSERT_EQ(out.substr(0, failed.size()), failed) << out;
      out.erase(0, out.find('\n', failed.size()) + 1);
    }
    expected +=
        "Copied Folders: 0  Files: 1  Total size: 7  Removed Folders: 0  Files: 0  "
        "Total size: 0  Already done: " +
        std::string(marked ? "6" : "5") + " lines  Failed: " + (marked ? "2" : "3") + " lines\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ReadFile(temp.Native("dst/differs.txt")), "that");
    EXPECT_EQ(ReadFile(temp.Native("dst/made/new.txt")), "new one");
    EXPECT_EQ(testing::NamesIn(temp.Native("dst/made")), std::set<std::string>{"new.txt"});
  }
}

std::string CksumOf(const std::string& content) {
  Checksum checksum(ChecksumKind::kCksum);
  checksum.Update(content.data(), content.size());
  return checksum.Text();
}

// Dest-Copy finds a file's line in the transfer record by the whole path
// after the fourth TAB, blanks and pattern characters as they are; a file
// the record does not list is refused. What is put in place gets the
// recorded permission bits and time.
TEST_F(ShellTwinRunTest, DestCopyFindsTheRecordLineByTheWholePath) {
  const char* const files[] = {"Photos/a b.txt", "Photos/c.*[x] $y.txt", "Photos/b.txt",
                               "Photos/c.txt"};
  for (const char* file : files) temp.WriteFile(std::string("t/") + file, file);
  std::string record = "Kalidor transfer record 1\nset " + std::string(kSetId) + "\n";
  record += "14\t1700000000\t0640\t" + CksumOf("Photos/a b.txt") + "\tPhotos/a b.txt\n";
  record += "12\t1700000000\t0640\t" + CksumOf("Photos/b.txt") + "\tQ/Photos/b.txt\n";
  record += "20\t1700000002.500000000\t0600\t" + CksumOf("Photos/c.*[x] $y.txt") +
            "\tPhotos/c.*[x] $y.txt\r\n";
  temp.WriteFile("t/X_1_Source-Copy.record", record);
  const std::string dst = temp.Internal("dst\\");
  {
    TwinInFolder twin(temp, "X_3_Dest-Copy", ScriptKind::kDestCopy,
                      MarksFor(dst, "X_1_Source-Copy.record", false));
    for (const char* file : files) {
      std::string transfer = file;
      for (char& c : transfer)
        if (c == '/') c = '\\';
      twin.writer.Line(ScriptCommand::kCopy, transfer, dst + transfer.substr(7));
    }
    twin.writer.Finish();
  }
  ProgramRun run = RunTwin("X_3_Dest-Copy");
  EXPECT_EQ(run.exitCode, 1);
  const std::string notListed =
      "    the transfer record does not list it: it is left from an earlier round or was put "
      "there by hand, and is not copied\n";
  const std::string native = temp.Native("dst/");
  EXPECT_EQ(run.out, "Failed: copy -- Photos/b.txt " + native + "b.txt\n" + notListed +
                         "Failed: copy -- Photos/c.txt " + native + "c.txt\n" + notListed +
                         "Copied Folders: 0  Files: 2  Total size: 34  Failed: 2 lines\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(testing::NamesIn(native), (std::set<std::string>{"a b.txt", "c.*[x] $y.txt"}));
  struct stat info {};
  ASSERT_EQ(stat((native + "a b.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_mtim.tv_sec, 1700000000);
  ASSERT_EQ(stat((native + "c.*[x] $y.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_mtim.tv_sec, 1700000002);
}

// Without a transfer record (the .bat ran under the command interpreter) a
// carried file keeps its permission bits, unless it lies on a file system
// without any (every file shows as 0777 there): then it gets what a new
// file gets, 0666 less the umask. A stand-in for stat says which file
// system the transfer folder is.
TEST_F(ShellTwinRunTest, WithoutARecordAFileFromADiskWithoutPermissionBitsGetsANewFilesMode) {
  if (access("/usr/bin/stat", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/stat to stand in for";
  temp.WriteFile("fake/stat",
                 "#!/bin/sh\n"
                 "if [ \"$1\" = -f ]; then echo \"$KALIDOR_TEST_FS\"; exit 0; fi\n"
                 "exec /usr/bin/stat \"$@\"\n");
  chmod(temp.Native("fake/stat").c_str(), 0755);
  const struct {
    const char* fileSystem;
    mode_t mode;
  } cases[] = {{"msdos", 0640},   {"vfat", 0640},      {"exfat", 0640},
               {"fuseblk", 0640}, {"ext2/ext3", 0777}, {"UNKNOWN (0x2011bab0)", 0640}};
  const std::string dst = temp.Internal("dst\\");
  {
    TwinInFolder twin(temp, "X_3_Dest-Copy", ScriptKind::kDestCopy,
                      MarksFor(dst, "X_1_Source-Copy.record", false));
    twin.writer.Line(ScriptCommand::kCopy, "Photos\\a.txt", dst + "a.txt");
    twin.writer.Finish();
  }
  temp.WriteFile("t/Photos/a.txt", "carried");
  chmod(temp.Native("t/Photos/a.txt").c_str(), 0777);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileSystem);
    unlink(temp.Native("dst/a.txt").c_str());
    const std::string path = temp.Native("fake") + ":" + getenv("PATH");
    ProgramRun run =
        RunProgram("/usr/bin/env",
                   {"PATH=" + path, std::string("KALIDOR_TEST_FS=") + c.fileSystem, kDash, "-c",
                    "umask 027; exec " + std::string(kDash) + " X_3_Dest-Copy.sh"},
                   temp.Native("t"));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "Copied Folders: 0  Files: 1  Total size: 7\n");
    EXPECT_EQ(run.err, "Warning: No transfer record \"" + temp.Native("t/X_1_Source-Copy.record") +
                           "\" lies beside the script: the carried files are copied without "
                           "being checked (Source-Copy was run by the command interpreter, or "
                           "its record was lost).\n");
    struct stat info {};
    ASSERT_EQ(stat(temp.Native("dst/a.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

// A record entry of the program's own checksum (xxh128) where xxhsum is not
// installed: the line fails and says what to do, and nothing is copied.
TEST_F(ShellTwinRunTest, AnXxh128EntryWithoutXxhsumFailsAndCopiesNothing) {
  // A PATH with the tools the twin uses, but no xxhsum.
  for (const char* tool : {"stat", "cat", "cmp", "cksum", "chmod", "touch", "ln", "mv", "rm",
                           "rmdir", "mkdir", "date", "awk", "grep", "head", "tail"}) {
    const std::string real = std::string("/usr/bin/") + tool;
    if (access(real.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << real;
    temp.MakeDir("tools");
    ASSERT_EQ(symlink(real.c_str(), temp.Native(std::string("tools/") + tool).c_str()), 0);
  }
  temp.WriteFile("t/Photos/a.txt", "carried");
  temp.WriteFile("t/X_1_Source-Copy.record",
                 "Kalidor transfer record 1\nset " + std::string(kSetId) +
                     "\n7\t1700000000\t0644\txxh128:0123456789abcdef0123456789abcdef\t"
                     "Photos/a.txt\n");
  const std::string dst = temp.Internal("dst\\");
  {
    TwinInFolder twin(temp, "X_3_Dest-Copy", ScriptKind::kDestCopy,
                      MarksFor(dst, "X_1_Source-Copy.record", false));
    twin.writer.Line(ScriptCommand::kCopy, "Photos\\a.txt", dst + "a.txt");
    twin.writer.Finish();
  }
  ProgramRun run =
      RunProgram("/usr/bin/env", {"PATH=" + temp.Native("tools"), kDash, "X_3_Dest-Copy.sh"},
                 temp.Native("t"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Failed: copy -- Photos/a.txt " + temp.Native("dst/a.txt") +
                         "\n    its checksum in the transfer record (xxh128) cannot be checked "
                         "without xxhsum: install xxhsum (package xxhash), or run the program "
                         "copy instead (./kalidor /BAT X_3_Dest-Copy.bat /EXIT)\n"
                         "Copied Folders: 0  Files: 0  Total size: 0  Failed: 1 line\n");
  EXPECT_TRUE(testing::NamesIn(temp.Native("dst")).empty());
}

}  // namespace
}  // namespace kalidor
