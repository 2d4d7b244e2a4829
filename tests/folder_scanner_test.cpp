#include "snapshot/folder_scanner.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_gui.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/sys_calls.h"
#include "snapshot/my_tree.h"
#include "snapshot/nst_format.h"
#include "snapshot/path_order.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::EndsWithCheckPlace;
using testing::FakeGui;
using testing::MakeEntryKinds;
using testing::NamesIn;
using testing::ReadFile;
using testing::ScopedCurrentFolder;
using testing::SplitCrLf;
using testing::TempFolder;
using testing::WithoutCheckLine;

// The snapshot lines of a scan written by CreateNstFile.
std::vector<std::string> CreateAndRead(const std::string& listText, const TempFolder& temp,
                                       FakeGui& gui, ScanSummary* summary = nullptr) {
  ScanSummary result = CreateNstFile(listText, temp.Internal("out.nst"), gui);
  if (summary != nullptr) *summary = result;
  return SplitCrLf(ReadFile(temp.Native("out.nst")));
}

// The lines a scanner hands out, formatted as in a snapshot.
std::vector<std::string> ScanLines(FolderScanner& scanner, const ScanPlan& plan) {
  std::vector<std::string> lines;
  bool header = true;
  scanner.Scan(plan, [&](const TItemInfo& item) {
    std::string line;
    if (header) {
      line = item.Name;
      header = false;
    } else {
      FormatEntry(line, item);
      line.resize(line.size() - 2);  // CR LF
    }
    lines.push_back(line);
  });
  return lines;
}

// The scan without workers, and how many messages it showed.
struct SequentialScan {
  std::vector<std::string> lines;
  std::size_t messages = 0;
};

// Scans `plan` without workers, then `rounds` times with each number of
// `threads`: every scan with workers gives the same records in the same
// order, the same messages and the same status text.
SequentialScan ExpectWorkersChangeNothing(const std::shared_ptr<const FolderSource>& source,
                                          const ScanPlan& plan,
                                          std::initializer_list<unsigned> threads, int rounds = 1) {
  FakeGui alone;
  FolderScanner sequential(alone, source, 0);
  SequentialScan scan{ScanLines(sequential, plan), 0};
  sequential.ReportLeftOut();
  scan.messages = alone.messages.size();
  for (unsigned count : threads) {
    for (int round = 0; round < rounds; ++round) {
      FakeGui gui;
      FolderScanner parallel(gui, source, count);
      EXPECT_EQ(ScanLines(parallel, plan), scan.lines) << count << " threads";
      parallel.ReportLeftOut();
      EXPECT_EQ(gui.MessageTexts(), alone.MessageTexts()) << count << " threads";
      EXPECT_EQ(gui.status, alone.status) << count << " threads";
    }
  }
  return scan;
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof(text), "%Y-%m-%d", &local);
  return text;
}

// A folder with the example content: files notes, b.jpg, a.txt, subfolders Z
// and y, and names beginning with a dot that are not recorded.
void MakePhotos(const TempFolder& temp) {
  temp.WriteFile("Photos/notes", std::string(120, 'n'));
  temp.WriteFile("Photos/b.jpg", std::string(482, 'b'));
  temp.WriteFile("Photos/a.txt", "1234567");
  temp.WriteFile("Photos/.profile", "hidden");
  temp.WriteFile("Photos/.git/config", "x");
  temp.WriteFile("Photos/Z/z.jpg", "zz");
  temp.WriteFile("Photos/y/sub/deep.txt", "");
  temp.SetTime("Photos/notes", "2019-05-10 09:05:00");
  temp.SetTime("Photos/b.jpg", "2010-12-31 23:59:59");  // odd second: written even
  temp.SetTime("Photos/a.txt", "2019-01-03 00:00:02");
  temp.SetTime("Photos/Z/z.jpg", "2010-07-04 18:02:44");
  temp.SetTime("Photos/y/sub/deep.txt", "2011-01-01 00:00:00");
  temp.SetTime("Photos/Z", "2012-01-01 10:00:00");
  temp.SetTime("Photos/y/sub", "2012-01-02 10:00:00");
  temp.SetTime("Photos/y", "2012-01-03 10:00:00");
  temp.SetTime("Photos", "2019-05-14 12:30:11");
}

// The scanner reads folders ahead on the work pool.
// ctest-label threaded: FolderScannerTest
TEST(FolderScannerTest, ScansOneFolderInSnapshotOrder) {
  TempFolder temp;
  MakePhotos(temp);
  FakeGui gui;
  ScanSummary summary;
  auto lines = CreateAndRead(temp.Internal("Photos/"), temp, gui, &summary);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       temp.internal(),
                       "Photos\\\t0\t2019.5.14\t12:30.10",
                       "notes\t120\t2019.5.10\t9:5.0",
                       "b.jpg\t482\t2010.12.31\t23:59.58",
                       "a.txt\t7\t2019.1.3\t0:0.2",
                       "Photos\\y\\\t0\t2012.1.3\t10:0.0",
                       "Photos\\y\\sub\\\t0\t2012.1.2\t10:0.0",
                       "deep.txt\t0\t2011.1.1\t0:0.0",
                       "Photos\\Z\\\t0\t2012.1.1\t10:0.0",
                       "z.jpg\t2\t2010.7.4\t18:2.44",
                   }));
  EXPECT_EQ(summary.folderCount, 3);
  EXPECT_EQ(summary.fileCount, 5);
  EXPECT_EQ(gui.status, "Folders: 3  Files: 5  - Done.");
  EXPECT_TRUE(gui.messages.empty());
  EXPECT_EQ(gui.panelChanges, (std::vector<bool>{false, true}));
  for (const std::string& status : gui.statusHistory) {
    EXPECT_TRUE(status.rfind("Folders: ", 0) == 0) << status;
  }
  // Nothing but the snapshot is left beside it.
  EXPECT_EQ(NamesIn(temp.native()), (std::set<std::string>{"Photos", "out.nst"}));
}

