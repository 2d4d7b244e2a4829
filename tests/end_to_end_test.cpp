// The program as a user runs it without a window: scanning, comparing,
// writing the synchronization scripts and running them, through the real
// executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "platform/checksum.h"
#include "scripts/transfer_record.h"
#include "test_util.h"

namespace kalidor {
namespace {

namespace fs = std::filesystem;
using testing::DescribeTree;
using testing::FileState;
using testing::JoinCrLf;
using testing::NamesIn;
using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempFolder;
using testing::TreeState;

ProgramRun Kalidor(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> all = {"--headless"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(KALIDOR_EXE, all, folder);
}

// Moves Destination folders out to "outside/" and puts links to them in
// their place, as someone might after the Destination's scan.
void SwapForLinks(const TempFolder& temp, const std::vector<std::string>& folders) {
  fs::create_directories(temp.Native("outside"));
  for (const std::string& folder : folders) {
    fs::rename(temp.Native("dst/Photos/" + folder), temp.Native("outside/" + folder));
    fs::create_directory_symlink(temp.Native("outside/" + folder),
                                 temp.Native("dst/Photos/" + folder));
  }
}

class EndToEndTest : public ::testing::Test {
 protected:
  void File(const std::string& relative, const std::string& content,
            const std::string& time = "2024-03-05 10:00:00") {
    temp.WriteFile(relative, content);
    temp.SetTime(relative, time);
  }

  // A Source and a Destination that differ in every way the comparison knows.
  void MakeTrees() {
    File("src/Photos/same.jpg", "same");
    File("dst/Photos/same.jpg", "same");
    File("src/Photos/new.jpg", "new file");
    File("dst/Photos/gone.jpg", "removed file");
    File("src/Photos/size.jpg", "changed and longer");
    File("dst/Photos/size.jpg", "changed");
    File("src/Photos/time.jpg", "same size", "2024-03-05 10:00:02");
    File("dst/Photos/time.jpg", "same size");
    File("src/Photos/2020/Summer/Beach/deep.jpg", "deep new folder");
    File("src/Photos/Grüße/Straße.txt", "non-ASCII");
    File("dst/Photos/Grüße/Straße.txt", "non-ASCII old");
    File("src/Photos/Readme.txt", "case");
    File("dst/Photos/README.txt", "case");
    File("src/Photos/Docs/a.txt", "docs");
    File("dst/Photos/docs/a.txt", "docs");
    File("dst/Photos/Old/x.jpg", "old");
    File("dst/Photos/Old/Deeper/y.jpg", "older");
    File("src/Photos/Sibling/changed.jpg", "sibling of a removed folder, new");
    File("dst/Photos/Sibling/changed.jpg", "sibling, old");
    // Left alone by the exception file on both sides.
    File("src/Photos/Keep/mine.txt", "source version");
    File("dst/Photos/Keep/mine.txt", "destination version, kept");
    File("dst/Photos/Keep/only-here.txt", "kept");
    File("src/Photos/local.cfg", "source settings");
    File("dst/Photos/local.cfg", "destination settings");
    temp.WriteFile("skip.exc", "Photos\\Keep\\\r\nPhotos\\local.cfg\r\n");
  }

  // A folder to delete (Old) and one to copy into (Sibling), which a test
  // then swaps for links, and an exception file that hides nothing there.
  void MakeTreesForLinkSwaps() {
    File("src/Photos/same.jpg", "same");
    File("dst/Photos/same.jpg", "same");
    File("dst/Photos/Old/x.jpg", "removed from the Source");
    File("src/Photos/Sibling/new.jpg", "new in the Source");
    temp.MakeDir("dst/Photos/Sibling");
    temp.WriteFile("skip.exc", "Photos\\Nothing\\\r\n");
  }

  void Scan(const std::string& side) {
    ProgramRun run =
        Kalidor({"/SRC", temp.Native(side + "/Photos/"), temp.Native(side + ".nst"), "/EXIT"},
                temp.native());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  ProgramRun Compare(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {
        "/SRC", temp.Native("src.nst"),  "/DST",  temp.Native("dst.nst"),
        "/EXC", temp.Native("skip.exc"), "/SIZE", "/DATE",
        "/CMP"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("/EXIT");
    return Kalidor(args, temp.native());
  }

  ProgramRun RunScript(const std::string& name) {
    return RunProgram(temp.Native("transfer/kalidor"), {"/BAT", name, "/EXIT"},
                      temp.Native("transfer"));
  }

  TempFolder temp;
};

TEST_F(EndToEndTest, ScriptsMakeTheDestinationEqualToTheSource) {
  MakeTrees();
  Scan("src");
  Scan("dst");
  fs::create_directories(temp.Native("transfer"));
  ProgramRun compared = Compare({"/MKBAT", temp.Native("transfer/P_")});
  ASSERT_EQ(compared.exitCode, 0) << compared.err;
  EXPECT_NE(compared.out.find("Equal: 1  Unequal: 4  ToRight: 4  ToLeft: 5  Excuded: 3"),
            std::string::npos)
      << compared.out;
  ASSERT_TRUE(fs::exists(temp.Native("transfer/kalidor")));

  auto sourceBefore = TreeState(temp.Native("src/Photos"));
  auto keptBefore = ReadFile(temp.Native("dst/Photos/Keep/mine.txt"));
  for (const char* script : {"P_1_Source-Copy.bat", "P_2_Dest-Del.bat", "P_3_Dest-Copy.bat"}) {
    ProgramRun run = RunScript(script);
    ASSERT_EQ(run.exitCode, 0) << script << "\n" << run.err;
    EXPECT_NE(run.out.find("Done!"), std::string::npos) << run.out;
  }

  auto source = TreeState(temp.Native("src/Photos"));
  auto destination = TreeState(temp.Native("dst/Photos"));
  EXPECT_EQ(source, sourceBefore) << "the Source is only read";
  // What the exception file lists stays as it was on both sides.
  EXPECT_EQ(destination["Keep/mine.txt"].content, keptBefore);
  EXPECT_EQ(destination["local.cfg"].content, "destination settings");
  EXPECT_TRUE(destination.count("Keep/only-here.txt"));
  for (auto* tree : {&source, &destination}) {
    for (auto it = tree->begin(); it != tree->end();) {
      bool excepted = it->first.rfind("Keep/", 0) == 0 || it->first == "local.cfg";
      it = excepted ? tree->erase(it) : std::next(it);
    }
  }
  EXPECT_EQ(destination, source);

  Scan("dst");
  ProgramRun again = Compare();
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("Equal: 9  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 3"),
            std::string::npos)
      << again.out;
}

// Ordinary mistakes never become scripts: a missing Source snapshot, an
// exception file with a bad line, a failed argument before /MKBAT, a keyword
// where a value is due. Each run fails, writes no script, and the
// Destination stays as it was.
TEST_F(EndToEndTest, MistakesWriteNoScriptAndLeaveTheDestinationAlone) {
  MakeTrees();
  Scan("src");
  Scan("dst");
  temp.WriteFile("bad.exc", "Photos\\Keep\\\r\nnoslash\r\n");
  fs::create_directories(temp.Native("transfer"));
  const auto destinationBefore = TreeState(temp.Native("dst"));
  const std::string scripts = temp.Native("transfer/P_");
  const std::vector<std::vector<std::string>> cases = {
      {"/DST", temp.Native("dst.nst"), "/CMP", "/MKBAT", scripts},
      {"/SRC", temp.Native("src.nst"), "/DST", temp.Native("dst.nst"), "/EXC",
       temp.Native("bad.exc"), "/MKBAT", scripts},
      {"/SRC", temp.Native("missing.nst"), "/DST", temp.Native("dst.nst"), "/CMP", "/MKBAT",
       scripts},
      {"/SRC", temp.Native("src.nst"), "/DST", temp.Native("dst.nst"), "/MKBAT", "/EXIT"},
      {"/SRC", temp.Native("src/Photos/"), "/dst", temp.Native("dst.nst"), "/CMP", "/MKBAT",
       scripts},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[args.size() - 2] + " after " + args[2]);
    ProgramRun run = Kalidor(args, temp.native());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(testing::NamesIn(temp.Native("transfer")), std::set<std::string>{}) << run.err;
    EXPECT_EQ(TreeState(temp.Native("dst")), destinationBefore);
  }
  EXPECT_FALSE(fs::exists("/EXIT"));
  EXPECT_FALSE(fs::exists("/dst"));
}

// Rewrites the snapshot `nativeFile` as a scan writes a folder that it could
// not list: the line of `folder` (relative, with its backslash) gets the size
// -1, and nothing below the folder stays.
void MarkAsNotListed(const std::string& nativeFile, const std::string& folder) {
  std::vector<std::string> kept;
  bool below = false;
  for (const std::string& line : testing::SplitCrLf(ReadFile(nativeFile))) {
    std::string name = line.substr(0, line.find('\t'));
    bool isFolder = !kept.empty() && !name.empty() && name.back() == '\\';
    if (isFolder) below = name.rfind(folder, 0) == 0;
    if (name == folder) {
      std::string rest = line.substr(line.find('\t') + 1);
      kept.push_back(name + "\t-1" + rest.substr(rest.find('\t')));
    } else if (!below) {
      kept.push_back(line);
    }
  }
  std::ofstream(nativeFile, std::ios::binary) << testing::JoinCrLf(kept);
}

// A folder that could not be listed on one side: the scripts leave the
// Destination's content of it alone, and everything else is synchronized.
TEST_F(EndToEndTest, AFolderThatCouldNotBeListedKeepsItsDestinationContent) {
  for (const bool onSource : {true, false}) {
    TempFolder run;
    auto file = [&](const std::string& relative, const std::string& content) {
      run.WriteFile(relative, content);
      run.SetTime(relative, "2024-03-05 10:00:00");
    };
    file("src/Photos/Open/o.txt", "new version");
    file("dst/Photos/Open/o.txt", "old");
    file("dst/Photos/gone.txt", "removed");
    file("dst/Photos/Locked/old.txt", "unknown on the Source");
    file("dst/Photos/Locked/Deep/d.txt", "deeper");
    if (onSource) file("src/Photos/Locked/secret.txt", "cannot be listed");
    auto kalidor = [&](const std::vector<std::string>& args, const std::string& folder) {
      std::vector<std::string> all = args;
      all.push_back("/EXIT");
      return Kalidor(all, folder);
    };
    for (const char* side : {"src", "dst"}) {
      ProgramRun scan = kalidor({"/SRC", run.Native(std::string(side) + "/Photos/"),
                                 run.Native(std::string(side) + ".nst")},
                                run.native());
      ASSERT_EQ(scan.exitCode, 0) << scan.err;
    }
    MarkAsNotListed(run.Native(onSource ? "src.nst" : "dst.nst"), "Photos\\Locked\\");
    fs::create_directories(run.Native("transfer"));
    ProgramRun compared =
        kalidor({"--allow-wipe", "/SRC", run.Native("src.nst"), "/DST", run.Native("dst.nst"),
                 "/SIZE", "/DATE", "/CMP", "/MKBAT", run.Native("transfer/P_")},
                run.native());
    ASSERT_EQ(compared.exitCode, 0) << compared.err;
    const std::string side = onSource ? "src" : "dst";
    EXPECT_NE((compared.out + compared.err)
                  .find("1 folder could not be listed when its snapshot was made:\n" +
                        run.Native(side + "/Photos/Locked/")),
              std::string::npos)
        << compared.out << compared.err;
    for (const char* script : {"P_1_Source-Copy.bat", "P_2_Dest-Del.bat", "P_3_Dest-Copy.bat"}) {
      ProgramRun ran = RunProgram(run.Native("transfer/kalidor"), {"/BAT", script, "/EXIT"},
                                  run.Native("transfer"));
      ASSERT_EQ(ran.exitCode, 0) << script << "\n" << ran.err;
    }
    auto destination = TreeState(run.Native("dst/Photos"));
    EXPECT_EQ(destination["Locked/old.txt"].content, "unknown on the Source") << side;
    EXPECT_EQ(destination["Locked/Deep/d.txt"].content, "deeper") << side;
    EXPECT_FALSE(destination.count("Locked/secret.txt")) << side;
    EXPECT_EQ(destination["Open/o.txt"].content, "new version") << side;
    EXPECT_FALSE(destination.count("gone.txt")) << side;
  }
}

// Running a script again after it finished, or after it was stopped
// part-way, is quiet: every line whose effect is in place is done.
TEST_F(EndToEndTest, ScriptsRunAgainAreQuietAndExitWithZero) {
  MakeTrees();
  Scan("src");
  Scan("dst");
  fs::create_directories(temp.Native("transfer"));
  ASSERT_EQ(Compare({"/MKBAT", temp.Native("transfer/P_")}).exitCode, 0);
  for (const char* script : {"P_1_Source-Copy.bat", "P_2_Dest-Del.bat", "P_3_Dest-Copy.bat"}) {
    SCOPED_TRACE(script);
    ProgramRun first = RunScript(script);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ProgramRun second = RunScript(script);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // No box of any kind (a copy of a program with a window says on standard
    // error that it runs without one).
    EXPECT_EQ(second.err.find("Error"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("Warning"), std::string::npos) << second.err;
    EXPECT_NE(second.out.find("lines\n"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("Already done: "), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("Folders: 0  Files: 0  Total size: 0"), std::string::npos)
        << "nothing was done again: " << second.out;
  }
}

// A path longer than a snapshot can hold: its folder is recorded as not
// listed (so that the comparison leaves it alone on both sides), the scan
// says so, and the snapshot stays usable.
TEST_F(EndToEndTest, APathTooLongForASnapshotMarksItsFolderAndTheSnapshotStaysUsable) {
  // Made folder by folder through descriptors: the whole path is longer
  // than a path the system takes at once.
  File("src/Photos/a.txt", "a");
  std::string deep = temp.Native("src/Photos");
  const std::string segment(200, 'd');
  int folder = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  while (deep.size() < 4000) {
    ASSERT_EQ(mkdirat(folder, segment.c_str(), 0755), 0);
    int inner = openat(folder, segment.c_str(), O_RDONLY | O_DIRECTORY);
    close(folder);
    ASSERT_GE(folder = inner, 0);
    deep += "/" + segment;
  }
  for (const std::string& name : {std::string(120, 'f') + ".txt", std::string("short.txt")}) {
    int file = openat(folder, name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    close(file);
  }
  close(folder);
  ProgramRun scan =
      Kalidor({"/SRC", temp.Native("src/Photos/"), temp.Native("src.nst"), "/EXIT"}, temp.native());
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_NE(scan.err.find("Warning: 1 folder holds a path longer than the 4095 bytes a snapshot "
                          "can hold. It is recorded as not listed, so that comparisons leave it "
                          "and everything in them alone on both sides:\n" +
                          deep + "/"),
            std::string::npos)
      << scan.err;
  const std::string nst = ReadFile(temp.Native("src.nst"));
  EXPECT_NE(nst.find("\t-1\t"), std::string::npos);
  EXPECT_EQ(nst.find("short.txt"), std::string::npos);
  ProgramRun compared = Kalidor({"/SRC", temp.Native("src.nst"), "/DST", temp.Native("src.nst"),
                                 "/SIZE", "/DATE", "/CMP", "/EXIT"},
                                temp.native());
  EXPECT_EQ(compared.exitCode, 0) << compared.err;
  EXPECT_NE(compared.out.find("Equal: 1  "), std::string::npos) << compared.out;
}

// A run that went to its end with --on-error=ignore left nothing undone:
// it names the lines that failed instead of arguments it did not carry out.
TEST_F(EndToEndTest, ARunThatIgnoredFailingLinesNamesThemAtTheEnd) {
  temp.WriteFile("work/run.bat",
                 JoinCrLf({"md \"no\\such\"", "md \"Made\"", "md \"no\\such\\b\""}));
  ProgramRun run =
      Kalidor({"--on-error=ignore", "/BAT", temp.Native("work/run.bat"), "/EXIT"}, temp.native());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Warning: 2 lines failed; see above\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Stopped after the error"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Copied Folders: 1  Files: 0  Total size: 0  Failed: 2 lines"),
            std::string::npos)
      << run.out;
}

// Both sides scanned at once say what each says alone: the Destination's
// scan, run ahead on a thread of its own, keeps its note about what it left
// out by rule.
// ctest-label threaded: EndToEndTest.TwoScansAtOnceKeepEachScansNote
TEST_F(EndToEndTest, TwoScansAtOnceKeepEachScansNote) {
  File("src/Photos/a.txt", "a");
  File("src/Photos/.hidden", "h");
  File("dst/Photos/a.txt", "a");
  File("dst/Photos/.hidden", "h");
  ProgramRun run = Kalidor({"/SRC", temp.Native("src/Photos/"), temp.Native("src.nst"), "/DST",
                            temp.Native("dst/Photos/"), temp.Native("dst.nst"), "/EXIT"},
                           temp.native());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string note = "Not recorded, by rule: 1 name beginning with \".\"";
  const auto first = run.err.find(note);
  ASSERT_NE(first, std::string::npos) << run.err;
  EXPECT_NE(run.err.find(note, first + 1), std::string::npos) << run.err;
}

// Destination folders replaced by links after the scan: the scripts that
// would delete in one and copy into the other stop at those lines, and the
// folders the links point to stay as they were.
TEST_F(EndToEndTest, ScriptsNeverActInTheTargetOfADestinationFolderSwappedForALink) {
  MakeTreesForLinkSwaps();
  Scan("src");
  Scan("dst");
  fs::create_directories(temp.Native("transfer"));
  ASSERT_EQ(Compare({"/MKBAT", temp.Native("transfer/P_")}).exitCode, 0);
  ASSERT_EQ(RunScript("P_1_Source-Copy.bat").exitCode, 0);
  SwapForLinks(temp, {"Old", "Sibling"});
  const std::string outsideBefore = DescribeTree(temp.Native("outside"));
  const std::string refused = "Error during operation\n" + std::string(std::strerror(ELOOP));
  for (const char* script : {"P_2_Dest-Del.bat", "P_3_Dest-Copy.bat"}) {
    ProgramRun run = RunScript(script);
    EXPECT_EQ(run.exitCode, 1) << script;
    EXPECT_NE(run.err.find(refused), std::string::npos) << script << "\n" << run.err;
  }
  EXPECT_EQ(DescribeTree(temp.Native("outside")), outsideBefore);
  EXPECT_TRUE(fs::is_symlink(temp.Native("dst/Photos/Old")));
  EXPECT_EQ(ReadFile(temp.Native("dst/Photos/same.jpg")), "same");
}

TEST_F(EndToEndTest, HeadlessScanPrintsTheFinalCountAndWritesTheSnapshot) {
  File("tree/Photos/a.txt", "a");
  File("tree/Photos/2010/b.jpg", "bb");
  temp.SetTime("tree/Photos/2010", "2019-01-03 00:00:02");
  temp.SetTime("tree/Photos", "2019-05-14 12:30:10");
  ProgramRun run = Kalidor({"/SRC", "tree/Photos/", "a.nst", "/EXIT"}, temp.native());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Folders: 1  Files: 2  - Done.\n");
  EXPECT_EQ(ReadFile(temp.Native("a.nst")), temp.Internal("tree/") +
                                                "\r\n"
                                                "Photos\\\t0\t2019.5.14\t12:30.10\r\n"
                                                "a.txt\t1\t2024.3.5\t10:0.0\r\n"
                                                "Photos\\2010\\\t0\t2019.1.3\t0:0.2\r\n"
                                                "b.jpg\t2\t2024.3.5\t10:0.0\r\n");
}

// Runs every script of the set `prefix` that exists in the transfer folder,
// with the program's own copy, and gives the runs' standard error.
std::string RunScriptsThatExist(const TempFolder& temp, const std::string& prefix) {
  std::string errors;
  for (const char* kind : {"1_Source-Copy.bat", "3_Dest-Copy.bat", "2_Dest-Del.bat"}) {
    std::string script = prefix + kind;
    if (!fs::exists(temp.Native("transfer/" + script))) continue;
    errors += RunProgram(temp.Native("transfer/kalidor"), {"/BAT", script, "/EXIT"},
                         temp.Native("transfer"))
                  .err;
  }
  return errors;
}

// A crafted Source snapshot whose folder climbs out of its root is refused
// when read: no script creates anything beside the Destination (or beside
// the transfer folder), and the Destination stays as it was.
TEST_F(EndToEndTest, ASnapshotPathOutOfItsRootIsRefused) {
  File("dst/Photos/a.txt", "a");
  Scan("dst");
  temp.WriteFile("src.nst", JoinCrLf({temp.Internal("src\\"), "Photos\\\t0\t2024.3.5\t10:0.0",
                                      "a.txt\t1\t2024.3.5\t10:0.0",
                                      "Photos\\..\\..\\beside\\\t0\t2024.3.5\t10:0.0",
                                      "evil.txt\t4\t2024.3.5\t10:0.0"}));
  fs::create_directories(temp.Native("transfer"));
  auto before = TreeState(temp.Native("dst"));
  ProgramRun run = Kalidor({"/SRC", temp.Native("src.nst"), "/DST", temp.Native("dst.nst"), "/CMP",
                            "/MKBAT", temp.Native("transfer/P_"), "/EXIT"},
                           temp.native());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Illegal path: a \".\" or \"..\" segment\nFile " + temp.Native("src.nst") +
                         ", line 4"),
            std::string::npos)
      << run.err;
  RunScriptsThatExist(temp, "P_");
  EXPECT_FALSE(fs::exists(temp.Native("beside")));
  EXPECT_EQ(TreeState(temp.Native("dst")), before);
}

// A 0-byte snapshot is no snapshot on either side: read as an empty one, the
// scripts would delete the whole Destination.
TEST_F(EndToEndTest, AnEmptySnapshotIsRefusedAndTheDestinationIsUntouched) {
  File("src/Photos/a.txt", "a");
  File("dst/Photos/a.txt", "old a");
  File("dst/Photos/b.txt", "b");
  Scan("src");
  Scan("dst");
  temp.WriteFile("empty.nst", "");
  for (const auto& [source, destination] :
       {std::pair("empty.nst", "dst.nst"), std::pair("src.nst", "empty.nst")}) {
    fs::remove_all(temp.Native("transfer"));
    fs::create_directories(temp.Native("transfer"));
    auto before = TreeState(temp.Native("dst"));
    ProgramRun run = Kalidor({"/SRC", temp.Native(source), "/DST", temp.Native(destination), "/CMP",
                              "/MKBAT", temp.Native("transfer/P_"), "/EXIT"},
                             temp.native());
    EXPECT_EQ(run.exitCode, 1) << source;
    EXPECT_NE(run.err.find("Not a snapshot: the file is empty\n" + temp.Native("empty.nst")),
              std::string::npos)
        << run.err;
    RunScriptsThatExist(temp, "P_");
    EXPECT_EQ(TreeState(temp.Native("dst")), before) << source;
  }
}

// A script line may not name a file through a NUL: "keep<NUL>.tmp" would
// reach the file system as "keep".
TEST_F(EndToEndTest, AScriptParameterWithANulDeletesNothing) {
  File("work/keep", "keep");
  temp.WriteFile("work/run.bat", std::string("del \"keep\0.tmp\"\r\n", 18));
  ProgramRun run = RunProgram(
      KALIDOR_EXE, {"--headless", "/BAT", temp.Native("work/run.bat"), "/EXIT"}, temp.native());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Error during operation\nIllegal path: a control character"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(temp.Native("work/keep")), "keep");
}

// Keeps opening the write end of a FIFO and writing a line into it while a
// test runs, so that a reader that waits for a writer is never stuck: an
// open that blocks gets its writer, and the read its end.
class FifoFeeder {
 public:
  explicit FifoFeeder(const std::string& path) : thread_([this, path] { Feed(path); }) {}
  ~FifoFeeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Feed(const std::string& path) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);  // a reader gone before the write
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop_) {
      int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        std::this_thread::yield();
        continue;
      }
      [[maybe_unused]] ssize_t written = write(fd, "A\\\t0\t2024.3.5\t10:0.0\r\n", 22);
      close(fd);
    }
  }

  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// A FIFO given as snapshot, exception file or script is refused at once
