// Small helpers for tests: a temporary folder that removes itself; writing,
// reading, listing and dating files; an entry of each kind a listing meets;
// guards that put the current folder and the code pages back; running the
// program; a real exFAT file system; random names that sorts find hard;
// bytes without a short period; and a fault plan that only counts calls.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/sys_calls.h"

namespace kalidor::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, native form, ending with "/".
  const std::string& native() const { return native_; }
  // The folder, internal form, ending with "\".
  std::string internal() const;
  // native() + relative ("a/b.txt").
  std::string Native(const std::string& relative) const { return native_ + relative; }
  // The internal form of native() + relative.
  std::string Internal(const std::string& relative) const;

  // Creates a file (and its missing parent folders) with `content`.
  void WriteFile(const std::string& relative, const std::string& content) const;
  // Creates a folder and its missing parents.
  void MakeDir(const std::string& relative) const;
  // Sets the last-write time of a file or folder: local time "2019-05-14 12:30:10".
  void SetTime(const std::string& relative, const std::string& localTime) const;

 private:
  std::string native_;
};

// One entry of each kind a folder listing meets, in `temp`: in the folder
// "A" a file "own.txt" ("own"), a folder "real", a link "link.bin" to the
// file "target.bin" (1000 bytes, beside "A"), a link "dirlink" to the folder
// "elsewhere", a dangling link "dangling" and a FIFO "fifo". Throws when one
// cannot be made, which ends the test as a failure.
void MakeEntryKinds(const TempFolder& temp);

// The whole content of a native file ("" when it is missing).
std::string ReadFile(const std::string& nativePath);

// What a tree holds at one path: a file's content, time and (when asked
// for) permission bits; a folder, as "dir/", holds nothing.
struct FileState {
  std::string content;
  mode_t mode = 0;
  std::time_t mtime = 0;
  bool operator==(const FileState&) const = default;
};
enum class WithModes { kNo, kYes };
// Every file and folder below `root` (native), by its path relative to it.
std::map<std::string, FileState> TreeState(const std::string& root,
                                           WithModes modes = WithModes::kNo);
// Writes a native file, replacing it.
void WriteNativeFile(const std::string& nativePath, const std::string& content);
// The lines of a text, split at CR LF (the last line end dropped).
std::vector<std::string> SplitCrLf(const std::string& text);
// Joins lines, each ended by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);

// The names of the files and folders directly in a native folder, to see
// what an operation left beside its result (no temporary file, say).
std::set<std::string> NamesIn(const std::string& nativeFolder);

// Every entry below a native folder, one line each in path order: its
// relative path, type and permission bits, and a file's content or a link's
// target. Links are listed, not followed. Two descriptions are equal when an
// operation changed nothing there.
std::string DescribeTree(const std::string& nativeRoot);

// The last-write time of a native file or folder, to the nanosecond. Throws
// when it cannot be read, which ends the test as a failure.
struct timespec MtimeOf(const std::string& nativePath);

// -1, 0 or 1 by the sign of `value`: compare functions promise no more.
int Sign(int value);

// A message without the " (FILE, line N)" that names the failed check (its
// source file and line), so that a test can compare the rest exactly.
std::string WithoutCheckLine(const std::string& message);
// Whether `message` ends with the " (FILE, line N)" of a failed check.
bool EndsWithCheckPlace(const std::string& message);

// Puts the process's current folder back when it goes, so that a test that
// changes it (or runs something that does) leaves it as it found it. The
// folder given to the constructor (internal form) becomes the current folder
// meanwhile; the constructor throws when it cannot.
class ScopedCurrentFolder {
 public:
  ScopedCurrentFolder();
  explicit ScopedCurrentFolder(const std::string& folder);
  ~ScopedCurrentFolder();
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::string saved_;  // internal form
};

