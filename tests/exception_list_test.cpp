/*
 * Checks how a list of excluded paths is loaded from a text file, kept current and extended, by
 * writing real files into a temporary folder and comparing the resulting entries as short texts.
 * Reading goes through the fixture's Reread, which gathers read errors as strings while message
 * boxes land in the fake GUI, so a test can look at both afterwards. The list carries state
 * between calls: a file is parsed again only if it was marked as chosen, its stamp changed or the
 * last read failed. Appending works on the file alone and leaves the list marked as changed.
 */
#include "compare/exception_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fake_gui.h"
#include "platform/errors.h"
#include "platform/text_file.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::EndsWithCheckPlace;
using testing::FakeGui;
using testing::JoinCrLf;
using testing::ReadFile;
using testing::TempFolder;
using testing::WithoutCheckLine;

// Given to every read as the text that stands for "no file chosen", so the list treats it like an
// empty name and not as a path.
const char kPlaceholder[] = "[Exception File Name]";

// The entries as "path" or "path[name,name]".
std::vector<std::string> Describe(const ExceptionList& list) {
  std::vector<std::string> texts;
  for (const auto& entry : list.entries()) {
    std::string text = entry.path;
    // Unset files mean that the entry is a whole folder, printed without brackets. Files whose
    // line had no backslash hang on an empty path and print as "[lonely.txt]".
    if (entry.files) {
      text += "[";
      for (std::size_t i = 0; i < entry.files->size(); ++i) {
        text += (i > 0 ? "," : "") + (*entry.files)[i];
      }
      text += "]";
    }
    texts.push_back(text);
  }
  return texts;
}

class ExceptionListTest : public ::testing::Test {
 protected:
  // Read errors reach the callback and do not leave the call as exceptions. The errors pile up
  // over several calls, so a test that reads repeatedly must count them or clear them first.
  void Reread(const std::string& fileText) {
    list.RereadExc(fileText, kPlaceholder, gui,
                   [this](const std::exception& error) { errors.push_back(error.what()); });
  }

  // Each call overwrites the same list.exc. Two quick writes may carry the same stamp, so a test
  // that needs the new content read calls MarkChosen first or sets the time itself.
  std::string WriteExc(const std::vector<std::string>& lines) {
    temp.WriteFile("list.exc", JoinCrLf(lines));
    return temp.Internal("list.exc");
  }

  TempFolder temp;
  FakeGui gui;
  ExceptionList list;
  std::vector<std::string> errors;
};

TEST_F(ExceptionListTest, SortsRemovesRedundantEntriesAndGroupsFiles) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      // Letter case counts: data\sub\ does not lie below Data\.
      {{"Data\\", "Data\\Sub\\x.txt", "data\\sub\\"}, {"Data\\", "data\\sub\\"}},
      {{"Data\\a.txt", "Data\\b.txt", "Data\\Sub\\"}, {"Data\\[a.txt,b.txt]", "Data\\Sub\\"}},
      {{"Data\\Temp\\", "Data\\Temp\\"}, {"Data\\Temp\\"}},
      {{"Data\\a.txt", "Data\\a.txt"}, {"Data\\[a.txt]"}},
      {{"Data\\A.txt", "Data\\a.txt"}, {"Data\\[A.txt,a.txt]"}},
      {{"", "::", ":: 2024.03.05 comment", "  \tData\\Temp\\ \t", "   "}, {"Data\\Temp\\"}},
      {{"C\\D\\e.txt", "B\\x.txt", "C\\b.txt", "A\\", "A\\y.txt", "B\\", "C\\a.jpg", "A\\Sub\\"},
       {"A\\", "B\\", "C\\[a.jpg,b.txt]", "C\\D\\[e.txt]"}},
      // Files by extension first; a file and a folder of one name.
      {{"F\\x\\", "F\\notes", "F\\b.txt", "F\\a.jpg", "F\\x"},
       {"F\\[notes,x,a.jpg,b.txt]", "F\\x\\"}},
      // Files of a folder, then its subfolder, then files of the folder's sibling.
      {{"P\\Q\\q.txt", "P\\p.txt", "P\\Q\\", "PP\\p.txt"}, {"P\\[p.txt]", "P\\Q\\", "PP\\[p.txt]"}},
      {{"Ä\\x", "A\\x", "a\\x", "B\\"}, {"A\\[x]", "a\\[x]", "Ä\\[x]", "B\\"}},
      // A single entry without backslash stays: it fails only where it is used.
      {{"lonely.txt"}, {"[lonely.txt]"}},
  };
  for (const auto& c : cases) {
    // Without this a case written within the stamp of the one before would be skipped, and the
    // comparison would see the earlier entries.
    list.MarkChosen();
    Reread(WriteExc(c.lines));
    EXPECT_EQ(Describe(list), c.entries) << c.lines[0];
    EXPECT_FALSE(list.ExcChanged);
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(gui.messages.empty());
}

