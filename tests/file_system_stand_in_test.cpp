// The stand-in that makes a folder behave like a FAT or exFAT stick. Each
// rule is shown by real calls through sys:: and through the program's own
// file operations; where a real exFAT stick can be mounted, the same cases
// run on it, so that the stand-in is held to what the stick does.
#include "platform/file_system_stand_in.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/native_path.h"
#include "platform/posix_file.h"
#include "platform/sys_calls.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::ExfatMount;
using testing::NamesIn;
using testing::ReadFile;
using testing::ScopedCurrentFolder;
using testing::TempFolder;
using testing::WriteNativeFile;

constexpr off_t kFourGiB = off_t{1} << 32;

mode_t ModeOf(const std::string& nativePath) {
  struct stat info {};
  EXPECT_EQ(stat(nativePath.c_str(), &info), 0) << nativePath;
  return info.st_mode & 07777;
}

// Creates `path` through the seam, as `how` says; 0 or the errno value.
enum class Create { kOpen, kOpenExclusive, kMkdir, kRenameTo };

int CreateBy(Create how, const std::string& path, const std::string& spare) {
  int result = -1;
  switch (how) {
    case Create::kOpen:
    case Create::kOpenExclusive: {
      int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (how == Create::kOpenExclusive ? O_EXCL : 0);
      result = sys::Open(path.c_str(), flags, 0644);
      if (result >= 0) result = sys::Close(result);
      break;
    }
    case Create::kMkdir:
      result = sys::MkdirAt(AT_FDCWD, path.c_str(), 0755);
      break;
    case Create::kRenameTo:
      WriteNativeFile(spare, "spare");
      result = sys::Rename(spare.c_str(), path.c_str());
      break;
  }
  return result == 0 ? 0 : errno;
}

const char* NameOf(Create how) {
  switch (how) {
    case Create::kOpen:
      return "open O_CREAT";
    case Create::kOpenExclusive:
      return "open O_CREAT|O_EXCL";
    case Create::kMkdir:
      return "mkdirat";
    case Create::kRenameTo:
      return "rename";
  }
  return "";
}

constexpr Create kCreates[] = {Create::kOpen, Create::kOpenExclusive, Create::kMkdir,
                               Create::kRenameTo};

// ---- The same cases on the stand-in and on a real exFAT stick ------------

enum class Stick { kStandIn, kRealExfat };

class StickTest : public ::testing::TestWithParam<Stick> {
 protected:
  void SetUp() override {
    if (Real()) {
      real_ = std::make_unique<ExfatMount>();
      if (!real_->Available()) GTEST_SKIP() << real_->SkipReason();
      folder_ = real_->native();
    } else {
      temp_ = std::make_unique<TempFolder>();
      standIn_ = std::make_unique<ScopedFileSystemStandIn>(temp_->native(), FileSystemKind::kExfat);
      folder_ = temp_->native();
    }
  }

  bool Real() const { return GetParam() == Stick::kRealExfat; }
  std::string Native(const std::string& relative) const { return folder_ + relative; }
  std::string Internal(const std::string& relative) const {
    return ToInternalPath(Native(relative));
  }
  // A file outside the stick.
  std::string Outside(const std::string& relative) const { return outside_.Native(relative); }

 private:
  TempFolder outside_;
  std::unique_ptr<ExfatMount> real_;
  std::unique_ptr<TempFolder> temp_;
  std::unique_ptr<ScopedFileSystemStandIn> standIn_;  // goes before its folder
  std::string folder_;
};

INSTANTIATE_TEST_SUITE_P(Sticks, StickTest, ::testing::Values(Stick::kStandIn, Stick::kRealExfat),
                         [](const ::testing::TestParamInfo<Stick>& stick) {
                           return stick.param == Stick::kStandIn ? "StandIn" : "RealExfat";
                         });

TEST_P(StickTest, FileSystemOfTellsExfat) {
  for (const std::string& path : {Native(""), Native("missing/deeper")}) {
    FileSystemTraits traits = FileSystemOf(path);
    EXPECT_EQ(traits.kind, FileSystemKind::kExfat) << path;
    EXPECT_EQ(traits.name, "exFAT") << path;
    EXPECT_TRUE(traits.ignoresCase);
    EXPECT_FALSE(traits.keepsPermissions);
  }
}