// The files of a folder, of every count around the sizes at which the
// scanner sorts them otherwise, come out as the path order's own sort of
// records orders them, from random tricky names in the listing's order.
TEST(FolderScannerTest, FilesOfAnyCountAreInThePathOrdersOrder) {
  TempFolder temp;
  temp.MakeDir("top");  // on disk for the scan to find it; its content is made up
  const std::string top = temp.Internal("top/");
  std::mt19937 random(11);
  for (std::size_t count : {2, 3, 17, 23, 24, 25, 200, 255, 256, 257, 600}) {
    std::set<std::string> unique;
    while (unique.size() < count) {
      std::string name = testing::RandomTrickyName(random);
      // Only names a snapshot can hold: the others are left out.
      if (std::none_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\';
          }))
        unique.insert(name);
    }
    std::vector<std::string> names(unique.begin(), unique.end());
    // A stand-in listing may repeat a name (a file system does not): the
    // repeats keep the path order's own arrangement, told by their sizes.
    if (count % 2 == 1) names.insert(names.end(), names.begin(), names.begin() + 2);
    std::shuffle(names.begin(), names.end(), random);
    auto source = FoldersFrom([&](const std::string& path, std::vector<FolderEntry>& entries) {
      if (path != top) return false;
      for (std::size_t k = 0; k < names.size(); ++k)
        entries.push_back({names[k], static_cast<std::int64_t>(k), 1.0, false});
      return true;
    });
    FakeGui gui;
    FolderScanner scanner(gui, source, 0);
    std::vector<std::string> lines = ScanLines(scanner, FolderScanner::Plan(top));

    std::vector<std::unique_ptr<TItemInfo>> records;
    for (std::size_t k = 0; k < names.size(); ++k) {
      records.push_back(std::make_unique<TItemInfo>());
      records.back()->Name = names[k];
      records.back()->Size = static_cast<std::int64_t>(k);
    }
    SortFiles(records, 0, static_cast<int>(records.size()) - 1);
    ASSERT_EQ(lines.size(), names.size() + 2) << count;
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string& line = lines[k + 2];
      const std::string expected = records[k]->Name + "\t" + std::to_string(records[k]->Size);
      ASSERT_EQ(line.substr(0, expected.size()), expected) << count << " at " << k;
    }
  }
}

TEST(FolderScannerTest, SiblingFoldersInAnyOrderShareTheirParent) {
  TempFolder temp;
  temp.WriteFile("B/b.txt", "b");
  temp.WriteFile("A/a.txt", "a");
  temp.WriteFile("A/sub/x", "x");
  for (const std::string& list :
       {temp.Internal("B/") + ";" + temp.Internal("A/"),
        temp.Internal("A/") + ";" + temp.Internal("B/") + ";" + temp.Internal("A/")}) {
    FakeGui gui;
    auto lines = CreateAndRead(list, temp, gui);
    ASSERT_EQ(lines.size(), 7u) << list;
    std::vector<std::string> names;
    for (const auto& line : lines) names.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(names, (std::vector<std::string>{temp.internal(), "A\\", "a.txt", "A\\sub\\", "x",
                                               "B\\", "b.txt"}));
    // One final text per listed folder, counting only what lies below them.
    EXPECT_EQ(gui.statusHistory, (std::vector<std::string>{"Folders: 1  Files: 2  - Done.",
                                                           "Folders: 1  Files: 3  - Done."}));
  }
}

TEST(FolderScannerTest, RefusesListsThatCannotBeRecordedBeforeScanning) {
  TempFolder temp;
  temp.WriteFile("A/sub/x", "x");
  temp.WriteFile("Other/B/y", "y");
  temp.WriteFile("out.nst", "old snapshot\r\n");
  struct Case {
    std::string list;
    std::string message;
  };
  const Case cases[] = {
      {temp.Internal("A/") + ";" + temp.Internal("A/sub/"),
       "All folders of one snapshot must lie in the same folder:\r" + temp.Native("A/") + "\r" +
           temp.Native("A/sub/")},
      {temp.Internal("Other/B/") + ";" + temp.Internal("A/"),
       "All folders of one snapshot must lie in the same folder:\r" + temp.Native("A/") + "\r" +
           temp.Native("Other/B/")},
      {"\\",
       "Can't scan the file-system root \"/\" into a snapshot:\rchoose the folders below it."},
      {"\\\\",
       "Can't scan the file-system root \"/\" into a snapshot:\rchoose the folders below it."},
      {temp.Internal("A/") + ";\\",
       "Can't scan the file-system root \"/\" into a snapshot:\rchoose the folders below it."},
      {"", "No folder to scan."},
      {";", "No folder to scan."},
      {temp.Internal("bad\tname/"), "Can't record the folder\r" + temp.Native("bad\\tname/") +
                                        "\rin a snapshot: its name holds a TAB or a line break."},
  };
  for (const auto& c : cases) {
    FakeGui gui;
    try {
      CreateNstFile(c.list, temp.Internal("out.nst"), gui);
      ADD_FAILURE() << "not refused: " << c.list;
    } catch (const AssertionError& error) {
      ADD_FAILURE() << error.what();
    } catch (const KalidorError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(gui.panelChanges, (std::vector<bool>{false, true})) << c.list;
    EXPECT_TRUE(gui.messages.empty());
    EXPECT_EQ(ReadFile(temp.Native("out.nst")), "old snapshot\r\n") << c.list;
  }
  // Two folders of one parent, one without its closing backslash.
  FakeGui gui;
  try {
    CreateNstFile(temp.Internal("A/") + ";" + temp.Internal("Other"), temp.Internal("out.nst"),
                  gui);
    FAIL();
  } catch (const AssertionError& error) {
    EXPECT_EQ(WithoutCheckLine(error.what()), "Illegal path\r" + temp.Internal("Other"));
    EXPECT_TRUE(EndsWithCheckPlace(error.what())) << error.what();
  }
}

TEST(FolderScannerTest, PlanMakesFoldersAbsoluteAndTidiesTheList) {
  std::string current = CurrentFolder();
  ScanPlan plan = FolderScanner::Plan("b\\;;a\\;.\\b\\;");
  EXPECT_EQ(plan.rootPath, current);
  EXPECT_EQ(plan.folders, (std::vector<std::string>{current + "a\\", current + "b\\"}));
  plan = FolderScanner::Plan("\\\\x\\\\y\\\\");
  EXPECT_EQ(plan.rootPath, "\\x\\");
  EXPECT_EQ(plan.folders, (std::vector<std::string>{"\\x\\y\\"}));
  plan = FolderScanner::Plan("\\home\\ann");
  EXPECT_EQ(plan.rootPath, "\\home\\");
  EXPECT_EQ(plan.folders, (std::vector<std::string>{"\\home\\ann"}));
  plan = FolderScanner::Plan("\\home\\");
  EXPECT_EQ(plan.rootPath, "\\");
}

TEST(FolderScannerTest, RelativeFoldersAreScannedFromTheCurrentFolder) {
  TempFolder temp;
  temp.WriteFile("Rel/r.txt", "r");
  FakeGui gui;
  std::vector<std::string> lines;
  {
    ScopedCurrentFolder inTemp(temp.internal());
    lines = CreateAndRead("Rel", temp, gui);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], temp.internal());
  EXPECT_EQ(lines[1].substr(0, 5), "Rel\\\t");
}

