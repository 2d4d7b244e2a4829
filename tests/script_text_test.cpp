// Code page, DOS-name check and frame of the synchronization scripts.
#include "scripts/script_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fake_gui.h"
#include "platform/text_file.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::FakeGui;
using testing::ReadFile;
using testing::SplitCrLf;
using testing::TempFolder;

// Installs the Windows-1252/CP850 pair for one test, then puts back the pair it found.
class ScriptTextWesternTest : public ::testing::Test {
 private:
  // Each test gets its own fixture object, so the pair is in force from before the test body until
  // after it, even when an ASSERT leaves the body early.
  testing::ScopedCodePages western_{"WINDOWS-1252", "CP850"};
};

// This test stands outside the Western fixture and installs no pair itself. It relies on the pair
// in force being one that passes UTF-8 through, so a pair left behind by another test would break
// it.
TEST(ScriptTextTest, Utf8ConversionsKeepEveryByte) {
  // The literal is split after \x9f because a hex escape takes every hex digit that follows:
  // joined to the next part, the "e" would be read as a digit of the escape.
  std::string name =
      "Fotos\\Gr\xc3\xbc\xc3\x9f"
      "e\\\xe2\x82\xac.txt";  // UTF-8 "Grüße\€.txt"
  EXPECT_EQ(ToOem(name), name);
  EXPECT_EQ(FromOem(name), name);
  FakeGui gui;
  EXPECT_EQ(ToOemChecked(name, kDestinationSide, gui), name);
  EXPECT_TRUE(gui.messages.empty());
}

TEST_F(ScriptTextWesternTest, ConversionKeepsLength) {
  // A single-byte code page on both sides means one byte in, one byte out, even for a character
  // the other page lacks. The four high bytes must stay four, whatever they turn into.
  for (const std::string& text :
       {std::string(), std::string("abc"), std::string("\x80\x81\xe9\xff")}) {
    EXPECT_EQ(ToOem(text).size(), text.size());
    EXPECT_EQ(FromOem(ToOem(text)).size(), text.size());
  }
}

TEST_F(ScriptTextWesternTest, NamesThatSurviveTheRoundTripGiveNoWarning) {
  struct Case {
    std::string ansi;
    std::string oem;
  };
  // The OEM bytes may differ from the input without a warning: é is E9 in Windows-1252 and 82 in
  // CP850, and FromOem brings 82 back to E9. Only a name that comes back changed is reported.
  const Case cases[] = {
      {"", ""},
      {"Photos\\2020\\a.jpg", "Photos\\2020\\a.jpg"},
      {"Caf\xe9\\\xc4rger.txt", "Caf\x82\\\x8erger.txt"},  // "Café\Ärger.txt"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ansi);
    FakeGui gui;
    // Filled beforehand because an empty clipboard could not show whether the empty name of the
    // first case had been written to it.
    gui.clipboard = "untouched";
    EXPECT_EQ(ToOemChecked(c.ansi, kSourceSide, gui), c.oem);
    EXPECT_TRUE(gui.messages.empty());
    EXPECT_EQ(gui.clipboard, "untouched");
  }
}

TEST_F(ScriptTextWesternTest, IllegalDosCharGivesOneWarningAndTheCorrectNameOnTheClipboard) {
  const std::string ansi = "Price\\\x80 list.txt";  // the euro sign has no CP850 counterpart
  const ScriptSide sides[] = {kSourceSide, kDestinationSide};
  for (ScriptSide side : sides) {
    SCOPED_TRACE(side);
    FakeGui gui;
    std::string oem = ToOemChecked(ansi, side, gui);
    // The warning does not stop or alter the conversion: the caller still gets the plain ToOem
    // result, with the lossy character in it.
    EXPECT_EQ(oem, ToOem(ansi));
    std::string back = FromOem(oem);
    // The rest of the test makes sense only if the name is really damaged by the round trip, so
    // the test stops here when it is not.
    ASSERT_NE(back, ansi);
    EXPECT_EQ(back, "Price\\? list.txt");
    EXPECT_EQ(gui.clipboard, back);
    // An ASSERT, since the lines below index messages[0] and must not do so on an empty list.
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0].title, "Warning");
    EXPECT_EQ(gui.messages[0].icon, MsgIcon::kWarning);
    EXPECT_EQ(gui.messages[0].buttons, MsgButtons::kOk);
    // The message shows both names with "/" for each backslash, while the clipboard text checked
    // above keeps the backslash. The side enters the text only through SideNames.
    EXPECT_EQ(gui.messages[0].text,
              std::string("Filename/path on ") + SideNames[side] +
                  " contains illegal DOS chars:\rPrice/\x80 list.txt\r\r"
                  "The correct name/path is:\rPrice/? list.txt\r\r"
                  "You should correct this name/path manually before Batch file executing.\r"
                  "Correct name/path was copied to clipboard.");
  }
}

TEST_F(ScriptTextWesternTest, ClipboardHoldsTheLastOffendingName) {
  // One FakeGui serves all three calls, so its state adds up: the two bad names give two messages,
  // and the good name between them neither adds one nor clears the clipboard. The last bad name
  // then replaces "a?".
  FakeGui gui;
  ToOemChecked("a\x80", kSourceSide, gui);
  ToOemChecked("plain", kSourceSide, gui);
  ToOemChecked("b\x80\\c", kSourceSide, gui);
  EXPECT_EQ(gui.messages.size(), 2u);
  EXPECT_EQ(gui.clipboard, "b?\\c");
}

