#include "test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/file_ops.h"
#include "platform/native_path.h"

extern char** environ;

namespace kalidor::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kalidor-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  native_ = pattern + "/";
}

TempFolder::~TempFolder() {
  std::error_code error;
  // Restore write permission so that read-only test files can go too.
  for (auto it = std::filesystem::recursive_directory_iterator(
           native_, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      chmod(it->path().c_str(), 0755);
    }
  }
  chmod(native_.c_str(), 0755);
  std::filesystem::remove_all(native_, error);
}

std::string TempFolder::internal() const { return ToInternalPath(native_); }

std::string TempFolder::Internal(const std::string& relative) const {
  return ToInternalPath(native_ + relative);
}

void TempFolder::WriteFile(const std::string& relative, const std::string& content) const {
  std::filesystem::path path(native_ + relative);
  std::filesystem::create_directories(path.parent_path());
  WriteNativeFile(path.string(), content);
}

void TempFolder::MakeDir(const std::string& relative) const {
  std::filesystem::create_directories(native_ + relative);
}

void MakeEntryKinds(const TempFolder& temp) {
  temp.WriteFile("target.bin", std::string(1000, 't'));
  temp.WriteFile("A/own.txt", "own");
  temp.MakeDir("A/real");
  temp.MakeDir("elsewhere");
  const auto link = [&temp](const std::string& target, const std::string& relative) {
    if (symlink(temp.Native(target).c_str(), temp.Native(relative).c_str()) != 0)
      throw std::runtime_error("symlink failed for " + relative + ": " + std::strerror(errno));
  };
  link("target.bin", "A/link.bin");
  link("elsewhere", "A/dirlink");
  link("nothing", "A/dangling");
  if (mkfifo(temp.Native("A/fifo").c_str(), 0600) != 0)
    throw std::runtime_error(std::string("mkfifo failed: ") + std::strerror(errno));
}

