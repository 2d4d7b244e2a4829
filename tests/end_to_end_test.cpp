// The program as a user runs it without a window: scanning, comparing,
// writing the synchronization scripts and running them, through the real
// executable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "test_util.h"

namespace kalidor {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempFolder;

ProgramRun Kalidor(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> all = {"--headless"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(KALIDOR_EXE, all, folder);
}

struct FileState {
  std::string content;
  std::time_t mtime;
  bool operator==(const FileState&) const = default;
};

// Every file below `root` (relative path -> content and time); folders as "dir/".
std::map<std::string, FileState> TreeState(const std::string& root) {
  std::map<std::string, FileState> state;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).string();
    struct stat info {};
    stat(entry.path().c_str(), &info);
    if (entry.is_directory()) {
      state[relative + "/"] = {"", 0};
    } else {
      state[relative] = {ReadFile(entry.path().string()), info.st_mtim.tv_sec};
    }
  }
  return state;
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

  void Scan(const std::string& side) {
    ProgramRun run = Kalidor({"/SRC", temp.Native(side + "/Photos/"), temp.Native(side + ".nst"),
                              "/EXIT"}, temp.native());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  ProgramRun Compare(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"/SRC", temp.Native("src.nst"), "/DST", temp.Native("dst.nst"),
                                     "/EXC", temp.Native("skip.exc"), "/SIZE", "/DATE", "/CMP"};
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
  EXPECT_NE(compared.out.find("Equal: 1  Unequal: 4  ToRight: 4  ToLeft: 5  Excuded: 3"), std::string::npos)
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
  EXPECT_NE(again.out.find("Equal: 9  Unequal: 0  ToRight: 0  ToLeft: 0  Excuded: 3"), std::string::npos)
      << again.out;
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
      ProgramRun scan = kalidor({"/SRC", run.Native(std::string(side) + "/Photos/"), run.Native(std::string(side) + ".nst")},
                                run.native());
      ASSERT_EQ(scan.exitCode, 0) << scan.err;
    }
    MarkAsNotListed(run.Native(onSource ? "src.nst" : "dst.nst"), "Photos\\Locked\\");
    fs::create_directories(run.Native("transfer"));
    ProgramRun compared = kalidor({"/SRC", run.Native("src.nst"), "/DST", run.Native("dst.nst"), "/SIZE", "/DATE",
                                   "/CMP", "/MKBAT", run.Native("transfer/P_")},
                                  run.native());
    ASSERT_EQ(compared.exitCode, 0) << compared.err;
    const std::string side = onSource ? "src" : "dst";
    EXPECT_NE((compared.out + compared.err).find("1 folder could not be listed when its snapshot was made:\n" +
                                                 run.Native(side + "/Photos/Locked/")),
              std::string::npos)
        << compared.out << compared.err;
    for (const char* script : {"P_1_Source-Copy.bat", "P_2_Dest-Del.bat", "P_3_Dest-Copy.bat"}) {
      ProgramRun ran = RunProgram(run.Native("transfer/kalidor"), {"/BAT", script, "/EXIT"}, run.Native("transfer"));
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

TEST_F(EndToEndTest, SecondSourceCopyRunFailsOnEveryLineAndAborts) {
  MakeTrees();
  Scan("src");
  Scan("dst");
  fs::create_directories(temp.Native("transfer"));
  ASSERT_EQ(Compare({"/MKBAT", temp.Native("transfer/P_")}).exitCode, 0);
  ASSERT_EQ(RunScript("P_1_Source-Copy.bat").exitCode, 0);
  ProgramRun second = RunScript("P_1_Source-Copy.bat");
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("Error during operation"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("Line: 10\nmd \"Photos\""), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("(answered Abort)"), std::string::npos);
}

TEST_F(EndToEndTest, HeadlessScanPrintsTheFinalCountAndWritesTheSnapshot) {
  File("tree/Photos/a.txt", "a");
  File("tree/Photos/2010/b.jpg", "bb");
  temp.SetTime("tree/Photos/2010", "2019-01-03 00:00:02");
  temp.SetTime("tree/Photos", "2019-05-14 12:30:10");
  ProgramRun run = Kalidor({"/SRC", "tree/Photos/", "a.nst", "/EXIT"}, temp.native());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Folders: 1  Files: 2  - Done.\n");
  EXPECT_EQ(ReadFile(temp.Native("a.nst")),
            temp.Internal("tree/") + "\r\n"
            "Photos\\\t0\t2019.5.14\t12:30.10\r\n"
            "a.txt\t1\t2024.3.5\t10:0.0\r\n"
            "Photos\\2010\\\t0\t2019.1.3\t0:0.2\r\n"
            "b.jpg\t2\t2024.3.5\t10:0.0\r\n");
}

TEST_F(EndToEndTest, HeadlessFrontEndReportsErrorsAndDialogs) {
  ProgramRun run = Kalidor({"/FOO", "/EXC", "?", "/CMP"}, temp.native());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("kalidor: Illegal command line parameter\n/FOO.\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Warning: \"Open/create Exception file\" needs a dialog"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("kalidor: You should select at least one existsing nst file.\n"),
            std::string::npos);
  ProgramRun help = RunProgram(KALIDOR_EXE, {"--help"}, temp.native());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("/MKBAT"), std::string::npos);
}

}  // namespace
}  // namespace kalidor