// A listed folder that is missing is recorded all the same, marked as not
// listed: left out, it would look deleted, and the scripts would delete the
// Destination's copy of it whole.
TEST(FolderScannerTest, MissingListedFolderIsMarkedAsNotListedAndTheScanGoesOn) {
  TempFolder temp;
  temp.WriteFile("A/a.txt", "a");
  temp.WriteFile("plain", "not a folder");
  FakeGui gui;
  auto lines = CreateAndRead(
      temp.Internal("A/") + ";" + temp.Internal("missing/") + ";" + temp.Internal("plain/"), temp,
      gui);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].substr(0, 5), "A\\\t0\t");
  EXPECT_EQ(lines[3].substr(0, 12), "missing\\\t-1\t");
  EXPECT_EQ(lines[4].substr(0, 10), "plain\\\t-1\t");
  ASSERT_EQ(gui.messages.size(), 2u);
  EXPECT_EQ(gui.messages[0].title, "Error");
  EXPECT_EQ(gui.messages[0].text, "Can't set directory\r" + temp.Native("missing/"));
  EXPECT_EQ(gui.messages[0].icon, MsgIcon::kError);
  EXPECT_EQ(gui.messages[1].text, "Can't set directory\r" + temp.Native("plain/"));
  EXPECT_EQ(gui.statusHistory, (std::vector<std::string>{"Folders: 0  Files: 1  - Done."}));
}

// Its entry is marked with the size -1, so that the comparison leaves the
// other side's copy of it alone; with and without workers alike.
TEST(FolderScannerTest, FolderThatCannotBeListedKeepsItsEntryMarked) {
  TempFolder temp;
  temp.WriteFile("A/locked/secret.txt", "s");
  temp.WriteFile("A/open/o.txt", "o");
  temp.WriteFile("A/z.txt", "z");
  temp.SetTime("A/locked", "2016-01-01 00:00:00");
  const std::string locked = temp.Internal("A/locked/");
  FolderLister lister = [&](const std::string& path, std::vector<FolderEntry>& entries) {
    if (path == locked) return false;
    return ListFolder(path, entries);
  };
  FakeGui gui;
  FolderScanner scanner(gui, FoldersFrom(lister));
  auto lines = ScanLines(scanner, FolderScanner::Plan(temp.Internal("A/")));
  std::vector<std::string> names;
  for (const auto& line : lines) names.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(names, (std::vector<std::string>{temp.internal(), "A\\", "z.txt", "A\\locked\\",
                                             "A\\open\\", "o.txt"}));
  EXPECT_EQ(lines[3], "A\\locked\\\t-1\t2016.1.1\t0:0.0");
  EXPECT_EQ(lines[4].substr(0, 10), "A\\open\\\t0\t");
  EXPECT_EQ(gui.MessageTexts(),
            (std::vector<std::string>{"Can't set directory\r" + temp.Native("A/locked/")}));
  ASSERT_EQ(gui.messages.size(), 1u);
  EXPECT_EQ(gui.messages[0].title, "Error");
  EXPECT_EQ(gui.messages[0].icon, MsgIcon::kError);
  EXPECT_EQ(gui.status, "Folders: 2  Files: 2  - Done.");
  ExpectWorkersChangeNothing(FoldersFrom(lister), FolderScanner::Plan(temp.Internal("A/")), {1, 4});
}

// A subfolder swapped for a link to a folder elsewhere after its parent was
// listed: it is opened without following the link, so it is not listed and
// nothing of the link's target appears. The swap happens on the hook between
// the parent's listing and the opening of its subfolders; the siblings make
// the workers list them in their open parent.
TEST(FolderScannerTest, AFolderSwappedForALinkDuringTheScanIsNotListed) {
  for (unsigned run = 0; run < 6; ++run) {
    const unsigned threads = (run % 3) * 2;  // 0, 2, 4 workers
    OpenBelowStepByStepForTests(run >= 3);   // also as on a kernel without openat2
    TempFolder temp;
    temp.WriteFile("outside/secret.txt", "s");
    temp.WriteFile("A/B/b.txt", "b");
    for (const char* sibling : {"C", "D", "E", "F", "G"})
      temp.WriteFile(std::string("A/") + sibling + "/c.txt", "c");
    temp.SetTime("A/B", "2016-01-01 00:00:00");
    FakeGui gui;
    FolderScanner scanner(gui, threads);
    FolderScannerTestHooks::SetListedHook(scanner, [&](const std::string& folderPath) {
      if (folderPath != temp.Internal("A/")) return;
      ASSERT_EQ(rename(temp.Native("A/B").c_str(), temp.Native("B-moved").c_str()), 0);
      ASSERT_EQ(symlink(temp.Native("outside").c_str(), temp.Native("A/B").c_str()), 0);
    });
    auto lines = ScanLines(scanner, FolderScanner::Plan(temp.Internal("A/")));
    ASSERT_EQ(lines.size(), 13u) << run;
    EXPECT_EQ(lines[2], "A\\B\\\t-1\t2016.1.1\t0:0.0") << run;
    EXPECT_EQ(lines[3].substr(0, 6), "A\\C\\\t0") << run;
    for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << run;
    EXPECT_EQ(gui.MessageTexts(),
              (std::vector<std::string>{"Can't set directory\r" + temp.Native("A/B/")}))
        << run;
  }
  OpenBelowStepByStepForTests(false);
}

