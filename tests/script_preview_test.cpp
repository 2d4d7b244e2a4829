// The preview of a script: every line as it would run, the failing ones
// marked, and nothing changed on the disk.
#include "scripts/script_preview.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_gui.h"
#include "scripts/change_guard.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::DescribeTree;
using testing::FakeGui;
using testing::JoinCrLf;
using testing::TempFolder;

class ScriptPreviewTest : public ::testing::Test {
 protected:
  // The listing of `lines` written as "work/run.bat", split at its CRs.
  std::vector<std::string> Preview(const std::vector<std::string>& lines) {
    temp_.WriteFile("work/run.bat", JoinCrLf(lines));
    const std::string before = DescribeTree(temp_.native());
    FakeGui fake;
    PreviewBat(temp_.Internal("work/run.bat"), fake);
    EXPECT_EQ(DescribeTree(temp_.native()), before) << "a preview changes nothing";
    std::vector<std::string> listing;
    std::size_t from = 0;
    for (std::size_t cr; (cr = fake.status.find('\r', from)) != std::string::npos; from = cr + 1) {
      listing.push_back(fake.status.substr(from, cr - from));
    }
    listing.push_back(fake.status.substr(from));
    return listing;
  }

  std::string In(const std::string& relative) const { return temp_.Internal(relative); }
  std::string Shown(const std::string& relative) const { return temp_.Native(relative); }

  TempFolder temp_;
};

// Each line as it would run on the tree as the lines before it would leave
// it: what an md line makes is there for the copy after it, what a del line
// deletes is gone for the rd after it.
TEST_F(ScriptPreviewTest, ListsEachLineAndMarksTheOnesThatWouldFail) {
  temp_.WriteFile("src/a.txt", "a");
  temp_.WriteFile("work/Old/there.txt", "carried by an earlier run");
  temp_.WriteFile("dst/gone.txt", "goes");
  temp_.WriteFile("dst/edited.txt", "edited after its snapshot");
  temp_.SetTime("dst/edited.txt", "2024-03-05 10:00:00");
  temp_.WriteFile("dst/Full/keep.txt", "stays");
  const std::string edited = In("dst/edited.txt");
  std::vector<std::string> listing = Preview({
      ":: a comment",
      "md \"New\"",
      "copy \"" + In("src/a.txt") + "\" \"New\\a.txt\"",
      "copy \"" + In("src/missing.txt") + "\" \"New\\m.txt\"",
      "copy \"" + In("src/a.txt") + "\" \"Old\\there.txt\"",
      "md \"Deep\\Deeper\"",
      "del \"" + In("dst/gone.txt") + "\"",
      "rd \"" + In("dst") + "\"",
      "rd \"" + In("dst/Full") + "\"",
      RecordLine(edited, 1, 0.0),
      "attrib.exe -H -S -D \"" + edited + "\"",
      "move \"a\" \"b\"",
      "md \"Old\"",
      "del \"" + In("dst/deleted-before.txt") + "\"",
  });
  const std::vector<std::string> expected = {
      "Line 2: would make folder \"" + Shown("work/New") + "\"",
      "Line 3: would copy \"" + Shown("src/a.txt") + "\" to \"" + Shown("work/New/a.txt") + "\"",
      "Line 4: FAILS copy \"" + Shown("src/missing.txt") + "\" to \"" + Shown("work/New/m.txt") +
          "\": it is missing",
      "Line 5: FAILS copy \"" + Shown("src/a.txt") + "\" to \"" + Shown("work/Old/there.txt") +
          "\": another file of that name is there (it is never replaced)",
      "Line 6: FAILS make folder \"" + Shown("work/Deep/Deeper") +
          "\": its parent folder is missing",
      "Line 7: would delete \"" + Shown("dst/gone.txt") + "\"",
      "Line 8: FAILS remove folder \"" + Shown("dst") + "\": the folder would not be empty",
      "Line 9: FAILS remove folder \"" + Shown("dst/Full") + "\": the folder would not be empty",
      "Line 11: FAILS make writable \"" + Shown("dst/edited.txt") +
          "\": changed since its snapshot (recorded size 1, time 1899-12-30 00:00:00; now size 25, "
          "time "
          "2024-03-05 10:00:00)",
      "Line 12: FAILS move \"a\" \"b\": Unknown operation",
      "Line 13: done already: make folder \"" + Shown("work/Old") + "\"",
      "Line 14: done already: delete \"" + Shown("dst/deleted-before.txt") + "\"",
      "Preview of \"" + Shown("work/run.bat") +
          "\": 12 lines, 7 would fail, 2 are done already; nothing was changed",
  };
  EXPECT_EQ(listing, expected);
}

