#include "snapshot/nst_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::JoinCrLf;
using testing::ReadFile;
using testing::TempFolder;
using testing::WithoutCheckLine;

TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime({year, month, day, hour, minute, second}, value));
  return value;
}

TEST(NstFormatTest, ParsesEntryLines) {
  struct Case {
    std::string line;
    std::string name;
    std::int64_t size;
    TDateTime time;
    bool isDir;
  };
  const Case cases[] = {
      {"notes\t120\t2019.5.10\t9:5.0", "notes", 120, At(2019, 5, 10, 9, 5, 0), false},
      {"Photos\\2010\\\t0\t2019.1.3\t0:0.2", "Photos\\2010\\", 0, At(2019, 1, 3, 0, 0, 2), true},
      {"Photos\\\t482\t2010.12.31\t23:59.58", "Photos\\", 482, At(2010, 12, 31, 23, 59, 58), true},
      {"a\t007\t2019.02.06\t09:05.07", "a", 7, At(2019, 2, 6, 9, 5, 7), false},
      {"a\t+5\t2019.2.6\t9:5.7", "a", 5, At(2019, 2, 6, 9, 5, 7), false},
      {"a\t-1294967296\t2019.2.6\t9:5.7", "a", -1294967296, At(2019, 2, 6, 9, 5, 7), false},
      {"big\t5368709121\t2019.2.6\t9:5.7", "big", 5368709121, At(2019, 2, 6, 9, 5, 7), false},
      {"\t0\t2019.2.6\t9:5.7", "", 0, At(2019, 2, 6, 9, 5, 7), false},
      {"with space & \"quote\".txt\t1\t1980.1.1\t0:0.0", "with space & \"quote\".txt", 1,
       At(1980, 1, 1, 0, 0, 0), false},
      {"Ärger 日本.txt\t1\t2107.12.31\t23:59.58", "Ärger 日本.txt", 1, At(2107, 12, 31, 23, 59, 58),
       false},
      {"leap\t1\t2020.2.29\t0:0.0", "leap", 1, At(2020, 2, 29, 0, 0, 0), false},
  };
  for (const auto& c : cases) {
    ItemPtr item = ParseEntry(c.line);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name, c.name) << c.line;
    EXPECT_EQ(item->Size, c.size) << c.line;
    EXPECT_DOUBLE_EQ(item->Time, c.time) << c.line;
    EXPECT_EQ(item->IsDir, c.isDir) << c.line;
    EXPECT_EQ(item->State, Excluded);
    EXPECT_EQ(item->Children, nullptr);
    EXPECT_EQ(item->RSize, 0);
  }
}

