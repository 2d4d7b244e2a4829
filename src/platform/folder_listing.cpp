#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/native_path.h"
#include "platform/sys_calls.h"
#include "platform/work_pool.h"

namespace kalidor {
namespace {

// The storage of names let go on this thread (ReuseNames), handed to the
// next names its listings read: most names are longer than a string holds in
// itself, and a scan would otherwise allocate and free one for every entry.
// Bounded, so that a huge folder does not leave its names' storage behind.
class SpareNames {
 public:
  static constexpr std::size_t kMost = 4096;
  static constexpr std::size_t kLongest = 256;  // longer storage is freed

  void Keep(std::string& name) {
    // A name held in the string itself has no storage to hand on.
    const bool stored = name.capacity() > std::string().capacity();
    if (stored && names_.size() < kMost && name.capacity() <= kLongest)
      names_.push_back(std::move(name));
  }
  void Take(std::string& name) {
    if (names_.empty()) return;
    name = std::move(names_.back());
    names_.pop_back();
  }

 private:
  std::vector<std::string> names_;
};

SpareNames& ThreadSpareNames() {
  thread_local SpareNames spare;
  return spare;
}

// Fills `entry` (but its time) from a stat of the entry itself (lstat form)
// and gives the last-write time in seconds; follows a link only when it
// leads to a regular file. False for every kind left out; a link to a
// folder also adds one to `folderLinks` when that is given.
bool ClassifyKind(int dirFd, const char* name, const struct stat& own, FolderEntry& entry,
                  std::time_t& time, int* folderLinks = nullptr) {
  struct stat info = own;
  if (S_ISLNK(own.st_mode)) {
    if (fstatat(dirFd, name, &info, 0) != 0) return false;
    if (S_ISDIR(info.st_mode) && folderLinks != nullptr) ++*folderLinks;
    if (!S_ISREG(info.st_mode)) return false;
  }
  if (S_ISREG(info.st_mode)) {
    entry.isDir = false;
    entry.size = static_cast<std::int64_t>(info.st_size);
  } else if (S_ISDIR(info.st_mode)) {
    entry.isDir = true;
    entry.size = 0;
  } else {
    return false;
  }
  time = info.st_mtim.tv_sec;
  return true;
}

// Looks up the names of entries [begin, end), which hold only their names:
// fills in the entries of the listed kinds and their times in seconds
// (`times`, by entry), and marks the others (vanished, or of a kind left
// out) in `drop`.
void StatNames(int dirFd, std::vector<FolderEntry>& entries, std::size_t begin, std::size_t end,
               std::vector<std::time_t>& times, std::vector<char>& drop, int& folderLinks) {
  for (std::size_t k = begin; k < end; ++k) {
    FolderEntry& entry = entries[k];
    struct stat own {};
    drop[k] = fstatat(dirFd, entry.name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0 ||  // vanished
              !ClassifyKind(dirFd, entry.name.c_str(), own, entry, times[k], &folderLinks);
  }
}

// Leaves out the entries marked in `drop` and makes the times of the others
// local: FileTimeToDosDateTime takes no lock for the days it knows, so
// threads that list folders at once do not queue for it.
void KeepListed(std::vector<FolderEntry>& entries, const std::vector<std::time_t>& times,
                const std::vector<char>& drop) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (drop[k]) continue;
    if (kept != k) entries[kept] = std::move(entries[k]);
    entries[kept].time = FileTimeToDosDateTime(times[k]);
    ++kept;
  }
  entries.resize(kept);
}

// Reading one open folder: its names come in batches from getdents64,
// called directly (readdir would first ask for the descriptor's flags and
// state, three calls more for each folder, which counts in a tree of many
// small folders). The names are looked up (stat) in chunks; the chunks of a
// big folder are looked up on threads of the program's work pool, since a
// lookup is a system call of a microsecond or two and a big folder holds
// many thousands. The entries keep the order of the names, whichever thread
// looked them up.
class FolderReader {
 public:
  // `onFolderNames`, when set, is given the names the folder itself calls
  // folders, a chunk at a time as they are read.
  // `skips`, when given, counts what the folder leaves out by rule.
  FolderReader(int dirFd, const FolderNamesSink* onFolderNames, ListingSkips* skips)
      : dirFd_(dirFd), onFolderNames_(onFolderNames), skips_(skips) {}