// What a run would remove, counted in the preview's own model: a del or rd
// line that would run counts (a file with its present size, a folder that
// its del lines empty first); a line that would fail or is done already
// does not.
TEST_F(ScriptPreviewTest, CountsWhatTheLinesThatWouldRunRemove) {
  temp_.WriteFile("dst/Old/a.txt", "12345");
  temp_.WriteFile("dst/Old/b.txt", "1234567");
  temp_.WriteFile("dst/Full/keep.txt", "stays");
  temp_.WriteFile("dst/edited.txt", "edited after its snapshot");
  const std::string edited = In("dst/edited.txt");
  temp_.WriteFile("work/run.bat", JoinCrLf({
                                      "del \"" + In("dst/Old/a.txt") + "\"",
                                      "del \"" + In("dst/Old/b.txt") + "\"",
                                      "rd \"" + In("dst/Old") + "\"",
                                      "del \"" + In("dst/deleted-before.txt") + "\"",
                                      "rd \"" + In("dst/Full") + "\"",
                                      RecordLine(edited, 1, 0.0),
                                      "del \"" + edited + "\"",
                                      "md \"New\"",
                                  }));
  PreviewCounts counts;
  PreviewScript(In("work/run.bat"), &counts);
  EXPECT_EQ(counts.deletedFiles, 2);
  EXPECT_EQ(counts.deletedBytes, 12.0);
  EXPECT_EQ(counts.removedFolders, 1);
  EXPECT_EQ(counts.failing, 2) << "the full folder and the edited file";
}

TEST(DeleteQuestionTest, SaysWhatTheScriptDeletesAndWhichScriptItIs) {
  struct Case {
    PreviewCounts counts;
    std::string first;
  };
  const Case cases[] = {
      {{0, 12, 45600, 3}, "This script deletes 12 files (45600 bytes) and removes 3 folders:"},
      {{0, 1, 1, 1}, "This script deletes 1 file (1 byte) and removes 1 folder:"},
      {{2, 0, 0, 2}, "This script deletes 0 files (0 bytes) and removes 2 folders:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeleteQuestion("\\usb\\Photos_2_Dest-Del.bat", c.counts),
              c.first + "\r/usb/Photos_2_Dest-Del.bat\rRun it?");
  }
}

// Copies that need more than the target's file system has free are marked
// before the first line (the file is sparse: it takes no room itself).
TEST_F(ScriptPreviewTest, CopiesThatDoNotFitAreMarkedBeforeTheFirstLine) {
  struct statvfs info {};
  ASSERT_EQ(statvfs(temp_.native().c_str(), &info), 0);
  const std::uint64_t big =
      static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize + (std::uint64_t{1} << 30);
  TempFolder source;  // outside the tree whose content is compared
  { std::ofstream(source.Native("big.bin")); }
  std::filesystem::resize_file(source.Native("big.bin"), big);
  std::vector<std::string> listing =
      Preview({"copy \"" + source.Internal("big.bin") + "\" \"big.bin\""});
  ASSERT_EQ(listing.size(), 3u);
  const std::string head = "FAILS before the first line: Not enough free space in \"" +
                           Shown("work") + "\": the copies need " + std::to_string(big) +
                           " bytes, ";
  EXPECT_EQ(listing[0].substr(0, head.size()), head) << listing[0];
  EXPECT_EQ(listing[1], "Line 1: would copy \"" + source.Native("big.bin") + "\" to \"" +
                            Shown("work/big.bin") + "\"");
  EXPECT_EQ(listing[2], "Preview of \"" + Shown("work/run.bat") +
                            "\": 1 lines, 1 would fail, 0 are done already; nothing was changed");
}

}  // namespace
}  // namespace kalidor
