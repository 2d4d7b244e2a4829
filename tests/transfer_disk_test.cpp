// Rounds through a transfer folder on the disks users carry: a FAT32 or
// exFAT stick (letter case ignored, some characters refused, no permission
// bits, no file of 4 GiB on FAT), through the stand-in of such a disk in
// this process, and on a real exFAT file system where the machine can mount
// one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_state.h"
#include "fake_gui.h"
#include "platform/errors.h"
#include "platform/file_system_kind.h"
#include "platform/file_system_stand_in.h"
#include "platform/native_path.h"
#include "scripts/script_executor.h"
#include "test_util.h"

namespace kalidor {
namespace {

namespace fs = std::filesystem;
using testing::FakeGui;
using testing::ReadFile;
using testing::TempFolder;
using testing::TreeState;
using testing::WithModes;

// The trees of a round: names a stick takes for one or cannot hold at all,
// and files of three modes.
class TransferDiskTest : public ::testing::Test {
 protected:
  void File(const std::string& relative, const std::string& content, mode_t mode = 0644) {
    temp_.WriteFile(relative, content);
    temp_.SetTime(relative, "2024-03-05 10:00:00");
    ASSERT_EQ(chmod(temp_.Native(relative).c_str(), mode), 0);
  }

  void MakeTrees() {
    File("src/Photos/note.txt", "lower case");
    File("src/Photos/NOTE.txt", "UPPER CASE");
    File("src/Photos/Sub/x.txt", "in Sub");
    File("src/Photos/SUB/x.txt", "in SUB");
    for (const char* name : {"File::Spec.3pm.gz", "what?.txt", "a<b>.txt", "pipe|x", "star*.txt",
                             "dot.", "blank ", "con.txt"})
      File(std::string("src/Photos/Odd/") + name, std::string("named ") + name);
    File("src/Photos/private.txt", "only mine", 0600);
    File("src/Photos/readonly.txt", "do not touch", 0444);
    File("src/Photos/tool.sh", "#!/bin/sh\n", 0755);
    File("src/Photos/same.txt", "same");
    File("dst/Photos/same.txt", "same");
    File("dst/Photos/old.txt", "goes");
    temp_.WriteFile("prog/kalidor", "#!/bin/sh\n");
  }

  // Scans both sides, compares and writes the scripts into `transfer`
  // (native, ending with "/").
  void WriteScripts(const std::string& transfer) {
    main_ = std::make_unique<TMain>(gui_, temp_.Internal("prog/kalidor"));
    main_->CreateNstFromFolder(true, temp_.Internal("src/Photos/"), temp_.Internal("src.nst"));
    main_->CreateNstFromFolder(false, temp_.Internal("dst/Photos/"), temp_.Internal("dst.nst"));
    main_->fields.chkUseSize = true;
    main_->fields.chkUseDate = true;
    main_->bCompareClick();
    main_->CreateBatFilesAs(ToInternalPath(transfer) + "P_");
    ASSERT_TRUE(gui_.status.starts_with("Done!")) << gui_.status;
  }

  // Runs the three scripts in their order; the messages of failing lines.
  std::vector<std::string> RunScripts(const std::string& transfer) {
    FakeGui run;
    run.answers.assign(100, MsgAnswer::kIgnore);
    for (const char* name : {"P_1_Source-Copy.bat", "P_2_Dest-Del.bat", "P_3_Dest-Copy.bat"}) {
      ExecuteBat(ToInternalPath(transfer) + name, run);
      lastStatus_ = run.status;
    }
    return run.MessageTexts();
  }

  // The round: Destination equal to the Source afterwards, file by file.
  void ExpectARoundLeavesTheDestinationEqual(const std::string& transfer) {
    MakeTrees();
    WriteScripts(transfer);
    EXPECT_EQ(RunScripts(transfer), std::vector<std::string>{});
    EXPECT_EQ(TreeState(temp_.Native("dst/Photos"), WithModes::kYes),
              TreeState(temp_.Native("src/Photos"), WithModes::kYes));
    // Run again: every line is done already.
    EXPECT_EQ(RunScripts(transfer), std::vector<std::string>{});
    EXPECT_NE(lastStatus_.find("Already done: "), std::string::npos) << lastStatus_;
    EXPECT_EQ(TreeState(temp_.Native("dst/Photos"), WithModes::kYes),
              TreeState(temp_.Native("src/Photos"), WithModes::kYes));
  }