TEST_F(ExceptionListTest, AnEntryWithoutBackslashFailsTheSortAndIsTriedAgain) {
  // It takes a second entry to make the sort fail: the same kind of line alone in a file is
  // accepted.
  std::string file = WriteExc({"Data\\", "noslash"});
  Reread(file);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(WithoutCheckLine(errors[0]), "Illegal path\r");
  EXPECT_TRUE(EndsWithCheckPlace(errors[0])) << errors[0];
  // The flag stays set after a failure, so the next Reread tries again without MarkChosen.
  EXPECT_TRUE(list.ExcChanged);
  EXPECT_TRUE(list.entries().empty()) << "nothing of a file read in part is kept";
  EXPECT_TRUE(list.Unreadable());
  EXPECT_EQ(list.ReadError(), errors[0]);

  WriteExc({"Data\\", "Data\\noslash"});
  Reread(file);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"Data\\"}));
  EXPECT_FALSE(list.ExcChanged);
  EXPECT_FALSE(list.Unreadable());
  EXPECT_EQ(list.ReadError(), "");
}

TEST_F(ExceptionListTest, NoFileChosenGivesAnEmptyList) {
  // One entry is loaded first, so that the empty list below proves the old content was discarded.
  std::string file = WriteExc({"Data\\"});
  Reread(file);
  ASSERT_EQ(list.entries().size(), 1u);
  for (const std::string text : {"", kPlaceholder}) {
    list.MarkChosen();
    Reread(text);
    EXPECT_TRUE(list.entries().empty());
    // With no file read the list does not count as current, so a file chosen later is still
    // loaded.
    EXPECT_TRUE(list.ExcChanged);
  }
  EXPECT_TRUE(gui.messages.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ExceptionListTest, AMissingFileIsAnnouncedAndCreatedEmpty) {
  std::string file = temp.Internal("new.exc");
  Reread(file);
  ASSERT_EQ(gui.messages.size(), 1u);
  EXPECT_EQ(gui.messages[0].title, "Warning");
  EXPECT_EQ(gui.messages[0].text,
            "Exception file not exists\r" + temp.Native("new.exc") + "\rTrying to create...");
  EXPECT_EQ(gui.messages[0].icon, MsgIcon::kWarning);
  // FakeGui answers a box with only an OK button by itself, so no answer has to be queued.
  EXPECT_EQ(gui.messages[0].buttons, MsgButtons::kOk);
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(ReadFile(temp.Native("new.exc")), "");
  EXPECT_TRUE(list.entries().empty());
  // Creating the empty file counts as a successful read.
  EXPECT_FALSE(list.ExcChanged);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ExceptionListTest, TheFileIsReadAgainOnlyWhenItsStampChanges) {
  std::string file = WriteExc({"A\\"});
  temp.SetTime("list.exc", "2020-01-02 03:04:05");
  Reread(file);
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"A\\"}));
  EXPECT_EQ(list.ExcFileAge, FileStamp(file));

  // New content under the old stamp: the list is current as far as it knows.
  WriteExc({"B\\"});
  // Writing has moved the file's time, so it is set back to make the change invisible to the stamp
  // comparison.
  temp.SetTime("list.exc", "2020-01-02 03:04:05");
  Reread(file);
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"A\\"}));

  // Saved by an editor: a new stamp.
  temp.SetTime("list.exc", "2020-01-02 03:04:06");
  Reread(file);
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"B\\"}));

  // Chosen again: read even under the same stamp.
  WriteExc({"C\\"});
  temp.SetTime("list.exc", "2020-01-02 03:04:06");
  list.MarkChosen();
  Reread(file);
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"C\\"}));

  // Vanished: announced, created again, empty.
  std::filesystem::remove(temp.Native("list.exc"));
  Reread(file);
  ASSERT_EQ(gui.messages.size(), 1u);
  EXPECT_EQ(gui.messages[0].text,
            "Exception file not exists\r" + temp.Native("list.exc") + "\rTrying to create...");
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(list.entries().empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ExceptionListTest, AFileThatCannotBeCreatedOrReadIsReported) {
  // A folder under the name does not count as an existing file: it is first announced as missing,
  // and then the attempt to create the file fails.
  temp.MakeDir("folder.exc");
  Reread(temp.Internal("folder.exc"));
  EXPECT_EQ(gui.MessageTexts(),
            (std::vector<std::string>{"Exception file not exists\r" + temp.Native("folder.exc") +
                                      "\rTrying to create..."}));
  EXPECT_EQ(errors, (std::vector<std::string>{"File access denied: Is a directory\r" +
                                              temp.Native("folder.exc")}));
  EXPECT_TRUE(list.ExcChanged);
  EXPECT_TRUE(list.entries().empty());
  EXPECT_TRUE(list.Unreadable());

  std::filesystem::remove(temp.Native("folder.exc"));  // gone: created empty at the next run
  Reread(temp.Internal("folder.exc"));
  EXPECT_FALSE(list.Unreadable());
}