// with a message naming it, instead of waiting for a writer for ever.
TEST_F(EndToEndTest, AFifoIsRefusedAsSnapshotExceptionFileAndScript) {
  File("dst/Photos/a.txt", "a");
  Scan("dst");
  ASSERT_EQ(mkfifo(temp.Native("pipe").c_str(), 0600), 0);
  const std::string pipe = temp.Native("pipe");
  const std::vector<std::vector<std::string>> commands = {
      {"/SRC", pipe, "/EXIT"},
      {"/SRC", temp.Native("dst.nst"), "/DST", temp.Native("dst.nst"), "/EXC", pipe, "/CMP",
       "/EXIT"},
      {"/BAT", pipe, "/EXIT"},
  };
  FifoFeeder feeder(pipe);
  for (const auto& command : commands) {
    ProgramRun run = Kalidor(command, temp.native());
    EXPECT_EQ(run.exitCode, 1) << command[0];
    EXPECT_NE(run.err.find("Not a regular file\n" + pipe), std::string::npos) << run.err;
  }
}

// A line longer than any valid line is an error naming the file and line,
// not a read of gigabytes.
TEST_F(EndToEndTest, AnOverlongLineIsRefused) {
  temp.WriteFile("work/run.bat", "md \"a\"\r\nmd \"" + std::string(20000, 'x') + "\"\r\n");
  ProgramRun run = RunProgram(
      KALIDOR_EXE, {"--headless", "/BAT", temp.Native("work/run.bat"), "/EXIT"}, temp.native());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Line too long: more than 16384 bytes\nFile " +
                         temp.Native("work/run.bat") + ", line 2"),
            std::string::npos)
      << run.err;
  // The script is read through before its first line (the space check): a
  // script that cannot be read whole runs no line.
  EXPECT_EQ(NamesIn(temp.Native("work")), (std::set<std::string>{"run.bat"}));
}