TEST(NstFormatTest, MalformedLinesFailWithTheReadersMessages) {
  struct Case {
    std::string line;
    std::string message;  // the message before the file and line are named
  };
  const Case cases[] = {
      {"", "can't find \"\t\"\rin line\r"},
      {"name only", "can't find \"\t\"\rin line\rname only"},
      {"a\t1", "can't find \"\t\"\rin line\ra\t1"},
      {"a\t1\t2019-1-1\t0:0.0", "can't find \".\"\rin line\ra\t1\t2019-1-1\t0:0.0"},
      {"a\t1\t2019.1.1 0:0:0", "can't find \"\t\"\rin line\ra\t1\t2019.1.1 0:0:0"},
      {"a\t1\t2019.1.1\t0-0.0", "can't find \":\"\rin line\ra\t1\t2019.1.1\t0-0.0"},
      {"a\t1\t2019.1.1\t0:0-0", "can't find \".\"\rin line\ra\t1\t2019.1.1\t0:0-0"},
      {"a\tx\t2019.1.1\t0:0.0", "'x' is not a valid integer value"},
      {"a\t\t2019.1.1\t0:0.0", "'' is not a valid integer value"},
      {"a\t1 \t2019.1.1\t0:0.0", "'1 ' is not a valid integer value"},
      {"a\t99999999999999999999\t2019.1.1\t0:0.0",
       "'99999999999999999999' is not a valid integer value"},
      {"a\t1\t2019.1.1\t0:0.0\tfifth", "'0\tfifth' is not a valid integer value"},
      {"a\t1\t2019.1.1\t0:0.", "'' is not a valid integer value"},
      // A date or time field beyond the signed 32-bit range is no integer.
      {"a\t1\t2147483648.1.1\t0:0.0", "'2147483648' is not a valid integer value"},
      {"a\t1\t2019.1.1\t0:-2147483649.0", "'-2147483649' is not a valid integer value"},
      {"a\t1\t2019.1.1\t0:0.99999999999", "'99999999999' is not a valid integer value"},
      {"a\t1\t2147483647.1.1\t0:0.0", "''2147483647.1.1 0:0.0'' is not a valid date and time"},
      {"a\t1\t2019.13.1\t0:0.0", "''2019.13.1 0:0.0'' is not a valid date and time"},
      {"a\t1\t2019.4.31\t0:0.0", "''2019.4.31 0:0.0'' is not a valid date and time"},
      {"a\t1\t2019.2.29\t0:0.0", "''2019.2.29 0:0.0'' is not a valid date and time"},
      {"a\t1\t2019.1.1\t24:0.0", "''2019.1.1 24:0.0'' is not a valid date and time"},
      {"a\t1\t2019.1.1\t0:60.0", "''2019.1.1 0:60.0'' is not a valid date and time"},
      {"a\t1\t2019.1.1\t0:0.60", "''2019.1.1 0:0.60'' is not a valid date and time"},
      {"a\t1\t2019.0.1\t0:0.0", "''2019.0.1 0:0.0'' is not a valid date and time"},
  };
  TempFolder temp;
  for (const auto& c : cases) {
    temp.WriteFile("bad.nst", JoinCrLf({"\\root\\", "ok\t1\t2019.1.1\t0:0.0", c.line}));
    TextFileReader reader(temp.Internal("bad.nst"));
    std::string header;
    ASSERT_TRUE(reader.ReadLine(header));
    ASSERT_NE(ReadEntry(reader), nullptr);
    try {
      ReadEntry(reader);
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const KalidorError& error) {
      EXPECT_EQ(WithoutCheckLine(error.what()),
                c.message + "\rFile " + temp.Native("bad.nst") + ", line 3");
    }
  }
}

TEST(NstFormatTest, DelimiterAssertionsNameTheCheck) {
  try {
    ParseEntry("no tab");
    FAIL();
  } catch (const AssertionError& error) {
    EXPECT_TRUE(std::regex_match(
        std::string(error.what()),
        std::regex("can't find \"\t\"\rin line\rno tab \\([a-z_]+\\.cpp, line \\d+\\)")))
        << error.what();
  }
}

TEST(NstFormatTest, HeaderOnlyFileHasNoEntries) {
  TempFolder temp;
  for (const std::string& header : {std::string("\\home\\ann\\"), std::string()}) {
    temp.WriteFile("h.nst", header + "\r\n");
    TextFileReader reader(temp.Internal("h.nst"));
    std::string line = "x";
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, header);
    EXPECT_EQ(ReadEntry(reader), nullptr);
    EXPECT_EQ(ReadEntry(reader), nullptr);
  }
}

