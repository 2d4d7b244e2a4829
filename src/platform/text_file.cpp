#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/native_path.h"

namespace kalidor {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

std::string TempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".kalidor-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

}  // namespace

TextFileReader::TextFileReader(const std::string& path) : path_(path), buffer_(kBufferSize) {
  fd_ = open(ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) ThrowIoError(errno, path);
  struct stat info {};
  if (fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd_);
    fd_ = -1;
    ThrowIoError(EACCES, path);
  }
}

TextFileReader::~TextFileReader() {
  if (fd_ >= 0) close(fd_);
}

bool TextFileReader::Fill() {
  if (eof_) return false;
  lfKnown_ = false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  ssize_t got;
  do {
    got = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) ThrowIoError(errno, path_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

// The first CR or LF in the buffer at or after `from`, or null. The CR is
// looked for only before the next LF and the LF's place is kept, so that
// each byte is searched once whatever the file's line ends are.
const char* TextFileReader::FindLineEnd(std::size_t from) {
  if (!lfKnown_ || from < lfFrom_ || from > lfAt_) {
    const void* lf = std::memchr(buffer_.data() + from, '\n', end_ - from);
    lfAt_ = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) : end_;
    lfFrom_ = from;
    lfKnown_ = true;
  }
  const void* cr = std::memchr(buffer_.data() + from, '\r', lfAt_ - from);
  if (cr != nullptr) return static_cast<const char*>(cr);
  return lfAt_ < end_ ? buffer_.data() + lfAt_ : nullptr;
}

bool TextFileReader::AtEnd() { return begin_ == end_ && !Fill(); }

bool TextFileReader::ReadLine(std::string& line) {
  std::string_view view;
  if (!ReadLineView(view)) return false;
  line.assign(view.data(), view.size());
  return true;
}

bool TextFileReader::ReadLineView(std::string_view& line) {
  if (AtEnd()) return false;
  std::size_t scanFrom = begin_;
  for (;;) {
    const char* stop = FindLineEnd(scanFrom);
    if (stop != nullptr) {
      std::size_t lineEnd = static_cast<std::size_t>(stop - buffer_.data());
      std::size_t next = lineEnd + 1;
      if (*stop == '\r') {
        // A CR at the buffer's end may be the first half of CR LF.
        if (next == end_ && !eof_) {
          std::size_t offset = lineEnd - begin_;
          Fill();
          lineEnd = begin_ + offset;
          next = lineEnd + 1;
        }
        if (next < end_ && buffer_[next] == '\n') ++next;
      }
      line = std::string_view(buffer_.data() + begin_, lineEnd - begin_);
      lastLineBytes_ = next - begin_;
      begin_ = next;
      ++lineNumber_;
      return true;
    }
    std::size_t scanned = end_ - begin_;
    if (!Fill()) {
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      lastLineBytes_ = end_ - begin_;
      begin_ = end_;
      ++lineNumber_;
      return true;
    }
    scanFrom = begin_ + scanned;
  }
}

TextFileWriter::TextFileWriter(const std::string& path, Mode mode) : path_(path) {
  buffer_.reserve(kBufferSize);
  if (mode == Mode::kAppend) {
    fd_ = open(ToNativePath(path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  } else {
    tempPath_ = TempNameFor(path);
    fd_ = open(ToNativePath(tempPath_).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd_ < 0) ThrowIoError(errno, path);
}

TextFileWriter::~TextFileWriter() {
  if (fd_ >= 0) {
    close(fd_);
    if (!tempPath_.empty()) unlink(ToNativePath(tempPath_).c_str());
  }
}

void TextFileWriter::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void TextFileWriter::Write(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kBufferSize) Flush();
}

void TextFileWriter::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t written = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowIoError(errno, path_);
    }
    done += static_cast<std::size_t>(written);
  }
  buffer_.clear();
}

void TextFileWriter::Commit() {
  Flush();
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    int error = errno;
    if (!tempPath_.empty()) unlink(ToNativePath(tempPath_).c_str());
    ThrowIoError(error, path_);
  }
  if (!tempPath_.empty() &&
      rename(ToNativePath(tempPath_).c_str(), ToNativePath(path_).c_str()) != 0) {
    int error = errno;
    unlink(ToNativePath(tempPath_).c_str());
    ThrowIoError(error, path_);
  }
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(ToNativePath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return stat(ToNativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::int64_t FileStamp(const std::string& path) {
  struct stat info {};
  if (stat(ToNativePath(path).c_str(), &info) != 0) return -1;
  // The time alone can miss an edit within one tick of the file system's
  // clock; size and inode (a file saved by replacing it) catch most of those.
  auto stamp = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
               static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
  stamp ^= static_cast<std::uint64_t>(info.st_size) * 0x9E3779B97F4A7C15u;
  stamp ^= static_cast<std::uint64_t>(info.st_ino) << 17;
  return static_cast<std::int64_t>(stamp & 0x7FFFFFFFFFFFFFFFu);
}

}  // namespace kalidor
