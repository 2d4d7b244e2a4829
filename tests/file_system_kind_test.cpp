// Telling the file system of a path: the kinds by statfs, the mount table,
// the boot sectors, and a real exFAT stick where the machine can mount one.
#include "platform/file_system_kind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_system_stand_in.h"
#include "platform/sys_calls.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::ExfatMount;
using testing::RunProgram;
using testing::ScopedCurrentFolder;
using testing::TempFolder;

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

void ExpectTraits(const FileSystemTraits& traits, FileSystemKind kind, const std::string& name,
                  bool ignoresCase, bool keepsPermissions, std::uint64_t maxFileSize,
                  const std::string& path) {
  EXPECT_EQ(traits.kind, kind) << path;
  EXPECT_EQ(traits.name, name) << path;
  EXPECT_EQ(traits.ignoresCase, ignoresCase) << path;
  EXPECT_EQ(traits.keepsPermissions, keepsPermissions) << path;
  EXPECT_EQ(traits.maxFileSize, maxFileSize) << path;
}

TEST(FileSystemKindTest, TraitsOfEachKind) {
  ExpectTraits(TraitsOf(FileSystemKind::kFat), FileSystemKind::kFat, "FAT", true, false,
               kFourGiB - 1, "FAT");
  ExpectTraits(TraitsOf(FileSystemKind::kExfat), FileSystemKind::kExfat, "exFAT", true, false,
               UINT64_MAX, "exFAT");
  ExpectTraits(TraitsOf(FileSystemKind::kNtfs), FileSystemKind::kNtfs, "NTFS", true, false,
               UINT64_MAX, "NTFS");
  ExpectTraits(TraitsOf(FileSystemKind::kOther), FileSystemKind::kOther, "", false, true,
               UINT64_MAX, "other");
}

TEST(FileSystemKindTest, AnOrdinaryFolderIsOtherNamedByTheMountTable) {
  TempFolder temp;
  FileSystemTraits traits = FileSystemOf(temp.native());
  ExpectTraits(traits, FileSystemKind::kOther, traits.name, false, true, UINT64_MAX, temp.native());
  // A name from the mount table, not the fallback of a magic number.
  EXPECT_FALSE(traits.name.empty());
  EXPECT_NE(traits.name, "unknown");
  EXPECT_EQ(traits.name.find("type 0x"), std::string::npos) << traits.name;
  EXPECT_EQ(FileSystemOf("/proc/self").name, "proc");
}

// Missing paths are told by their nearest existing ancestor: below a stick
// that is the stick (a walk that went further up would find the machine's
// own file system).
TEST(FileSystemKindTest, AMissingPathIsItsNearestExistingAncestor) {
  TempFolder temp;
  temp.WriteFile("stick/file.txt", "x");
  ScopedFileSystemStandIn stick(temp.Native("stick"), FileSystemKind::kFat);
  const char* const kBelow[] = {"",
                                "missing",
                                "missing/",
                                "missing/deeper/file.txt",
                                "missing//deeper//",
                                "file.txt",
                                "file.txt/below",
                                "./missing/../missing"};
  for (const char* below : kBelow) {
    std::string path = temp.Native("stick/") + below;
    EXPECT_EQ(FileSystemOf(path).kind, FileSystemKind::kFat) << path;
  }
  EXPECT_EQ(FileSystemOf(temp.Native("missing/x")).kind, FileSystemKind::kOther);
  // Relative paths end at the current folder.
  ScopedCurrentFolder inStick(temp.Internal("stick"));
  for (const char* relative : {"", ".", "missing", "missing/deeper", "./x"})
    EXPECT_EQ(FileSystemOf(relative).kind, FileSystemKind::kFat) << '"' << relative << '"';
  EXPECT_EQ(FileSystemOf("..").kind, FileSystemKind::kOther);
}

TEST(FileSystemKindTest, APathThatCannotBeAskedIsUnknown) {
  TempFolder temp;
  FaultPlan denied;
  denied.call = SysCall::kStatfs;
  denied.error = EACCES;
  ScopedFault fault(denied);
  ExpectTraits(FileSystemOf(temp.native()), FileSystemKind::kOther, "unknown", false, true,
               UINT64_MAX, temp.native());
}