TEST_F(EndToEndTest, HeadlessFrontEndReportsErrorsAndDialogs) {
  ProgramRun run = Kalidor({"/EXC", "?", "/FOO", "/CMP"}, temp.native());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("kalidor: Illegal command line parameter\n/FOO.\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Warning: \"Open/create Exception file\" needs a dialog"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(
                "Warning: Stopped after the error: the arguments from /CMP on are not carried out"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("You should select at least one existsing nst file"), std::string::npos)
      << "the first error ends the run";
  ProgramRun help = RunProgram(KALIDOR_EXE, {"--help"}, temp.native());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("/MKBAT"), std::string::npos);
}

// The exit status says what --help says: 2 for a command line that is not
// understood (an unknown option, a guess at a help option, nothing to do
// without a display), 1 for an error of a keyword, with a pointer to --help
// or the usage on standard error.
TEST_F(EndToEndTest, ExitStatusTellsUnknownOptionsFromFailedKeywords) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string errStart;
  };
  const Case cases[] = {
      {{"-h"}, 2, "kalidor: unknown option -h (see --help)\n"},
      {{"help"}, 2, "kalidor: unknown option help (see --help)\n"},
      {{"-?"}, 2, "kalidor: unknown option -? (see --help)\n"},
      {{"--frobnicate"}, 2, "kalidor: unknown option --frobnicate (see --help)\n"},
      {{"--on-error=never", "/CMP"}, 2, "kalidor: unknown option --on-error=never (see --help)\n"},
      {{"--time-shift=15", "/CMP"}, 2, "kalidor: unknown option --time-shift=15 (see --help)\n"},
      {{"--time-shift=-15", "/CMP"}, 2, "kalidor: unknown option --time-shift=-15 (see --help)\n"},
      {{"--time-shift=1.5", "/CMP"}, 2, "kalidor: unknown option --time-shift=1.5 (see --help)\n"},
      {{"--time-shift=", "/CMP"}, 2, "kalidor: unknown option --time-shift= (see --help)\n"},
      {{"--headless"},
       2,
       "Usage: kalidor [--headless] [--allow-wipe] [--on-error=WHAT] [--dry-run]\n"
       "       [--time-shift=H] [ARGUMENT...]\n"},
      {{"--headless", "/FOO"}, 1, "kalidor: Illegal command line parameter\n/FOO."},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunProgram(KALIDOR_EXE, c.args, temp.native());
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back();
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << c.args.back();
  }
  ProgramRun bare = RunProgram(
      "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", KALIDOR_EXE}, temp.native());
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(bare.err.rfind("Usage: kalidor ", 0), 0u) << bare.err;
  EXPECT_EQ(bare.out, "");
}

