// Text from outside the program: the check of the paths it names, and the
// helpers that read lines written by hand.
#include "platform/outside_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalidor {
namespace {

// PathRefusal must return these texts word for word, since the table below compares the whole
// reason and not just whether a path is refused.
constexpr std::string_view kDots = "Illegal path: a \".\" or \"..\" segment";
constexpr std::string_view kEmpty = "Illegal path: an empty segment";
constexpr std::string_view kControl = "Illegal path: a control character";
constexpr std::string_view kLong = "Illegal path: longer than 4095 bytes";

// The form decides about the beginning of a path: kRooted accepts one leading separator and even
// an empty text, while kRelative refuses both as an empty segment. In either form a single closing
// separator adds no segment, but two in a row do.
TEST(PathCheckTest, GivesTheReasonAPathIsRefused) {
  struct Case {
    std::string path;
    PathForm form;
    std::string_view reason;  // empty: accepted
  };
  // Slash and backslash both separate segments, so "a\b/.." is refused for its last one. Only a
  // segment that is wholly "." or ".." counts as dots, hence "..." and "x..y" pass. The paths with
  // a NUL byte give their length, as the literal would otherwise end there. The length includes
  // the leading separator: a backslash and 4095 letters make 4096 bytes, one too many.
  const std::vector<Case> cases = {
      {"Photos\\2020\\a.jpg", PathForm::kRelative, {}},
      {"Photos\\", PathForm::kRelative, {}},
      {"a.txt", PathForm::kRelative, {}},
      {"...", PathForm::kRelative, {}},
      {".hidden\\x..y\\..z\\", PathForm::kRelative, {}},
      {"P\\..\\..\\outside\\", PathForm::kRelative, kDots},
      {"..", PathForm::kRelative, kDots},
      {".\\", PathForm::kRelative, kDots},
      {"a\\.", PathForm::kRelative, kDots},
      {"a\\..\\b", PathForm::kRelative, kDots},
      {"", PathForm::kRelative, kEmpty},
      {"\\", PathForm::kRelative, kEmpty},
      {"\\etc\\passwd", PathForm::kRelative, kEmpty},
      {"a\\\\b", PathForm::kRelative, kEmpty},
      {"a\\\\", PathForm::kRelative, kEmpty},
      {std::string("keep\0.tmp", 9), PathForm::kRelative, kControl},
      {"a\x01z", PathForm::kRelative, kControl},
      {"a\x1fz", PathForm::kRelative, kControl},
      {"a\x7fz", PathForm::kRelative, kControl},
      {"a\tb", PathForm::kRelative, kControl},
      {"caf\xc3\xa9 \x80\xff", PathForm::kRelative, {}},
      {"P/../../outside", PathForm::kRelative, kDots},
      {"a\\b/..", PathForm::kRelative, kDots},
      {"/etc/passwd", PathForm::kRelative, kEmpty},
      {"a//b", PathForm::kRelative, kEmpty},
      {"/home/ann", PathForm::kRooted, {}},
      {"//x", PathForm::kRooted, kEmpty},
      {"\\home\\ann\\", PathForm::kRooted, {}},
      {"\\", PathForm::kRooted, {}},
      {"", PathForm::kRooted, {}},
      {"D:\\", PathForm::kRooted, {}},
      {"New\\a.txt", PathForm::kRooted, {}},
      {"\\\\server\\share\\", PathForm::kRooted, kEmpty},
      {"\\home\\..\\etc\\", PathForm::kRooted, kDots},
      {"\\home\\ann\\.", PathForm::kRooted, kDots},
      {std::string("\\home\\\0", 7), PathForm::kRooted, kControl},
      {std::string(kMaxPathBytes, 'a'), PathForm::kRelative, {}},
      {std::string(kMaxPathBytes + 1, 'a'), PathForm::kRelative, kLong},
      {"\\" + std::string(kMaxPathBytes, 'a'), PathForm::kRooted, kLong},
  };
  for (const Case& c : cases) {
    // The excerpt keeps the paths of over 4000 bytes from flooding a failure message.
    EXPECT_EQ(PathRefusal(c.path, c.form), c.reason) << c.path.substr(0, 40);
  }
  // The table builds its long paths from kMaxPathBytes and would move with it; the plain numbers
  // here hold the limit itself in place.
  EXPECT_EQ(kMaxPathBytes, 4095u);
  EXPECT_FALSE(PathTooLong(4095));
  EXPECT_TRUE(PathTooLong(4096));
  EXPECT_EQ(TooLongReason(), kLong);
}

TEST(TextHelpersTest, TrimControlsDropsBlanksAndControlsAtBothEndsOnly) {
  // The third text is split after \x01 because a hex escape would take the "Da" of "Data" as
  // further digits.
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
  // The brace follows "z" and the backquote precedes "a" in ASCII, so a range one too wide at
  // either end would show.
  EXPECT_EQ(UpperAscii("\xc3\xa4z{`"), "\xc3\xa4Z{`");
  EXPECT_EQ(UpperAscii(""), "");
}

}  // namespace
}  // namespace kalidor
