// Path mapping, code pages, dates and text files of the platform layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/posix_file.h"
#include "platform/text_file.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::EndsWithCheckPlace;
using testing::NamesIn;
using testing::ReadFile;
using testing::ScopedCurrentFolder;
using testing::TempFolder;
using testing::WithoutCheckLine;

TEST(NativePathTest, MapsSeparatorsBothWays) {
  EXPECT_EQ(ToInternalPath("/home/ann/Photos/"), "\\home\\ann\\Photos\\");
  EXPECT_EQ(ToNativePath("\\home\\ann\\Photos\\"), "/home/ann/Photos/");
  EXPECT_EQ(ToNativePath(ToInternalPath("/a b/ü/x.txt")), "/a b/ü/x.txt");
}

TEST(NativePathTest, MakesRelativePathsAbsolute) {
  TempFolder temp;
  ScopedCurrentFolder inTemp(temp.internal());
  std::string here = CurrentFolder();
  EXPECT_EQ(MakeAbsolute("Photos\\"), here + "Photos\\");
  EXPECT_EQ(MakeAbsolute(".\\Photos\\"), here + "Photos\\");
  EXPECT_EQ(MakeAbsolute("\\abs\\x\\"), "\\abs\\x\\");
}

TEST(NativePathTest, AbsolutePathsAreCleanedOfDotsAndDoubledSeparators) {
  TempFolder temp;
  ScopedCurrentFolder inTemp(temp.internal());
  const std::string here = CurrentFolder();
  const std::pair<std::string, std::string> cases[] = {
      {".\\A\\..\\A\\", here + "A\\"},
      {"A\\\\B\\.\\C", here + "A\\B\\C"},
      {"A\\..", here},
      {".", here},
      {"\\x\\..\\..\\y\\", "\\y\\"},
      {"\\\\x\\\\", "\\x\\"},
      {"\\..", "\\"},
      {"\\a\\b\\..\\c.nst", "\\a\\c.nst"},
      {"\\a\\...\\", "\\a\\...\\"},
  };
  for (const auto& [given, cleaned] : cases) EXPECT_EQ(MakeAbsolute(given), cleaned) << given;
}

TEST(NativePathTest, SplitsPathsIntoFolderAndName) {
  EXPECT_EQ(BareFileName("\\media\\usb\\Photos_2_Dest-Del.bat"), "Photos_2_Dest-Del.bat");
  EXPECT_EQ(BareFileName("x.bat"), "x.bat");
  EXPECT_EQ(BareFileName("\\media\\"), "");
  EXPECT_EQ(FolderPart("\\media\\usb\\x.bat"), "\\media\\usb\\");
  EXPECT_EQ(FolderPart("x.bat"), "");
  EXPECT_EQ(WithTrailingBackslash("\\media"), "\\media\\");
  EXPECT_EQ(WithTrailingBackslash("\\media\\"), "\\media\\");
  EXPECT_EQ(WithTrailingBackslash(""), "");
  EXPECT_EQ(WithoutTrailingBackslash("\\media\\"), "\\media");
  EXPECT_EQ(WithoutTrailingBackslash("\\media"), "\\media");
}

TEST(CodePageTest, Utf8PairIsTheIdentity) {
  CodePagePair pair;
  std::string text = "Grüße \xff\xfe";
  EXPECT_EQ(pair.ToOem(text), text);
  EXPECT_EQ(pair.FromOem(text), text);
}

TEST(CodePageTest, SingleBytePairKeepsLengthAndMarksMissingCharacters) {
  CodePagePair pair("WINDOWS-1252", "CP850");
  std::string ansi =
      "Gr\xfc\xdf"
      "e";  // "Grüße" in Windows-1252
  std::string oem = pair.ToOem(ansi);
  EXPECT_EQ(oem,
            "Gr\x81\xe1"
            "e");
  EXPECT_EQ(pair.FromOem(oem), ansi);
  std::string euro = "\x80";  // the euro sign has no CP850 counterpart
  EXPECT_EQ(pair.ToOem(euro).size(), 1u);
  EXPECT_NE(pair.FromOem(pair.ToOem(euro)), euro);
  EXPECT_THROW(CodePagePair("NO-SUCH-PAGE", "CP850"), KalidorError);
}