// One folder scanned in two time zones an hour apart (the Source's an hour
// east of the Destination's): with the date every file is Unequal, and the
// comparison says why; --time-shift=1 counts them equal, the wrong sign
// does not.
TEST_F(EndToEndTest, SnapshotsOfTimeZonesAnHourApartAreWarnedOfAndShifted) {
  for (int k = 0; k < 6; ++k)
    File("tree/Photos/" + std::to_string(k) + ".jpg", "photo " + std::to_string(k));
  // Zones of a fixed offset (POSIX form), which need no time zone data.
  for (const auto& [zone, snapshot] : {std::pair{"<+01>-1", "src.nst"}, {"UTC0", "dst.nst"}}) {
    ProgramRun run = RunProgram("/usr/bin/env",
                                {std::string("TZ=") + zone, KALIDOR_EXE, "--headless", "/SRC",
                                 temp.Native("tree/Photos/"), temp.Native(snapshot), "/EXIT"},
                                temp.native());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  const std::vector<std::string> compare = {
      "/SRC", temp.Native("src.nst"), "/DST", temp.Native("dst.nst"), "/SIZE", "/DATE", "/CMP",
      "/EXIT"};
  const std::string warning =
      "Warning: 6 files differ by exactly 1 hour: the snapshots may come from computers in "
      "different time zones (the Source's times are 1 hour ahead of the Destination's)\nTo count "
      "them as Equal, give --time-shift=1 or set \"Shift h\" to 1 in the window (the shift is "
      "Source time minus Destination time)\n";
  ProgramRun warned = Kalidor(compare, temp.native());
  EXPECT_EQ(warned.exitCode, 0) << "a warning is no error: " << warned.err;
  EXPECT_NE(warned.out.find("Equal: 0  Unequal: 6  ToRight: 0  ToLeft: 0  Excuded: 0\n"),
            std::string::npos)
      << warned.out;
  EXPECT_NE(warned.err.find(warning), std::string::npos) << warned.err;

  std::vector<std::string> shiftedArgs = {"--time-shift=1"};
  shiftedArgs.insert(shiftedArgs.end(), compare.begin(), compare.end());
  ProgramRun shifted = Kalidor(shiftedArgs, temp.native());
  EXPECT_EQ(shifted.exitCode, 0) << shifted.err;
  EXPECT_NE(shifted.out.find("Equal: 6  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 0\n"),
            std::string::npos)
      << shifted.out;
  EXPECT_EQ(shifted.err.find("differ by exactly"), std::string::npos) << shifted.err;

  shiftedArgs[0] = "--time-shift=-1";
  ProgramRun wrongWay = Kalidor(shiftedArgs, temp.native());
  EXPECT_NE(wrongWay.out.find("Equal: 0  Unequal: 6"), std::string::npos) << wrongWay.out;
  EXPECT_NE(wrongWay.err.find(warning), std::string::npos) << wrongWay.err;
}

// A snapshot whose folder does not exist names the folder; an exception file
// written by hand with "/" works, and its entry that hides nothing is named.
TEST_F(EndToEndTest, HandWrittenInputGetsMessagesThatNameTheFault) {
  MakeTrees();
  ProgramRun lost =
      Kalidor({"/SRC", temp.Native("src/Photos/"), temp.Native("gone/src.nst")}, temp.native());
  EXPECT_EQ(lost.exitCode, 1);
  EXPECT_NE(lost.err.find("Folder not found\n" + temp.Native("gone/") + "."), std::string::npos)
      << lost.err;

  temp.WriteFile("list.exc", "Photos/new.jpg\r\nPhotos/nwe.jpg\r\n");
  ProgramRun run = Kalidor({"/SRC", temp.Native("src/Photos/"), temp.Native("src.nst"), "/DST",
                            temp.Native("dst/Photos"), temp.Native("dst.nst"), "/EXC",
                            temp.Native("list.exc"), "/CMP", "/EXIT"},
                           temp.native());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Information: " + temp.Native("dst/Photos") +
                         " is a folder: it is scanned as " + temp.Native("dst/Photos/")),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Information: Without /SIZE and /DATE the comparison sees names only"),
            std::string::npos)
      << run.err;
  EXPECT_NE(
      run.err.find(
          "hide nothing in this comparison (mistyped, or equal on both sides):\nPhotos\\nwe.jpg"),
      std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("Photos\\new.jpg"), std::string::npos) << run.err;
}