// Installs the code pages `ansi` and `oem` as the program's pair while it
// lives (a single-byte pair drives the DOS-name check), then puts back the
// pair it found.
class ScopedCodePages {
 public:
  ScopedCodePages(const std::string& ansi, const std::string& oem);
  ~ScopedCodePages();
  ScopedCodePages(const ScopedCodePages&) = delete;
  ScopedCodePages& operator=(const ScopedCodePages&) = delete;

 private:
  CodePagePair saved_;
};

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A program started in the background in the folder `workFolder` (native),
// without a shell; its standard output and error go to files of its own,
// read once it has ended. A program still running when this goes is killed.
class StartedProgram {
 public:
  StartedProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workFolder);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Waits at most `timeoutMs` (-1: without a bound) for the program's end:
  // its wait status, or nothing while it still runs.
  std::optional<int> Wait(int timeoutMs);
  std::string Out() const;
  std::string Err() const;

 private:
  TempFolder capture_;
  pid_t pid_ = -1;
};

// Watches a native folder from its construction on, so that a test can wait
// for a file appearing there (a temporary file: work has started) without
// sleeping.
class CreationWatch {
 public:
  explicit CreationWatch(const std::string& nativeFolder);
  ~CreationWatch();
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  // Waits at most `timeoutMs` until a name beginning with `prefix` has been
  // created in the folder; false when none was.
  bool WaitFor(const std::string& prefix, int timeoutMs);

 private:
  int fd_;
};

// Runs `program` with `args` in the folder `workFolder` (native), without a
// shell, and collects its output.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workFolder);

// The full path of the system tool `name` (mkfs.exfat, losetup) in the
// folders where Debian puts such tools; "" when it is in none.
std::string FindSystemTool(const std::string& name);

// A real exFAT file system for one test, as a transfer stick has: an image
// file in a temporary folder, formatted by mkfs.exfat, attached to a loop
// device and mounted through exfat-fuse. When this goes (also after a failed
// check) it is unmounted (lazily when a file is still open there), the loop
// device is detached and the image removed. Needs root, /dev/fuse, loop
// devices and the tools of exfatprogs and exfat-fuse; without them nothing
// is made and the test skips:
//   ExfatMount stick;
//   if (!stick.Available()) GTEST_SKIP() << stick.SkipReason();
class ExfatMount {
 public:
  explicit ExfatMount(std::uint64_t imageSize = std::uint64_t{32} << 20);
  ~ExfatMount();
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  bool Available() const { return mounted_; }
  // Why it is not available: the first step that failed, with its output.
  const std::string& SkipReason() const { return reason_; }
  // The mount point, native form, ending with "/".
  std::string native() const { return mountPoint_ + "/"; }
  std::string Native(const std::string& relative) const { return native() + relative; }
  // The loop device ("/dev/loop3").
  const std::string& device() const { return device_; }

 private:
  bool Make(std::uint64_t imageSize);

  TempFolder temp_;
  std::string mountPoint_;  // no "/" at the end
  std::string device_;      // "" until attached
  bool mounted_ = false;
  std::string reason_;
};

// A random name of a few pieces that sorts make hard: ASCII words in both
// cases, dots, blanks and digits, accented and non-Latin letters, combining
// accents, control bytes and ill-formed UTF-8 (lone, truncated and overlong
// sequences, surrogates); zero to five pieces, so that repeats, prefixes and
// the empty name are common.
std::string RandomTrickyName(std::mt19937& random);

// A plan under which every call of `call` whose path holds `pathPart` fails
// with `error` (0: runs); armed in a ScopedFault, its strikes() are the
// number of those calls.
FaultPlan EveryCall(SysCall call, int error, const std::string& pathPart = {});
// EveryCall that only counts.
inline FaultPlan CountCalls(SysCall call, const std::string& pathPart) {
  return EveryCall(call, 0, pathPart);
}

// `size` bytes that repeat in no short period: byte i is (131 i + i / 256)
// modulo 256.
std::string PatternBytes(std::size_t size);

}  // namespace kalidor::testing