// Every path of a snapshot is checked when it is read: the header line as a
// root, each entry name as a relative path, and the length as the file system
// sees it (root, folder and name together). A refused line names its file
// and line; the lines before it were read.
TEST(NstFormatTest, ReaderRefusesPathsOutsideTheRoot) {
  const std::string dots = "Illegal path: a \".\" or \"..\" segment";
  const std::string empty = "Illegal path: an empty segment";
  const std::string control = "Illegal path: a control character";
  const std::string tooLong = "Illegal path: longer than 4095 bytes";
  const std::string t = "\t0\t2019.1.1\t0:0.0";
  const std::string longName(4000, 'n');
  struct Case {
    std::vector<std::string> lines;
    std::string message;  // empty: read whole
    int line = 0;
  };
  const std::vector<Case> cases = {
      {{"\\r\\", "P\\" + t, "f.txt" + t, "P\\Q\\" + t}, ""},
      {{"\\r\\..\\"}, dots, 1},
      {{"\\\\server\\"}, empty, 1},
      // Roots of snapshots written on Windows: a share and a drive.
      {{"\\\\server\\share\\", "P\\" + t}, ""},
      {{"\\\\server\\share\\Photos\\", "f.txt" + t}, ""},
      {{"D:\\Data\\", "P\\" + t}, ""},
      {{"\\\\server\\..\\x\\"}, dots, 1},
      {{"\\\\server\\\\x\\"}, empty, 1},
      {{"\\\\\\server\\share\\"}, empty, 1},
      {{std::string("\\r\0\\", 4)}, control, 1},
      {{"\\" + std::string(4095, 'r')}, tooLong, 1},
      {{"\\r\\", "P\\..\\..\\outside\\" + t}, dots, 2},
      {{"\\r\\", "P\\" + t, ".\\" + t}, dots, 3},
      {{"\\r\\", "P\\" + t, "..\\x.txt" + t}, dots, 3},
      {{"\\r\\", "..\\x.txt" + t}, dots, 2},
      {{"\\r\\", "\\etc\\" + t}, empty, 2},
      {{"\\r\\", "P\\\\Q\\" + t}, empty, 2},
      {{"\\r\\", t}, empty, 2},
      {{"\\r\\", std::string("keep\0.tmp", 9) + t}, control, 2},
      {{"\\r\\", "a\x7f" + t}, control, 2},
      {{"\\r\\", longName + "\\" + t, std::string(90, 'f') + t}, ""},
      {{"\\r\\", longName + "\\" + t, std::string(95, 'f') + t}, tooLong, 3},
      {{"\\r\\", longName + "\\" + std::string(95, 'q') + "\\" + t}, tooLong, 2},
      {{"\\r\\", longName + "\\" + t, "A\\" + t, std::string(95, 'f') + t}, ""},
  };
  TempFolder temp;
  for (const Case& c : cases) {
    temp.WriteFile("in.nst", JoinCrLf(c.lines));
    NstReader reader(temp.Internal("in.nst"));
    std::string message;
    int entries = 0;
    try {
      reader.ReadHeader();
      for (TItemInfo item; reader.ReadEntry(item);) ++entries;
    } catch (const KalidorError& error) {
      message = error.what();
    }
    std::string where = "\rFile " + temp.Native("in.nst") + ", line " + std::to_string(c.line);
    EXPECT_EQ(message, c.message.empty() ? "" : c.message + where) << c.lines.back().substr(0, 30);
    int expected =
        c.message.empty() ? static_cast<int>(c.lines.size()) - 1 : std::max(c.line - 2, 0);
    EXPECT_EQ(entries, expected) << "entries read before";
  }
}

// A 0-byte file has no header line: it is no snapshot. A header line alone,
// even an empty one, is an empty snapshot.
TEST(NstFormatTest, ReaderRefusesAnEmptyFile) {
  TempFolder temp;
  temp.WriteFile("empty.nst", "");
  NstReader empty(temp.Internal("empty.nst"));
  try {
    empty.ReadHeader();
    ADD_FAILURE() << "read";
  } catch (const KalidorError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Not a snapshot: the file is empty\r" + temp.Native("empty.nst"));
  }
  for (const std::string& header : {std::string("\\home\\ann\\"), std::string()}) {
    temp.WriteFile("h.nst", header + "\r\n");
    NstReader reader(temp.Internal("h.nst"));
    EXPECT_EQ(reader.ReadHeader(), header);
    TItemInfo item;
    EXPECT_FALSE(reader.ReadEntry(item));
  }
}