  // Reads the folder's entries; false (errno tells why) when its names
  // could not be read to the end.
  bool Read(std::vector<FolderEntry>& entries) {
    // The names go straight into the entries, which are then looked up in
    // place: no list of names apart, no name moved.
    const bool telling = onFolderNames_ != nullptr && *onFolderNames_;
    std::vector<bool> folders;  // of the names not yet told: the folder calls it a folder
    std::size_t told = 0;
    SpareNames& spare = ThreadSpareNames();
    bool complete = ReadNames([&](const char* name, unsigned char type) {
      std::string& entryName = entries.emplace_back().name;
      spare.Take(entryName);
      entryName.assign(name);
      if (!telling) return;
      folders.push_back(type == DT_DIR);
      if (entries.size() - told == kChunkSize) {
        TellFolderNames(entries, told, folders);
        told = entries.size();
        folders.clear();
      }
    });
    // A folder read in part would look as if the rest had gone, and the
    // scripts would delete it on the other side.
    if (!complete) return false;
    if (telling) TellFolderNames(entries, told, folders);
    thread_local std::vector<std::time_t> times;
    thread_local std::vector<char> drop;
    times.resize(entries.size());
    drop.resize(entries.size());
    const std::size_t chunks = (entries.size() + kChunkSize - 1) / kChunkSize;
    if (chunks <= 1) {  // a small folder: no threads at all
      int folderLinks = 0;
      StatNames(dirFd_, entries, 0, entries.size(), times, drop, folderLinks);
      if (skips_ != nullptr) skips_->folderLinks += folderLinks;
    } else {
      // Chunks of the names looked up on threads of the pool, each in its
      // own range of the entries.
      std::vector<int> folderLinks(chunks, 0);
      std::vector<std::time_t>& allTimes = times;
      std::vector<char>& allDrop = drop;
      WorkPool::Shared().ForEachPart(chunks, [&](std::size_t k) {
        StatNames(dirFd_, entries, k * kChunkSize, std::min(entries.size(), (k + 1) * kChunkSize),
                  allTimes, allDrop, folderLinks[k]);
      });
      if (skips_ != nullptr) {
        for (int links : folderLinks) skips_->folderLinks += links;
      }
    }
    KeepListed(entries, times, drop);
    if (times.size() > kKeptScratch) {  // a huge folder's scratch is not kept for the next
      std::vector<std::time_t>().swap(times);
      std::vector<char>().swap(drop);
    }
    return true;
  }

 private:
  static constexpr std::size_t kChunkSize = 2048;
  static constexpr std::size_t kKeptScratch = 16 * kChunkSize;
  // The fields of a getdents64 record that are read, as the kernel lays them
  // out: inode (8 bytes), offset (8), record length (2), type (1), name.
  static constexpr std::size_t kRecordLengthAt = 16;
  static constexpr std::size_t kTypeAt = 18;
  static constexpr std::size_t kNameAt = 19;

  void TellFolderNames(const std::vector<FolderEntry>& entries, std::size_t from,
                       const std::vector<bool>& folders) {
    std::vector<std::string_view> names;
    for (std::size_t k = 0; k < folders.size(); ++k) {
      if (folders[k]) names.emplace_back(entries[from + k].name);
    }
    if (!names.empty()) (*onFolderNames_)(names);
  }

  // Hands each name not beginning with "." and its type (DT_DIR, DT_REG...,
  // DT_UNKNOWN where the file system does not say) to `take`; false (errno
  // tells why) when reading fails before the end.
  template <typename Take>
  bool ReadNames(Take take) {
    thread_local std::vector<char> buffer(64 * 1024);
    for (;;) {
      ssize_t got = sys::Getdents64(dirFd_, buffer.data(), buffer.size());
      if (got == 0) return true;
      if (got < 0) return false;
      for (ssize_t at = 0; at < got;) {
        unsigned short length = 0;
        std::memcpy(&length, buffer.data() + at + kRecordLengthAt, sizeof(length));
        if (length == 0) {  // not a record: stop rather than loop
          errno = EIO;
          return false;
        }
        const char* name = buffer.data() + at + kNameAt;
        if (name[0] != '.') {
          take(name, static_cast<unsigned char>(buffer[static_cast<std::size_t>(at) + kTypeAt]));
        } else if (skips_ != nullptr && std::strcmp(name, ".") != 0 &&
                   std::strcmp(name, "..") != 0) {
          ++skips_->dotNames;
        }
        at += length;
      }
    }
  }

