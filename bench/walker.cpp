// kalidor_bench_walker: the least a parallel folder walk can do, as the
// reference of the scan's "vs walker" rows: what the scan costs beyond the
// system calls it cannot avoid.
//
// usage: kalidor_bench_walker [--threads N] FOLDER
//
// N threads (default: the processors this process may use, as many as the
// scan reads folders on: its pool's workers and the scanning thread) share
// one queue of folders. Each thread takes a folder, opens it (by its path,
// O_RDONLY | O_DIRECTORY), reads its names with getdents64 into a 64 KiB
// buffer, leaves out names beginning with "." as the scan does, and looks up
// every other name once with fstatat(AT_SYMLINK_NOFOLLOW), the scan's own
// lookup (platform/folder_listing.cpp); a folder found that way is queued.
// Nothing is sorted, converted or kept, and nothing is written but one line
// at the end, the number of entries found below FOLDER ("entries=N"): the
// scan's snapshot text costs it a buffered write or two, which is part of
// the overhead the row measures. Exit status 0, 1 when a folder could not be
// opened or read (it is counted and named on standard error), 2 for a usage
// error.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalidor::bench {
namespace {

// The shared queue of folders still to be read; `busy` counts the folders
// queued or being read, so that the walk is over when it drops to 0.
class FolderQueue {
 public:
  void Push(std::vector<std::string>& folders) {
    if (folders.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ += folders.size();
    for (std::string& folder : folders) queue_.push_back(std::move(folder));
    folders.clear();
    ready_.notify_all();
  }

  // The next folder; false when the walk is over.
  bool Pop(std::string& folder) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || busy_ == 0; });
    if (queue_.empty()) return false;
    folder = std::move(queue_.back());
    queue_.pop_back();
    return true;
  }

  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0) ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::string> queue_;
  std::size_t busy_ = 0;
};

std::atomic<unsigned long long> entriesFound{0};
std::atomic<int> failures{0};

// The fields of a getdents64 record: inode (8 bytes), offset (8), record
// length (2), type (1), name.
constexpr std::size_t kRecordLengthAt = 16;
constexpr std::size_t kNameAt = 19;

void ReadFolder(const std::string& path, std::vector<char>& buffer, std::vector<std::string>& found,
                unsigned long long& entries) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "walker: cannot open %s\n", path.c_str());
    ++failures;
    return;
  }
  for (;;) {
    long got = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (got <= 0) {
      if (got < 0) {
        std::fprintf(stderr, "walker: cannot read %s\n", path.c_str());
        ++failures;
      }
      break;
    }
    for (long at = 0; at < got;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer.data() + at + kRecordLengthAt, sizeof(length));
      const char* name = buffer.data() + at + kNameAt;
      at += length;
      if (name[0] == '.') continue;
      struct stat info {};
      if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      ++entries;
      if (S_ISDIR(info.st_mode)) found.push_back(path + '/' + name);
    }
  }
  close(fd);
}

void Walk(FolderQueue& queue) {
  std::vector<char> buffer(64 * 1024);
  std::vector<std::string> found;
  std::string folder;
  unsigned long long entries = 0;
  while (queue.Pop(folder)) {
    ReadFolder(folder, buffer, found, entries);
    queue.Push(found);
    queue.Done();
  }
  entriesFound += entries;
}

unsigned Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1;
}

int Usage() {
  std::fprintf(stderr, "usage: kalidor_bench_walker [--threads N] FOLDER\n");
  return 2;
}

int Main(int argc, char** argv) {
  unsigned threads = Processors();
  std::string top;
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    if (arg == "--threads" && k + 1 < argc) {
      threads = static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
      if (threads == 0) return Usage();
    } else if (top.empty() && !arg.empty() && arg[0] != '-') {
      top = arg;
    } else {
      return Usage();
    }
  }
  if (top.empty()) return Usage();
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  FolderQueue queue;
  std::vector<std::string> first{top};
  queue.Push(first);
  std::vector<std::thread> workers;
  for (unsigned k = 1; k < threads; ++k) workers.emplace_back(Walk, std::ref(queue));
  Walk(queue);
  for (std::thread& worker : workers) worker.join();
  std::printf("entries=%llu\n", entriesFound.load());
  return failures.load() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kalidor::bench

int main(int argc, char** argv) { return kalidor::bench::Main(argc, argv); }