TEST(NstFormatTest, WritesTheFormsOfTheFormat) {
  struct Case {
    std::string name;
    std::int64_t size;
    TDateTime time;
    std::string line;
  };
  const Case cases[] = {
      {"notes", 120, At(2019, 5, 10, 9, 5, 0), "notes\t120\t2019.5.10\t9:5.0\r\n"},
      {"Photos\\", 0, At(2019, 5, 14, 12, 30, 10), "Photos\\\t0\t2019.5.14\t12:30.10\r\n"},
      {"neg", -5, At(2010, 12, 31, 23, 59, 58), "neg\t-5\t2010.12.31\t23:59.58\r\n"},
      {"big", 5368709121, At(1980, 1, 1, 0, 0, 0), "big\t5368709121\t1980.1.1\t0:0.0\r\n"},
      {"old", 0, At(99, 1, 2, 3, 4, 5), "old\t0\t0099.1.2\t3:4.5\r\n"},
  };
  TempFolder temp;
  {
    TextFileWriter writer(temp.Internal("w.nst"));
    writer.WriteLine("\\root\\");
    for (const auto& c : cases) {
      TItemInfo item;
      item.Name = c.name;
      item.Size = c.size;
      item.Time = c.time;
      item.RSize = 77;  // neither written nor read back
      item.State = ToRight;
      std::string line;
      FormatEntry(line, item);
      EXPECT_EQ(line, c.line);
      WriteEntry(writer, item);
    }
    writer.Commit();
  }
  std::string expected = "\\root\\\r\n";
  for (const auto& c : cases) expected += c.line;
  EXPECT_EQ(ReadFile(temp.Native("w.nst")), expected);

  // Read back: Name, Size and Time unchanged; the kind from the name.
  TextFileReader reader(temp.Internal("w.nst"));
  std::string header;
  reader.ReadLine(header);
  for (const auto& c : cases) {
    ItemPtr item = ReadEntry(reader);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name, c.name);
    EXPECT_EQ(item->Size, c.size);
    EXPECT_DOUBLE_EQ(item->Time, c.time);
    EXPECT_EQ(item->IsDir, c.name.back() == '\\');
    EXPECT_EQ(item->State, Excluded);
    EXPECT_EQ(item->RSize, 0);
  }
  EXPECT_EQ(ReadEntry(reader), nullptr);
}

TEST(NstFormatTest, WritingRoundsTimesToTheSecond) {
  TItemInfo item;
  item.Name = "f";
  item.Time = At(2019, 5, 10, 9, 5, 58) + 0.4 / 86400.0;
  std::string line;
  FormatEntry(line, item);
  EXPECT_EQ(line, "f\t0\t2019.5.10\t9:5.58\r\n");
  line.clear();
  item.Time = At(2019, 12, 31, 23, 59, 59) + 0.6 / 86400.0;
  FormatEntry(line, item);
  EXPECT_EQ(line, "f\t0\t2020.1.1\t0:0.0\r\n");
}

// The date-time text of many times, days repeating and alternating and
// times close to a day's end, is that of the parts DecodeDateTime gives.
TEST(NstFormatTest, LinesOfManyTimesSpellTheirDecodedParts) {
  std::mt19937_64 random(7);
  std::vector<TDateTime> times = {At(2019, 12, 31, 23, 59, 59) + 0.6 / 86400.0,
                                  At(2019, 12, 31, 23, 59, 59) + 0.4 / 86400.0,
                                  At(1980, 1, 1, 0, 0, 0),
                                  At(9999, 12, 31, 23, 59, 59),
                                  0.0,
                                  -0.25,
                                  -1.75};
  std::uniform_int_distribution<int> day(29000, 76000);
  std::uniform_int_distribution<int> second(0, 86399);
  std::uniform_real_distribution<double> part(-0.49, 0.49);
  for (int k = 0; k < 20000; ++k) {
    // Runs of one day, as a folder's files often have, and single days.
    const int days = k % 7 == 0 ? day(random) : 43000 + k / 64 % 3;
    times.push_back(days + (second(random) + part(random)) / 86400.0);
  }
  for (TDateTime time : times) {
    const DateTimeParts parts = DecodeDateTime(time);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "n\t-3\t%04d.%d.%d\t%d:%d.%d\r\n", parts.year,
                  parts.month, parts.day, parts.hour, parts.minute, parts.second);
    std::string line;
    AppendEntryLine(line, "n", -3, time);
    ASSERT_EQ(line, expected) << time;
  }
}

}  // namespace
}  // namespace kalidor