TEST(DateTimeTest, EncodesAndDecodesDaysSince1899) {
  TDateTime value = 0;
  ASSERT_TRUE(TryEncodeDateTime({1899, 12, 30, 0, 0, 0}, value));
  EXPECT_EQ(value, 0.0);
  ASSERT_TRUE(TryEncodeDateTime({2019, 5, 14, 12, 30, 10}, value));
  EXPECT_NEAR(value, 43599.5209490741, 1e-9);
  DateTimeParts parts = DecodeDateTime(value);
  EXPECT_EQ(parts.year, 2019);
  EXPECT_EQ(parts.month, 5);
  EXPECT_EQ(parts.day, 14);
  EXPECT_EQ(parts.hour, 12);
  EXPECT_EQ(parts.minute, 30);
  EXPECT_EQ(parts.second, 10);
  ASSERT_TRUE(TryEncodeDateTime({1899, 12, 29, 6, 0, 0}, value));
  EXPECT_EQ(value, -1.25);
  EXPECT_EQ(DecodeDateTime(value).hour, 6);
}

TEST(DateTimeTest, RejectsDatesThatDoNotExist) {
  const DateTimeParts invalid[] = {{2019, 13, 1, 0, 0, 0}, {2019, 4, 31, 0, 0, 0},
                                   {2019, 2, 29, 0, 0, 0}, {2019, 1, 1, 24, 0, 0},
                                   {2019, 1, 1, 0, 60, 0}, {2019, 1, 1, 0, 0, 60},
                                   {0, 1, 1, 0, 0, 0}};
  TDateTime value = 0;
  for (const auto& parts : invalid) EXPECT_FALSE(TryEncodeDateTime(parts, value)) << parts.month;
  EXPECT_TRUE(TryEncodeDateTime({2020, 2, 29, 23, 59, 59}, value));
}

TEST(DateTimeTest, FileTimesAreLocalEvenSecondsInTheDosRange) {
  // The tests run with TZ=UTC.
  DateTimeParts parts = DecodeDateTime(FileTimeToDosDateTime(1557837011));  // 2019-05-14 12:30:11
  EXPECT_EQ(parts.hour, 12);
  EXPECT_EQ(parts.second, 10);
  EXPECT_EQ(DecodeDateTime(FileTimeToDosDateTime(0)).year, 1980);
  EXPECT_EQ(DecodeDateTime(FileTimeToDosDateTime(7000000000)).year, 2107);
  EXPECT_EQ(DateTimeToFileTime(FileTimeToDosDateTime(1557837010)), 1557837010);
}

// The time zone of one test, set and reset with the offsets kept for it.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) { Set(zone); }
  ~ZoneForTest() { Set("UTC"); }

 private:
  static void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    ForgetLocalOffsetsForTests();
  }
};

TEST(DateTimeTest, FileTimesMadeLocalByDayOffsetsAreThoseOfLocaltime) {
  // Zones with daylight saving time (also a half-hour one, west and south
  // of UTC), an odd offset in seconds, and UTC: around the transitions of
  // several years second by second, and spread over the whole DOS range.
  const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "NST3:30NDT,M3.2.0,M11.1.0",
                         "AEST-10AEDT,M10.1.0,M4.1.0/3", "XYZ-0:17:31", "UTC"};
  // 2019-03-31 01:00 UTC, 2019-10-27 01:00 UTC (Europe), 2021-03-14 05:30 UTC.
  const std::time_t transitions[] = {1553994000, 1572138000, 1615699800, 1617465600};
  for (const char* zone : zones) {
    ZoneForTest set(zone);
    int checked = 0;
    for (std::time_t at : transitions) {
      for (std::time_t t = at - 7300; t < at + 7300; t += 7) {
        ASSERT_EQ(FileTimeToDosDateTime(t), FileTimeToDosDateTimeByLocaltime(t))
            << zone << " " << t;
        ++checked;
      }
    }
    for (std::time_t t = -86400 * 400; t < 4600000000; t += 86400 * 3 + 3607) {
      ASSERT_EQ(FileTimeToDosDateTime(t), FileTimeToDosDateTimeByLocaltime(t)) << zone << " " << t;
      ++checked;
    }
    EXPECT_GT(checked, 25000) << zone;
  }
}

