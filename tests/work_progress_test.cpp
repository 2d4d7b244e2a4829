// The progress of long work and its status texts: the scan's counts and
// rate, the script run's line, bytes and time left, and the sizes and
// durations they show.
#include "platform/work_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kalidor {
namespace {

WorkProgress Scan(std::int64_t folders, std::int64_t files, double seconds) {
  WorkProgress progress;
  progress.kind = WorkProgress::Kind::kScan;
  progress.folders = folders;
  progress.files = files;
  progress.seconds = seconds;
  return progress;
}

// A run of the script whose last command line is 4000 (3990 command lines),
// `seconds` in.
WorkProgress ScriptRun(double seconds, std::int64_t linesDone, std::int64_t bytesDone,
                       std::int64_t bytesTotal) {
  WorkProgress progress;
  progress.kind = WorkProgress::Kind::kScript;
  progress.seconds = seconds;
  progress.line = linesDone + 11;
  progress.lastLine = 4000;
  progress.linesDone = linesDone;
  progress.lineCount = 3990;
  progress.bytesDone = bytesDone;
  progress.bytesTotal = bytesTotal;
  progress.what = "copy \"/home/ann/a.txt\" \"P_1_Source-Copy/a.txt\"";
  return progress;
}

TEST(WorkProgressTest, AScanShowsItsCountsAndItsRateSinceItBegan) {
  EXPECT_EQ(ProgressText(Scan(1234, 56789, 2.5)), "Folders: 1234  Files: 56789  (23209 entries/s)");
  EXPECT_EQ(ProgressText(Scan(3, 7, 0)), "Folders: 3  Files: 7") << "no rate before time passed";
  EXPECT_EQ(EntriesPerSecond(Scan(1, 2, 4)), 1);  // 0.75 rounds to 1
}

TEST(WorkProgressTest, AScriptRunShowsLineBytesTimeLeftAndTheLine) {
  const std::int64_t gb = 1000 * 1000 * 1000;
  // 1.2 GB of 3.4 GB in 60 s: 2.2 GB to go at 20 MB/s.
  EXPECT_EQ(ProgressText(ScriptRun(60, 109, 12 * gb / 10, 34 * gb / 10)),
            "Line 120 of 4000  1.2 GB of 3.4 GB  about 2 min left  copy \"/home/ann/a.txt\" "
            "\"P_1_Source-Copy/a.txt\"");
  // Without copy lines the lines tell the part done; no bytes are shown.
  WorkProgress deleting = ScriptRun(30, 1995, 0, 0);
  deleting.what = "del \"/home/ann/b.txt\"";
  EXPECT_EQ(ProgressText(deleting),
            "Line 2006 of 4000  under a minute left  del \"/home/ann/b.txt\"");
}

TEST(WorkProgressTest, TheTimeLeftWaitsForSomeTimeAndSomeProgress) {
  const std::int64_t gb = 1000 * 1000 * 1000;
  struct Case {
    double seconds;
    std::int64_t bytesDone;
    bool shown;
  };
  const Case cases[] = {
      {4.9, gb / 2, false},    // too early, however far it is
      {5, gb / 2, true},       // 50 % in 5 s
      {600, gb / 200, false},  // 0.5 %: too little done to tell
      {600, gb / 100, true},   // 1 %
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    WorkProgress progress = ScriptRun(c.seconds, 0, c.bytesDone, gb);
    EXPECT_EQ(SecondsLeft(progress).has_value(), c.shown);
    EXPECT_EQ(ProgressText(progress).find("left") != std::string::npos, c.shown);
  }
  EXPECT_DOUBLE_EQ(*SecondsLeft(ScriptRun(5, 0, gb / 2, gb)), 5);
  EXPECT_DOUBLE_EQ(PartDone(ScriptRun(5, 0, 2 * gb, gb)), 1) << "a file that grew counts no more";
  EXPECT_EQ(*SecondsLeft(ScriptRun(5, 0, 2 * gb, gb)), 0);
}

TEST(WorkProgressTest, SizesInDecimalUnitsWithOneDecimalPlace) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 bytes"},         {999, "999 bytes"},        {1000, "1.0 KB"},      {1549, "1.5 KB"},
      {999949, "999.9 KB"},   {999950, "1.0 MB"},  // would round to 1000.0 KB
      {1234567890, "1.2 GB"}, {3400000000000, "3.4 TB"}, {INT64_MAX, "9.2 EB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
}

TEST(WorkProgressTest, TimeLeftInWholeMinutesAndHours) {
  const std::pair<double, const char*> cases[] = {
      {0, "under a minute left"},       {59.9, "under a minute left"},
      {60, "about 1 min left"},         {89, "about 1 min left"},
      {90, "about 2 min left"},         {59 * 60 + 29, "about 59 min left"},
      {59 * 60 + 30, "about 1 h left"}, {80 * 60, "about 1 h 20 min left"},
      {26 * 3600, "about 26 h left"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(TimeLeftText(seconds), text) << seconds;
}

}  // namespace
}  // namespace kalidor
