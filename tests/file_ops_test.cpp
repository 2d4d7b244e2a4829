// The file operations of the script executor on Linux.
#include "platform/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/checksum.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/posix_file.h"
#include "platform/sys_calls.h"
#include "test_util.h"

namespace kalidor {
namespace {

using testing::DescribeTree;
using testing::MtimeOf;
using testing::NamesIn;
using testing::ReadFile;
using testing::ScopedCurrentFolder;
using testing::TempFolder;

mode_t ModeOf(const std::string& nativePath) {
  struct stat info {};
  EXPECT_EQ(stat(nativePath.c_str(), &info), 0) << nativePath;
  return info.st_mode & 07777;
}

TEST(FileOpsTest, ClearReadOnlyGivesTheOwnerWritePermissionOnly) {
  TempFolder temp;
  temp.WriteFile("ro.txt", "x");
  ASSERT_EQ(chmod(temp.Native("ro.txt").c_str(), 0444), 0);
  EXPECT_TRUE(ClearReadOnly(temp.Internal("ro.txt")));
  EXPECT_EQ(ModeOf(temp.Native("ro.txt")), 0644u);
  temp.MakeDir("dir");
  ASSERT_EQ(chmod(temp.Native("dir").c_str(), 0555), 0);
  EXPECT_TRUE(ClearReadOnly(temp.Internal("dir")));
  EXPECT_EQ(ModeOf(temp.Native("dir")), 0755u);
  EXPECT_EQ(ClearReadOnly(temp.Internal("missing.txt")).error, ENOENT);
}

TEST(FileOpsTest, DeleteFileRemovesFilesButNotFolders) {
  TempFolder temp;
  temp.WriteFile("a.txt", "a");
  temp.MakeDir("dir");
  EXPECT_TRUE(DeleteFile(temp.Internal("a.txt")));
  EXPECT_FALSE(std::filesystem::exists(temp.Native("a.txt")));
  EXPECT_EQ(DeleteFile(temp.Internal("a.txt")).error, ENOENT);
  EXPECT_EQ(DeleteFile(temp.Internal("dir")).error, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(temp.Native("dir")));
}

TEST(FileOpsTest, RemoveFolderRemovesOnlyEmptyFolders) {
  TempFolder temp;
  temp.WriteFile("full/a.txt", "a");
  temp.MakeDir("empty");
  EXPECT_TRUE(RemoveFolder(temp.Internal("empty")));
  EXPECT_FALSE(std::filesystem::exists(temp.Native("empty")));
  EXPECT_EQ(RemoveFolder(temp.Internal("full")).error, ENOTEMPTY);
  EXPECT_TRUE(std::filesystem::exists(temp.Native("full/a.txt")));
}

TEST(FileOpsTest, MakeFolderNeedsTheParentAndFailsWhenTheNameExists) {
  TempFolder temp;
  temp.WriteFile("file", "f");
  EXPECT_TRUE(MakeFolder(temp.Internal("new")));
  EXPECT_TRUE(std::filesystem::is_directory(temp.Native("new")));
  EXPECT_EQ(MakeFolder(temp.Internal("new")).error, EEXIST);
  EXPECT_EQ(MakeFolder(temp.Internal("file")).error, EEXIST);
  EXPECT_EQ(MakeFolder(temp.Internal("no\\such")).error, ENOENT);
}

TEST(FileOpsTest, CopyKeepsContentPermissionsAndLastWriteTime) {
  TempFolder temp;
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
  };
  const Case cases[] = {
      {"empty.bin", "", 0600}, {"small.txt", "hello\r\n", 0640}, {"big.bin", big, 0755}};
  temp.MakeDir("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.WriteFile(c.name, c.content);
    ASSERT_EQ(chmod(temp.Native(c.name).c_str(), c.mode), 0);
    temp.SetTime(c.name, "2019-05-14 12:30:10");
    std::string target = std::string("out\\") + c.name;
    ASSERT_TRUE(CopyFileNoReplace(temp.Internal(c.name), temp.internal() + target));
    std::string nativeTarget = temp.Native(std::string("out/") + c.name);
    EXPECT_EQ(ReadFile(nativeTarget), c.content);
    EXPECT_EQ(ModeOf(nativeTarget), c.mode);
    struct timespec source = MtimeOf(temp.Native(c.name));
    struct timespec copy = MtimeOf(nativeTarget);
    EXPECT_EQ(copy.tv_sec, source.tv_sec);
    EXPECT_EQ(copy.tv_nsec, source.tv_nsec);
  }
  EXPECT_EQ(NamesIn(temp.Native("out")),
            (std::set<std::string>{"big.bin", "empty.bin", "small.txt"}));
}

TEST(FileOpsTest, CopyNeverReplacesAnExistingTarget) {
  TempFolder temp;
  temp.WriteFile("src.txt", "new content");
  temp.WriteFile("dst/file.txt", "old");
  temp.MakeDir("dst/folder");
  ASSERT_EQ(symlink("nowhere", temp.Native("dst/dangling").c_str()), 0);
  for (const char* name : {"file.txt", "folder", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CopyFileNoReplace(temp.Internal("src.txt"), temp.Internal(std::string("dst/") + name))
                  .error,
              EEXIST);
  }
  EXPECT_EQ(ReadFile(temp.Native("dst/file.txt")), "old");
  EXPECT_FALSE(std::filesystem::exists(temp.Native("nowhere")));
  EXPECT_EQ(NamesIn(temp.Native("dst")), (std::set<std::string>{"dangling", "file.txt", "folder"}));
}

TEST(FileOpsTest, FailedCopyLeavesNothingBehind) {
  TempFolder temp;
  temp.MakeDir("dir");
  temp.MakeDir("out");
  ASSERT_EQ(mkfifo(temp.Native("fifo").c_str(), 0600), 0);
  struct Case {
    std::string source;
    std::string target;
    int error;
  };
  const Case cases[] = {
      {temp.Internal("missing.txt"), temp.Internal("out/a"), ENOENT},
      {temp.Internal("dir"), temp.Internal("out/b"), EISDIR},
      {temp.Internal("fifo"), temp.Internal("out/c"), EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(CopyFileNoReplace(c.source, c.target).error, c.error);
  }
  temp.WriteFile("real.txt", "r");
  EXPECT_EQ(CopyFileNoReplace(temp.Internal("real.txt"), temp.Internal("no/such/e")).error, ENOENT);
  // A source that fails part-way through its content: reading the process's
  // memory at address 0 gives an I/O error. (/proc/self is a link, which a
  // copy source may not have in its folders.)
  std::string memory = "\\proc\\" + std::to_string(getpid()) + "\\mem";
  EXPECT_EQ(CopyFileNoReplace(memory, temp.Internal("out/mem")).error, EIO);
  EXPECT_EQ(CopyFileNoReplace("\\proc\\self\\mem", temp.Internal("out/mem")).error, ELOOP);
  EXPECT_TRUE(NamesIn(temp.Native("out")).empty());
}

TEST(FileOpsTest, CopyFollowsALinkToAFile) {
  TempFolder temp;
  temp.WriteFile("real.txt", "real");
  ASSERT_EQ(symlink("real.txt", temp.Native("link.txt").c_str()), 0);
  ASSERT_TRUE(CopyFileNoReplace(temp.Internal("link.txt"), temp.Internal("copy.txt")));
  EXPECT_FALSE(std::filesystem::is_symlink(temp.Native("copy.txt")));
  EXPECT_EQ(ReadFile(temp.Native("copy.txt")), "real");
}

// The Destination folder "dst/Photos" was replaced by a link to a folder
// outside after its scan: no operation reaches through it, whether the path
// is absolute or relative to the current folder, and whether the link is the
// last folder of the path or one further up.
TEST(FileOpsTest, NoOperationActsThroughALinkInThePath) {
  TempFolder temp;
  temp.WriteFile("outside/x.txt", "outside file");
  ASSERT_EQ(chmod(temp.Native("outside/x.txt").c_str(), 0444), 0);
  temp.MakeDir("outside/sub/empty");
  temp.WriteFile("src.txt", "source");
  temp.MakeDir("dst");
  temp.MakeDir("out");
  ASSERT_EQ(symlink(temp.Native("outside").c_str(), temp.Native("dst/Photos").c_str()), 0);
  const std::string outsideBefore = DescribeTree(temp.Native("outside"));
  using Operation = std::function<FileOpResult(const std::string& base)>;
  const std::vector<std::pair<const char*, Operation>> operations = {
      {"attrib",
       [](const std::string& base) { return ClearReadOnly(base + "dst\\Photos\\x.txt"); }},
      {"del", [](const std::string& base) { return DeleteFile(base + "dst\\Photos\\x.txt"); }},
      {"rd",
       [](const std::string& base) { return RemoveFolder(base + "dst\\Photos\\sub\\empty"); }},
      {"md", [](const std::string& base) { return MakeFolder(base + "dst\\Photos\\new"); }},
      {"md deeper",
       [](const std::string& base) { return MakeFolder(base + "dst\\Photos\\sub\\new"); }},
      {"copy into",
       [](const std::string& base) {
         return CopyFileNoReplace(base + "src.txt", base + "dst\\Photos\\copy.txt");
       }},
      {"copy from",
       [](const std::string& base) {
         return CopyFileNoReplace(base + "dst\\Photos\\x.txt", base + "out\\x.txt");
       }},
  };
  ScopedCurrentFolder inTemp(temp.internal());
  for (const std::string& base : {temp.internal(), std::string()}) {
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(std::string(name) + (base.empty() ? " relative" : " absolute"));
      EXPECT_EQ(operation(base).error, ELOOP);
    }
  }
  EXPECT_EQ(DescribeTree(temp.Native("outside")), outsideBefore);
  EXPECT_TRUE(NamesIn(temp.Native("out")).empty());
}

// A link that is the last component is acted on itself: "del" removes the
// link, "attrib" changes nothing, "rd" and "md" refuse it; the targets stay
// as they were.
TEST(FileOpsTest, ALinkAtTheEndIsTheLinkItselfNeverItsTarget) {
  TempFolder temp;
  temp.WriteFile("target/file.txt", "target");
  ASSERT_EQ(chmod(temp.Native("target/file.txt").c_str(), 0444), 0);
  temp.MakeDir("target/folder");
  temp.MakeDir("links");
  ASSERT_EQ(symlink(temp.Native("target/file.txt").c_str(), temp.Native("links/file").c_str()), 0);
  ASSERT_EQ(symlink(temp.Native("target/folder").c_str(), temp.Native("links/folder").c_str()), 0);
  ASSERT_EQ(symlink(temp.Native("target/none").c_str(), temp.Native("links/dangling").c_str()), 0);
  const std::string targetBefore = DescribeTree(temp.Native("target"));
  for (const char* link : {"file", "folder", "dangling"}) {
    SCOPED_TRACE(link);
    std::string path = temp.Internal(std::string("links/") + link);
    EXPECT_TRUE(ClearReadOnly(path));
    EXPECT_EQ(RemoveFolder(path).error, ENOTDIR);
    EXPECT_EQ(MakeFolder(path).error, EEXIST);
    EXPECT_EQ(DescribeTree(temp.Native("target")), targetBefore);
    EXPECT_TRUE(DeleteFile(path));
  }
  EXPECT_TRUE(NamesIn(temp.Native("links")).empty());
  EXPECT_EQ(DescribeTree(temp.Native("target")), targetBefore);
}

// Writes `size` bytes of holes with `pieces` of data at their offsets.
void WriteSparseFile(const std::string& nativePath,
                     const std::vector<std::pair<off_t, std::string>>& pieces, off_t size) {
  int fd = open(nativePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& [offset, data] : pieces) {
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
  }
  ASSERT_EQ(ftruncate(fd, size), 0);
  ASSERT_EQ(close(fd), 0);
}

off_t AllocatedBytes(const std::string& nativePath) {
  struct stat info {};
  EXPECT_EQ(stat(nativePath.c_str(), &info), 0);
  return static_cast<off_t>(info.st_blocks) * 512;
}

TEST(FileOpsTest, CopyOfASparseFileKeepsItsHolesAndItsContent) {
  constexpr off_t kMiB = 1 << 20;
  struct Case {
    const char* name;
    std::vector<std::pair<off_t, std::string>> pieces;
    off_t size;
  };
  const Case cases[] = {
      {"holes-between.bin",
       {{0, "head"}, {16 * kMiB, "middle"}, {32 * kMiB - 4, "tail"}},
       32 * kMiB},
      {"hole-first.bin", {{24 * kMiB, "late data"}}, 24 * kMiB + 9},
      {"hole-last.bin", {{0, "early data"}}, 24 * kMiB},
      {"only-hole.bin", {}, 24 * kMiB},
  };
  TempFolder temp;
  temp.MakeDir("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = temp.Native(c.name);
    WriteSparseFile(source, c.pieces, c.size);
    if (AllocatedBytes(source) > kMiB) GTEST_SKIP() << "the file system here keeps no holes";
    ASSERT_TRUE(
        CopyFileNoReplace(temp.Internal(c.name), temp.Internal(std::string("out/") + c.name)));
    std::string copy = temp.Native(std::string("out/") + c.name);
    EXPECT_EQ(ReadFile(copy), ReadFile(source));
    EXPECT_LE(AllocatedBytes(copy), kMiB);
  }
}

// A copy killed while it writes (as kill -9 would, here when the file grows
// past the size limit of its process) leaves no name in the target folder:
// the content goes into an unnamed file that gets its name only when done.
TEST(FileOpsTest, CopyKilledWhileWritingLeavesNothingInTheFolder) {
  TempFolder temp;
  temp.WriteFile("big.bin", std::string(3 << 20, 'b'));
  temp.MakeDir("out");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sigaction killed {};
    killed.sa_handler = [](int) { kill(getpid(), SIGKILL); };
    sigaction(SIGXFSZ, &killed, nullptr);
    struct rlimit limit = {1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    (void)CopyFileNoReplace(temp.Internal("big.bin"), temp.Internal("out/big.bin"));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy was to be killed part-way";
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE(NamesIn(temp.Native("out")).empty());
}

TEST(FileOpsTest, CopyExecutableIntoANewNameKeepsTheRunPermission) {
  TempFolder temp;
  temp.WriteFile("prog", "#!/bin/sh\n");
  ASSERT_EQ(chmod(temp.Native("prog").c_str(), 0755), 0);
  temp.WriteFile("out/taken", "stale");
  ASSERT_TRUE(CopyExecutableInto(temp.Internal("prog"), temp.Internal("out/prog")));
  EXPECT_EQ(ReadFile(temp.Native("out/prog")), "#!/bin/sh\n");
  EXPECT_EQ(ModeOf(temp.Native("out/prog")), 0755u);
  // A taken name is left as it is; a missing program leaves nothing.
  EXPECT_EQ(CopyExecutableInto(temp.Internal("prog"), temp.Internal("out/taken")).error, EEXIST);
  EXPECT_EQ(ReadFile(temp.Native("out/taken")), "stale");
  EXPECT_EQ(CopyExecutableInto(temp.Internal("none"), temp.Internal("out/none")).error, ENOENT);
  EXPECT_EQ(NamesIn(temp.Native("out")), (std::set<std::string>{"prog", "taken"}));
}

TEST(FileOpsTest, ChangeCurrentFolder) {
  TempFolder temp;
  const std::string saved = CurrentFolder();
  temp.MakeDir("sub");
  {
    ScopedCurrentFolder restores;
    ASSERT_TRUE(ChangeCurrentFolder(temp.Internal("sub") + "\\"));
    EXPECT_EQ(ToNativePath(CurrentFolder()),
              std::filesystem::canonical(temp.Native("sub")).string() + "/");
    EXPECT_EQ(ChangeCurrentFolder(temp.Internal("missing")).error, ENOENT);
    ASSERT_TRUE(ChangeCurrentFolder(saved));
  }
  EXPECT_EQ(CurrentFolder(), saved);
}

TEST(FileOpsTest, ACopyAskedToStopGivesUpWithECanceledAndLeavesNothing) {
  TempFolder temp;
  temp.WriteFile("src.txt", "content");
  temp.MakeDir("out");
  RequestStop();
  FileOpResult result = CopyFileNoReplace(temp.Internal("src.txt"), temp.Internal("out/dst.txt"));
  ClearStopRequest();
  EXPECT_EQ(result.error, ECANCELED);
  EXPECT_TRUE(NamesIn(temp.Native("out")).empty());
  EXPECT_TRUE(CopyFileNoReplace(temp.Internal("src.txt"), temp.Internal("out/dst.txt")));
  EXPECT_EQ(ReadFile(temp.Native("out/dst.txt")), "content");
}

// A window that copies on its own thread handles its events during the copy:
// a Stop clicked then gives the copy up.
TEST(FileOpsTest, AStopAskedWhileTheCopyLetsTheWindowLookGivesItUp) {
  TempFolder temp;
  temp.WriteFile("src.txt", "content");
  temp.MakeDir("out");
  int polls = 0;
  {
    StopPoll poll(
        [&polls] {
          ++polls;
          RequestStop();
        },
        0);
    FileOpResult result = CopyFileNoReplace(temp.Internal("src.txt"), temp.Internal("out/dst.txt"));
    EXPECT_EQ(result.error, ECANCELED);
  }
  ClearStopRequest();
  EXPECT_GE(polls, 1);
  EXPECT_TRUE(NamesIn(temp.Native("out")).empty());
}

}  // namespace
}  // namespace kalidor