// A folder is opened by its name in its parent, which the scan holds open
// while the folder waits: a parent moved away after it was listed still has
// its subfolders read. When no folder may be held, each is opened through
// the listed folder by its path, which is then gone.
TEST(FolderScannerTest, AFolderIsOpenedInItsParentWhileItsParentIsHeld) {
  for (unsigned run = 0; run < 4; ++run) {
    const unsigned threads = (run % 2) * 2;  // 0 and 2 workers
    const bool held = run < 2;
    TempFolder temp;
    temp.WriteFile("A/B/C/c.txt", "c");
    temp.WriteFile("A/B/D/d.txt", "d");
    FakeGui gui;
    FolderScanner scanner(gui, threads);
    if (!held) FolderScannerTestHooks::SetHeldFolders(scanner, 0);
    FolderScannerTestHooks::SetListedHook(scanner, [&](const std::string& folderPath) {
      if (folderPath != temp.Internal("A/B/")) return;
      ASSERT_EQ(rename(temp.Native("A/B").c_str(), temp.Native("B-moved").c_str()), 0);
    });
    auto lines = ScanLines(scanner, FolderScanner::Plan(temp.Internal("A/")));
    std::vector<std::string> names;
    for (const auto& line : lines) names.push_back(line.substr(0, line.find('\t')));
    if (held) {
      EXPECT_EQ(names, (std::vector<std::string>{temp.internal(), "A\\", "A\\B\\", "A\\B\\C\\",
                                                 "c.txt", "A\\B\\D\\", "d.txt"}))
          << run;
      EXPECT_TRUE(gui.MessageTexts().empty()) << run;
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{temp.internal(), "A\\", "A\\B\\", "A\\B\\C\\",
                                                 "A\\B\\D\\"}))
          << run;
      EXPECT_EQ(gui.MessageTexts().size(), 2u) << run;
    }
  }
}

// Whether a native folder can still be opened for listing.
bool CanOpenFolder(const std::string& nativeFolder) {
  DIR* folder = opendir(nativeFolder.c_str());
  if (folder == nullptr) return false;
  closedir(folder);
  return true;
}

TEST(FolderScannerTest, UnreadableFolderOnDisk) {
  TempFolder temp;
  temp.WriteFile("A/locked/secret.txt", "s");
  temp.WriteFile("A/b.txt", "b");
  ASSERT_EQ(chmod(temp.Native("A/locked").c_str(), 0), 0);
  if (CanOpenFolder(temp.Native("A/locked"))) {
    GTEST_SKIP() << "a folder without permissions still opens here (the tests run with rights "
                    "that override permissions, as root's do)";
  }
  FakeGui gui;
  auto lines = CreateAndRead(temp.Internal("A/"), temp, gui);
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(gui.MessageTexts(),
            (std::vector<std::string>{"Can't set directory\r" + temp.Native("A/locked/")}));
}

TEST(FolderScannerTest, RecordsRegularFilesFoldersAndLinksToFilesOnly) {
  TempFolder temp;
  MakeEntryKinds(temp);
  temp.SetTime("target.bin", "2015-06-07 08:09:10");
  temp.MakeDir("elsewhere/inside");
  temp.SetTime("A/real", "2016-01-01 00:00:00");
  FakeGui gui;
  auto lines = CreateAndRead(temp.Internal("A/"), temp, gui);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "link.bin\t1000\t2015.6.7\t8:9.10");
  EXPECT_EQ(lines[3].substr(0, 7), "own.txt");
  EXPECT_EQ(lines[4], "A\\real\\\t0\t2016.1.1\t0:0.0");
  EXPECT_TRUE(gui.messages.empty());
}