// Times of a few days in any order, in a zone with daylight saving time and
// in UTC.
TEST(DateTimeTest, FileTimesOfDaysInAnyOrderAreThoseOfLocaltime) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> second(0, 86399);
  std::uniform_int_distribution<int> pick(0, 3);
  // 2019-03-30 to 2019-04-02 UTC, around a transition in Europe.
  const std::time_t firstDay = 1553904000;
  for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "UTC"}) {
    ZoneForTest set(zone);
    for (int k = 0; k < 20000; ++k) {
      const std::time_t t = firstDay + pick(random) * 86400 + second(random);
      ASSERT_EQ(FileTimeToDosDateTime(t), FileTimeToDosDateTimeByLocaltime(t)) << zone << " " << t;
    }
  }
}

TEST(TextFileTest, ReadsEveryKindOfLineEnd) {
  TempFolder temp;
  temp.WriteFile("lines.txt", "one\r\ntwo\nthree\rfour\r\n\r\nlast");
  TextFileReader reader(temp.Internal("lines.txt"));
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.LineNumber(), 6);
}

// Lines of the longest length cross the buffer's end and read whole, in a
// buffer of the default size (1 MiB) and in the smallest one.
TEST(TextFileTest, LongLinesCrossTheBuffer) {
  TempFolder temp;
  const std::string longest(TextFileReader::kMaxLineBytes, 'x');
  std::string content;
  for (int i = 0; i < 100; ++i) content += longest + "\r\n";
  temp.WriteFile("big.txt", content + "next\r\n");
  for (std::size_t buffer : {TextFileReader::kFileBufferBytes, TextFileReader::kMinBufferBytes}) {
    SCOPED_TRACE(buffer);
    TextFileReader reader(temp.Internal("big.txt"), buffer);
    std::string line;
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(reader.ReadLine(line));
      ASSERT_EQ(line, longest);
      EXPECT_EQ(reader.LastLineBytes(), longest.size() + 2);
    }
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "next");
    EXPECT_FALSE(reader.ReadLine(line));
  }
}

// A range gives the lines that begin in it, the rest of a line first when
// it begins inside one, and counts its lines from its beginning.
TEST(TextFileTest, ARangeGivesItsLinesAlone) {
  TempFolder temp;
  temp.WriteFile("lines.txt", "one\r\ntwo\r\nthree\nfour\rfive");
  const struct {
    std::uint64_t begin, end;
    std::vector<std::string> lines;
  } cases[] = {
      {0, 5, {"one"}},    {5, 10, {"two"}}, {6, 10, {"wo"}}, {10, 21, {"three", "four"}},
      {21, 99, {"five"}}, {4, 5, {""}},  // the LF of a CR LF alone
      {7, 7, {}},
  };
  TextFileReader reader(temp.Internal("lines.txt"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.begin) + "-" + std::to_string(c.end));
    reader.ReadRange(c.begin, c.end);
    std::vector<std::string> lines;
    for (std::string line; reader.ReadLine(line);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(reader.LineNumber(), static_cast<std::int64_t>(c.lines.size()));
  }
  EXPECT_EQ(reader.FileBytes(), 25u);
}