  int dirFd_;
  const FolderNamesSink* onFolderNames_;
  ListingSkips* skips_;
};

// OpenBelow without openat2: each component opened in the one before it.
// ".." is refused (it could lead out of the top folder).
int OpenBelowStepByStep(int topFd, const std::string& path, int flags) {
  int at = dup(topFd);
  std::size_t begin = 0;
  while (at >= 0) {
    std::size_t end = path.find('/', begin);
    std::string component =
        path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    bool last = end == std::string::npos || path.find_first_not_of('/', end) == std::string::npos;
    if (component == "..") {
      sys::Close(at);
      errno = EXDEV;
      return -1;
    }
    if (component.empty()) component = ".";
    int next = sys::OpenAt(at, component.c_str(),
                           (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    sys::Close(at);
    errno = error;
    if (last) return next;
    at = next;
    begin = path.find_first_not_of('/', end);
  }
  return -1;
}

// Lists the folder open as `dirFd`, which it owns: it is closed at the end
// unless the folder was listed and `keepOpen` is given, which then receives it.
bool ListOpenFolder(int dirFd, std::vector<FolderEntry>& entries,
                    const FolderNamesSink* onFolderNames, ListingSkips* skips = nullptr,
                    UniqueFd* keepOpen = nullptr) {
  UniqueFd closeAtEnd(dirFd);
  bool complete = false;
  int error = 0;
  {
    FolderReader reader(dirFd, onFolderNames, skips);
    complete = reader.Read(entries);
    error = errno;  // the reader's end may change it
  }
  if (!complete) {
    entries.clear();
    errno = error;
  } else if (keepOpen != nullptr) {
    *keepOpen = std::move(closeAtEnd);
  }
  return complete;
}

// Opens `relativePath` (native form, may be empty) below the open folder
// `topFd` with `flags`, never through a link: one openat2 call that refuses
// links in every component and any way out of `topFd`, or where the kernel
// lacks it, one component after the other with O_NOFOLLOW.
// Set once openat2 proved missing (or by a test).
std::atomic<bool> noOpenat2{false};

int OpenBelow(int topFd, const std::string& relativePath, int flags) {
  const std::string path = relativePath.empty() ? std::string(".") : relativePath;
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    int fd = sys::OpenAt2(topFd, path.c_str(), how);
    if (fd >= 0 || errno != ENOSYS) return fd;
    noOpenat2.store(true, std::memory_order_relaxed);
  }
  return OpenBelowStepByStep(topFd, path, flags);
}

}  // namespace

void ReuseNames(std::vector<FolderEntry>& entries) {
  SpareNames& spare = ThreadSpareNames();
  for (FolderEntry& entry : entries) spare.Keep(entry.name);
  entries.clear();
}

bool ListFolder(const std::string& folderPath, std::vector<FolderEntry>& entries) {
  return ListFolderTelling(folderPath, entries, FolderNamesSink());
}

bool ListFolderTelling(const std::string& folderPath, std::vector<FolderEntry>& entries,
                       const FolderNamesSink& onFolderNames) {
  entries.clear();
  int dirFd = sys::Open(ToNativePath(folderPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  return ListOpenFolder(dirFd, entries, &onFolderNames);
}

FolderHandle::FolderHandle(const std::string& folderPath)
    : fd_(sys::Open(ToNativePath(folderPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

FolderHandle FolderHandle::Below(const FolderHandle& top, const std::string& relativePath) {
  FolderHandle handle;
  if (!top.IsOpen()) {
    errno = EBADF;
    return handle;
  }
  handle.fd_ = UniqueFd(OpenBelow(top.fd_.get(), ToNativePath(relativePath), O_PATH | O_DIRECTORY));
  return handle;
}

bool ListFolderBelow(const FolderHandle& top, const std::string& relativePath,
                     std::vector<FolderEntry>& entries, const FolderNamesSink& onFolderNames,
                     ListingSkips* skips, FolderHandle* keepOpen) {
  entries.clear();
  if (keepOpen != nullptr) keepOpen->fd_ = UniqueFd();
  if (!top.IsOpen()) {
    errno = EBADF;
    return false;
  }
  int dirFd = OpenBelow(top.fd_.get(), ToNativePath(relativePath), O_RDONLY | O_DIRECTORY);
  if (dirFd < 0) return false;
  return ListOpenFolder(dirFd, entries, &onFolderNames, skips,
                        keepOpen != nullptr ? &keepOpen->fd_ : nullptr);
}

void OpenBelowStepByStepForTests(bool stepByStep) {
  noOpenat2.store(stepByStep, std::memory_order_relaxed);
}

bool StatPath(const std::string& path, FolderEntry& entry) {
  // A path the user names is followed even when it is a link to a folder.
  std::string native = ToNativePath(path);
  struct stat info {};
  if (stat(native.c_str(), &info) != 0) return false;
  std::string::size_type slash = native.find_last_of('/');
  entry.name = slash == std::string::npos ? native : native.substr(slash + 1);
  std::time_t time = 0;
  if (!ClassifyKind(AT_FDCWD, native.c_str(), info, entry, time)) return false;
  entry.time = FileTimeToDosDateTime(time);
  return true;
}

}  // namespace kalidor
