#include "compare/merge_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_file.h"
#include "snapshot/path_order.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::TempFolder;

// The lines of the file that begin in [begin, end).
std::vector<std::string> LinesIn(const std::string& file, std::uint64_t begin, std::uint64_t end) {
  TextFileReader reader(file);
  reader.ReadRange(begin, end);
  std::vector<std::string> lines;
  for (std::string line; reader.ReadLine(line);) lines.push_back(line);
  return lines;
}

std::string NameOf(const std::string& line) { return line.substr(0, line.find('\t')); }
bool IsFolderLine(const std::string& line) { return NameOf(line).ends_with("\\"); }

// Writes a snapshot: its header and entry lines, with line ends `end`; gives
// its path and where its entry lines begin.
std::string Write(const TempFolder& temp, const std::string& name,
                  const std::vector<std::string>& lines, const std::string& end,
                  std::uint64_t& entries) {
  std::string text = "\\root\\" + end;
  entries = text.size();
  for (const std::string& line : lines) text += line + end;
  temp.WriteFile(name, text);
  return temp.Internal(name);
}

// Folders "data\NNNN\" in order, each with `files` files; every `skip`th
// folder is left out (so that the two sides differ).
std::vector<std::string> Tree(int folders, int files, int skip) {
  std::vector<std::string> lines;
  for (int k = 1000; k < 1000 + folders; ++k) {
    if (skip > 0 && k % skip == 0) continue;
    lines.push_back("data\\" + std::to_string(k) + "\\\t0\t2020.1.2\t3:4.5");
    for (int f = 0; f < files; ++f)
      lines.push_back("f" + std::to_string(f) + ".txt\t" + std::to_string(f) + "\t2020.1.2\t3:4.5");
  }
  return lines;
}

// The parts follow each other and cover both files; each part after the
// first begins, on each side, at a folder line that does not sort before
// its pivot (or is empty there), and the folder lines before it sort before.
TEST(SplitForMergeTest, PartsCoverBothFilesAndMeetAtTheirPivots) {
  const struct {
    const char* what;
    int sourceFolders, sourceFiles, sourceSkip;
    int destinationFolders, destinationFiles, destinationSkip;
    const char* end;
  } cases[] = {
      {"alike", 400, 5, 0, 400, 5, 7, "\r\n"},
      {"Destination larger", 50, 2, 3, 900, 20, 0, "\r\n"},
      {"big folders", 30, 3000, 0, 30, 2500, 4, "\n"},
      {"lone CR line ends", 300, 4, 5, 300, 4, 0, "\r"},
      {"empty Destination", 300, 4, 0, 0, 0, 0, "\r\n"},
  };
  TempFolder temp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint64_t srcEntries = 0, dstEntries = 0;
    std::string src = Write(temp, "src.nst", Tree(c.sourceFolders, c.sourceFiles, c.sourceSkip),
                            c.end, srcEntries);
    std::string dst =
        Write(temp, "dst.nst", Tree(c.destinationFolders, c.destinationFiles, c.destinationSkip),
              c.end, dstEntries);
    std::vector<MergePart> parts = SplitForMerge(src, srcEntries, dst, dstEntries, 8);
    ASSERT_GT(parts.size(), 4u);
    ASSERT_LE(parts.size(), 8u);
    EXPECT_EQ(parts.front().sourceBegin, srcEntries);
    EXPECT_EQ(parts.front().destinationBegin, dstEntries);
    EXPECT_TRUE(parts.front().pivot.empty());
    EXPECT_EQ(parts.back().sourceEnd, TextFileReader(src).FileBytes());
    EXPECT_EQ(parts.back().destinationEnd, TextFileReader(dst).FileBytes());
    for (std::size_t k = 1; k < parts.size(); ++k) {
      const MergePart& part = parts[k];
      EXPECT_EQ(part.sourceBegin, parts[k - 1].sourceEnd);
      EXPECT_EQ(part.destinationBegin, parts[k - 1].destinationEnd);
      struct Side {
        const std::string& file;
        std::uint64_t begin, end, entries;
      } sides[] = {{src, part.sourceBegin, part.sourceEnd, srcEntries},
                   {dst, part.destinationBegin, part.destinationEnd, dstEntries}};
      for (const Side& side : sides) {
        std::vector<std::string> lines = LinesIn(side.file, side.begin, side.end);
        if (!lines.empty()) {
          EXPECT_TRUE(IsFolderLine(lines.front())) << lines.front();
          EXPECT_GE(DirCompare(NameOf(lines.front()), part.pivot), 0) << lines.front();
        }
        std::vector<std::string> before = LinesIn(side.file, side.entries, side.begin);
        for (auto line = before.rbegin(); line != before.rend(); ++line) {
          if (!IsFolderLine(*line)) continue;
          EXPECT_LT(DirCompare(NameOf(*line), part.pivot), 0) << *line;
          break;
        }
      }
    }
  }
}

TEST(SplitForMergeTest, FilesWithoutFoldersToSplitAtStayWhole) {
  TempFolder temp;
  std::vector<std::string> files;
  for (int f = 0; f < 2000; ++f)
    files.push_back("f" + std::to_string(10000 + f) + "\t1\t2020.1.2\t3:4.5");
  std::uint64_t srcEntries = 0, dstEntries = 0;
  std::string src = Write(temp, "src.nst", files, "\r\n", srcEntries);
  std::string dst = Write(temp, "dst.nst", {}, "\r\n", dstEntries);
  std::vector<MergePart> parts = SplitForMerge(src, srcEntries, dst, dstEntries, 8);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].sourceBegin, srcEntries);
  EXPECT_EQ(parts[0].sourceEnd, TextFileReader(src).FileBytes());
  EXPECT_EQ(parts[0].destinationEnd, dstEntries);
}

}  // namespace
}  // namespace kalidor
