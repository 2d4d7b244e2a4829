// The shell twin's quoting and naming.
#include "scripts/shell_twin.h"

#include <gtest/gtest.h>

namespace kalidor {
namespace {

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

}  // namespace
}  // namespace kalidor