TEST(FileSystemKindTest, ARealExfatStickIsExfat) {
  ExfatMount stick;
  if (!stick.Available()) GTEST_SKIP() << stick.SkipReason();
  testing::WriteNativeFile(stick.Native("file.txt"), "x");
  for (const std::string& path :
       {stick.native(), stick.Native("file.txt"), stick.Native("missing/deeper")}) {
    ExpectTraits(FileSystemOf(path), FileSystemKind::kExfat, "exFAT", true, false, UINT64_MAX,
                 path);
  }
}

// exfat-fuse mounts as a bare "fuseblk": only its device's boot sector tells
// exFAT. Where the device cannot be read, the kind is not guessed.
TEST(FileSystemKindTest, AFuseStickWhoseDeviceCannotBeReadIsNotGuessed) {
  ExfatMount stick;
  if (!stick.Available()) GTEST_SKIP() << stick.SkipReason();
  FaultPlan unreadable;
  unreadable.call = SysCall::kOpen;
  unreadable.error = EACCES;
  unreadable.pathPart = stick.device();
  ScopedFault fault(unreadable);
  ExpectTraits(FileSystemOf(stick.native()), FileSystemKind::kOther, "fuseblk", false, true,
               UINT64_MAX, stick.native());
  EXPECT_EQ(fault.strikes(), 1);
}

// ---- The mount table -------------------------------------------------------

TEST(MountInfoTest, ReadsTheFieldsAroundOptionalOnesAndUnescapesPaths) {
  struct Case {
    const char* line;
    unsigned major, minor;
    const char* mountPoint;
    const char* type;
    const char* source;
  } cases[] = {
      {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", 98, 0,
       "/mnt2", "ext3", "/dev/root"},
      {"51 32 7:1 / /tmp/stick rw,nosuid,nodev,relatime - fuseblk /dev/loop1 "
       "rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096",
       7, 1, "/tmp/stick", "fuseblk", "/dev/loop1"},
      {"25 1 0:23 / / rw shared:1 master:2 propagate_from:3 unbindable - tmpfs tmpfs rw", 0, 23,
       "/", "tmpfs", "tmpfs"},
      {"60 25 8:17 / /media/ann/MY\\040STICK rw - vfat /dev/sdb1 rw,fmask=0022", 8, 17,
       "/media/ann/MY STICK", "vfat", "/dev/sdb1"},
      {"61 25 0:51 / /a\\011b\\012c\\134d rw - fuse.sshfs ann@host:/x\\040y rw", 0, 51,
       "/a\tb\nc\\d", "fuse.sshfs", "ann@host:/x y"},
      {"62 25 259:3 /sub /mnt rw - fuse.exfat /dev/nvme0n1p3 rw", 259, 3, "/mnt", "fuse.exfat",
       "/dev/nvme0n1p3"},
      {"4294967295 1 4095:1048575 / /m rw - ext4 /dev/x rw", 4095, 1048575, "/m", "ext4", "/dev/x"},
  };
  for (const Case& c : cases) {
    MountInfo mount;
    ASSERT_TRUE(ParseMountInfoLine(c.line, mount)) << c.line;
    EXPECT_EQ(mount.major, c.major) << c.line;
    EXPECT_EQ(mount.minor, c.minor) << c.line;
    EXPECT_EQ(mount.mountPoint, c.mountPoint) << c.line;
    EXPECT_EQ(mount.type, c.type) << c.line;
    EXPECT_EQ(mount.source, c.source) << c.line;
  }
}