// Without a window one note counts what the rules leave out, so that a user
// who misses a folder learns why; a window shows nothing of the sort.
TEST(FolderScannerTest, WithoutAWindowANoteCountsDotNamesAndFolderLinks) {
  TempFolder temp;
  temp.WriteFile("A/seen.txt", "s");
  temp.WriteFile("A/.hidden", "h");
  temp.WriteFile("A/.git/config", "c");  // counted once, as the folder
  temp.WriteFile("A/sub/.profile", "p");
  temp.MakeDir("elsewhere");
  ASSERT_EQ(symlink(temp.Native("elsewhere").c_str(), temp.Native("A/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(temp.Native("A/seen.txt").c_str(), temp.Native("A/filelink").c_str()), 0);
  struct Case {
    bool hasWindow;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {false,
       {"Not recorded, by rule: 3 names beginning with \".\" (with everything below them) and 1 "
        "link to a folder"}},
      {true, {}},
  };
  for (const Case& c : cases) {
    FakeGui gui;
    gui.hasWindow = c.hasWindow;
    CreateAndRead(temp.Internal("A/"), temp, gui);
    EXPECT_EQ(gui.MessageTexts(), c.messages) << c.hasWindow;
  }
}

TEST(FolderScannerTest, ListedLinkToAFolderIsFollowed) {
  TempFolder temp;
  temp.WriteFile("real/r.txt", "r");
  ASSERT_EQ(symlink(temp.Native("real").c_str(), temp.Native("alias").c_str()), 0);
  FakeGui gui;
  auto lines = CreateAndRead(temp.Internal("alias/"), temp, gui);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(0, 7), "alias\\\t");
}

TEST(FolderScannerTest, SizesAreSixtyFourBit) {
  TempFolder temp;
  temp.WriteFile("Big/huge.bin", "");
  ASSERT_EQ(truncate(temp.Native("Big/huge.bin").c_str(), 5368709121LL), 0);  // sparse
  FakeGui gui;
  auto lines = CreateAndRead(temp.Internal("Big/"), temp, gui);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(0, lines[2].find('\t', 9)), "huge.bin\t5368709121");
}

TEST(FolderScannerTest, NamesTheFormatCannotHoldAreLeftOutAndReportedOnce) {
  TempFolder temp;
  temp.WriteFile("A/good.txt", "g");
  temp.WriteFile("A/tab\there.txt", "t");
  temp.WriteFile("A/line\nbreak", "l");
  temp.WriteFile("A/back\\slash", "b");
  temp.WriteFile("A/cr\rname/inside.txt", "i");
  temp.WriteFile("A/sub/more\tx", "m");
  temp.WriteFile("A/sub/more\ty", "m");
  temp.WriteFile("A/sub/ok", "m");
  temp.WriteFile(
      "A/sub/z\x01"
      "bell",
      "c");
  temp.WriteFile("A/sub/z\x7f", "c");
  FakeGui gui;
  ScanSummary summary;
  auto lines = CreateAndRead(temp.Internal("A/"), temp, gui, &summary);
  std::vector<std::string> names;
  for (const auto& line : lines) names.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(names,
            (std::vector<std::string>{temp.internal(), "A\\", "good.txt", "A\\sub\\", "ok"}));
  EXPECT_EQ(summary.fileCount, 2);
  EXPECT_EQ(summary.folderCount, 1);
  ASSERT_EQ(gui.messages.size(), 1u);
  EXPECT_EQ(gui.messages[0].title, "Warning");
  EXPECT_EQ(gui.messages[0].icon, MsgIcon::kWarning);
  std::string a = temp.Native("A/");
  EXPECT_EQ(gui.messages[0].text,
            "8 names were left out of the snapshot: a name that holds a TAB, a line break, another "
            "control character or a "
            "backslash cannot be recorded.\r" +
                a + "back\\slash\r" + a + "cr\\rname\r" + a + "line\\nbreak\r" + a +
                "tab\\there.txt\r" + a + "sub/more\\tx\r...");
  // The report comes after the scan's final text.
  EXPECT_EQ(gui.status, "Folders: 1  Files: 2  - Done.");
}

TEST(FolderScannerTest, OneLeftOutNameIsReportedInTheSingular) {
  TempFolder temp;
  temp.WriteFile("A/x\ty", "t");
  FakeGui gui;
  CreateAndRead(temp.Internal("A/"), temp, gui);
  EXPECT_EQ(
      gui.MessageTexts(),
      (std::vector<std::string>{"1 name was left out of the snapshot: a name that holds a TAB, "
                                "a line break, another control character or a backslash cannot be "
                                "recorded.\r" +
                                temp.Native("A/x\\ty")}));
}

// Workers that read folders ahead change nothing a person or a snapshot can
// see: the same records in the same order, the same messages and counts.
TEST(FolderScannerTest, ReadingAheadOnWorkersGivesTheSameScan) {
  TempFolder temp;
  for (int i = 0; i < 120; ++i) {
    std::string folder = "T/wide/f" + std::to_string(i) + "/";
    temp.WriteFile(folder + "a" + std::to_string(i % 7) + ".txt", "x");
    if (i % 10 == 0) temp.WriteFile(folder + "sub/deeper/leaf.txt", "y");
    if (i % 33 == 0) temp.WriteFile(folder + "bad\tname", "z");
  }
  std::string deep = "T/deep/";
  for (int i = 0; i < 40; ++i) deep += "d" + std::to_string(i) + "/";
  temp.WriteFile(deep + "bottom.txt", "b");
  temp.WriteFile("T/top.txt", "t");
  const std::string locked = temp.Internal("T/wide/f50/");
  auto lister = [&](const std::string& path, std::vector<FolderEntry>& entries) {
    return path != locked && ListFolder(path, entries);
  };
  ScanPlan plan = FolderScanner::Plan(temp.Internal("T/"));

  SequentialScan scan = ExpectWorkersChangeNothing(FoldersFrom(lister), plan, {1u, 4u, 8u}, 3);
  EXPECT_GT(scan.lines.size(), 300u);
  EXPECT_EQ(scan.messages, 2u);  // the locked folder and the left-out names
}

// A folder with thousands of subfolders has some of them read while its names
// are sorted, as far as a bound on what that holds; the records, messages
// and counts stay those of a scan without workers. The tree is made up by
// the lister: the wide folder's subfolders hold 0 to 39 files (some of
// them a folder of their own), one cannot be listed, one holds a name that
// cannot be recorded, and names come in case variants and outside ASCII.
TEST(FolderScannerTest, AWideFolderReadEarlyGivesTheSameScan) {
  TempFolder temp;
  temp.MakeDir("W");  // on disk for the scan to find it; its content is made up
  const std::string root = temp.Internal("W/");
  auto nameOf = [](int i) {
    static const char* const kStems[] = {"Photos ", "photos ", "M\xc3\xbasica ",
                                         "\xd0\x94\xd0\xbe\xd0\xba ", "a b "};
    return std::string(kStems[i % 5]) + std::to_string(i / 5);
  };
  auto lister = [&](const std::string& path, std::vector<FolderEntry>& entries) {
    entries.clear();
    if (path == root) {
      for (int i = 0; i < 5000; ++i) entries.push_back({nameOf(i), 0, 40000.0 + i, true});
      entries.push_back({"top.txt", 3, 40000.5, false});
      return true;
    }
    if (path.rfind(root, 0) != 0) return false;
    std::string rest = path.substr(root.size());
    if (rest == nameOf(77) + "\\") return false;
    int seed = static_cast<int>(std::hash<std::string>{}(rest) % 1000);
    for (int k = 0; k < seed % 40; ++k)
      entries.push_back({"f" + std::to_string(k) + ".txt", k, 41000.0 + k, false});
    if (seed % 7 == 0 && rest.find('\\') == rest.size() - 1)
      entries.push_back({"inner", 0, 42000.0, true});
    if (rest == nameOf(123) + "\\") entries.push_back({"bad\tname", 1, 42000.0, false});
    return true;
  };
  ScanPlan plan = FolderScanner::Plan(root);

  SequentialScan scan = ExpectWorkersChangeNothing(FoldersFrom(lister), plan, {1u, 4u, 8u});
  EXPECT_GT(scan.lines.size(), 50000u);
  EXPECT_EQ(scan.messages, 2u);  // the folder that cannot be listed, the left-out name
}

// Workers list sibling folders on disk by name in their open parent; the
// scan is the one without workers.
TEST(FolderScannerTest, ManySiblingFoldersOnDiskGiveTheSameScan) {
  TempFolder temp;
  for (int i = 0; i < 300; ++i) {
    std::string folder = "S/d" + std::to_string(i) + "/";
    if (i % 3 == 0) {
      temp.WriteFile(folder + "x" + std::to_string(i % 11) + ".txt",
                     std::string(static_cast<std::size_t>(i), 'x'));
    } else {
      temp.MakeDir(folder);
    }
    if (i % 25 == 0) temp.WriteFile(folder + "deeper/leaf.txt", "y");
  }
  ScanPlan plan = FolderScanner::Plan(temp.Internal("S/"));
  EXPECT_GT(ExpectWorkersChangeNothing(PlatformFolders(), plan, {4u, 8u}).lines.size(), 400u);
}

// On disk, the listing of a wide folder tells the names of its subfolders as
// it reads them, and they are read early from there.
TEST(FolderScannerTest, AWideFolderOnDiskGivesTheSameScan) {
  TempFolder temp;
  for (int i = 0; i < 4500; ++i) {
    std::string folder = "W/d" + std::to_string(i) + (i % 3 == 0 ? " X" : "") + "/";
    if (i % 9 == 0) {
      temp.WriteFile(folder + "f" + std::to_string(i % 4) + ".txt",
                     std::string(static_cast<std::size_t>(i % 50), 'x'));
    } else {
      temp.MakeDir(folder);
    }
  }
  temp.WriteFile("W/top.txt", "t");
  temp.WriteFile("W/d7/bad\tname", "b");
  ScanPlan plan = FolderScanner::Plan(temp.Internal("W/"));
  SequentialScan scan = ExpectWorkersChangeNothing(PlatformFolders(), plan, {2u, 8u});
  EXPECT_GT(scan.lines.size(), 5000u);
  EXPECT_EQ(scan.messages, 1u);  // the left-out name
}

// A deep tree with mixed names, as many real trees are: most folders 5 to 10
// levels below the top, uneven fan-out (chains, and folders of many
// subfolders), names in several scripts and case variants, 0 to 6 files a
// folder. Made on disk below `top` (relative); returns its folders.
std::vector<std::string> MakeDeepMixedTree(const TempFolder& temp, const std::string& top) {
  static const char* const kStems[] = {"Photos",
                                       "photos",
                                       "M\xc3\xbasica",
                                       "\xd0\x94\xd0\xbe\xd0\xba",
                                       "\xe9\xa0\x85\xe7\x9b\xae",
                                       "\xce\x91\xce\xb8",
                                       "a b",
                                       "\xd7\xa9\xd7\x9c"};
  std::uint64_t state = 7;
  auto next = [&](std::uint64_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % below;
  };
  std::vector<std::string> folders{top + "/"};
  std::vector<int> depth{0};
  for (int i = 1; i < 360; ++i) {
    // Mostly a chain below the last folder, down to 10 levels; else a
    // sibling somewhere between levels 1 and 6.
    std::size_t parent = folders.size() - 1;
    if (depth[parent] >= 10 || next(4) == 0) {
      do {
        parent = next(folders.size());
      } while (depth[parent] > 6);
    }
    std::string name = std::string(kStems[next(8)]) + " " + std::to_string(i % 13);
    folders.push_back(folders[parent] + name + "/");
    depth.push_back(depth[parent] + 1);
  }
  for (std::size_t k = 0; k < folders.size(); ++k) {
    temp.MakeDir(folders[k]);
    for (std::uint64_t f = next(7); f > 0; --f) {
      temp.WriteFile(folders[k] + kStems[next(8)] + std::to_string(f) + ".txt",
                     std::string(f, 'x'));
    }
  }
  return folders;
}

// The deep mixed tree gives the same scan with and without workers, read
// through the platform's listing and through a stand-in that fails on one
// folder half-way down; one name cannot be recorded.
TEST(FolderScannerTest, ADeepMixedTreeGivesTheSameScan) {
  TempFolder temp;
  std::vector<std::string> folders = MakeDeepMixedTree(temp, "D");
  temp.WriteFile(folders[40] + "bad\tname", "b");
  const std::string locked = temp.Internal(folders[90]);
  auto lister = [&](const std::string& path, std::vector<FolderEntry>& entries) {
    return path != locked && ListFolder(path, entries);
  };
  ScanPlan plan = FolderScanner::Plan(temp.Internal("D/"));
  SequentialScan onDisk = ExpectWorkersChangeNothing(PlatformFolders(), plan, {2u, 8u}, 2);
  EXPECT_GT(onDisk.lines.size(), 1000u);
  EXPECT_EQ(onDisk.messages, 1u);  // the left-out name
  SequentialScan standIn = ExpectWorkersChangeNothing(FoldersFrom(lister), plan, {1u, 4u, 8u}, 2);
  EXPECT_EQ(standIn.messages, 2u);  // the folder that cannot be listed, the left-out name
}

// A scan that hands out its files as lines gives, in the snapshot, the
// lines of the scan that hands out every record: the same text, the same
// counts, with and without workers.
TEST(FolderScannerTest, FilesHandedOutAsLinesGiveTheSameText) {
  TempFolder temp;
  std::vector<std::string> folders = MakeDeepMixedTree(temp, "D");
  temp.WriteFile(folders[7] + "empty/.hidden", "h");  // a folder without files
  ScanPlan plan = FolderScanner::Plan(temp.Internal("D/"));
  FakeGui alone;
  FolderScanner sequential(alone, PlatformFolders(), 0);
  std::vector<std::string> expected = ScanLines(sequential, plan);
  for (unsigned threads : {0u, 4u}) {
    FakeGui gui;
    FolderScanner scanner(gui, PlatformFolders(), threads);
    std::string text;
    int lineCalls = 0;
    bool header = true;
    ScanSummary summary = scanner.Scan(
        plan,
        [&](const TItemInfo& item) {
          if (header) {
            text += item.Name + "\r\n";
            header = false;
          } else {
            FormatEntry(text, item);
          }
        },
        [&](std::string_view lines) {
          EXPECT_FALSE(lines.empty());
          text.append(lines);
          ++lineCalls;
        });
    EXPECT_EQ(SplitCrLf(text), expected) << threads << " threads";
    EXPECT_GT(lineCalls, 10) << threads << " threads";
    EXPECT_EQ(static_cast<std::size_t>(summary.fileCount + summary.folderCount) + 2,
              expected.size())
        << threads << " threads";
  }
}

// Reading runs ahead below folders that were themselves read ahead: while
// the scan waits on its first record, the workers read a chain of folders
// twelve deep to its bottom, although the scan has entered none of them.
TEST(FolderScannerTest, WorkersReadBelowFoldersTheyReadAhead) {
  TempFolder temp;
  std::string chain = "C/";
  for (int i = 0; i < 12; ++i) chain += "level" + std::to_string(i) + "/";
  temp.WriteFile(chain + "bottom.txt", "b");
  const std::string bottom = temp.Internal(chain);
  std::mutex mutex;
  std::condition_variable listed;
  bool bottomListed = false;
  auto lister = [&](const std::string& path, std::vector<FolderEntry>& entries) {
    bool ok = ListFolder(path, entries);
    if (path == bottom) {
      std::lock_guard<std::mutex> lock(mutex);
      bottomListed = true;
      listed.notify_all();
    }
    return ok;
  };
  FakeGui gui;
  FolderScanner scanner(gui, FoldersFrom(lister), 2);
  bool readAhead = false;
  int records = 0;
  scanner.Scan(FolderScanner::Plan(temp.Internal("C/")), [&](const TItemInfo&) {
    if (++records != 2) return;  // the listed folder's own record
    std::unique_lock<std::mutex> lock(mutex);
    // A guard against a scan that never reads ahead there, not a measurement.
    readAhead = listed.wait_for(lock, std::chrono::seconds(20), [&] { return bottomListed; });
  });
  EXPECT_TRUE(readAhead);
  EXPECT_EQ(records, 2 + 12 + 1);
}

// Scans `folder` (internal form) until the sink fails at its tenth record;
// the sink's error comes out of Scan. `failed` is set just before the error.
void ScanUntilTheSinkFails(FolderScanner& scanner, const std::string& folder,
                           std::atomic<bool>& failed) {
  int records = 0;
  EXPECT_THROW(scanner.Scan(FolderScanner::Plan(folder),
                            [&](const TItemInfo&) {
                              if (++records < 10) return;
                              failed = true;
                              throw KalidorError("Disk full");
                            }),
               KalidorError);
  EXPECT_EQ(records, 10);
}

// A scan that ends with an error stops its workers: once the error comes,
// each worker at most finishes the folder it is reading, and no folder is
// listed after the error is out. The platform's lister has workers of its
// own kind; a slow lister that counts its calls shows the rest (it is slow
// so that most folders are still unread when the error comes).
TEST(FolderScannerTest, ASinkErrorEndsTheScan) {
  constexpr unsigned kWorkers = 4;
  TempFolder temp;
  for (int i = 0; i < 50; ++i) temp.WriteFile("T/f" + std::to_string(i) + "/x.txt", "x");
  FakeGui gui;
  std::atomic<bool> failed{false};
  FolderScanner scanner(gui, kWorkers);
  ScanUntilTheSinkFails(scanner, temp.Internal("T/"), failed);

  failed = false;
  std::atomic<int> listings{0};
  std::atomic<int> listingsAfterTheError{0};
  FolderScanner counted(
      gui, FoldersFrom([&](const std::string& path, std::vector<FolderEntry>& entries) {
        ++listings;
        if (failed) ++listingsAfterTheError;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ListFolder(path, entries);
      }),
      kWorkers);
  ScanUntilTheSinkFails(counted, temp.Internal("T/"), failed);
  const int listedBeforeTheEnd = listings.load();
  EXPECT_GT(listedBeforeTheEnd, 0);
  EXPECT_LE(listingsAfterTheError.load(), static_cast<int>(kWorkers));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(listings.load(), listedBeforeTheEnd) << "a worker went on listing folders";
}

// A scanned tree with every kind of name reads back into the folder tree and
// is written again byte for byte: the scanner's order is the tree's order.
TEST(FolderScannerTest, RoundTripThroughTheTreeKeepsEveryByte) {
  TempFolder temp;
  const std::vector<std::string> files = {
      "Set/a.txt",
      "Set/A.txt",
      "Set/B.txt",
      "Set/c.TXT",
      "Set/notes",
      "Set/.dotfile",
      "Set/with space.doc",
      "Set/\"quoted\".txt",
      "Set/it's.jpg",
      "Set/Ärger.txt",
      "Set/arger.txt",
      "Set/日本語.txt",
      "Set/e\xCC\x81.txt",
      "Set/\xC3\xA9.txt",
      "Set/semi;colon",
      "Set/x.tar.gz",
      "Set/.hidden/h.txt",
      "Set/Photos/p1.jpg",
      "Set/photos/p2.jpg",
      "Set/Photos/2010/c.jpg",
      "Set/photos x/q.jpg",
      "Set/Ω/omega",
      "Set/z/deep/er/f",
      "Set/10/n",
      "Set/9/n",
      "Set/-dash/n",
      "Set/_under/n",
      "Set/ä/n",
      "Set/a/n",
      "Set/A/n",
  };
  for (const auto& file : files) temp.WriteFile(file, file);
  temp.WriteFile("Set/" + std::string(250, 'L') + ".txt", "long");
  temp.WriteFile("Set/" + std::string(255, 'M') + "/m", "long folder");
  temp.WriteFile("Set/bad\tname", "left out");

  FakeGui gui;
  CreateNstFile(temp.Internal("Set/"), temp.Internal("scan.nst"), gui);
  std::string scanned = ReadFile(temp.Native("scan.nst"));
  auto lines = SplitCrLf(scanned);
  ASSERT_GT(lines.size(), 30u);
  ASSERT_EQ(scanned.substr(scanned.size() - 2), "\r\n");

  // The scan is in snapshot order: folder lines strictly ascending by
  // DirCompare, the files of each block by FileNameCompare.
  std::string lastFolder;
  std::string lastFile;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string name = lines[i].substr(0, lines[i].find('\t'));
    EXPECT_EQ(name.find(".dotfile"), std::string::npos);
    EXPECT_EQ(name.find(".hidden"), std::string::npos);
    if (name.back() == '\\') {
      if (!lastFolder.empty()) {
        EXPECT_LT(DirCompare(lastFolder, name), 0) << lastFolder << " " << name;
      }
      lastFolder = name;
      lastFile.clear();
    } else {
      if (!lastFile.empty()) {
        EXPECT_LT(FileNameCompare(lastFile, name), 0) << lastFile << " " << name;
      }
      lastFile = name;
    }
  }
  // Case variants are neighbours, not one entry.
  auto at = [&](const std::string& name) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].substr(0, lines[i].find('\t')) == name) return static_cast<int>(i);
    }
    return -1;
  };
  ASSERT_NE(at("A.txt"), -1);
  EXPECT_EQ(at("A.txt") + 1, at("a.txt"));
  ASSERT_NE(at("Set\\Photos\\"), -1);
  ASSERT_NE(at("Set\\photos\\"), -1);
  EXPECT_LT(at("Set\\Photos\\2010\\"), at("Set\\photos\\"));

  TMyTree tree;
  std::string header;
  tree.LoadFromNst(temp.Internal("scan.nst"), header);
  EXPECT_EQ(header, temp.internal());
  tree.Sort();
  tree.SaveToNst(temp.Internal("again.nst"), header);
  EXPECT_EQ(ReadFile(temp.Native("again.nst")), scanned);
}

