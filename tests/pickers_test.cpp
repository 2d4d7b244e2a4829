// The snapshot and exception-file pickers: buttons, dialogs and drops.
#include "app/pickers.h"

#include <gtest/gtest.h>

#include "fake_gui.h"
#include "snapshot/folder_scanner.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::FakeGui;
using testing::ReadFile;
using testing::TempFolder;

// Shared setup: two folders with one file each and two snapshot files. In the picker calls, true
// stands for the source fields (edPath1, edNst1) and false for the destination fields (edPath2,
// edNst2).
class PickersTest : public ::testing::Test {
 protected:
  PickersTest() : main(gui, temp.Internal("kalidor")) {
    temp.WriteFile("A/a.txt", "a");
    temp.WriteFile("B/b.txt", "bb");
    temp.WriteFile("one.nst", "\\s\\\r\nPhotos\\\t0\t2019.5.14\t12:30.10\r\n");
    temp.WriteFile("two.nst", "\\t\\\r\n");
  }
  // The order of these members matters: main is built from gui and a path in temp, so both must
  // exist before it and outlive it.
  TempFolder temp;
  FakeGui gui;
  TMain main;
};

TEST_F(PickersTest, ScanningAFolderAsksForItThenForTheSnapshotName) {
  main.fields.edPath2 = temp.Internal("A");  // an existing folder: the dialog starts there
  // The answers are used up in the order the dialogs open: first the folder, then the file to save
  // to.
  gui.dialogAnswers = {temp.Internal("A"), temp.Internal("a.nst")};
  bOpenDir1Click(main, false);
  ASSERT_EQ(gui.dialogs.size(), 2u);
  EXPECT_EQ(gui.dialogs[0].title, "Select folder for DST");
  EXPECT_EQ(gui.dialogs[0].fileName, temp.Internal("A"));
  EXPECT_EQ(gui.dialogs[1].title, "Select file to save DST content");
  EXPECT_EQ(gui.dialogs[1].fileName, DefaultNstName(temp.Internal("A")));
  // The folder was answered without a closing backslash, and the field receives one.
  EXPECT_EQ(main.fields.edPath2, temp.Internal("A\\"));
  EXPECT_EQ(main.fields.edNst2, temp.Internal("a.nst"));
  EXPECT_NE(ReadFile(temp.Native("a.nst")).find("a.txt"), std::string::npos);
}

TEST_F(PickersTest, CancelledDialogsChangeNothing) {
  main.fields.edPath1 = temp.Internal("A") + ";" + temp.Internal("B");
  main.SnapshotsChanged = false;
  // The first click uses one answer and the second uses two, since its folder is given and only
  // the save dialog is cancelled. The last answer belongs to the load button.
  gui.dialogAnswers = {std::nullopt, temp.Internal("A"), std::nullopt, std::nullopt};
  bOpenDir1Click(main, true);              // folder dialog cancelled
  bOpenDir1Click(main, true);              // save dialog cancelled
  bLoadNst1Click(main, true);              // open dialog cancelled
  EXPECT_EQ(gui.dialogs[0].fileName, "");  // a list of folders: the dialog's own start
  EXPECT_EQ(main.fields.edNst1, "[Src nst File Name]");
  EXPECT_FALSE(main.SnapshotsChanged);
}

TEST_F(PickersTest, LoadingByButtonAndRemovingASnapshot) {
  gui.dialogAnswers = {temp.Internal("one.nst")};
  bLoadNst1Click(main, true);
  EXPECT_EQ(gui.dialogs[0].title, "Select SRC nst file");
  EXPECT_EQ(main.fields.edNst1, temp.Internal("one.nst"));
  // The path joins the root line of one.nst, "\s\", with its folder line "Photos\".
  EXPECT_EQ(main.fields.edPath1, "\\s\\Photos\\");
  // Reset so that the last check passes only if removing the snapshot sets the flag itself.
  main.SnapshotsChanged = false;
  bClrNst1Click(main, true);
  EXPECT_EQ(main.fields.edNst1, "");
  EXPECT_EQ(main.fields.edPath1, "");
  EXPECT_TRUE(main.SnapshotsChanged);
}

// The file among the dropped items is skipped. Both folders get a closing backslash and are joined
// with a semicolon, no folder dialog opens, and the suggested snapshot name comes from the first
// folder.
TEST_F(PickersTest, FoldersDroppedOnAPathFieldGoIntoOneSnapshot) {
  gui.dialogAnswers = {temp.Internal("ab.nst")};
  dftSrcPathDrop(main, true, {temp.Internal("A"), temp.Internal("one.nst"), temp.Internal("B\\")});
  ASSERT_EQ(gui.dialogs.size(), 1u);
  EXPECT_EQ(gui.dialogs[0].fileName, DefaultNstName(temp.Internal("A\\")));
  EXPECT_EQ(main.fields.edPath1, temp.Internal("A\\") + ";" + temp.Internal("B\\"));
  std::string snapshot = ReadFile(temp.Native("ab.nst"));
  EXPECT_NE(snapshot.find("a.txt"), std::string::npos);
  EXPECT_NE(snapshot.find("b.txt"), std::string::npos);
}

// Each target takes only its own kind: a path field wants existing folders, and the other two want
// existing files with a fitting extension. An empty drop is allowed.
TEST_F(PickersTest, DropsWithNothingUsableDoNothing) {
  dftSrcPathDrop(main, true, {temp.Internal("one.nst"), temp.Internal("none")});
  dftNst1Drop(main, false, {temp.Internal("A")});
  dftNst1Drop(main, false, {});
  dftExcFileDrop(main, {temp.Internal("none.exc"), temp.Internal("one.nst")});
  EXPECT_TRUE(gui.dialogs.empty());
  EXPECT_EQ(main.fields.edPath1, "");
  EXPECT_EQ(main.fields.edNst2, "[Dst nst File Name]");
  EXPECT_EQ(main.fields.edExcFile, "[Exception File Name]");
}

TEST_F(PickersTest, FilesDroppedOnTheNstAndExceptionFieldsTakeTheFirstOnly) {
  dftNst1Drop(main, false, {temp.Internal("two.nst"), temp.Internal("one.nst")});
  EXPECT_EQ(main.fields.edNst2, temp.Internal("two.nst"));
  // The path comes from inside two.nst, which shows that the file was loaded and not just named in
  // the field.
  EXPECT_EQ(main.fields.edPath2, "\\t\\");
  // The file must exist before the drop, as a missing one is ignored; being empty does not matter.
  temp.WriteFile("x.exc", "");
  dftExcFileDrop(main, {temp.Internal("x.exc"), temp.Internal("one.nst")});
  EXPECT_EQ(main.fields.edExcFile, temp.Internal("x.exc"));
}

}  // namespace
}  // namespace kalidor
