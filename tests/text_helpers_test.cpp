#include "platform/text_helpers.h"

#include <gtest/gtest.h>

namespace kalidor {
namespace {

TEST(TextHelpersTest, TrimControlsDropsBlanksAndControlsAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\x01"
       "Data\\Temp\\ \x1f",
       "Data\\Temp\\"},
      {" a b ", "a b"},
      {"\xc3\xa4 ", "\xc3\xa4"},  // bytes above 127 stay
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(TrimControls(text), trimmed) << text;
}

TEST(TextHelpersTest, UpperAsciiChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(UpperAscii("/src a.nst"), "/SRC A.NST");
  EXPECT_EQ(UpperAscii("\xc3\xa4z{`"), "\xc3\xa4Z{`");
  EXPECT_EQ(UpperAscii(""), "");
}

}  // namespace
}  // namespace kalidor
