// The travelling copy on a computer that has nothing but the C library: its
// shared libraries, and the three scripts run with it inside a root folder
// that holds only the C library's files (chroot). The tests skip in a build
// without the travelling copy (the sanitizer builds), and the chroot needs
// root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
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
using testing::TreeState;

#ifdef KALIDOR_TRAVEL_EXE
const char* const kTravelExe = KALIDOR_TRAVEL_EXE;
#else
const char* const kTravelExe = nullptr;
#endif

// The shared objects that `ldd` names for `program`: file name -> the path
// it was found at (empty for the kernel's vDSO).
std::map<std::string, std::string> SharedObjects(const std::string& program) {
  ProgramRun run = RunProgram("/usr/bin/ldd", {program}, "/");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::map<std::string, std::string> objects;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, arrow, path;
    words >> name >> arrow >> path;
    if (name.empty()) continue;
    if (arrow != "=>") path = name[0] == '/' ? name : "";
    objects[fs::path(name).filename().string()] = path;
  }
  return objects;
}

TEST(TravellingCopyTest, NeedsOnlyTheCLibrary) {
  if (kTravelExe == nullptr) GTEST_SKIP() << "this build has no travelling copy";
  const std::set<std::string> cLibrary = {"linux-vdso.so.1", "libc.so.6", "libm.so.6",
                                          "ld-linux-x86-64.so.2"};
  auto objects = SharedObjects(kTravelExe);
  EXPECT_TRUE(objects.count("libc.so.6"));
  for (const auto& [name, path] : objects)
    EXPECT_TRUE(cLibrary.count(name)) << name << " => " << path;
  // The window program is the one that needs the libraries.
  EXPECT_TRUE(SharedObjects(KALIDOR_EXE).count("libstdc++.so.6"));
}

// The exit status of `program` (a path inside `root`) run with `args` after
// a chroot to `root`, in the folder `folder` inside it, with only TZ and
// LC_ALL set and its output in `log`; -1 when the system refuses the chroot.
int RunInRoot(const std::string& root, const std::string& folder,
              const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  char tz[] = "TZ=UTC";
  char lcAll[] = "LC_ALL=C.UTF-8";
  char* env[] = {tz, lcAll, nullptr};
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe after a fork until the exec.
    if (chroot(root.c_str()) != 0) _exit(126);
    if (chdir(folder.c_str()) != 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(output, 2) < 0)
      _exit(125);
    execve(argv[0], argv.data(), env);
    _exit(124);
  }
  close(input);
  close(output);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return 125;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Copies the files that `ldd` names for `program` into `root` under their
// own paths (the links they are reached by become files).
void CopyCLibraryInto(const std::string& root, const std::string& program) {
  for (const auto& [name, path] : SharedObjects(program)) {
    if (path.empty()) continue;
    fs::create_directories(root + fs::path(path).parent_path().string());
    fs::copy_file(path, root + path);
  }
}

class TravellingCopyChrootTest : public ::testing::Test {
 protected:
  void File(const std::string& relative, const std::string& content, const std::string& time) {
    temp.WriteFile("root/data/" + relative, content);
    temp.SetTime("root/data/" + relative, time);
  }

  // A small Source and Destination that need every kind of script line.
  void MakeTrees() {
    const std::string early = "2024-03-05 10:00:00";
    const std::string later = "2024-03-05 10:00:02";
    File("src/Photos/same.jpg", "same", early);
    File("dst/Photos/same.jpg", "same", early);
    File("src/Photos/new.jpg", "new file", early);
    File("src/Photos/changed.jpg", "changed and longer", later);
    File("dst/Photos/changed.jpg", "changed", early);
    File("src/Photos/2024/Grüße/Straße.txt", "new folders", early);
    File("dst/Photos/gone.jpg", "removed file", early);
    File("dst/Photos/Old/x.jpg", "removed folder", early);
  }

  // Scans `side` outside the root; the snapshot's root is then the path the
  // side has inside it (/data/src/), as on the computer it was made on.
  void Scan(const std::string& side) {
    ProgramRun run =
        RunProgram(KALIDOR_EXE,
                   {"--headless", "/SRC", temp.Native("root/data/" + side + "/Photos/"),
                    temp.Native(side + ".nst"), "/EXIT"},
                   temp.native());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string nst = ReadFile(temp.Native(side + ".nst"));
    const std::string scannedRoot = temp.Internal("root/data/" + side + "/");
    ASSERT_EQ(nst.rfind(scannedRoot + "\r\n", 0), 0u) << nst.substr(0, nst.find('\r'));
    testing::WriteNativeFile(temp.Native(side + ".nst"),
                             "\\data\\" + side + "\\" + nst.substr(scannedRoot.size()));
  }

  TempFolder temp;
};

TEST_F(TravellingCopyChrootTest, ScriptsRunWithTheCopyWhereOnlyTheCLibraryIs) {
  if (kTravelExe == nullptr) GTEST_SKIP() << "this build has no travelling copy";
  if (geteuid() != 0) GTEST_SKIP() << "a chroot needs root";
  MakeTrees();
  Scan("src");
  Scan("dst");
  temp.MakeDir("transfer");
  ProgramRun made =
      RunProgram(KALIDOR_EXE,
                 {"--headless", "/SRC", temp.Native("src.nst"), "/DST", temp.Native("dst.nst"),
                  "/SIZE", "/DATE", "/CMP", "/MKBAT", temp.Native("transfer/P_"), "/EXIT"},
                 temp.native());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.err.find("kalidor_travel"), std::string::npos) << "no warning: " << made.err;
  // The copy beside the scripts is the travelling copy under the name they call.
  ASSERT_TRUE(ReadFile(temp.Native("transfer/kalidor")) == ReadFile(kTravelExe));

  // The transfer folder travels; the other computer has the C library only.
  fs::copy(temp.Native("transfer"), temp.Native("root/transfer"), fs::copy_options::recursive);
  CopyCLibraryInto(temp.Native("root"), temp.Native("root/transfer/kalidor"));
  for (const char* script : {"P_1_Source-Copy.bat", "P_2_Dest-Del.bat", "P_3_Dest-Copy.bat"}) {
    SCOPED_TRACE(script);
    const std::string log = temp.Native(std::string(script) + ".log");
    const int status = RunInRoot(temp.Native("root"), "/transfer",
                                 {"/transfer/kalidor", "/BAT", script, "/EXIT"}, log);
    if (status == -1) GTEST_SKIP() << "the system refuses the chroot";
    ASSERT_EQ(status, 0) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("Done!"), std::string::npos) << ReadFile(log);
  }
  EXPECT_EQ(TreeState(temp.Native("root/data/dst/Photos")),
            TreeState(temp.Native("root/data/src/Photos")));
}

}  // namespace
}  // namespace kalidor