// exfat-fuse refuses the characters with ENOENT and ill-formed UTF-8 with
// EILSEQ. It keeps a final dot or blank, which the kernel's drivers and
// Windows drop: the stand-in refuses those (standInOnly). Encoded surrogates
// and overlong forms exfat-fuse takes, and then dies listing the folder:
// they are never tried on it.
TEST_P(StickTest, NamesTheStickCannotHoldAreRefused) {
  struct Case {
    const char* name;
    int error;
    bool standInOnly;
  } cases[] = {
      {"a?b", ENOENT, false},         {"a*b", ENOENT, false},     {"a:b", ENOENT, false},
      {"a<b", ENOENT, false},         {"a>b", ENOENT, false},     {"a|b", ENOENT, false},
      {"a\"b", ENOENT, false},        {"a\\b", ENOENT, false},    {"a\x01z", ENOENT, false},
      {"tab\there", ENOENT, false},   {"a\x1f", ENOENT, false},   {"trail.", ENOENT, true},
      {"trail ", ENOENT, true},       {"\xff", EILSEQ, false},    {"a\xc3", EILSEQ, false},
      {"\xed\xa0\x80", EILSEQ, true}, {"\xc0\xaf", EILSEQ, true},
  };
  int row = 0;
  for (const Case& c : cases) {
    if (c.standInOnly && Real()) continue;
    for (Create how : kCreates) {
      std::string folder = Native("row" + std::to_string(row++) + "/");
      ASSERT_EQ(sys::MkdirAt(AT_FDCWD, folder.c_str(), 0755), 0);
      EXPECT_EQ(CreateBy(how, folder + c.name, folder + "spare"), c.error)
          << NameOf(how) << " \"" << c.name << '"';
      std::set<std::string> left = NamesIn(folder);
      left.erase("spare");
      EXPECT_TRUE(left.empty()) << NameOf(how) << " \"" << c.name << '"';
    }
  }
}

TEST_P(StickTest, NamesTheStickHoldsAreMade) {
  const char* const kNames[] = {"a\x7f",   "\xc3\xa9", "CON",          "nul.txt",         " lead",
                                ".hidden", "a.b.c",    "x+y,z;w=v[u]", "\xf0\x9f\x98\x80"};
  int row = 0;
  for (const char* name : kNames) {
    for (Create how : kCreates) {
      std::string folder = Native("row" + std::to_string(row++) + "/");
      ASSERT_EQ(sys::MkdirAt(AT_FDCWD, folder.c_str(), 0755), 0);
      EXPECT_EQ(CreateBy(how, folder + name, folder + "spare"), 0)
          << NameOf(how) << " \"" << name << '"';
      EXPECT_EQ(NamesIn(folder).count(name), 1u) << NameOf(how) << " \"" << name << '"';
    }
  }
}