namespace kalidor {
namespace {

// A file that may go when it still holds "old" (its size is 3).
std::string KeepUnlessOld(const FileSizeAndTime& now, const void*) {
  return now.size == 3 ? std::string() : "it changed";
}

// An editor saves a new version under the name: a new file renamed over it.
void EditorSaves(const TempFolder& temp, const std::string& name) {
  testing::WriteNativeFile(temp.Native("editor.tmp"), "new version");
  ASSERT_EQ(rename(temp.Native("editor.tmp").c_str(), temp.Native(name).c_str()), 0);
}

// A checked delete moves the file aside before it looks at it, so that a
// save under its name at any moment of the delete survives, and a crash
// between the moves leaves the file under one of its names.
TEST(CheckedDeleteTest, ASaveAtAnyStepSurvivesAndNothingIsLost) {
  struct Case {
    std::string name;
    SysCall call;  // the call whose moment the save comes at
    std::string pathPart;
    int skip;
    std::string kept;                 // what the delete says it kept; empty: deleted
    std::set<std::string> leftNames;  // in the folder afterwards
  };
  const std::vector<Case> cases = {
      {"before the move aside", SysCall::kRename, ".deleting", 0, "it changed; it is kept", {"f"}},
      {"before the unlink", SysCall::kUnlink, ".deleting", 0, "", {"f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    temp.WriteFile("f", "old");
    FaultPlan plan;
    plan.call = c.call;
    plan.error = 0;
    plan.pathPart = c.pathPart;
    plan.skip = c.skip;
    plan.onStrike = [&] { EditorSaves(temp, "f"); };
    std::string kept;
    FileOpResult result;
    {
      ScopedFault fault(plan);
      result = DeleteFileUnlessKept(temp.Internal("f"), KeepUnlessOld, nullptr, kept);
      EXPECT_EQ(fault.strikes(), 1);
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(result.ok(), c.kept.empty());
    EXPECT_EQ(NamesIn(temp.native()), c.leftNames);
    EXPECT_EQ(ReadFile(temp.Native("f")), "new version");
  }
}

TEST(CheckedDeleteTest, AFileThatMustStayIsNeverLostWhateverFails) {
  // The file changed, and a new one took its name while it lay aside.
  {
    TempFolder temp;
    temp.WriteFile("f", "changed");
    struct Context {
      const TempFolder* temp;
    } context{&temp};
    KeepReason takeName = [](const FileSizeAndTime&, const void* c) {
      testing::WriteNativeFile(static_cast<const Context*>(c)->temp->Native("f"), "newest");
      return std::string("it changed");
    };
    std::string kept;
    EXPECT_EQ(DeleteFileUnlessKept(temp.Internal("f"), takeName, &context, kept).error, EBUSY);
    EXPECT_EQ(kept,
              "it changed; another file took its name meanwhile: it is kept as \"f.kalidor-kept\" "
              "beside it");
    EXPECT_EQ(ReadFile(temp.Native("f")), "newest");
    EXPECT_EQ(ReadFile(temp.Native("f.kalidor-kept")), "changed");
  }
  // The move back fails (a crash would leave the same): the file stays
  // under its aside name, which the delete names.
  {
    TempFolder temp;
    temp.WriteFile("f", "changed");
    FaultPlan plan = testing::EveryCall(SysCall::kRename, EIO, ".deleting");
    plan.skip = 1;  // the move aside goes through, the move back fails
    std::string kept;
    {
      ScopedFault fault(plan);
      EXPECT_FALSE(DeleteFileUnlessKept(temp.Internal("f"), KeepUnlessOld, nullptr, kept));
    }
    std::set<std::string> names = NamesIn(temp.native());
    ASSERT_EQ(names.size(), 1u);
    const std::string aside = *names.begin();
    EXPECT_TRUE(aside.ends_with(".deleting")) << aside;
    EXPECT_EQ(ReadFile(temp.Native(aside)), "changed");
    EXPECT_EQ(kept, "it changed; it is kept as \"" + aside + "\" beside it");
  }
  // A file system that takes shorter names than NAME_MAX refuses the aside
  // name that carries the file's name: the short one is taken.
  {
    TempFolder temp;
    temp.WriteFile("f", "old");
    std::string kept;
    ScopedFault fault(testing::EveryCall(SysCall::kRename, ENAMETOOLONG, "-f.deleting"));
    EXPECT_TRUE(DeleteFileUnlessKept(temp.Internal("f"), KeepUnlessOld, nullptr, kept));
    EXPECT_EQ(fault.strikes(), 1);
    EXPECT_TRUE(NamesIn(temp.native()).empty());
  }
  // A file system that cannot move without replacing: checked by name.
  {
    TempFolder temp;
    temp.WriteFile("f", "old");
    temp.WriteFile("g", "changed");
    std::string kept;
    ScopedFault fault(testing::EveryCall(SysCall::kRename, EINVAL));
    EXPECT_TRUE(DeleteFileUnlessKept(temp.Internal("f"), KeepUnlessOld, nullptr, kept));
    EXPECT_EQ(DeleteFileUnlessKept(temp.Internal("g"), KeepUnlessOld, nullptr, kept).error, EBUSY);
    EXPECT_EQ(kept, "it changed");
    EXPECT_EQ(NamesIn(temp.native()), std::set<std::string>{"g"});
  }
}

// The checked delete in steps: moved aside only when the file is as it
// must be, before and after the move; deleted or given its name back.
TEST(CheckedDeleteTest, MoveAsideThenUnlinkOrPutBack) {
  TempFolder temp;
  UniqueFd folder(open(temp.native().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.IsOpen());
  struct Case {
    std::string name;
    std::function<void()> make;
    KeepReason keep;
    int error;
  };
  const std::vector<Case> cases = {
      {"old", [&] { temp.WriteFile("old", "old"); }, KeepUnlessOld, 0},
      {"new", [&] { temp.WriteFile("new", "new version"); }, KeepUnlessOld, EBUSY},
      {"unchecked", [&] { temp.WriteFile("unchecked", "anything"); }, nullptr, 0},
      {"missing", [] {}, nullptr, ENOENT},
      {"folder", [&] { temp.MakeDir("folder"); }, nullptr, EISDIR},
      {std::string(240, 'n'), [&] { temp.WriteFile(std::string(240, 'n'), "old"); }, nullptr,
       ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    c.make();
    const std::string before = DescribeTree(temp.native());
    AsideFile file;
    EXPECT_EQ(MoveAside(folder.get(), c.name, c.keep, nullptr, file), c.error);
    if (c.error != 0) {
      EXPECT_EQ(DescribeTree(temp.native()), before);
      continue;
    }
    EXPECT_TRUE(file.aside.starts_with(".kalidor-" + std::to_string(getpid()) + "-"));
    EXPECT_TRUE(file.aside.ends_with("-" + c.name + ".deleting")) << file.aside;
    EXPECT_FALSE(std::filesystem::exists(temp.Native(c.name)));
    EXPECT_EQ(PutBackAside(folder.get(), file), "it is kept");
    EXPECT_EQ(DescribeTree(temp.native()), before);
    ASSERT_EQ(MoveAside(folder.get(), c.name, c.keep, nullptr, file), 0);
    EXPECT_EQ(UnlinkAside(folder.get(), file), 0);
    EXPECT_FALSE(std::filesystem::exists(temp.Native(c.name)));
  }
}

// What a run cut off left aside gets its name again, unless its process
// still runs or another file took the name (then it is kept beside it);
// other names stay as they are.
TEST(CheckedDeleteTest, RestoreLeftAsideGivesBackTheNamesOfAGoneRun) {
  TempFolder temp;
  const std::string gone = ".kalidor-1073741823-";  // no process has that number
  const std::string ours = ".kalidor-" + std::to_string(getpid()) + "-";
  temp.WriteFile(gone + "1-a.txt.deleting", "a");
  temp.WriteFile(gone + "2-b.txt.deleting", "old b");
  temp.WriteFile("b.txt", "new b");
  temp.WriteFile(ours + "3-c.txt.deleting", "c, this run's own");
  temp.WriteFile(gone + "4.deleting", "its name is not known");
  temp.WriteFile(gone + "5.tmp", "a temporary file");
  temp.MakeDir(gone + "6-d.deleting");
  UniqueFd folder(open(temp.native().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.IsOpen());
  EXPECT_EQ(RestoreLeftAside(folder.get()), 2);
  EXPECT_EQ(
      NamesIn(temp.native()),
      (std::set<std::string>{"a.txt", "b.txt", "b.txt.kalidor-kept", ours + "3-c.txt.deleting",
                             gone + "4.deleting", gone + "5.tmp", gone + "6-d.deleting"}));
  EXPECT_EQ(ReadFile(temp.Native("a.txt")), "a");
  EXPECT_EQ(ReadFile(temp.Native("b.txt")), "new b");
  EXPECT_EQ(ReadFile(temp.Native("b.txt.kalidor-kept")), "old b");
}

// A folder may be removed once the named folders in it are: it holds no
// other name.
TEST(CheckedDeleteTest, FolderHoldsOnlyTheNamesAllowed) {
  TempFolder temp;
  temp.MakeDir("empty");
  temp.MakeDir("parent/a");
  temp.MakeDir("parent/b");
  temp.WriteFile("hidden/.x", "");
  UniqueFd folder(open(temp.native().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.IsOpen());
  ASSERT_EQ(symlink(temp.Native("empty").c_str(), temp.Native("link").c_str()), 0);
  EXPECT_EQ(FolderHoldsOnly(folder.get(), "empty", {}), 0);
  EXPECT_EQ(FolderHoldsOnly(folder.get(), "parent", {"a", "b"}), 0);
  EXPECT_EQ(FolderHoldsOnly(folder.get(), "parent", {"a"}), ENOTEMPTY);
  EXPECT_EQ(FolderHoldsOnly(folder.get(), "hidden", {}), ENOTEMPTY);
  EXPECT_NE(FolderHoldsOnly(folder.get(), "link", {}), 0);
  EXPECT_EQ(FolderHoldsOnly(folder.get(), "missing", {}), ENOENT);
}

// The checksum of a copy is of its bytes, holes as zeros, whether the kernel
// copies (each piece then read back from the copy), cannot copy at all
// (another file system) or stops part-way; a copy whose bytes differ from
// the expected checksum fails and leaves nothing.
TEST(CopyChecksumTest, IsOfTheCopiedBytesOnEveryRoute) {
  const std::string pattern = testing::PatternBytes(600001);
  struct Shape {
    std::string name;
    std::string head;  // written at 0
    off_t tailAt;      // where `tail` goes (a hole before it); -1: none
    off_t size;        // the file's size in the end
  };
  const Shape shapes[] = {
      {"empty", "", -1, 0},
      {"short", "abc", -1, 3},
      {"several buffers", pattern, -1, 600001},
      {"a hole between", pattern.substr(0, 5000), 1 << 20, (1 << 20) + 600001},
      {"a hole at the end", pattern.substr(0, 300000), -1, 3 << 20},
  };
  struct Route {
    std::string name;
    std::vector<FaultPlan> plans;
  };
  FaultPlan otherFileSystem;  // the kernel cannot copy between the two files
  otherFileSystem.call = SysCall::kRead;
  otherFileSystem.error = EXDEV;
  otherFileSystem.pathPart = "source";
  FaultPlan partWay = otherFileSystem;  // it copies half of the first piece first
  partWay.partFirst = true;
  const Route routes[] = {
      {"kernel", {}}, {"by the program", {otherFileSystem}}, {"part-way", {partWay}}};
  for (const Shape& shape : shapes) {
    for (const Route& route : routes) {
      SCOPED_TRACE(shape.name + ", " + route.name);
      TempFolder temp;
      std::string content = shape.head;
      if (shape.tailAt >= 0) content.resize(static_cast<std::size_t>(shape.tailAt));
      if (shape.tailAt >= 0) content += pattern;
      content.resize(static_cast<std::size_t>(shape.size));
      {
        UniqueFd file(open(temp.Native("source").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file.IsOpen());
        ASSERT_EQ(pwrite(file.get(), shape.head.data(), shape.head.size(), 0),
                  static_cast<ssize_t>(shape.head.size()));
        if (shape.tailAt >= 0) {
          ASSERT_EQ(pwrite(file.get(), pattern.data(), pattern.size(), shape.tailAt),
                    static_cast<ssize_t>(pattern.size()));
        }
        ASSERT_EQ(ftruncate(file.get(), shape.size), 0);
      }
      Checksum expected;
      expected.Update(content.data(), content.size());
      const std::string expectedText = expected.Text();
      std::string copied;
      CopyControl control;
      control.checksum = &copied;
      {
        ScopedFault fault(route.plans);
        ASSERT_TRUE(CopyFileNoReplace(temp.Internal("source"), temp.Internal("copy"), control));
      }
      EXPECT_EQ(copied, expectedText);
      EXPECT_EQ(ReadFile(temp.Native("copy")), content);
      CopyControl checked;
      checked.expectedChecksum = expectedText;
      {
        ScopedFault fault(route.plans);
        EXPECT_TRUE(CopyFileNoReplace(temp.Internal("source"), temp.Internal("checked"), checked));
      }
      checked.expectedChecksum = "xxh128:00000000000000000000000000000000";
      {
        ScopedFault fault(route.plans);
        EXPECT_EQ(
            CopyFileNoReplace(temp.Internal("source"), temp.Internal("refused"), checked).error,
            kChecksumDiffers);
      }
      EXPECT_EQ(NamesIn(temp.native()), (std::set<std::string>{"checked", "copy", "source"}));
    }
  }
}

}  // namespace
}  // namespace kalidor