TEST(ScriptTextTest, TotalsLines) {
  struct Case {
    TotalsKind kind;
    ScriptTotals totals;
    const char* line;
  };
  // Each totals triple is folders, files, size. The size is a double and must print as a whole
  // number without an exponent: 5e12 gives 5000000000000, and 4294967296 + 2147483648 gives
  // 6442450944, which 32 bits could not hold.
  const Case cases[] = {
      {TotalsKind::kCopied, {1, 2, 1500}, "@ECHO Copied Folders: 1  Files: 2  Total size: 1500"},
      {TotalsKind::kRemoved, {0, 0, 0}, "@ECHO Removed Folders: 0  Files: 0  Total size: 0"},
      {TotalsKind::kDestinationResult,
       {12, 3456789, 5e12},
       "@ECHO Destination Result: Folders: 12  Files: 3456789  Total size: 5000000000000"},
      {TotalsKind::kCopied,
       {0, 2, 4294967296.0 + 2147483648.0},
       "@ECHO Copied Folders: 0  Files: 2  Total size: 6442450944"},
  };
  for (const Case& c : cases) EXPECT_EQ(TotalsLine(c.kind, c.totals), c.line);
}

TEST(ScriptTextTest, FrameOfEachScript) {
  struct Case {
    ScriptKind kind;
    std::vector<std::string> comments;
  };
  const Case cases[] = {
      {ScriptKind::kSourceCopy,
       {":: This file is intented to run on Source computer.",
        ":: It copies new content from Source computer to temporary location.",
        ":: Temporary location is in the same Folder as this file situated in."}},
      {ScriptKind::kDestDel,
       {":: This file is intented to run on Destination computer before the file "
        "\"Dest-Copy.bat\".",
        ":: It deletes illegal content from Destination computer before copying new one."}},
      {ScriptKind::kDestCopy,
       {":: This file is intented to run on Destination computer after the file \"Dest-Del.bat\".",
        ":: It copies new content from Temporary location to Destination folder.",
        ":: Temporary location is in the same Folder as this file situated in."}},
  };
  // All three kinds are written to the same "s.bat", so each pass must replace the text of the one
  // before; leftover lines would show up in the comparison.
  TempFolder temp;
  for (const Case& c : cases) {
    TextFileWriter out(temp.Internal("s.bat"));
    WriteScriptHead(out, c.kind, "kalidor", "Photos_1_Source-Copy.bat");
    out.WriteLine("md \"Photos\"");
    WriteCommandsEnd(out);
    out.WriteLine(TotalsLine(TotalsKind::kCopied, {1, 0, 0}));
    WriteScriptEnd(out);
    out.Commit();
    std::vector<std::string> expected = c.comments;
    // These lines are the same for every kind; only the comments above them differ. When "kalidor"
    // exists it is run with the script's name and GOTO EXIT jumps over the commands, so they are
    // not carried out a second time; otherwise control goes to :MANUAL and they run as plain batch
    // lines.
    for (const char* line :
         {"", "@IF NOT EXIST \"kalidor\" GOTO MANUAL",
          "@\"kalidor\" /BAT \"Photos_1_Source-Copy.bat\" /EXIT", "@GOTO EXIT", "", ":MANUAL",
          "md \"Photos\"", "", "@ECHO Copied Folders: 1  Files: 0  Total size: 0", "@Pause 0",
          ":EXIT"}) {
      expected.push_back(line);
    }
    std::string text = ReadFile(temp.Native("s.bat"));
    EXPECT_EQ(SplitCrLf(text), expected);
    // Checks the raw end of the file, 5 characters of ":EXIT" plus CR and LF, so that the last
    // line is known to be terminated too.
    EXPECT_EQ(text.substr(text.size() - 7), ":EXIT\r\n");
  }
}

// Counts as the summaries and questions show them: the noun agrees with
// the number.
TEST(CountTextTest, TheNounAgreesWithTheNumber) {
  // The two nouns are chosen separately: {1, 0} must give "1 file" but "0 bytes". Zero takes the
  // plural, and 1e12 is written out in full.
  const std::pair<std::int64_t, double> files[] = {{0, 0}, {1, 1}, {1, 0}, {2, 1500}, {3, 1e12}};
  const char* const filesShown[] = {"0 files (0 bytes)", "1 file (1 byte)", "1 file (0 bytes)",
                                    "2 files (1500 bytes)", "3 files (1000000000000 bytes)"};
  // Both arrays are read with the same index and the bound comes from files alone, so a new pair
  // needs its text at the same place in filesShown.
  for (std::size_t i = 0; i < std::size(files); ++i)
    EXPECT_EQ(FilesText(files[i].first, files[i].second), filesShown[i]);
  EXPECT_EQ(FoldersText(0), "0 folders");
  EXPECT_EQ(FoldersText(1), "1 folder");
  EXPECT_EQ(FoldersText(7), "7 folders");
}

}  // namespace
}  // namespace kalidor