void TempFolder::SetTime(const std::string& relative, const std::string& localTime) const {
  std::tm local{};
  std::istringstream in(localTime);
  char dash1, dash2, colon1, colon2;
  in >> local.tm_year >> dash1 >> local.tm_mon >> dash2 >> local.tm_mday >> local.tm_hour >>
      colon1 >> local.tm_min >> colon2 >> local.tm_sec;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  std::time_t when = std::mktime(&local);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  if (utimensat(AT_FDCWD, (native_ + relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed for " + relative);
  }
}

std::string ReadFile(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteNativeFile(const std::string& nativePath, const std::string& content) {
  std::ofstream out(nativePath, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + nativePath);
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::set<std::string> NamesIn(const std::string& nativeFolder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(nativeFolder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string DescribeTree(const std::string& nativeRoot) {
  std::map<std::string, std::string> lines;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(nativeRoot)) {
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) != 0)
      throw std::runtime_error("lstat failed for " + entry.path().string());
    std::ostringstream line;
    line << std::oct << info.st_mode << ' ';
    if (S_ISLNK(info.st_mode))
      line << "-> " << std::filesystem::read_symlink(entry.path()).string();
    if (S_ISREG(info.st_mode)) line << '"' << ReadFile(entry.path().string()) << '"';
    lines[std::filesystem::relative(entry.path(), nativeRoot).string()] = line.str();
  }
  std::string text;
  for (const auto& [path, line] : lines) text += path + ' ' + line + '\n';
  return text;
}

struct timespec MtimeOf(const std::string& nativePath) {
  struct stat info {};
  if (stat(nativePath.c_str(), &info) != 0) {
    throw std::runtime_error("stat failed for " + nativePath + ": " + std::strerror(errno));
  }
  return info.st_mtim;
}

int Sign(int value) { return (value > 0) - (value < 0); }

// " (path_order.cpp, line 16)": a source file's name and a line.
const std::regex& CheckPlace() {
  static const std::regex kCheckPlace(R"( \([A-Za-z0-9_]+\.(cpp|h), line [1-9]\d*\))");
  return kCheckPlace;
}

std::string WithoutCheckLine(const std::string& message) {
  return std::regex_replace(message, CheckPlace(), "");
}

bool EndsWithCheckPlace(const std::string& message) {
  std::smatch found;
  return std::regex_search(message, found, CheckPlace()) &&
         found.position(0) + found.length(0) == static_cast<std::ptrdiff_t>(message.size());
}

ScopedCurrentFolder::ScopedCurrentFolder() : saved_(CurrentFolder()) {}

ScopedCurrentFolder::ScopedCurrentFolder(const std::string& folder) : ScopedCurrentFolder() {
  FileOpResult changed = ChangeCurrentFolder(folder);
  if (!changed) throw std::runtime_error("cannot change to " + folder + ": " + changed.Reason());
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
  FileOpResult back = ChangeCurrentFolder(saved_);
  if (!back) ADD_FAILURE() << "cannot return to " << saved_ << ": " << back.Reason();
}

ScopedCodePages::ScopedCodePages(const std::string& ansi, const std::string& oem)
    : saved_(CurrentCodePages()) {
  SetCurrentCodePages(CodePagePair(ansi, oem));
}

ScopedCodePages::~ScopedCodePages() { SetCurrentCodePages(saved_); }

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workFolder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, capture_.Native("out.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, capture_.Native("err.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

StartedProgram::~StartedProgram() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::optional<int> StartedProgram::Wait(int timeoutMs) {
  if (pid_ <= 0) return std::nullopt;
  if (timeoutMs >= 0) {
    // A descriptor of the process becomes readable when it ends.
    int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (process >= 0) {
      struct pollfd ended = {process, POLLIN, 0};
      int ready = poll(&ended, 1, timeoutMs);
      close(process);
      if (ready == 0) return std::nullopt;
    }
  }
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
  pid_ = -1;
  return status;
}

std::string StartedProgram::Out() const { return ReadFile(capture_.Native("out.txt")); }
std::string StartedProgram::Err() const { return ReadFile(capture_.Native("err.txt")); }

CreationWatch::CreationWatch(const std::string& nativeFolder) : fd_(inotify_init1(IN_CLOEXEC)) {
  if (fd_ < 0 || inotify_add_watch(fd_, nativeFolder.c_str(), IN_CREATE) < 0) {
    throw std::runtime_error("cannot watch " + nativeFolder + ": " + std::strerror(errno));
  }
}

CreationWatch::~CreationWatch() { close(fd_); }

bool CreationWatch::WaitFor(const std::string& prefix, int timeoutMs) {
  alignas(struct inotify_event) char buffer[4096];
  struct pollfd events = {fd_, POLLIN, 0};
  while (poll(&events, 1, timeoutMs) > 0) {
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0) return true;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  return false;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workFolder) {
  StartedProgram started(program, args, workFolder);
  ProgramRun run;
  if (std::optional<int> status = started.Wait(-1)) {
    run.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }
  run.out = started.Out();
  run.err = started.Err();
  return run;
}

std::string FindSystemTool(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    std::string path = folder + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string();
}

namespace {

// Runs a tool; its standard output, or nothing with `reason` telling why it
// failed.
std::optional<std::string> RunTool(const std::string& tool, const std::vector<std::string>& args,
                                   std::string& reason) {
  ProgramRun run = RunProgram(tool, args, "/");
  if (run.exitCode == 0) return run.out;
  reason = tool + " failed (exit status " + std::to_string(run.exitCode) + "): " + run.err;
  return std::nullopt;
}

// True once the file system at `path` is a FUSE one, waiting for the mount
// table to change for at most `timeoutMs`.
bool WaitForFuseMount(const std::string& path, int timeoutMs) {
  constexpr long kFuseMagic = 0x65735546;
  int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool mounted = false;
  for (;;) {
    struct statfs info {};
    mounted = statfs(path.c_str(), &info) == 0 && info.f_type == kFuseMagic;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (mounted || table < 0 || left <= 0) break;
    // The table reports a change of the mounts as an exceptional condition.
    struct pollfd change = {table, POLLPRI, 0};
    if (poll(&change, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  if (table >= 0) close(table);
  return mounted;
}

}  // namespace

ExfatMount::ExfatMount(std::uint64_t imageSize) : mountPoint_(temp_.Native("stick")) {
  mounted_ = Make(imageSize);
}

bool ExfatMount::Make(std::uint64_t imageSize) {
  if (geteuid() != 0) {
    reason_ = "a real exFAT file system needs root (a loop device and a mount)";
    return false;
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    reason_ = "a real exFAT file system needs /dev/fuse: " + std::string(std::strerror(errno));
    return false;
  }
  std::string mkfs = FindSystemTool("mkfs.exfat");
  std::string losetup = FindSystemTool("losetup");
  std::string mountExfat = FindSystemTool("mount.exfat-fuse");
  if (mkfs.empty() || losetup.empty() || mountExfat.empty()) {
    reason_ =
        "a real exFAT file system needs mkfs.exfat (exfatprogs), losetup (mount) and "
        "mount.exfat-fuse (exfat-fuse)";
    return false;
  }
  std::string image = temp_.Native("stick.img");
  WriteNativeFile(image, "");
  if (truncate(image.c_str(), static_cast<off_t>(imageSize)) != 0) {
    reason_ = "cannot size the image: " + std::string(std::strerror(errno));
    return false;
  }
  if (!RunTool(mkfs, {image}, reason_)) return false;
  std::optional<std::string> device = RunTool(losetup, {"--find", "--show", image}, reason_);
  if (!device) return false;
  device_ = device->substr(0, device->find('\n'));
  if (mkdir(mountPoint_.c_str(), 0755) != 0) {
    reason_ = "cannot make the mount point: " + std::string(std::strerror(errno));
    return false;
  }
  if (!RunTool(mountExfat, {device_, mountPoint_}, reason_)) return false;
  if (!WaitForFuseMount(mountPoint_, 5000)) {
    reason_ = "mount.exfat-fuse ended, but no FUSE file system is at " + mountPoint_;
    return false;
  }
  return true;
}

ExfatMount::~ExfatMount() {
  // The mount, even one whose daemon died (a test that found a bug), or one
  // that came after the wait gave up.
  if (mounted_ || (!device_.empty() && WaitForFuseMount(mountPoint_, 0))) {
    if (umount2(mountPoint_.c_str(), 0) != 0) umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  if (device_.empty()) return;
  // Detaches at once, or, while the daemon of a lazy unmount still holds
  // it, when that lets go.
  int loop = open(device_.c_str(), O_RDONLY | O_CLOEXEC);
  if (loop >= 0) {
    if (ioctl(loop, LOOP_CLR_FD, 0) != 0)
      ADD_FAILURE() << "cannot detach " << device_ << ": " << std::strerror(errno);
    close(loop);
  }
}

std::string RandomTrickyName(std::mt19937& random) {
  static const char* const kPieces[] = {"a",
                                        "A",
                                        "b",
                                        "B",
                                        "z",
                                        "Z",
                                        "ab",
                                        "AB",
                                        "aB",
                                        "photo",
                                        "Photo",
                                        "IMG",
                                        "img",
                                        ".",
                                        "..",
                                        ".jpg",
                                        ".JPG",
                                        ".txt",
                                        ".tar",
                                        ".gz",
                                        " ",
                                        "-",
                                        "_",
                                        "~",
                                        "!",
                                        "'",
                                        "0",
                                        "1",
                                        "9",
                                        "10",
                                        "\xc3\xa9",
                                        "\xc3\x89",
                                        "e\xcc\x81",
                                        "\xc3\x9f",
                                        "ss",
                                        "\xc3\xa4",
                                        "\xc3\x84",
                                        "\xe6\x97\xa5",
                                        "\xd1\x84",
                                        "\xce\xa9",
                                        "\xcc\x81",
                                        "\x01",
                                        "\x1f",
                                        "\x7f",
                                        "\t",
                                        ":",
                                        "\xff",
                                        "\xfe",
                                        "\x80",
                                        "\xc3",
                                        "\xe6\x97",
                                        "\xc0\xaf",
                                        "\xed\xa0\x80",
                                        "\xf4\x90\x80\x80",
                                        "\xf0\x9f\x98\x80"};
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> count(0, 5);
  std::string name;
  for (int n = count(random); n > 0; --n) name += kPieces[piece(random)];
  return name;
}

std::map<std::string, FileState> TreeState(const std::string& root, WithModes modes) {
  std::map<std::string, FileState> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    struct stat info {};
    EXPECT_EQ(stat(entry.path().c_str(), &info), 0) << entry.path();
    if (S_ISDIR(info.st_mode)) {
      state[relative + "/"] = {};
    } else {
      mode_t mode = modes == WithModes::kYes ? info.st_mode & 07777 : 0;
      state[relative] = {ReadFile(entry.path().string()), mode, info.st_mtim.tv_sec};
    }
  }
  return state;
}

FaultPlan EveryCall(SysCall call, int error, const std::string& pathPart) {
  FaultPlan plan;
  plan.call = call;
  plan.error = error;
  plan.pathPart = pathPart;
  plan.count = -1;
  return plan;
}

std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 256) % 256);
  return bytes;
}

}  // namespace kalidor::testing