// SIGTERM while the program rewrites a big snapshot: it stops at the next
// step, removes the temporary file it was writing and ends by the signal;
// the snapshot stays as it was.
TEST_F(EndToEndTest, TerminatedWhileWritingEndsBySignalAndLeavesNothing) {
  std::string snapshot = "\\data\\\r\n";
  for (int folder = 0; folder < 400; ++folder) {
    snapshot += "Photos\\" + std::to_string(1000 + folder) + "\\\t0\t2019.5.14\t12:30.10\r\n";
    for (int file = 0; file < 1000; ++file) {
      snapshot += "img" + std::to_string(100000 + file) + ".jpg\t12345\t2024.3.5\t10:0.0\r\n";
    }
  }
  temp.WriteFile("big.nst", snapshot);
  testing::CreationWatch watch(temp.native());
  testing::StartedProgram program(
      KALIDOR_EXE, {"--headless", "/NORM", temp.Native("big.nst"), "/EXIT"}, temp.native());
  ASSERT_GT(program.pid(), 0);
  // The rewrite's temporary file appears once the snapshot is loaded and sorted.
  ASSERT_TRUE(watch.WaitFor(".kalidor-", 120000)) << program.Err();
  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  std::optional<int> status = program.Wait(120000);
  ASSERT_TRUE(status.has_value()) << "the program did not end after SIGTERM";
  ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status << "\n" << program.Err();
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_EQ(testing::NamesIn(temp.native()), std::set<std::string>{"big.nst"});
  EXPECT_EQ(ReadFile(temp.Native("big.nst")), snapshot);
}

}  // namespace
}  // namespace kalidor

