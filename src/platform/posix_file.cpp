/*
 * Owns file descriptors, writes whole buffers, names temporary files and removes those left behind
 * by ended processes. A temporary name carries its process id and a counter, and the sweep parses
 * that same pattern back, so the two must change together. The once-per-run sweep shares a set of
 * folders between threads under a mutex. Writing and checked closing return errno values;
 * sweeping, syncing and starting writeback are best effort and drop their errors.
 */
#include "platform/posix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/sys_calls.h"
#include "platform/work_pool.h"

namespace kalidor {
namespace {

constexpr std::string_view kTempPrefix = ".kalidor-";
constexpr std::string_view kTempSuffix = ".tmp";

// A decimal number that is all of `text`; false for anything else.
bool ParseWhole(std::string_view text, long long& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The owner of a temporary file name of ours, or 0 when `name` is not one.
pid_t TempFileOwner(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return 0;
  // ".kalidor-812-3.tmp" leaves "812-3". The prefix ends in a dash, which the suffix lacks, so the
  // two cannot overlap and the length cannot wrap below zero.
  name = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
  auto dash = name.find('-');
  long long pid = 0;
  long long count = 0;
  // kill treats 0 and negative ids as process groups, so only a positive pid may pass. "812--3"
  // parses as count -3 and is refused here.
  if (dash == std::string_view::npos || !ParseWhole(name.substr(0, dash), pid) ||
      !ParseWhole(name.substr(dash + 1), count) || pid <= 0 || pid > 0x3fffffff || count < 0) {
    return 0;
  }
  return static_cast<pid_t>(pid);
}

// Signal 0 only tests for existence. EPERM means a process of another user is alive, so only ESRCH
// counts as gone; a reused pid keeps the file.
bool ProcessIsGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// The names directly in the folder `folder`; empty when it cannot be listed.
std::vector<std::string> NamesInFolder(int folder) {
  std::vector<std::string> names;
  // Opening "." afresh gives a readable descriptor even when `folder` is O_PATH. On success
  // fdopendir owns it and closedir closes it.
  int listing = sys::OpenAt(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    sys::Close(listing);
    return names;
  }
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ < 0) return;
  // A guard that goes while an error is being reported keeps its errno.
  const int error = errno;
  sys::Close(fd_);
  errno = error;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) sys::Close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int UniqueFd::CloseChecked() {
  int fd = fd_;
  // Cleared before the close, so the destructor cannot close the same number again, even when this
  // close reports an error.
  fd_ = -1;
  return sys::Close(fd) == 0 ? 0 : errno;
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = sys::Write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Only builds a name, creating nothing: "/a/b.txt" in process 812 at count 0 gives
// "/a/.kalidor-812-0.tmp". The atomic counter keeps threads apart.
std::string TempPathBeside(const std::string& nativeTarget) {
  static std::atomic<unsigned> counter{0};
  auto slash = nativeTarget.rfind('/');
  std::string folder =
      slash == std::string::npos ? std::string() : nativeTarget.substr(0, slash + 1);
  return folder + std::string(kTempPrefix) + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + std::string(kTempSuffix);
}

int RemoveStaleTempFiles(int folder) {
  int removed = 0;
  for (const std::string& name : NamesInFolder(folder)) {
    pid_t owner = TempFileOwner(name);
    if (owner == 0 || !ProcessIsGone(owner)) continue;
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      continue;
    if (sys::UnlinkAt(folder, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

int RemoveStaleTempFiles(const std::string& nativeFolder) {
  UniqueFd folder(sys::Open(nativeFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return folder.IsOpen() ? RemoveStaleTempFiles(folder.get()) : 0;
}

namespace {

// The folders swept so far in this run, by device and inode.
struct SweptFolders {
  std::mutex mutex;
  std::set<std::pair<dev_t, ino_t>> folders;  // GUARDED_BY(mutex)
};

SweptFolders& Swept() {
  static SweptFolders swept;
  return swept;
}

}  // namespace

void RemoveStaleTempFilesOnce(int folder) {
  struct stat info {};
  if (fstat(folder, &info) != 0) return;
  {
    SweptFolders& swept = Swept();
    std::lock_guard<std::mutex> lock(swept.mutex);
    // Marked before the sweep, which runs outside the lock: a second caller returns at once,
    // perhaps while the first is still sweeping.
    if (!swept.folders.insert({info.st_dev, info.st_ino}).second) return;
  }
  RemoveStaleTempFiles(folder);
}

void ForgetSweptFoldersForTests() {
  SweptFolders& swept = Swept();
  std::lock_guard<std::mutex> lock(swept.mutex);
  swept.folders.clear();
}

void SyncFolder(int folder) {
  // fsync needs a descriptor opened for reading; an O_PATH one refuses it.
  UniqueFd readable(sys::OpenAt(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.IsOpen()) (void)sys::Fsync(readable.get());
}

void StartWriteback(int fd) {
  // The task owns this duplicate, so the caller may close `fd` before the pool runs it.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  WorkPool::Shared().Post([copy] {
    (void)sync_file_range(copy, 0, 0, SYNC_FILE_RANGE_WRITE);
    close(copy);
  });
}

UniqueFd OpenFolderOf(const std::string& nativePath, int base) {
  auto slash = nativePath.rfind('/');
  // "x" gives ".", "/x" gives "/" and "a/b" gives "a"; an absolute result ignores `base`.
  std::string folder = slash == std::string::npos ? std::string(".")
                       : slash == 0               ? std::string("/")
                                                  : nativePath.substr(0, slash);
  return UniqueFd(sys::OpenAt(base, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace kalidor