TEST(FolderScannerTest, DefaultNamesComeFromTheLastFolderName) {
  struct Case {
    std::string path, last;
  };
  const Case cases[] = {
      {"\\home\\ann\\Photos\\", "Photos"},
      {"\\home\\ann\\Photos", "Photos"},
      {"Photos\\", "Photos"},
      {"C:\\", "C"},
      {"\\\\server\\share\\", "share"},
      {"\\", ""},
      {"\\home\\Ärger 2\\", "Ärger 2"},
      {"", ""},
  };
  const std::string today = Today();
  for (const auto& c : cases) {
    EXPECT_EQ(LastFolderName(c.path), c.last) << c.path;
    EXPECT_EQ(DefaultNstName(c.path), c.last + "_" + today + ".nst") << c.path;
  }
}

// An interrupt ends a scan at the next folder, with and without workers
// reading ahead (which stop as the scan goes): the records handed out end
// at the folder whose listing the signal came in, and nothing of its content
// or of any later folder follows.
TEST(FolderScannerTest, InterruptEndsTheScanAtTheNextFolder) {
  TempFolder temp;
  for (const char* name : {"A/a.txt", "A/B/b.txt", "A/B/Deep/d.txt", "A/C/c.txt", "A/D/e.txt"}) {
    temp.WriteFile(name, "x");
  }
  const std::string signalled = temp.Internal("A/B/");
  for (unsigned threads : {0u, 2u}) {
    SCOPED_TRACE(threads);
    InterruptHandlers handlers;
    FakeGui gui;
    FolderScanner scanner(
        gui, FoldersFrom([&](const std::string& path, std::vector<FolderEntry>& entries) {
          if (path == signalled) raise(SIGTERM);
          return ListFolder(path, entries);
        }),
        threads);
    std::vector<std::string> names;
    EXPECT_THROW(scanner.Scan(FolderScanner::Plan(temp.Internal("A/")),
                              [&](const TItemInfo& item) { names.push_back(item.Name); }),
                 Interrupted);
    ASSERT_FALSE(names.empty());
    auto signalledRecord = std::find(names.begin(), names.end(), "A\\B\\");
    if (threads == 0) {
      EXPECT_EQ(names, (std::vector<std::string>{temp.internal(), "A\\", "a.txt", "A\\B\\"}));
    } else {
      // A worker may list B ahead, while the scan is still in A.
      EXPECT_LE(names.size(), 4u);
    }
    EXPECT_TRUE(signalledRecord == names.end() || signalledRecord + 1 == names.end());
  }
}

