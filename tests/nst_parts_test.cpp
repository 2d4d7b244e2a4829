#include "snapshot/nst_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/work_pool.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::TempFolder;

// A snapshot of a header line and `lines`, each ended by `end`; `entries`
// gets where its entry lines begin, `offsets` where each line begins.
std::string Write(const TempFolder& temp, const std::vector<std::string>& lines,
                  const std::string& end, std::uint64_t& entries,
                  std::vector<std::uint64_t>& offsets) {
  std::string text = "\\root\\" + end;
  entries = text.size();
  offsets.clear();
  for (const std::string& line : lines) {
    offsets.push_back(text.size());
    text += line + end;
  }
  temp.WriteFile("in.nst", text);
  return temp.Internal("in.nst");
}

std::string FileLine(const std::string& name) { return name + "\t1\t2019.1.3\t0:0.2"; }
std::string FolderLine(const std::string& path) { return path + "\t0\t2019.1.3\t0:0.2"; }

// Each start but the first is a folder line, the first one at or behind
// its guess; guesses inside a run of file lines fall on the folder line
// after the run, so a folder's files stay in one part.
TEST(NstPartsTest, StartsFallOnTheFolderLineBehindEachGuess) {
  const std::vector<std::string> lines = {
      FileLine("root-file"), FolderLine("A\\"), FileLine("a1"),       FileLine("a2"),
      FileLine("a3"),        FileLine("a4"),    FolderLine("A\\B\\"), FileLine("b1"),
      FolderLine("C\\"),     FileLine("c1"),    FileLine("c2"),       FileLine("c3"),
      FileLine("c4"),        FileLine("c5"),    FileLine("c6"),       FileLine("c7"),
      FolderLine("D\\"),     FileLine("d1"),
  };
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(end));
    TempFolder temp;
    std::uint64_t entries = 0;
    std::vector<std::uint64_t> at;
    const std::string path = Write(temp, lines, end, entries, at);
    EXPECT_EQ(FolderLineStarts(path, entries, 1), std::vector<std::uint64_t>{entries});
    // Halves: the middle lies in C's files, so the second part begins at D.
    EXPECT_EQ(FolderLineStarts(path, entries, 2), (std::vector<std::uint64_t>{entries, at[16]}));
    // Thirds: in A's files (to A\B\), then in C's (to D).
    EXPECT_EQ(FolderLineStarts(path, entries, 3),
              (std::vector<std::uint64_t>{entries, at[6], at[16]}));
    // More parts than folder lines: each folder line begins one part at most.
    EXPECT_EQ(FolderLineStarts(path, entries, 40),
              (std::vector<std::uint64_t>{entries, at[1], at[6], at[8], at[16]}));
  }
}

// A guess that falls on the first byte of a folder line begins the part
// there; one inside a folder line goes on to the next one.
TEST(NstPartsTest, AGuessOnALineBeginningTakesThatLine) {
  TempFolder temp;
  std::uint64_t entries = 0;
  std::vector<std::uint64_t> at;
  // Two lines of the same length: the middle is the second one's beginning.
  std::string path = Write(temp, {FolderLine("A\\"), FolderLine("B\\")}, "\r\n", entries, at);
  EXPECT_EQ(FolderLineStarts(path, entries, 2), (std::vector<std::uint64_t>{entries, at[1]}));
  // The first line longer: the middle lies inside it.
  path =
      Write(temp, {FolderLine(std::string(40, 'A') + "\\"), FolderLine("B\\"), FolderLine("C\\")},
            "\r\n", entries, at);
  EXPECT_EQ(FolderLineStarts(path, entries, 2), (std::vector<std::uint64_t>{entries, at[1]}));
}

// No folder line: one part (a snapshot of the root's files alone, or of a
// header line alone).
TEST(NstPartsTest, ASnapshotWithoutFolderLinesIsOnePart) {
  TempFolder temp;
  std::uint64_t entries = 0;
  std::vector<std::uint64_t> at;
  std::vector<std::string> files;
  for (int k = 0; k < 200; ++k) files.push_back(FileLine("f" + std::to_string(k)));
  std::string path = Write(temp, files, "\r\n", entries, at);
  EXPECT_EQ(FolderLineStarts(path, entries, 8), std::vector<std::uint64_t>{entries});
  path = Write(temp, {}, "\r\n", entries, at);
  EXPECT_EQ(FolderLineStarts(path, entries, 8), std::vector<std::uint64_t>{entries});
}

// A line too long for the reader is the reader's error, which the caller
// leaves to the reading of the whole file.
TEST(NstPartsTest, ALineTooLongThrowsTheReadersError) {
  TempFolder temp;
  std::uint64_t entries = 0;
  std::vector<std::uint64_t> at;
  const std::string path = Write(
      temp, {FolderLine("A\\"), std::string(40000, 'x'), FolderLine("B\\")}, "\r\n", entries, at);
  EXPECT_THROW(FolderLineStarts(path, entries, 2), KalidorError);
}

TEST(NstPartsTest, PartCountFollowsTheSizeAndTheProcessors) {
  const std::size_t processors = WorkPool::Shared().ComputeThreads() + 1;
  const NstSplitting standard;
  EXPECT_EQ(NstPartCount(standard.fromBytes - 1, standard), 1u);
  EXPECT_EQ(NstPartCount(standard.fromBytes, standard),
            processors < 2 ? 1u : std::min<std::size_t>(processors, 4));
  struct Case {
    std::uint64_t bytes;
    NstSplitting splitting;
    std::size_t parts;
  } cases[] = {
      {100, {0, 0, 3}, 3},    // forced, as the tests force it
      {100, {0, 40, 8}, 2},   // parts of at least 40 bytes
      {100, {0, 60, 8}, 1},   // one part of 60 bytes is the whole file
      {100, {101, 0, 8}, 1},  // below the size that is split
      {1000, {0, 0, 1}, 1},   // one part at most
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NstPartCount(c.bytes, c.splitting), c.parts) << c.bytes;
  }
}

}  // namespace
}  // namespace kalidor