namespace kalidor {
namespace {

// /MKBAT tells what the three scripts will do; --dry-run with /BAT lists
// what each line would do, marks the ones that would fail, and changes
// nothing anywhere.
TEST_F(EndToEndTest, MkbatSummarizesAndDryRunChangesNothing) {
  MakeTrees();
  Scan("src");
  Scan("dst");
  fs::create_directories(temp.Native("transfer"));
  ProgramRun compared = Compare({"/MKBAT", temp.Native("transfer/P_")});
  ASSERT_EQ(compared.exitCode, 0) << compared.err;
  EXPECT_NE(compared.out.find(
                "Done!\n1_Source-Copy copies 8 files (99 bytes) into 7 new folders; 2_Dest-Del "
                "deletes 9 files (69 bytes) and removes 3 folders; 3_Dest-Copy copies 8 files "
                "(99 bytes) into place and makes 4 folders\n"),
            std::string::npos)
      << compared.out;

  // An older file of a carried file's name: its copy line would fail; the
  // folder made by an earlier run is done already.
  File("transfer/Photos/new.jpg", "carried before");
  const std::string before = DescribeTree(temp.native());
  ProgramRun preview =
      RunProgram(temp.Native("transfer/kalidor"),
                 {"--dry-run", "/BAT", "P_1_Source-Copy.bat", "/EXIT"}, temp.Native("transfer"));
  // A line would fail: the preview ends in error, as the run would.
  EXPECT_EQ(preview.exitCode, 1) << preview.err;
  EXPECT_EQ(preview.err, "Error: 1 line of the script would fail: see the preview\n");
  // Compared whole (a diff of trees that hold the program copy would be huge).
  EXPECT_TRUE(DescribeTree(temp.native()) == before) << "the preview changed the tree";
  EXPECT_NE(
      preview.out.find(": done already: make folder \"" + temp.Native("transfer/Photos") + "\"\n"),
      std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find(": FAILS copy \"" + temp.Native("src/Photos/new.jpg") + "\" to \"" +
                             temp.Native("transfer/Photos/new.jpg") +
                             "\": another file of that name is there (it is never replaced)\n"),
            std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find(": would copy \"" +
                             temp.Native("src/Photos/2020/Summer/Beach/deep.jpg") + "\" to \"" +
                             temp.Native("transfer/Photos/2020/Summer/Beach/deep.jpg") + "\"\n"),
            std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find("P_1_Source-Copy.bat\": 15 lines, 1 would fail, 1 are done already; "
                             "nothing was changed\n"),
            std::string::npos)
      << preview.out;
}

}  // namespace
}  // namespace kalidor