// A line longer than any valid line is an error naming the file and the
// line, whether it ends or runs to the end of the file (or beyond the buffer).
TEST(TextFileTest, RefusesLinesLongerThanTheLimit) {
  TempFolder temp;
  const std::string tooLong(TextFileReader::kMaxLineBytes + 1, 'x');
  const std::string contents[] = {"first\r\n" + tooLong + "\r\nnext\r\n", "first\n" + tooLong,
                                  "first\r" + std::string(3 << 20, 'y')};
  for (const std::string& content : contents) {
    temp.WriteFile("long.txt", content);
    TextFileReader reader(temp.Internal("long.txt"));
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    try {
      reader.ReadLine(line);
      ADD_FAILURE() << "a line of " << content.size() << " bytes was read";
    } catch (const KalidorError& error) {
      EXPECT_EQ(std::string(error.what()), "Line too long: more than 16384 bytes\rFile " +
                                               temp.Native("long.txt") + ", line 2");
    }
  }
}

// A FIFO, a device or a socket is refused at once: reading a FIFO would wait
// for a writer for ever.
TEST(TextFileTest, OpensOnlyRegularFiles) {
  TempFolder temp;
  ASSERT_EQ(mkfifo(temp.Native("fifo").c_str(), 0600), 0);
  for (const std::string& native : {temp.Native("fifo"), std::string("/dev/null")}) {
    try {
      TextFileReader reader(ToInternalPath(native));
      ADD_FAILURE() << native;
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), "Not a regular file\r" + native);
    }
  }
  temp.WriteFile("plain.txt", "line");
  TextFileReader reader(temp.Internal("plain.txt"));
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));  // a regular file reads, and blocks as usual
  EXPECT_EQ(line, "line");
}

// A text read whole splits into the lines a reader reads from its file,
// with the same byte counts and the same refusal of a line too long.
TEST(TextFileTest, AWholeTextSplitsAsTheReaderReadsItsFile) {
  TempFolder temp;
  const std::string longest(TextFileReader::kMaxLineBytes, 'x');
  const std::string contents[] = {"",
                                  "one\r\ntwo\nthree\rfour\r\n\r\nlast",
                                  "ends\r\n",
                                  "\r\r\n\n",
                                  longest + "\r" + longest,
                                  "first\r\n" + longest + "x\r\nnext"};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.substr(0, 40));
    temp.WriteFile("lines.txt", content);
    const std::string text = ReadWholeTextFile(temp.Internal("lines.txt"));
    EXPECT_EQ(text, content);
    TextFileReader reader(temp.Internal("lines.txt"));
    TextLines lines(text, temp.Internal("lines.txt"));
    for (;;) {
      std::string expected, readerError, linesError;
      std::string_view got;
      bool more = false, gotMore = false;
      try {
        more = reader.ReadLine(expected);
      } catch (const KalidorError& error) {
        readerError = error.what();
      }
      try {
        gotMore = lines.ReadLineView(got);
      } catch (const KalidorError& error) {
        linesError = error.what();
      }
      ASSERT_EQ(linesError, readerError);
      if (!readerError.empty()) break;
      ASSERT_EQ(gotMore, more);
      if (!more) break;
      EXPECT_EQ(got, expected);
      EXPECT_EQ(lines.LastLineBytes(), reader.LastLineBytes());
      EXPECT_EQ(lines.LineNumber(), reader.LineNumber());
    }
  }
}