  TempFolder temp_;
  FakeGui gui_;
  std::unique_ptr<TMain> main_;
  std::string lastStatus_;
};

TEST_F(TransferDiskTest, ARoundThroughAFatStickLeavesEveryFileAsItWas) {
  temp_.MakeDir("stick");
  ScopedFileSystemStandIn stick(temp_.Native("stick"), FileSystemKind::kFat);
  ExpectARoundLeavesTheDestinationEqual(temp_.Native("stick/"));
}

TEST_F(TransferDiskTest, ARoundThroughAnExfatStickLeavesEveryFileAsItWas) {
  temp_.MakeDir("stick");
  ScopedFileSystemStandIn stick(temp_.Native("stick"), FileSystemKind::kExfat);
  ExpectARoundLeavesTheDestinationEqual(temp_.Native("stick/"));
}

TEST_F(TransferDiskTest, ARoundThroughARealExfatFileSystemLeavesEveryFileAsItWas) {
  testing::ExfatMount mount;
  if (!mount.Available()) GTEST_SKIP() << mount.SkipReason();
  fs::create_directories(mount.Native("usb"));
  ExpectARoundLeavesTheDestinationEqual(mount.Native("usb/"));
}

// Without a transfer record (Source-Copy ran under the command interpreter)
// a file carried on a disk without permission bits gets the mode of a new
// file, never the 0777 the disk shows.
TEST_F(TransferDiskTest, WithoutARecordAFileFromAStickGetsTheModeOfANewFile) {
  MakeTrees();
  temp_.MakeDir("stick");
  ScopedFileSystemStandIn stick(temp_.Native("stick"), FileSystemKind::kExfat);
  WriteScripts(temp_.Native("stick/"));
  RunScripts(temp_.Native("stick/"));
  fs::remove_all(temp_.Native("dst/Photos"));
  fs::remove(temp_.Native("stick/P_1_Source-Copy.record"));
  temp_.MakeDir("dst/Photos");
  FakeGui run;
  const mode_t mask = umask(027);
  ExecuteBat(temp_.Internal("stick/P_3_Dest-Copy.bat"), run);
  umask(mask);
  ASSERT_FALSE(run.messages.empty());
  EXPECT_TRUE(run.messages[0].text.starts_with("No transfer record")) << run.messages[0].text;
  struct stat info {};
  ASSERT_EQ(stat(temp_.Native("dst/Photos/private.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(temp_.Native("dst/Photos/private.txt")), "only mine");
}

// A FAT disk holds no file of 4 GiB: the scripts are not written, and a
// run of Source-Copy onto one stops before its first line, naming the file.
TEST_F(TransferDiskTest, AFileAFatStickCannotHoldIsFoundBeforeAnythingIsCopied) {
  MakeTrees();
  { std::ofstream big(temp_.Native("src/Photos/big.iso")); }
  fs::resize_file(temp_.Native("src/Photos/big.iso"), std::uint64_t{5} << 30);  // sparse
  temp_.MakeDir("stick");
  ScopedFileSystemStandIn stick(temp_.Native("stick"), FileSystemKind::kFat);
  main_ = std::make_unique<TMain>(gui_, temp_.Internal("prog/kalidor"));
  main_->CreateNstFromFolder(true, temp_.Internal("src/Photos/"), temp_.Internal("src.nst"));
  main_->CreateNstFromFolder(false, temp_.Internal("dst/Photos/"), temp_.Internal("dst.nst"));
  main_->fields.chkUseSize = true;
  main_->bCompareClick();
  const std::string tooBig = "The FAT file system of \"" + stick.folder() +
                             "\" holds no file of 4 GiB or more: 1 file cannot be carried on it "
                             "(format the disk exFAT, or carry them another way):\r" +
                             temp_.Native("src/Photos/big.iso") + " (5368709120 bytes)";
  try {
    main_->CreateBatFilesAs(temp_.Internal("stick/P_"));
    ADD_FAILURE() << "written";
  } catch (const KalidorError& error) {
    EXPECT_EQ(std::string(error.what()), "Can't create the BAT files: " + tooBig);
  }
  EXPECT_EQ(testing::NamesIn(temp_.Native("stick")), std::set<std::string>{});
  // A script written elsewhere and run onto the stick.
  temp_.WriteFile("stick/run.bat",
                  "copy \"" + temp_.Internal("src/Photos/big.iso") + "\" \"big.iso\"\r\n");
  FakeGui run;
  try {
    ExecuteBat(temp_.Internal("stick/run.bat"), run);
    ADD_FAILURE() << "ran";
  } catch (const KalidorError& error) {
    EXPECT_EQ(std::string(error.what()), tooBig);
  }
  EXPECT_FALSE(fs::exists(temp_.Native("stick/big.iso")));
}

}  // namespace
}  // namespace kalidor