// An entry that names a place outside the root is an error naming the file,
// the line number and the line, and no entry of the file is kept.
TEST_F(ExceptionListTest, AnEntryOutsideTheRootIsAnError) {
  const std::string dots = "Illegal path: a \".\" or \"..\" segment";
  const std::string empty = "Illegal path: an empty segment";
  const std::string control = "Illegal path: a control character";
  struct Case {
    std::string entry;  // the third line, after a comment and a good entry
    std::string reason;
    std::string quoted;
  };
  // The quoted line is trimmed, shows the NUL byte as "?" and is cut after 200 characters: "Data\"
  // is 5, plus 195 of the x's, then "...". The explicit length 14 keeps the NUL inside the string.
  // An empty reason marks an entry that must be accepted, so a long name alone is no error.
  const std::vector<Case> cases = {
      {"  P\\..\\..\\outside\\ ", dots, "P\\..\\..\\outside\\"},
      {"Data\\.\\x.txt", dots, "Data\\.\\x.txt"},
      {"\\home\\ann\\Data\\", empty, "\\home\\ann\\Data\\"},
      {"Data\\\\Temp\\", empty, "Data\\\\Temp\\"},
      {std::string("Data\\keep\0.tmp", 14), control, "Data\\keep?.tmp"},
      {"Data\\" + std::string(300, 'x'), "", ""},
      {"Data\\" + std::string(300, 'x') + "\\..\\", dots, "Data\\" + std::string(195, 'x') + "..."},
  };
  for (const Case& c : cases) {
    errors.clear();
    list.MarkChosen();
    Reread(WriteExc({":: kept out", "Good\\", c.entry}));
    if (c.reason.empty()) {
      EXPECT_TRUE(errors.empty());
      continue;
    }
    EXPECT_EQ(errors, (std::vector<std::string>{c.reason + "\rFile " + temp.Native("list.exc") +
                                                ", line 3\r" + c.quoted}));
    EXPECT_TRUE(list.entries().empty()) << "half a list is no list";
  }
}

// A FIFO is refused at once instead of waiting for a writer for ever.
TEST_F(ExceptionListTest, AFifoIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(temp.Native("pipe.exc").c_str(), 0600), 0);
  Reread(temp.Internal("pipe.exc"));
  EXPECT_EQ(errors, (std::vector<std::string>{"Not a regular file\r" + temp.Native("pipe.exc")}));
  EXPECT_TRUE(list.entries().empty());
}

TEST_F(ExceptionListTest, ClearExcDirListEmptiesTheList) {
  Reread(WriteExc({"A\\x.txt", "B\\"}));
  ASSERT_EQ(list.entries().size(), 2u);
  list.ClearExcDirList();
  EXPECT_TRUE(list.entries().empty());
}

TEST_F(ExceptionListTest, AppendingWritesTheSeparatorOncePerChoice) {
  const std::string separator = ":: --- 2024.03.05 ---";
  std::string file = WriteExc({"Old\\"});
  list.MarkChosen();
  list.AppendPaths(file, {"A\\", "A\\b.txt"}, separator);
  EXPECT_FALSE(list.ExcSeparatorPending);
  EXPECT_TRUE(list.ExcChanged);
  list.AppendPaths(file, {"C\\"}, separator);
  list.MarkChosen();
  list.AppendPaths(file, {"D\\"}, separator);
  EXPECT_EQ(ReadFile(temp.Native("list.exc")),
            JoinCrLf({"Old\\", separator, "A\\", "A\\b.txt", "C\\", separator, "D\\"}));
}

TEST_F(ExceptionListTest, AppendingToALastLineWithoutLineEndStartsANewLine) {
  // The file ends without CR LF, so a plain append would join the separator to "Old\".
  temp.WriteFile("list.exc", "Old\\");
  list.AppendPaths(temp.Internal("list.exc"), {"A\\"}, "::");
  EXPECT_EQ(ReadFile(temp.Native("list.exc")), JoinCrLf({"Old\\", "::", "A\\"}));

  temp.WriteFile("empty.exc", "");
  // The append above used up the separator, so it must be made due again. An empty file gets no
  // blank line in front.
  list.MarkChosen();
  list.AppendPaths(temp.Internal("empty.exc"), {"A\\"}, "::");
  EXPECT_EQ(ReadFile(temp.Native("empty.exc")), JoinCrLf({"::", "A\\"}));
}

TEST_F(ExceptionListTest, AppendingToAMissingFileFails) {
  try {
    // Unlike reading, appending throws to its caller and does not create the file.
    list.AppendPaths(temp.Internal("missing.exc"), {"A\\"}, "::");
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "File not found\r" + temp.Native("missing.exc"));
  }
  // The failed append leaves the separator due, so the next one that succeeds still writes it.
  EXPECT_TRUE(list.ExcSeparatorPending);
  EXPECT_FALSE(FileExists(temp.Internal("missing.exc")));
}

}  // namespace
}  // namespace kalidor