// A fake whose message boxes first run a step of the test.
class MessageHookGui : public FakeGui {
 public:
  std::function<void()> onMessage;
  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                       MsgButtons buttons) override {
    if (onMessage) onMessage();
    return FakeGui::MessageBox(title, text, icon, buttons);
  }
};

// A snapshot whose scan an interrupt ends is not written: no temporary file
// stays beside it and an older snapshot of that name stays as it was.
TEST(FolderScannerTest, InterruptedSnapshotLeavesNoFileBehind) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    TempFolder temp;
    temp.WriteFile("tree/B/b.txt", "b");
    temp.MakeDir("out");
    if (existing) temp.WriteFile("out/snap.nst", "old\r\n");
    InterruptHandlers handlers;
    MessageHookGui gui;
    // The missing folder A is reported first; the signal comes with that box.
    gui.onMessage = [] { raise(SIGTERM); };
    EXPECT_THROW(CreateNstFile(temp.Internal("tree/A/") + ";" + temp.Internal("tree/B/"),
                               temp.Internal("out/snap.nst"), gui),
                 Interrupted);
    EXPECT_EQ(NamesIn(temp.Native("out")),
              existing ? std::set<std::string>{"snap.nst"} : std::set<std::string>{});
    if (existing) {
      EXPECT_EQ(ReadFile(temp.Native("out/snap.nst")), "old\r\n");
    }
    EXPECT_TRUE(gui.panelsEnabled);
  }
}