// Simple case folding against the stick's upcase table: where they differ
// (measured on exfat-fuse), the stand-in sees a twin that the stick does not.
TEST_P(StickTest, CaseTwinsAreOneEntry) {
  struct Case {
    const char* existing;
    const char* other;
    bool twinOnStandIn;
    bool twinOnStick;
  } cases[] = {
      {"note.txt", "NOTE.txt", true, true},
      {"\xc3\xa9", "\xc3\x89", true, true},          // é É
      {"\xcf\x83", "\xce\xa3", true, true},          // σ Σ
      {"\xcf\x82", "\xce\xa3", true, true},          // ς Σ
      {"\xc7\x84", "\xc7\x86", true, true},          // Ǆ ǆ
      {"\xef\xbd\x81", "\xef\xbc\xa1", true, true},  // ａ Ａ (full width)
      {"\xe2\x93\x90", "\xe2\x92\xb6", true, true},  // ⓐ Ⓐ
      {"\xc3\xa9", "e\xcc\x81", false, false},       // é and e with a combining accent
      {"\xc3\x9f", "SS", false, false},              // ß SS: no simple folding
      {"i", "\xc4\xb0", false, false},               // i İ
      {"\xc4\xb1", "I", false, false},               // ı I
      {"a", "b", false, false},
      {"k", "\xe2\x84\xaa", true, false},                     // KELVIN SIGN
      {"\xc2\xb5", "\xce\xbc", true, false},                  // MICRO SIGN, mu
      {"\xc3\x9f", "\xe1\xba\x9e", true, false},              // ß ẞ
      {"\xc7\x86", "\xc7\x85", true, false},                  // ǆ ǅ
      {"\xea\xad\xb0", "\xe1\x8e\xa0", true, false},          // Cherokee
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", true, false},  // Deseret, beyond 65536
  };
  int row = 0;
  for (const Case& c : cases) {
    bool twins = Real() ? c.twinOnStick : c.twinOnStandIn;
    std::string folder = Native("row" + std::to_string(row++) + "/");
    ASSERT_EQ(sys::MkdirAt(AT_FDCWD, folder.c_str(), 0755), 0);
    WriteNativeFile(folder + c.existing, "first");
    std::string other = folder + c.other;
    // A lookup finds the existing entry.
    struct stat info {};
    EXPECT_EQ(sys::FstatAt(AT_FDCWD, other.c_str(), &info, 0) == 0, twins) << c.other;
    if (twins) {
      EXPECT_EQ(info.st_size, 5);
    }
    int fd = sys::Open(other.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(fd >= 0, twins) << c.other;
    if (fd >= 0) sys::Close(fd);
    // Creating it fails where it is a twin.
    EXPECT_EQ(CreateBy(Create::kOpenExclusive, other, ""), twins ? EEXIST : 0) << c.other;
    EXPECT_EQ(CreateBy(Create::kMkdir, other + "-folder", ""), 0);
    std::string folderTwin = folder + c.existing + "-folder";
    EXPECT_EQ(CreateBy(Create::kMkdir, folderTwin, ""), twins ? EEXIST : 0) << c.existing;
    EXPECT_EQ(NamesIn(folder).size(), twins ? 2u : 4u) << c.other;
  }
}

TEST_P(StickTest, AnOpenOfATwinReachesTheExistingFile) {
  WriteNativeFile(Native("note.txt"), "first");
  int fd = sys::Open(Native("NOTE.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(sys::Write(fd, "second", 6), 6);
  EXPECT_EQ(sys::Close(fd), 0);
  EXPECT_EQ(NamesIn(Native("")), std::set<std::string>{"note.txt"});
  EXPECT_EQ(ReadFile(Native("note.txt")), "second");
}

TEST_P(StickTest, FoldersOnTheWayAreFoundIgnoringCase) {
  ASSERT_EQ(sys::MkdirAt(AT_FDCWD, Native("Photos").c_str(), 0755), 0);
  int fd = sys::Open(Native("PHOTOS/a.jpg").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  sys::Close(fd);
  EXPECT_EQ(NamesIn(Native("Photos")), std::set<std::string>{"a.jpg"});
  // From a descriptor of the folder, and from the current folder.
  UniqueFd folder(sys::Open(Native("Photos").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.IsOpen());
  struct stat info {};
  EXPECT_EQ(sys::FstatAt(folder.get(), "A.JPG", &info, 0), 0);
  EXPECT_EQ(sys::FstatAt(folder.get(), "../photos/../PHOTOS/a.JPG", &info, 0), 0);
  ScopedCurrentFolder inPhotos(Internal("Photos"));
  EXPECT_EQ(sys::FstatAt(AT_FDCWD, "A.Jpg", &info, 0), 0);
}

TEST_P(StickTest, APlainRenameOntoATwinReplacesIt) {
  WriteNativeFile(Native("note.txt"), "first");
  WriteNativeFile(Native("other"), "second");
  EXPECT_EQ(sys::Rename(Native("other").c_str(), Native("NOTE.TXT").c_str()), 0)
      << std::strerror(errno);
  EXPECT_EQ(NamesIn(Native("")), std::set<std::string>{"NOTE.TXT"});
  EXPECT_EQ(ReadFile(Native("NOTE.TXT")), "second");
  // A rename that changes only the case of one entry.
  EXPECT_EQ(sys::Rename(Native("NOTE.TXT").c_str(), Native("Note.txt").c_str()), 0);
  EXPECT_EQ(NamesIn(Native("")), std::set<std::string>{"Note.txt"});
}

TEST_P(StickTest, EverythingShowsMode0777) {
  int fd = sys::Open(Native("new").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ModeOf(Native("new")), 0777u);
  EXPECT_EQ(sys::Fchmod(fd, 0600), 0);
  EXPECT_EQ(ModeOf(Native("new")), 0777u);
  sys::Close(fd);
  EXPECT_EQ(sys::FchmodAt(AT_FDCWD, Native("new").c_str(), 0444, 0), 0);
  EXPECT_EQ(ModeOf(Native("new")), 0777u);
  ASSERT_EQ(sys::MkdirAt(AT_FDCWD, Native("folder").c_str(), 0700), 0);
  EXPECT_EQ(ModeOf(Native("folder")), 0777u);
}

// ---- The program's own operations ------------------------------------------

TEST_P(StickTest, MakeFolderOfATwinFailsWithEexist) {
  ASSERT_TRUE(MakeFolder(Internal("Photos")));
  EXPECT_EQ(MakeFolder(Internal("photos")).error, EEXIST);
  EXPECT_EQ(MakeFolder(Internal("a?b")).error, ENOENT);
  EXPECT_EQ(NamesIn(Native("")), std::set<std::string>{"Photos"});
}

TEST_P(StickTest, CopyFileNoReplaceToARefusedNameFailsAndLeavesNothing) {
  WriteNativeFile(Outside("source.txt"), "content");
  for (const char* name : {"what?.txt", "a:b", "star*"}) {
    EXPECT_EQ(CopyFileNoReplace(ToInternalPath(Outside("source.txt")), Internal(name)).error,
              ENOENT)
        << name;
  }
  EXPECT_TRUE(NamesIn(Native("")).empty());
}

TEST_P(StickTest, CopyFileNoReplaceToATwinFailsAndKeepsTheOther) {
  WriteNativeFile(Outside("source.txt"), "new");
  WriteNativeFile(Native("note.txt"), "old");
  EXPECT_EQ(CopyFileNoReplace(ToInternalPath(Outside("source.txt")), Internal("NOTE.TXT")).error,
            EEXIST);
  EXPECT_EQ(NamesIn(Native("")), std::set<std::string>{"note.txt"});
  EXPECT_EQ(ReadFile(Native("note.txt")), "old");
}

TEST_P(StickTest, ACopyShowsMode0777AndKeepsContentAndTime) {
  WriteNativeFile(Outside("source.txt"), "content");
  ASSERT_EQ(chmod(Outside("source.txt").c_str(), 0600), 0);
  struct timespec times[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Outside("source.txt").c_str(), times, 0), 0);
  ASSERT_TRUE(CopyFileNoReplace(ToInternalPath(Outside("source.txt")), Internal("copy.txt")));
  EXPECT_EQ(ReadFile(Native("copy.txt")), "content");
  EXPECT_EQ(ModeOf(Native("copy.txt")), 0777u);
  EXPECT_EQ(testing::MtimeOf(Native("copy.txt")).tv_sec, 1'500'000'000);
  EXPECT_EQ(NamesIn(Native("")), std::set<std::string>{"copy.txt"});
  EXPECT_TRUE(ClearReadOnly(Internal("COPY.TXT")));
  EXPECT_EQ(ModeOf(Native("copy.txt")), 0777u);
}

TEST_P(StickTest, DeleteFileOfATwinDeletesTheExistingFile) {
  WriteNativeFile(Native("note.txt"), "x");
  EXPECT_TRUE(DeleteFile(Internal("Note.Txt")));
  EXPECT_TRUE(NamesIn(Native("")).empty());
  ASSERT_TRUE(MakeFolder(Internal("Folder")));
  EXPECT_TRUE(RemoveFolder(Internal("FOLDER")));
  EXPECT_TRUE(NamesIn(Native("")).empty());
}

// ---- The stand-in alone ----------------------------------------------------

// A stand-in of `kind` on a temporary folder, and a folder outside it.
struct StandInStick {
  explicit StandInStick(FileSystemKind kind = FileSystemKind::kExfat)
      : standIn(folder.native(), kind) {}
  std::string Native(const std::string& relative) const { return folder.Native(relative); }
  std::string Internal(const std::string& relative) const { return folder.Internal(relative); }

  TempFolder outside;
  TempFolder folder;
  ScopedFileSystemStandIn standIn;
};

TEST(FileSystemStandInTest, ExclusiveRenamesAndLinksOntoATwinFailWithEexist) {
  StandInStick stick;
  WriteNativeFile(stick.Native("note.txt"), "first");
  WriteNativeFile(stick.Native("other"), "second");
  std::string otherPath = stick.Native("other");
  const char* other = otherPath.c_str();
  std::string twin = stick.Native("NOTE.TXT");
  EXPECT_EQ(sys::RenameAt2(AT_FDCWD, other, AT_FDCWD, twin.c_str(), RENAME_NOREPLACE), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(sys::LinkAt(AT_FDCWD, other, AT_FDCWD, twin.c_str(), 0), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(sys::LinkAt(AT_FDCWD, other, AT_FDCWD, stick.Native("a?b").c_str(), 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(NamesIn(stick.Native("")), (std::set<std::string>{"note.txt", "other"}));
  // An exchange is with the entry that is there.
  EXPECT_EQ(sys::RenameAt2(AT_FDCWD, other, AT_FDCWD, twin.c_str(), RENAME_EXCHANGE), 0);
  EXPECT_EQ(ReadFile(stick.Native("note.txt")), "second");
  EXPECT_EQ(ReadFile(stick.Native("other")), "first");
}

TEST(FileSystemStandInTest, UnnamedFilesAndEntriesMadeBeforeShowMode0777) {
  TempFolder folder;
  folder.WriteFile("old/file.txt", "x");
  ASSERT_EQ(chmod(folder.Native("old/file.txt").c_str(), 0600), 0);
  ScopedFileSystemStandIn stick(folder.native(), FileSystemKind::kFat);
  EXPECT_EQ(ModeOf(folder.Native("old/file.txt")), 0777u);
  EXPECT_EQ(ModeOf(folder.Native("old")), 0777u);
  EXPECT_EQ(ModeOf(folder.native()), 0777u);
  UniqueFd unnamed(sys::Open(folder.Native("old").c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  ASSERT_TRUE(unnamed.IsOpen());
  struct stat info {};
  ASSERT_EQ(fstat(unnamed.get(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0777u);
}

// Only the folder and what is below it: its own name in its parent, and
// every other folder, are as they were; and all of it once the stand-in ends.
TEST(FileSystemStandInTest, NothingOutsideTheFolderChanges) {
  TempFolder parent;
  parent.MakeDir("stick");
  parent.MakeDir("beside");
  {
    ScopedFileSystemStandIn stick(parent.Native("stick"), FileSystemKind::kExfat);
    EXPECT_EQ(CreateBy(Create::kMkdir, parent.Native("STICK"), ""), 0);
    EXPECT_EQ(CreateBy(Create::kOpenExclusive, parent.Native("beside/a?b."), ""), 0);
    WriteNativeFile(parent.Native("beside/note.txt"), "x");
    EXPECT_EQ(CreateBy(Create::kOpenExclusive, parent.Native("beside/NOTE.txt"), ""), 0);
    EXPECT_EQ(FileSystemOf(parent.Native("beside")).kind, FileSystemKind::kOther);
    int fd = sys::Open(parent.Native("beside/mode").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sys::Fchmod(fd, 0640), 0);
    sys::Close(fd);
    EXPECT_EQ(ModeOf(parent.Native("beside/mode")), 0640u);
  }
  WriteNativeFile(parent.Native("stick/note.txt"), "x");
  EXPECT_EQ(CreateBy(Create::kOpenExclusive, parent.Native("stick/NOTE.txt"), ""), 0);
  EXPECT_EQ(CreateBy(Create::kOpenExclusive, parent.Native("stick/a?b"), ""), 0);
  EXPECT_EQ(FileSystemOf(parent.Native("stick")).kind, FileSystemKind::kOther);
}

TEST(FileSystemStandInTest, OnlyFatAndExfatOnAFolderThatExists) {
  TempFolder folder;
  EXPECT_THROW(ScopedFileSystemStandIn(folder.native(), FileSystemKind::kNtfs),
               std::invalid_argument);
  EXPECT_THROW(ScopedFileSystemStandIn(folder.native(), FileSystemKind::kOther),
               std::invalid_argument);
  EXPECT_THROW(ScopedFileSystemStandIn(folder.Native("missing"), FileSystemKind::kFat),
               std::runtime_error);
  ScopedFileSystemStandIn stick(folder.native() + "./", FileSystemKind::kFat);
  EXPECT_EQ(stick.folder() + "/", folder.native());
}

// ---- The size of a FAT file ----------------------------------------------

// Each way to grow a file on a FAT stick, at the edge of its largest file
// (4 GiB - 1 byte); the files are sparse, nothing of that size is written.
TEST(FileSystemStandInTest, NoFatFileGrowsPastItsLargestSize) {
  StandInStick stick(FileSystemKind::kFat);
  UniqueFd file(sys::Open(stick.Native("big").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(sys::Ftruncate(file.get(), kFourGiB), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(sys::Ftruncate(file.get(), kFourGiB - 1), 0);
  EXPECT_EQ(sys::Ftruncate(file.get(), kFourGiB - 3), 0);
  // A write that crosses the edge transfers up to it; one at the edge fails.
  EXPECT_EQ(sys::Pwrite(file.get(), "ab", 2, kFourGiB - 4), 2);
  EXPECT_EQ(sys::Pwrite(file.get(), "cd", 2, kFourGiB - 2), 1);
  EXPECT_EQ(sys::Pwrite(file.get(), "ef", 2, kFourGiB - 1), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(sys::Pwrite(file.get(), "ef", 2, kFourGiB + 5), -1);
  EXPECT_EQ(errno, EFBIG);
  ASSERT_EQ(lseek(file.get(), kFourGiB - 1, SEEK_SET), kFourGiB - 1);
  EXPECT_EQ(sys::Write(file.get(), "g", 1), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(sys::Write(file.get(), "", 0), 0);
  UniqueFd append(sys::Open(stick.Native("big").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  EXPECT_EQ(sys::Write(append.get(), "h", 1), -1);
  EXPECT_EQ(errno, EFBIG);
  WriteNativeFile(stick.outside.Native("small"), "xyz");
  UniqueFd small(sys::Open(stick.outside.Native("small").c_str(), O_RDONLY | O_CLOEXEC));
  off_t from = 0;
  off_t to = kFourGiB - 1;
  EXPECT_EQ(sys::CopyFileRange(small.get(), &from, file.get(), &to, 3), -1);
  EXPECT_EQ(errno, EFBIG);
  struct stat info {};
  ASSERT_EQ(fstat(file.get(), &info), 0);
  EXPECT_EQ(info.st_size, kFourGiB - 1);
  // Outside the stick, and on exFAT, files grow on.
  UniqueFd outside(
      sys::Open(stick.outside.Native("big").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  EXPECT_EQ(sys::Ftruncate(outside.get(), kFourGiB + 1), 0);
}

TEST(FileSystemStandInTest, ExfatFilesHaveNoSizeCap) {
  StandInStick stick(FileSystemKind::kExfat);
  UniqueFd file(sys::Open(stick.Native("big").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(sys::Ftruncate(file.get(), 5 * kFourGiB / 4), 0);
  EXPECT_EQ(sys::Pwrite(file.get(), "x", 1, 5 * kFourGiB / 4), 1);
}

// A source of 5 GiB (sparse: a hole, or a hole and a byte at its end)
// cannot be copied to a FAT stick; one of 4 GiB - 1 byte can.
TEST(FileSystemStandInTest, ACopyPastTheFatSizeCapFailsAndLeavesNothing) {
  StandInStick stick(FileSystemKind::kFat);
  struct Case {
    off_t size;
    bool byteAtEnd;
    int error;
  } cases[] = {
      {5 * kFourGiB / 4, false, EFBIG},
      {5 * kFourGiB / 4, true, EFBIG},
      {kFourGiB, false, EFBIG},
      {kFourGiB - 1, true, 0},
  };
  for (const Case& c : cases) {
    std::string source = stick.outside.Native("source");
    {
      UniqueFd file(sys::Open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      ASSERT_EQ(ftruncate(file.get(), c.size), 0);
      if (c.byteAtEnd) {
        ASSERT_EQ(pwrite(file.get(), "x", 1, c.size - 1), 1);
      }
    }
    FileOpResult copied = CopyFileNoReplace(ToInternalPath(source), stick.Internal("copy"));
    EXPECT_EQ(copied.error, c.error) << c.size << (c.byteAtEnd ? " ending in a byte" : "");
    std::set<std::string> left = NamesIn(stick.Native(""));
    EXPECT_EQ(left, c.error == 0 ? std::set<std::string>{"copy"} : std::set<std::string>{})
        << c.size;
    if (c.error == 0) {
      struct stat info {};
      ASSERT_EQ(stat(stick.Native("copy").c_str(), &info), 0);
      EXPECT_EQ(info.st_size, c.size);
    }
  }
}

// ---- Together with fault plans ---------------------------------------------

// What exfat-fuse lacks, as plans: unnamed files, rename flags, hard links.
std::vector<FaultPlan> ExfatFuseLacks() {
  FaultPlan unnamed;
  unnamed.call = SysCall::kOpen;
  unnamed.flags = O_TMPFILE;
  unnamed.error = EOPNOTSUPP;
  unnamed.count = -1;
  FaultPlan noReplace;
  noReplace.call = SysCall::kRename;
  noReplace.flags = RENAME_NOREPLACE;
  noReplace.error = EINVAL;
  noReplace.count = -1;
  FaultPlan link;
  link.call = SysCall::kLink;
  link.error = EPERM;
  link.count = -1;
  return {unnamed, noReplace, link};
}

// The copy then takes its last way (a named temporary file, an exclusive
// claim of the name, a rename over the claim), as on the real stick, with
// the plans armed inside the stand-in or around it.
TEST(FileSystemStandInTest, TheStickWithoutUnnamedFilesOrLinksThroughFaultPlans) {
  for (bool faultsInside : {true, false}) {
    TempFolder outside;
    TempFolder folder;
    WriteNativeFile(outside.Native("source"), "content");
    WriteNativeFile(folder.Native("note.txt"), "old");
    std::unique_ptr<ScopedFault> around;
    if (!faultsInside) around = std::make_unique<ScopedFault>(ExfatFuseLacks());
    {
      ScopedFileSystemStandIn stick(folder.native(), FileSystemKind::kExfat);
      std::unique_ptr<ScopedFault> inside;
      if (faultsInside) inside = std::make_unique<ScopedFault>(ExfatFuseLacks());
      std::string source = ToInternalPath(outside.Native("source"));
      EXPECT_TRUE(CopyFileNoReplace(source, folder.Internal("copy")));
      EXPECT_EQ(CopyFileNoReplace(source, folder.Internal("a?b")).error, ENOENT);
      EXPECT_EQ(CopyFileNoReplace(source, folder.Internal("NOTE.txt")).error, EEXIST);
      EXPECT_EQ(NamesIn(folder.native()), (std::set<std::string>{"copy", "note.txt"}));
      EXPECT_EQ(ReadFile(folder.Native("copy")), "content");
      EXPECT_EQ(ModeOf(folder.Native("copy")), 0777u);
      ScopedFault& plans = faultsInside ? *inside : *around;
      EXPECT_EQ(plans.strikes(0), 2) << "unnamed files";
      EXPECT_EQ(plans.strikes(1), 2) << "rename flags";
      EXPECT_EQ(plans.strikes(2), 2) << "links";
    }
    around.reset();
  }
}

// A plan's failure comes first: the stand-in never sees that call.
TEST(FileSystemStandInTest, APlanThatStrikesOnTheStickFailsTheCall) {
  StandInStick stick(FileSystemKind::kFat);
  WriteNativeFile(stick.outside.Native("source"), "content");
  FaultPlan full;
  full.call = SysCall::kWrite;
  full.error = ENOSPC;
  full.count = -1;
  ScopedFault fault(full);
  EXPECT_EQ(
      CopyFileNoReplace(ToInternalPath(stick.outside.Native("source")), stick.Internal("c")).error,
      ENOSPC);
  EXPECT_TRUE(NamesIn(stick.Native("")).empty());
}

}  // namespace
}  // namespace kalidor
