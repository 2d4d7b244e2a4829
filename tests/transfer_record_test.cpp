// The transfer record that Source-Copy writes and Dest-Copy checks.
#include "scripts/transfer_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::TempFolder;

const std::string kHead = "Kalidor transfer record 1\nset 0123456789abcdef0123456789abcdef\n";
const std::string kSum = "xxh128:99aa06d3014798d86001c324468d497f";

TransferRecordEntry Entry(const std::string& path, std::int64_t size, long long seconds,
                          long nanoseconds, mode_t mode, const std::string& checksum) {
  TransferRecordEntry entry;
  entry.path = path;
  entry.size = size;
  entry.mtime.tv_sec = seconds;
  entry.mtime.tv_nsec = nanoseconds;
  entry.mode = mode;
  entry.checksum = checksum;
  return entry;
}

TEST(TransferRecordTest, WritesAndReadsBackEveryField) {
  TransferRecord record;
  record.setId = "0123456789abcdef0123456789abcdef";
  record.Put(Entry("Photos/a b.jpg", 1500, 1709632496, 123456789, 0644, kSum));
  record.Put(Entry("Photos/Grüße/$x'.txt", 0, -2, 500000000, 0600, "cksum:4294967295"));
  record.Put(Entry("top.txt", 7, 0, 0, 04755, kSum));
  record.Put(Entry("Photos/a b.jpg", 1501, 1709632496, 123456789, 0444, kSum));  // replaces
  const std::string text = record.Text();
  EXPECT_EQ(text, kHead + "1501\t1709632496.123456789\t0444\t" + kSum + "\tPhotos/a b.jpg\n" +
                      "0\t-2.500000000\t0600\tcksum:4294967295\tPhotos/Grüße/$x'.txt\n" +
                      "7\t0.000000000\t4755\t" + kSum + "\ttop.txt\n");
  TransferRecord back = TransferRecord::Parse(text, "\\usb\\r.record");
  EXPECT_EQ(back.setId, record.setId);
  ASSERT_EQ(back.size(), 3u);
  const TransferRecordEntry* entry = back.Find("Photos/Grüße/$x'.txt");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->mtime.tv_sec, -2);
  EXPECT_EQ(entry->mtime.tv_nsec, 500000000);
  EXPECT_EQ(entry->mode, 0600u);
  EXPECT_EQ(back.Text(), text);
  // The shell twins write whole seconds; CR LF ends lines as well as LF.
  TransferRecord twin = TransferRecord::Parse(
      "Kalidor transfer record 1\r\nset 0123456789abcdef0123456789abcdef\r\n"
      "3\t1709632496\t644\tcksum:1219131554\tPhotos/abc.txt\r\n",
      "\\usb\\r.record");
  ASSERT_NE(twin.Find("Photos/abc.txt"), nullptr);
  EXPECT_EQ(twin.Find("Photos/abc.txt")->mtime.tv_nsec, 0);
  EXPECT_EQ(twin.Find("Photos/abc.txt")->checksum, "cksum:1219131554");
  EXPECT_EQ(twin.Find("Photos/ABC.txt"), nullptr);
}

// A record decides what reaches the Destination: any fault makes the whole
// record unreadable, naming the file and the line.
TEST(TransferRecordTest, RefusesAnyLineOutOfItsForm) {
  const std::string good = "5\t1709632496.000000001\t0644\t" + kSum + "\tPhotos/a.jpg";
  struct Case {
    std::string text;
    std::string why;
    int line;
  };
  const std::vector<Case> cases = {
      {"", "the file is empty", 0},
      {"Kalidor transfer record 2\n", "it is no transfer record", 1},
      {"Kalidor transfer record 1\n", "the set line is missing", 1},
      {"Kalidor transfer record 1\nset 0123\n", "the set line is not in its form", 2},
      {"Kalidor transfer record 1\nset 0123456789ABCDEF0123456789ABCDEF\n",
       "the set line is not in its form", 2},
      {kHead + good + "\n" + good + "\n", "a path is listed twice", 4},
      {kHead + "5\t1\t0644\t" + kSum + "\n", "a line has fewer than five fields", 3},
      {kHead + "-5\t1\t0644\t" + kSum + "\ta\n", "a size is no whole number", 3},
      {kHead + "05\t1\t0644\t" + kSum + "\ta\n", "a size is no whole number", 3},
      {kHead + "5\t1.5\t0644\t" + kSum + "\ta\n", "a time is not in its form", 3},
      {kHead + "5\t-0\t0644\t" + kSum + "\ta\n", "a time is not in its form", 3},
      {kHead + "5\t1\t0844\t" + kSum + "\ta\n", "a permission is not in its form", 3},
      {kHead + "5\t1\t17777\t" + kSum + "\ta\n", "a permission is not in its form", 3},
      {kHead + "5\t1\t0644\tmd5:abc\ta\n", "a checksum is not in its form", 3},
      {kHead + "5\t1\t0644\t" + kSum + "\t../etc/passwd\n",
       "Illegal path: a \".\" or \"..\" segment", 3},
      {kHead + "5\t1\t0644\t" + kSum + "\t/etc/passwd\n", "Illegal path: an empty segment", 3},
      {kHead + "5\t1\t0644\t" + kSum + "\ta\\b\n", "a path holds a backslash", 3},
      {kHead + "5\t1\t0644\t" + kSum + "\tPhotos/\n", "a path names a folder", 3},
      {kHead + "5\t1\t0644\t" + kSum + "\ta\tb\n", "Illegal path: a control character", 3},
      {kHead + "5\t1\t0644\t" + kSum + "\t\n", "Illegal path: an empty segment", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      TransferRecord::Parse(c.text, "\\usb\\P_1_Source-Copy.record");
      ADD_FAILURE() << "accepted";
    } catch (const KalidorError& error) {
      EXPECT_EQ(std::string(error.what()), "The transfer record cannot be read: " + c.why +
                                               "\rFile /usb/P_1_Source-Copy.record, line " +
                                               std::to_string(c.line));
    }
  }
}

TEST(TransferRecordTest, ReadsAFileAsItsTextReads) {
  TempFolder temp;
  const std::string text = kHead + "5\t1709632496.000000001\t0644\t" + kSum + "\tPhotos/a.jpg\n";
  temp.WriteFile("r.record", text);
  TransferRecord record = TransferRecord::Read(temp.Internal("r.record"));
  EXPECT_EQ(record.Text(), text);
  temp.WriteFile("bad.record", kHead + "x\n");
  EXPECT_THROW(TransferRecord::Read(temp.Internal("bad.record")), KalidorError);
  EXPECT_THROW(TransferRecord::Read(temp.Internal("missing.record")), IoError);
}

}  // namespace
}  // namespace kalidor
