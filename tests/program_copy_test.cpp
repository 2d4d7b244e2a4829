// Which executable is copied beside the scripts: the travelling copy beside
// the program or in the install's libexec folder, else the program itself.
#include "scripts/program_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_util.h"

namespace kalidor {
namespace {

using testing::TempFolder;

// An executable file `relative` below the temporary folder.
void Executable(const TempFolder& temp, const std::string& relative, mode_t mode = 0755) {
  temp.WriteFile(relative, "#!/bin/sh\n");
  chmod(temp.Native(relative).c_str(), mode);
}

TEST(ProgramCopyTest, TheTravellingCopyIsFoundBesideTheProgramOrInTheInstallsLibexec) {
  struct Case {
    const char* what;
    std::vector<std::string> travellingCopies;  // executables made below the temporary folder
    std::string expected;                       // relative; empty: the program itself
  };
  const Case cases[] = {
      {"beside the program (a build folder)", {"usr/bin/kalidor_travel"}, "usr/bin/kalidor_travel"},
      {"in the install's libexec folder",
       {"usr/libexec/kalidor/kalidor_travel"},
       "usr/libexec/kalidor/kalidor_travel"},
      {"beside the program before libexec",
       {"usr/bin/kalidor_travel", "usr/libexec/kalidor/kalidor_travel"},
       "usr/bin/kalidor_travel"},
      {"nowhere", {}, ""},
      {"under another name only", {"usr/bin/kalidor-travel", "usr/libexec/kalidor_travel"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    Executable(temp, "usr/bin/kalidor");
    for (const std::string& copy : c.travellingCopies) Executable(temp, copy);
    ProgramCopy chosen =
        ChooseProgramCopy(temp.Internal("usr/bin/kalidor"), ProgramBuild::kWithLibraries);
    if (c.expected.empty()) {
      EXPECT_EQ(chosen.path, temp.Internal("usr/bin/kalidor"));
      EXPECT_TRUE(chosen.needsLibraries);
    } else {
      EXPECT_EQ(chosen.path, temp.Internal(c.expected));
      EXPECT_FALSE(chosen.needsLibraries);
    }
  }
}

TEST(ProgramCopyTest, OnlyARegularFileThatMayBeRunCounts) {
  TempFolder temp;
  Executable(temp, "usr/bin/kalidor");
  Executable(temp, "usr/bin/kalidor_travel", 0644);    // not to be run
  temp.MakeDir("usr/libexec/kalidor/kalidor_travel");  // a folder
  ProgramCopy chosen =
      ChooseProgramCopy(temp.Internal("usr/bin/kalidor"), ProgramBuild::kWithLibraries);
  EXPECT_EQ(chosen.path, temp.Internal("usr/bin/kalidor"));
  EXPECT_TRUE(chosen.needsLibraries);
}

TEST(ProgramCopyTest, TheTravellingCopyIsItsOwnCopy) {
  TempFolder temp;
  Executable(temp, "usb/kalidor");
  Executable(temp, "usb/kalidor_travel");  // an older one lying there is not taken
  ProgramCopy chosen = ChooseProgramCopy(temp.Internal("usb/kalidor"), ProgramBuild::kTravelling);
  EXPECT_EQ(chosen.path, temp.Internal("usb/kalidor"));
  EXPECT_FALSE(chosen.needsLibraries);
}

}  // namespace
}  // namespace kalidor