TEST(MountInfoTest, RefusesLinesOfAnyOtherForm) {
  const char* const kBad[] = {
      "",
      "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 ext3 /dev/root rw",  // no separator
      "36 35 98:0 /mnt1 /mnt2 rw,noatime - ext3 /dev/root",            // no super options
      "36 35 98:0 /mnt1 /mnt2 rw,noatime - ext3",                      // no source
      "36 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw extra",           // a field too many
      "36 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw ",                // a blank at the end
      "36  35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw",                // an empty field
      "36 35 98:0 /mnt1 /mnt2 rw -  ext3 /dev/root rw",                // an empty type
      "36 35 98:0 /mnt1 /mnt2 - ext3 /dev/root rw",                    // no mount options
      "x 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw",                  // mount ID
      "36 35 98-0 /mnt1 /mnt2 rw - ext3 /dev/root rw",                 // device
      "36 35 98: /mnt1 /mnt2 rw - ext3 /dev/root rw",                  // no minor
      "36 35 :0 /mnt1 /mnt2 rw - ext3 /dev/root rw",                   // no major
      "36 35 +98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw",                // a sign
      "36 35 98:0:1 /mnt1 /mnt2 rw - ext3 /dev/root rw",               // three parts
      "36 35 4294967296:0 /mnt1 /mnt2 rw - ext3 /dev/root rw",         // too large
      "36 35 98:0 /mnt1 /mnt\\04 rw - ext3 /dev/root rw",              // two digits
      "36 35 98:0 /mnt1 /mnt\\400 rw - ext3 /dev/root rw",             // past a byte
      "36 35 98:0 /mnt1 /mnt\\09a rw - ext3 /dev/root rw",             // not octal
      "36 35 98:0 /mnt1 /mnt\\ rw - ext3 /dev/root rw",                // a lone backslash
      "36 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/ro\\ot rw",               // in the source
      "36 35 98:0 /mn\\t1 /mnt2 rw - ext3 /dev/root rw",               // in the root
  };
  for (const char* line : kBad) {
    MountInfo mount;
    mount.type = "untouched";
    EXPECT_FALSE(ParseMountInfoLine(line, mount)) << line;
    EXPECT_EQ(mount.type, "untouched") << line;
  }
}

TEST(MountInfoTest, FindsTheFirstMountOfADevicePassingOverBadLines) {
  const std::string table =
      "25 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "garbage 7:1 line\n"
      "51 25 7:1 / /tmp/a rw - fuseblk /dev/loop1 rw\n"
      "52 25 7:1 / /tmp/bind rw - fuseblk /dev/loop1 rw\n"
      "53 25 0:40 / /tmp/last rw - tmpfs tmpfs rw";
  std::optional<MountInfo> loop = FindMount(table, 7, 1);
  ASSERT_TRUE(loop.has_value());
  EXPECT_EQ(loop->mountPoint, "/tmp/a");
  std::optional<MountInfo> last = FindMount(table, 0, 40);  // no line end after it
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->type, "tmpfs");
  EXPECT_FALSE(FindMount(table, 7, 2).has_value());
  EXPECT_FALSE(FindMount(table, 1, 7).has_value());
  EXPECT_FALSE(FindMount("", 254, 0).has_value());
}