// A whole read opens as the reader opens, and a relative name resolves in
// the folder it is given.
TEST(TextFileTest, AWholeReadOpensOnlyRegularFilesAndResolvesInItsFolder) {
  TempFolder temp;
  ASSERT_EQ(mkfifo(temp.Native("fifo").c_str(), 0600), 0);
  try {
    ReadWholeTextFile(temp.Internal("fifo"));
    ADD_FAILURE() << "a FIFO was read";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "Not a regular file\r" + temp.Native("fifo"));
  }
  temp.WriteFile("sub/name.txt", "in sub");
  UniqueFd sub(open(temp.Native("sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(sub.IsOpen());
  EXPECT_EQ(ReadWholeTextFile("name.txt", sub.get()), "in sub");
  EXPECT_TRUE(FileExists("name.txt", sub.get()));
  EXPECT_FALSE(FolderExists("name.txt", sub.get()));
}

// The texts of failed file operations; where the program's own word says
// too little ("File access denied", "I/O error 17"), the system's follows.
TEST(ErrorsTest, IoErrorTextsSayWhatToMend) {
  const std::pair<int, std::string> cases[] = {
      {ENOENT, "File not found"},
      {EACCES, "File access denied: Permission denied"},
      {EROFS, "File access denied: Read-only file system"},
      {EISDIR, "File access denied: Is a directory"},
      {ENOSPC, "Disk full"},
      {EMFILE, "Too many open files"},
      {EEXIST, "I/O error 17: File exists"},
      {EIO, "I/O error 5: Input/output error"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(IoErrorText(error), text) << error;
}

// A failed check names the source file and the line where it stands.
TEST(ErrorsTest, AFailedCheckNamesItsFileAndLine) {
  const int line = __LINE__ + 2;
  try {
    KALIDOR_ASSERT(line < 0, "Illegal path\rPhotos");
    FAIL() << "no error";
  } catch (const AssertionError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Illegal path\rPhotos (platform_test.cpp, line " + std::to_string(line) + ")");
    EXPECT_TRUE(EndsWithCheckPlace(error.what()));
    EXPECT_EQ(WithoutCheckLine(error.what()), "Illegal path\rPhotos");
  }
}

TEST(ErrorsTest, LineExcerptQuotesAtMostTheFirst200Bytes) {
  const std::string e = "\xc3\xa9";  // two bytes
  struct Case {
    std::string line;
    std::string excerpt;
  };
  const Case cases[] = {
      {"", ""},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + "..."},
      {std::string(199, 'a') + e + "b", std::string(199, 'a') + "..."},
      {std::string(198, 'a') + e + "b", std::string(198, 'a') + e + "..."},
      {std::string(300, '\x80'), std::string(197, '\x80') + "..."},
      {std::string("a\tb\0c\x01\x1f\x7f\r\n", 10), "a\tb?c?????"},
  };
  for (const Case& c : cases) EXPECT_EQ(LineExcerpt(c.line), c.excerpt) << c.line.size();
}

TEST(TextFileTest, WriterReplacesOnlyOnCommit) {
  TempFolder temp;
  temp.WriteFile("a.nst", "old\r\n");
  {
    TextFileWriter writer(temp.Internal("a.nst"));
    writer.WriteLine("new");
    EXPECT_EQ(ReadFile(temp.Native("a.nst")), "old\r\n");
  }  // destroyed without Commit: the old file stays, no temporary is left
  EXPECT_EQ(ReadFile(temp.Native("a.nst")), "old\r\n");
  {
    TextFileWriter writer(temp.Internal("a.nst"));
    writer.WriteLine("new");
    writer.Commit();
  }
  EXPECT_EQ(ReadFile(temp.Native("a.nst")), "new\r\n");
  TextFileWriter append(temp.Internal("a.nst"), TextFileWriter::Mode::kAppend);
  append.WriteLine("more");
  append.Commit();
  EXPECT_EQ(ReadFile(temp.Native("a.nst")), "new\r\nmore\r\n");
  EXPECT_EQ(NamesIn(temp.native()), std::set<std::string>{"a.nst"});
}

// The temporary file is named apart from its target, so that a target whose
// name is as long as a name may be (255 bytes) can be written too.
TEST(TextFileTest, WriterTakesNamesOfTheLongestLength) {
  TempFolder temp;
  const std::string name = std::string(251, 'n') + ".nst";
  TextFileWriter writer(temp.Internal(name));
  writer.WriteLine("line");
  writer.Commit();
  EXPECT_EQ(ReadFile(temp.Native(name)), "line\r\n");
}

TEST(TextFileTest, ErrorsNameTheFile) {
  TempFolder temp;
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {temp.Internal("missing.nst"), "File not found\r" + temp.Native("missing.nst")},
      {temp.Internal("no/such/dir/x.nst"), "File not found\r" + temp.Native("no/such/dir/x.nst")},
  };
  for (const auto& c : cases) {
    try {
      TextFileReader reader(c.path);
      FAIL() << c.path;
    } catch (const IoError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
  EXPECT_THROW(TextFileWriter(temp.Internal("no/such/dir/x.nst")), IoError);
  EXPECT_THROW(TextFileReader(temp.internal()), IoError) << "a folder is no text file";
}

// An interrupt that comes while a file is written stops the writer at its
// next flush or before the move into place; what it wrote goes with it and
// the file it was to replace stays as it was.
TEST(TextFileTest, InterruptedWriterLeavesNoTemporaryAndNoNewFile) {
  struct Case {
    const char* name;
    bool existing;
    std::size_t linesAfterSignal;  // written after the signal, before Commit
  };
  const Case cases[] = {
      {"at a flush of a new file", false, 40000},  // 40000 lines of 40 bytes fill the buffer
      {"at a flush of a replaced file", true, 40000},
      {"at Commit of a new file", false, 1},
      {"at Commit of a replaced file", true, 1},
  };
  const std::string line(38, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    if (c.existing) temp.WriteFile("a.nst", "old\r\n");
    InterruptHandlers handlers;
    bool stopped = false;
    try {
      TextFileWriter writer(temp.Internal("a.nst"));
      writer.WriteLine("header");
      raise(SIGTERM);
      for (std::size_t k = 0; k < c.linesAfterSignal; ++k) writer.WriteLine(line);
      writer.Commit();
    } catch (const Interrupted& stop) {
      stopped = true;
      EXPECT_EQ(stop.signal(), SIGTERM);
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(NamesIn(temp.native()),
              c.existing ? std::set<std::string>{"a.nst"} : std::set<std::string>{});
    if (c.existing) {
      EXPECT_EQ(ReadFile(temp.Native("a.nst")), "old\r\n");
    }
  }
}

TEST(TextFileTest, InterruptedReaderStopsAtItsNextRefill) {
  TempFolder temp;
  std::string lines;
  for (int k = 0; k < 100000; ++k) lines += "line " + std::to_string(k) + "\r\n";  // over a buffer
  temp.WriteFile("big.nst", lines);
  InterruptHandlers handlers;
  TextFileReader reader(temp.Internal("big.nst"));
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  raise(SIGINT);
  std::int64_t readAfterSignal = 0;
  EXPECT_THROW(
      {
        while (reader.ReadLine(line)) ++readAfterSignal;
      },
      Interrupted);
  EXPECT_LT(readAfterSignal, 99999) << "the lines in the buffer are read, no more";
}

// Permission bits as the file system shows them.
unsigned ModeOf(const std::string& nativePath) {
  struct stat info {};
  EXPECT_EQ(stat(nativePath.c_str(), &info), 0) << nativePath;
  return info.st_mode & 07777;
}

// Puts the process's file creation mask back when it goes.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
  ~ScopedUmask() { umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

void ReplaceWith(const std::string& internalPath, const std::string& line) {
  TextFileWriter writer(internalPath);
  writer.WriteLine(line);
  writer.Commit();
}

TEST(TextFileTest, ReplacedFileKeepsItsPermissionBits) {
  ScopedUmask mask(022);
  for (unsigned mode : {0600u, 0640u, 0666u, 0444u, 0755u}) {
    SCOPED_TRACE(mode);
    TempFolder temp;
    temp.WriteFile("a.nst", "old\r\n");
    ASSERT_EQ(chmod(temp.Native("a.nst").c_str(), mode), 0);
    ReplaceWith(temp.Internal("a.nst"), "new");
    EXPECT_EQ(ReadFile(temp.Native("a.nst")), "new\r\n");
    EXPECT_EQ(ModeOf(temp.Native("a.nst")), mode);
  }
  TempFolder temp;
  ReplaceWith(temp.Internal("fresh.nst"), "new");
  EXPECT_EQ(ModeOf(temp.Native("fresh.nst")), 0644u) << "a new file gets 0666 less the mask";
}

// A snapshot name that is a symbolic link (or a chain of them, relative or
// absolute) is written through: the file the links finally name is
// replaced, keeping its bits, and every link stays as it was.
TEST(TextFileTest, ReplacingThroughSymbolicLinksReplacesTheirTarget) {
  TempFolder temp;
  temp.WriteFile("real/target.nst", "old\r\n");
  ASSERT_EQ(chmod(temp.Native("real/target.nst").c_str(), 0600), 0);
  temp.MakeDir("links");
  ASSERT_EQ(symlink("../real/target.nst", temp.Native("links/relative.nst").c_str()), 0);
  ASSERT_EQ(symlink(temp.Native("links/relative.nst").c_str(), temp.Native("absolute.nst").c_str()),
            0);
  for (const char* name : {"links/relative.nst", "absolute.nst"}) {
    SCOPED_TRACE(name);
    ReplaceWith(temp.Internal(name), name);
    EXPECT_EQ(ReadFile(temp.Native("real/target.nst")), std::string(name) + "\r\n");
    EXPECT_EQ(ModeOf(temp.Native("real/target.nst")), 0600u);
    struct stat info {};
    ASSERT_EQ(lstat(temp.Native(name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
  }
  EXPECT_EQ(NamesIn(temp.Native("real")), std::set<std::string>{"target.nst"});
  EXPECT_EQ(NamesIn(temp.Native("links")), std::set<std::string>{"relative.nst"});
  EXPECT_EQ(NamesIn(temp.native()), (std::set<std::string>{"absolute.nst", "links", "real"}));
}

// What a replacing writer refuses before it writes anything: a link whose
// target is missing (it would create a file wherever the link points), a
// loop of links, and a folder, a FIFO or a device, which a rename would
// replace as a node.
TEST(TextFileTest, ReplacingRefusesDanglingLinksAndTargetsThatAreNoFiles) {
  TempFolder temp;
  temp.MakeDir("folder");
  ASSERT_EQ(mkfifo(temp.Native("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere/missing.nst", temp.Native("dangling.nst").c_str()), 0);
  ASSERT_EQ(symlink("loop-b", temp.Native("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", temp.Native("loop-b").c_str()), 0);
  ASSERT_EQ(symlink("fifo", temp.Native("to-fifo").c_str()), 0);
  const std::set<std::string> before = NamesIn(temp.native());
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"dangling.nst", "Symbolic link to a missing file\r" + temp.Native("dangling.nst")},
      {"loop-a", "I/O error " + std::to_string(ELOOP) + ": Too many levels of symbolic links\r" +
                     temp.Native("loop-a")},
      {"folder", "File access denied: Is a directory\r" + temp.Native("folder")},
      {"fifo", "Not a regular file\r" + temp.Native("fifo")},
      {"to-fifo", "Not a regular file\r" + temp.Native("to-fifo")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TextFileWriter writer(temp.Internal(c.name));
      writer.WriteLine("new");
      writer.Commit();
      ADD_FAILURE() << "written";
    } catch (const IoError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_EQ(NamesIn(temp.native()), before);
  }
  struct stat info {};
  ASSERT_EQ(lstat(temp.Native("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_FALSE(std::filesystem::exists(temp.Native("nowhere")));
}

}  // namespace
}  // namespace kalidor