namespace kalidor {
namespace {

// Names that a shell would read as something else, and one that no script
// line can hold (a double quote: neither the .bat nor its twin carries it).
const char* const kTrickyNames[] = {
    "with space.txt", "it's.txt", "say \"hi\".txt", "$HOME.txt", "`echo x`.txt",
    "*.txt",          "-rf",      "Grüße ünd ß.txt"};

const char* const kScripts[] = {"T_1_Source-Copy", "T_2_Dest-Del", "T_3_Dest-Copy"};

// The permission bits of every file below `root` (relative path -> mode).
std::map<std::string, mode_t> ModesIn(const std::string& root) {
  std::map<std::string, mode_t> modes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    stat(entry.path().c_str(), &info);
    modes[fs::relative(entry.path(), root).string()] = info.st_mode & 07777;
  }
  return modes;
}

// The last line of a run's standard output: what the lines did, as the
// executor (after "Done!") and the twin end.
std::string LastLine(const std::string& out) {
  std::string text = out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// The command lines of a script.
int CommandLines(const std::string& nativeScript) {
  int count = 0;
  for (const std::string& line : testing::SplitCrLf(ReadFile(nativeScript))) {
    for (const char* word : {"attrib.exe ", "del ", "rd ", "md ", "copy "})
      if (line.rfind(word, 0) == 0) ++count;
  }
  return count;
}

bool XxhsumInstalled() {
  return RunProgram("/bin/sh", {"-c", "command -v xxhsum"}, "/").exitCode == 0;
}

class ShellTwinTest : public EndToEndTest {
 protected:
  void SetUp() override {
    if (access(kDash, X_OK) != 0)
      GTEST_SKIP() << "dash is not installed (tools/install-deps.sh --test)";
  }

  // Every kind of line for every tricky name: new files in a new folder,
  // changed files, files and a folder that go; one changed Destination file
  // is edited after its snapshot.
  void MakeTrickyTrees() {
    for (const std::string name : kTrickyNames) {
      File("src/Photos/-New 'dir' $x/" + name, "new " + name);
      File("src/Photos/" + name, "changed, longer " + name);
      File("dst/Photos/" + name, "old " + name);
      File("dst/Photos/Gone `y`/" + name, "goes " + name);
    }
    File("src/Photos/same.txt", "same");
    File("dst/Photos/same.txt", "same");
    temp.WriteFile("skip.exc", "Photos\\Nothing\\\r\n");
  }

  // Files of the modes a copy must keep, in a new folder and beside a file
  // that goes.
  void MakeModeTrees() {
    File("src/Photos/read-only.txt", "read only");
    File("src/Photos/secret.txt", "only mine");
    File("src/Photos/Tools/run.sh", "#!/bin/sh\necho run\n");
    File("src/Photos/Tools/with space 'q'.txt", "quoted");
    fs::permissions(temp.Native("src/Photos/read-only.txt"), fs::perms(0444));
    fs::permissions(temp.Native("src/Photos/secret.txt"), fs::perms(0600));
    fs::permissions(temp.Native("src/Photos/Tools/run.sh"), fs::perms(0755));
    File("src/Photos/same.txt", "same");
    File("dst/Photos/same.txt", "same");
    File("dst/Photos/gone.txt", "goes");
    temp.WriteFile("skip.exc", "Photos\\Nothing\\\r\n");
  }

  // Scans both sides and writes the set "T_" into the transfer folder.
  void MakeScripts() {
    Scan("src");
    Scan("dst");
    fs::create_directories(temp.Native("transfer"));
    ProgramRun made = Compare({"/MKBAT", temp.Native("transfer/T_")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // Runs `script` (no extension) by its twin under dash, with the program
  // copy put aside meanwhile, or by the executor (Ignore on failing lines).
  ProgramRun Run(const std::string& script, bool byTwin) {
    if (!byTwin) {
      return RunProgram(temp.Native("transfer/kalidor"),
                        {"--on-error=ignore", "/BAT", script + ".bat", "/EXIT"},
                        temp.Native("transfer"));
    }
    fs::rename(temp.Native("transfer/kalidor"), temp.Native("kalidor-aside"));
    ProgramRun run = RunProgram(kDash, {script + ".sh"}, temp.Native("transfer"));
    fs::rename(temp.Native("kalidor-aside"), temp.Native("transfer/kalidor"));
    return run;
  }

  // The Destination after the three scripts on fresh trees, each script by
  // its twin or by the executor; the runs' outputs are kept.
  std::map<std::string, FileState> Synchronize(bool byTwins) {
    for (const char* old : {"src", "dst", "transfer"}) fs::remove_all(temp.Native(old));
    MakeTrickyTrees();
    MakeScripts();
    File("dst/Photos/it's.txt", "edited on the Destination after its snapshot",
         "2024-03-06 09:00:00");
    for (const char* script : kScripts) {
      ProgramRun run = Run(script, byTwins);
      outputs[script] = run.out + run.err;
      totals[script] = LastLine(run.out);
      exitCodes[script] = run.exitCode;
    }
    return TreeState(temp.Native("dst/Photos"));
  }

  static constexpr const char* kDash = "/usr/bin/dash";
  std::map<std::string, std::string> outputs;
  std::map<std::string, std::string> totals;
  std::map<std::string, int> exitCodes;
};

TEST_F(ShellTwinTest, TwinsUnderDashGiveTheDestinationAndTheTotalsTheExecutorGives) {
  auto byExecutor = Synchronize(false);
  auto executorTotals = totals;
  auto executorExits = exitCodes;
  EXPECT_EQ(exitCodes["T_1_Source-Copy"], 0) << outputs["T_1_Source-Copy"];
  auto byTwins = Synchronize(true);
  EXPECT_EQ(byTwins, byExecutor);
  for (const char* script : kScripts) {
    EXPECT_EQ(totals[script], executorTotals[script]) << script << "\n" << outputs[script];
    EXPECT_EQ(exitCodes[script], executorExits[script]) << script;
  }
  EXPECT_EQ(totals["T_1_Source-Copy"], "Copied Folders: 2  Files: 14  Total size: 280");
  EXPECT_EQ(totals["T_2_Dest-Del"],
            "Removed Folders: 0  Files: 13  Total size: 191  Failed: 2 lines");
  EXPECT_EQ(totals["T_3_Dest-Copy"],
            "Copied Folders: 1  Files: 13  Total size: 256  Failed: 1 line");

  // Everything went across but the name no script line can hold and the
  // file edited after its snapshot, which both kept.
  auto source = TreeState(temp.Native("src/Photos"));
  EXPECT_EQ(byTwins["it's.txt"].content, "edited on the Destination after its snapshot");
  EXPECT_EQ(byTwins["say \"hi\".txt"].content, "old say \"hi\".txt");
  EXPECT_EQ(byTwins.count("Gone `y`/say \"hi\".txt"), 1u);
  for (auto* tree : {&source, &byTwins}) {
    for (auto it = tree->begin(); it != tree->end();) {
      bool left = it->first.find('"') != std::string::npos || it->first == "it's.txt" ||
                  it->first == "Gone `y`/";
      it = left ? tree->erase(it) : std::next(it);
    }
  }
  EXPECT_EQ(byTwins, source);

  // The twins said each failing line with its reason and went on.
  EXPECT_EQ(exitCodes["T_2_Dest-Del"], 1);
  EXPECT_NE(outputs["T_2_Dest-Del"].find("Failed: rm -- " + temp.Native("dst/Photos/it's.txt") +
                                         "\n    changed since its snapshot (recorded size 12, "
                                         "time 2024-03-05 10:00:00; now size 44, time "
                                         "2024-03-06 09:00:00)\n"),
            std::string::npos)
      << outputs["T_2_Dest-Del"];
  EXPECT_NE(outputs["T_3_Dest-Copy"].find(
                "Photos/it's.txt\n    another file of that name is in the Destination folder "
                "(size 44, time 2024-03-06 09:00:00; the carried file: size 24, time "
                "2024-03-05 10:00:00)\n"),
            std::string::npos)
      << outputs["T_3_Dest-Copy"];
  EXPECT_EQ(testing::NamesIn(temp.Native("dst/Photos/-New 'dir' $x")).count("say \"hi\".txt"), 0u);
}

// A twin run again finds every line's effect in place: exit status 0, and
// the totals say so as the executor's do.
TEST_F(ShellTwinTest, ATwinRunAgainIsQuiet) {
  MakeTrees();
  MakeScripts();
  const std::map<std::string, std::string> kinds = {
      {"T_1_Source-Copy", "Copied"}, {"T_2_Dest-Del", "Removed"}, {"T_3_Dest-Copy", "Copied"}};
  for (const char* script : kScripts) {
    SCOPED_TRACE(script);
    ProgramRun first = Run(script, true);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    ProgramRun again = Run(script, true);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.err, "");
    const int lines = CommandLines(temp.Native("transfer/" + std::string(script) + ".bat"));
    EXPECT_EQ(again.out, kinds.at(script) + " Folders: 0  Files: 0  Total size: 0  Already done: " +
                             std::to_string(lines) + " lines\n");
    ProgramRun byExecutor = Run(script, false);
    EXPECT_EQ(LastLine(byExecutor.out), LastLine(again.out));
  }
}

// The record a Source-Copy twin writes is what the program writes, with
// the checksum that cksum gives and whole seconds.
TEST_F(ShellTwinTest, ASourceCopyTwinWritesTheTransferRecord) {
  MakeModeTrees();
  MakeScripts();
  ProgramRun run = Run("T_1_Source-Copy", true);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string recordFile = temp.Native("transfer/T_1_Source-Copy.record");
  const std::string text = ReadFile(recordFile);
  // The set the twin carries ("# Set <id> <date>"), which the record names.
  const std::string twin = ReadFile(temp.Native("transfer/T_1_Source-Copy.sh"));
  const std::string setLine = "set " + twin.substr(twin.find("\n# Set ") + 7, 32);
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "Kalidor transfer record 1\n" + setLine + "\n");
  TransferRecord record = TransferRecord::Read(temp.Internal("transfer/T_1_Source-Copy.record"));
  EXPECT_EQ(record.size(), 4u);
  for (const auto& [path, mode] : ModesIn(temp.Native("src/Photos"))) {
    if (path == "same.txt") continue;
    SCOPED_TRACE(path);
    const TransferRecordEntry* entry = record.Find("Photos/" + path);
    ASSERT_NE(entry, nullptr);
    const std::string content = ReadFile(temp.Native("src/Photos/" + path));
    Checksum checksum(ChecksumKind::kCksum);
    checksum.Update(content.data(), content.size());
    EXPECT_EQ(entry->checksum, checksum.Text());
    EXPECT_EQ(entry->size, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(entry->mode, mode);
    EXPECT_EQ(entry->mtime.tv_sec, testing::MtimeOf(temp.Native("src/Photos/" + path)).tv_sec);
    EXPECT_EQ(entry->mtime.tv_nsec, 0);
  }
  EXPECT_EQ(testing::NamesIn(temp.Native("transfer")).count("T_1_Source-Copy.record"), 1u);
  for (const std::string& name : testing::NamesIn(temp.Native("transfer")))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Source-Copy by the twin and Dest-Copy by the program, the other way
// round, and both by the twins: the files arrive as they were, content,
// permission bits and time, and each Dest-Copy accepts the other's record.
TEST_F(ShellTwinTest, TheTwinsAndTheProgramCarryFilesAcrossInEveryPairing) {
  const struct {
    bool sourceByTwin, destByTwin;
  } pairings[] = {{true, false}, {false, true}, {true, true}};
  for (const auto& pairing : pairings) {
    SCOPED_TRACE(std::string(pairing.sourceByTwin ? "twin" : "program") + " to " +
                 (pairing.destByTwin ? "twin" : "program"));
    for (const char* old : {"src", "dst", "transfer"}) fs::remove_all(temp.Native(old));
    MakeModeTrees();
    MakeScripts();
    ProgramRun copied = Run("T_1_Source-Copy", pairing.sourceByTwin);
    ASSERT_EQ(copied.exitCode, 0) << copied.out << copied.err;
    ASSERT_EQ(Run("T_2_Dest-Del", true).exitCode, 0);
    ProgramRun placed = Run("T_3_Dest-Copy", pairing.destByTwin);
    if (pairing.destByTwin && !pairing.sourceByTwin && !XxhsumInstalled()) {
      EXPECT_NE(placed.out.find("cannot be checked without xxhsum"), std::string::npos)
          << placed.out;
      GTEST_SKIP() << "xxhsum is not installed (package xxhash): the twin cannot check the "
                      "program's record";
    }
    EXPECT_EQ(placed.exitCode, 0) << placed.out << placed.err;
    EXPECT_EQ(placed.err.find("No transfer record"), std::string::npos) << placed.err;
    EXPECT_EQ(LastLine(placed.out), "Copied Folders: 1  Files: 4  Total size: 43");
    EXPECT_EQ(TreeState(temp.Native("dst/Photos")), TreeState(temp.Native("src/Photos")));
    auto modes = ModesIn(temp.Native("dst/Photos"));
    EXPECT_EQ(modes, ModesIn(temp.Native("src/Photos")));
    EXPECT_EQ(modes["read-only.txt"], 0444u);
    EXPECT_EQ(modes["secret.txt"], 0600u);
    EXPECT_EQ(modes["Tools/run.sh"], 0755u);
  }
}

// A file changed on the transfer disk after Source-Copy (a flipped byte, a
// byte more) is refused by the twin's Dest-Copy: nothing of it reaches the
// Destination, no temporary file either, and the other files arrive.
TEST_F(ShellTwinTest, AFileDamagedOnTheTransferDiskIsRefusedByTheTwin) {
  const struct {
    const char* damage;
    const char* reason;
  } cases[] = {
      {"flip", "damaged on the transfer disk: checksum differs"},
      {"grow",
       "damaged on the transfer disk: its size differs from the transfer record "
       "(recorded 6 bytes, now 7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    for (const char* old : {"src", "dst", "transfer"}) fs::remove_all(temp.Native(old));
    MakeModeTrees();
    MakeScripts();
    ASSERT_EQ(Run("T_1_Source-Copy", true).exitCode, 0);
    const std::string carried = temp.Native("transfer/Photos/Tools/with space 'q'.txt");
    struct timespec time = testing::MtimeOf(carried);
    std::string content = ReadFile(carried);
    if (std::string(c.damage) == "flip") {
      content[2] ^= 0x20;
    } else {
      content += "!";
    }
    testing::WriteNativeFile(carried, content);
    struct timespec times[2] = {time, time};
    utimensat(AT_FDCWD, carried.c_str(), times, 0);

    ProgramRun run = Run("T_3_Dest-Copy", true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("with space 'q'.txt\n    " + std::string(c.reason)), std::string::npos)
        << run.out;
    EXPECT_EQ(LastLine(run.out), "Copied Folders: 1  Files: 3  Total size: 37  Failed: 1 line");
    EXPECT_EQ(testing::NamesIn(temp.Native("dst/Photos/Tools")), std::set<std::string>{"run.sh"});
  }
}

// Destination folders replaced by links after the scan: the twins' rm and
// copy lines in them fail, and the folders the links point to stay as
// they were.
TEST_F(ShellTwinTest, ADestinationFolderSwappedForALinkMakesTheTwinsLinesFail) {
  MakeTreesForLinkSwaps();
  MakeScripts();
  ASSERT_EQ(Run("T_1_Source-Copy", true).exitCode, 0);
  SwapForLinks(temp, {"Old", "Sibling"});
  const std::string outsideBefore = DescribeTree(temp.Native("outside"));
  ProgramRun deleted = Run("T_2_Dest-Del", true);
  EXPECT_EQ(deleted.exitCode, 1);
  EXPECT_NE(deleted.out.find("Failed: rm -- " + temp.Native("dst/Photos/Old/x.jpg") +
                             "\n    a folder of the path is a symbolic link\n"),
            std::string::npos)
      << deleted.out;
  ProgramRun copied = Run("T_3_Dest-Copy", true);
  EXPECT_EQ(copied.exitCode, 1);
  EXPECT_NE(copied.out.find(temp.Native("dst/Photos/Sibling/new.jpg") +
                            "\n    a folder of the path is a symbolic link\n"),
            std::string::npos)
      << copied.out;
  EXPECT_EQ(DescribeTree(temp.Native("outside")), outsideBefore);
  EXPECT_TRUE(fs::is_symlink(temp.Native("dst/Photos/Old")));
  EXPECT_EQ(ReadFile(temp.Native("dst/Photos/same.jpg")), "same");
}

// A script, a twin or a transfer record of another /MKBAT run beside a
// twin: it refuses to run any line and says to write the scripts again.
TEST_F(ShellTwinTest, ATwinBesideAScriptOfAnotherSetRefusesToRun) {
  const struct {
    const char* stranger;  // what of the other set lies beside the twin
    const char* twin;      // the twin that is run
    const char* refusal;
  } cases[] = {
      {"T_2_Dest-Del.bat", "T_1_Source-Copy",
       "belongs to another set of scripts: they come from different /MKBAT runs"},
      {"T_3_Dest-Copy.sh", "T_1_Source-Copy",
       "belongs to another set of scripts: they come from different /MKBAT runs"},
      {"T_1_Source-Copy.record", "T_3_Dest-Copy",
       "\" belongs to another set of scripts: run this set's Source-Copy first, or write the "
       "scripts again with /MKBAT: no line was carried out\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stranger);
    for (const char* old : {"src", "dst", "transfer", "other"}) fs::remove_all(temp.Native(old));
    MakeModeTrees();
    MakeScripts();
    fs::create_directories(temp.Native("other"));
    ASSERT_EQ(Compare({"/MKBAT", temp.Native("other/T_")}).exitCode, 0);
    ASSERT_EQ(RunProgram(temp.Native("other/kalidor"), {"/BAT", "T_1_Source-Copy.bat", "/EXIT"},
                         temp.Native("other"))
                  .exitCode,
              0);
    fs::copy_file(temp.Native(std::string("other/") + c.stranger),
                  temp.Native(std::string("transfer/") + c.stranger),
                  fs::copy_options::overwrite_existing);
    // (The transfer folder holds the program copy: its names and the record
    // tell whether a line ran there.)
    const std::set<std::string> transferBefore = testing::NamesIn(temp.Native("transfer"));
    const std::string recordBefore = ReadFile(temp.Native("transfer/T_1_Source-Copy.record"));
    const std::string destinationBefore = DescribeTree(temp.Native("dst"));
    ProgramRun run = Run(c.twin, true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("/MKBAT"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(testing::NamesIn(temp.Native("transfer")), transferBefore);
    EXPECT_EQ(ReadFile(temp.Native("transfer/T_1_Source-Copy.record")), recordBefore);
    EXPECT_EQ(DescribeTree(temp.Native("dst")), destinationBefore);
  }
}

// A Destination folder that is not there (a disk not mounted) stops the
// twin before its first line, as it stops the executor.
TEST_F(ShellTwinTest, ATwinWhoseRootIsMissingRunsNoLine) {
  MakeModeTrees();
  MakeScripts();
  fs::rename(temp.Native("dst"), temp.Native("unmounted"));
  ProgramRun run = Run("T_2_Dest-Del", true);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "The Destination folder \"" + temp.Native("dst/") +
                         "\" that this script works in is missing (is its disk mounted?): no "
                         "line was carried out\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(temp.Native("dst")));
}

// With the program copy beside it, a twin hands the work to it, from any
// current folder.
TEST_F(ShellTwinTest, ATwinHandsTheWorkToTheProgramCopy) {
  MakeTrickyTrees();
  MakeScripts();
  ProgramRun run = RunProgram(kDash, {temp.Native("transfer/T_1_Source-Copy.sh")}, temp.native());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Done!"), std::string::npos) << run.out;
  // "*" has no place in a name on a FAT or exFAT disk: the transfer name
  // has "_" for it.
  EXPECT_TRUE(fs::exists(temp.Native("transfer/Photos/-New 'dir' $x/_.txt")));
}

}  // namespace
}  // namespace kalidor