TEST(MountInfoTest, FuseSubtypesNameTheirKind) {
  struct Case {
    const char* type;
    FileSystemKind kind;
  } cases[] = {
      {"fuseblk", FileSystemKind::kOther},        {"fuse", FileSystemKind::kOther},
      {"fuse.exfat", FileSystemKind::kExfat},     {"fuseblk.exfat-fuse", FileSystemKind::kExfat},
      {"fuseblk.ntfs", FileSystemKind::kNtfs},    {"fuseblk.ntfs-3g", FileSystemKind::kNtfs},
      {"fuse.lowntfs-3g", FileSystemKind::kNtfs}, {"fuse.vfat", FileSystemKind::kFat},
      {"fuse.fusefat", FileSystemKind::kFat},     {"fuse.sshfs", FileSystemKind::kOther},
      {"fuse.", FileSystemKind::kOther},          {"fuse.EXFAT", FileSystemKind::kOther},
      {"fuse.exfat.x", FileSystemKind::kOther},   {"fusectl", FileSystemKind::kOther},
      {"exfat", FileSystemKind::kOther},          {"vfat", FileSystemKind::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOfFuseType(c.type), c.kind) << c.type;
}

// ---- Boot sectors ----------------------------------------------------------

// The first 512 bytes of a file.
std::string FirstSector(const std::string& path) {
  std::string sector(512, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(sector.data(), static_cast<std::streamsize>(sector.size()));
  sector.resize(static_cast<std::size_t>(in.gcount()));
  return sector;
}

// A sector of zeros with `text` at `offset`, signed 55 AA unless told.
std::string Sector(std::size_t offset, const std::string& text, bool signature = true,
                   std::size_t size = 512) {
  std::string sector(size, '\0');
  sector.replace(offset, text.size(), text);
  if (signature && size >= 512) {
    sector[510] = '\x55';
    sector[511] = '\xaa';
  }
  return sector;
}

TEST(BootSectorTest, TellsTheKindBySignatureAtItsPlace) {
  struct Case {
    std::string sector;
    FileSystemKind kind;
    const char* what;
  } cases[] = {
      {Sector(3, "EXFAT   "), FileSystemKind::kExfat, "exFAT"},
      {Sector(3, "NTFS    "), FileSystemKind::kNtfs, "NTFS"},
      {Sector(82, "FAT32   "), FileSystemKind::kFat, "FAT32"},
      {Sector(54, "FAT16   "), FileSystemKind::kFat, "FAT16"},
      {Sector(54, "FAT12   "), FileSystemKind::kFat, "FAT12"},
      {Sector(3, "EXFAT   ", true, 4096), FileSystemKind::kExfat, "a larger sector"},
      {Sector(3, "EXFAT   ", false), FileSystemKind::kOther, "unsigned"},
      {Sector(3, "EXFAT   ", false, 511), FileSystemKind::kOther, "too short"},
      {Sector(3, "EXFAT  "), FileSystemKind::kOther, "a blank short"},
      {Sector(3, "exfat   "), FileSystemKind::kOther, "lower case"},
      {Sector(4, "EXFAT   "), FileSystemKind::kOther, "one byte off"},
      {Sector(54, "FAT32   "), FileSystemKind::kOther, "FAT32 where FAT16 says it"},
      {Sector(82, "FAT16   "), FileSystemKind::kOther, "FAT16 where FAT32 says it"},
      {Sector(54, "FAT     "), FileSystemKind::kOther, "FAT without a width"},
      {Sector(3, "MSDOS5.0"), FileSystemKind::kOther, "an OEM name alone"},
      {Sector(0, ""), FileSystemKind::kOther, "zeros"},
      {std::string(), FileSystemKind::kOther, "nothing"},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOfBootSector(c.sector), c.kind) << c.what;
}

// The sectors that the formatting tools of this machine write.
TEST(BootSectorTest, TellsTheImagesOfTheFormattingTools) {
  struct Case {
    const char* tool;
    std::vector<std::string> options;
    std::uint64_t size;
    FileSystemKind kind;
  } cases[] = {
      {"mkfs.exfat", {}, std::uint64_t{8} << 20, FileSystemKind::kExfat},
      {"mkfs.fat", {"-F", "12"}, std::uint64_t{2} << 20, FileSystemKind::kFat},
      {"mkfs.fat", {"-F", "16"}, std::uint64_t{16} << 20, FileSystemKind::kFat},
      {"mkfs.fat", {"-F", "32"}, std::uint64_t{64} << 20, FileSystemKind::kFat},
  };
  TempFolder temp;
  int made = 0;
  for (const Case& c : cases) {
    std::string tool = testing::FindSystemTool(c.tool);
    if (tool.empty()) continue;
    std::string image = temp.Native("image");
    testing::WriteNativeFile(image, "");
    ASSERT_EQ(truncate(image.c_str(), static_cast<off_t>(c.size)), 0);
    std::vector<std::string> args = c.options;
    args.push_back(image);
    testing::ProgramRun run = RunProgram(tool, args, temp.native());
    ASSERT_EQ(run.exitCode, 0) << c.tool << ": " << run.err;
    EXPECT_EQ(KindOfBootSector(FirstSector(image)), c.kind)
        << c.tool << ' ' << (c.options.empty() ? "" : c.options.back());
    ++made;
  }
  if (made == 0) GTEST_SKIP() << "neither mkfs.exfat (exfatprogs) nor mkfs.fat (dosfstools)";
}

}  // namespace
}  // namespace kalidor