// A listing that fails part-way (getdents64 fails after its first batch) and
// a subfolder that cannot be opened: each is recorded as not listed, with
// nothing of it, and the same with and without workers reading ahead.
TEST(FolderScannerTest, AListingFailingPartWayOrAFolderFailingToOpenIsRecordedAsNotListed) {
  TempFolder temp;
  temp.WriteFile("A/Broken/inside.txt", "i");
  temp.WriteFile("A/Broken/Sub/deep.txt", "d");
  temp.WriteFile("A/Closed/hidden.txt", "h");
  for (const char* sibling : {"C", "D", "E", "F"})
    temp.WriteFile(std::string("A/") + sibling + "/c.txt", "c");
  temp.WriteFile("A/top.txt", "t");
  struct Case {
    const char* what;
    SysCall call;
    const char* folder;
    int skip;
  };
  const Case cases[] = {
      {"listing fails after the first batch", SysCall::kRead, "Broken", 1},
      {"opening fails", SysCall::kOpen, "Closed", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> first;
    for (unsigned threads : {0u, 2u, 4u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " workers");
      FaultPlan plan;
      plan.call = c.call;
      plan.pathPart = c.folder;
      plan.skip = c.skip;
      plan.count = -1;
      FakeGui gui;
      FolderScanner scanner(gui, PlatformFolders(), threads);
      std::vector<std::string> lines;
      {
        ScopedFault fault(plan);
        lines = ScanLines(scanner, FolderScanner::Plan(temp.Internal("A/")));
        EXPECT_GE(fault.strikes(), 1);
      }
      const std::string marked = std::string("A\\") + c.folder + "\\\t-1\t";
      int markedLines = 0;
      for (const std::string& line : lines) {
        markedLines += line.rfind(marked, 0) == 0 ? 1 : 0;
        EXPECT_EQ(line.find(std::string("A\\") + c.folder + "\\S"), std::string::npos) << line;
        for (const char* name : {"inside", "deep", "hidden"}) {
          if (std::string(c.folder) == "Broken" && std::string(name) == "hidden") continue;
          if (std::string(c.folder) == "Closed" && std::string(name) != "hidden") continue;
          EXPECT_EQ(line.find(name), std::string::npos) << line;
        }
      }
      EXPECT_EQ(markedLines, 1);
      EXPECT_EQ(gui.MessageTexts(), (std::vector<std::string>{"Can't set directory\r" +
                                                              temp.Native("A/") + c.folder + "/"}));
      if (first.empty()) first = lines;
      EXPECT_EQ(lines, first);
    }
  }
}

}  // namespace
}  // namespace kalidor
