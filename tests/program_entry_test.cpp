// The program's entry: the choice between the window and the console front
// end, through the real executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_util.h"

namespace kalidor {
namespace {

using testing::RunProgram;
using testing::TempFolder;

// Sets or removes an environment variable while it lives (the program that a
// test starts inherits the environment), then puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value == nullptr ? unsetenv(name) : setenv(name, value, 1);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

constexpr const char* kNoDisplay = "kalidor: no display can be opened; running without a window\n";

// Without a display (a script run over ssh, a server) the program runs the
// console front end, as --headless does, and says so once.
TEST(ProgramEntryTest, WithoutADisplayTheConsoleFrontEndRuns) {
  TempFolder temp;
  ScopedEnv display("DISPLAY", ":65123");  // nothing listens there
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
  testing::ProgramRun run = RunProgram(KALIDOR_EXE, {"/CMP", "/FOO"}, temp.native());
  EXPECT_EQ(run.exitCode, 1);
#ifdef KALIDOR_WITH_WINDOW
  EXPECT_EQ(Count(run.err, kNoDisplay), 1u) << run.err;
  EXPECT_EQ(run.err.rfind(kNoDisplay, 0), 0u) << "said first: " << run.err;
#else
  EXPECT_EQ(Count(run.err, kNoDisplay), 0u) << run.err;  // no window built: nothing to say
#endif
  EXPECT_NE(run.err.find("You should select at least one existsing nst file"), std::string::npos)
      << run.err;
}

TEST(ProgramEntryTest, HeadlessSaysNothingAboutTheDisplay) {
  TempFolder temp;
  ScopedEnv display("DISPLAY", nullptr);
  testing::ProgramRun run = RunProgram(KALIDOR_EXE, {"--headless", "/CMP"}, temp.native());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Count(run.err, kNoDisplay), 0u) << run.err;
}

}  // namespace
}  // namespace kalidor
