#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/posix_file.h"
#include "platform/sys_calls.h"

namespace kalidor {
namespace {

constexpr std::size_t kBufferSize = TextFileReader::kFileBufferBytes;

constexpr int kMaxLinkHops = 40;  // the kernel's own limit

// The file that replacing a name replaces: the name itself, or the file its
// symbolic links finally name.
struct ReplaceTarget {
  std::string nativePath;
  bool exists = false;  // a regular file is there now
  mode_t mode = 0;      // its permission bits, when it exists
};

// The target of the symbolic link `nativeLink`, a relative one taken from
// the link's folder; throws IoError naming `path` when it cannot be read.
std::string LinkTarget(int base, const std::string& nativeLink, const std::string& path) {
  std::vector<char> buffer(PATH_MAX);
  ssize_t length = readlinkat(base, nativeLink.c_str(), buffer.data(), buffer.size());
  if (length < 0) ThrowIoError(errno, path);
  if (static_cast<std::size_t>(length) == buffer.size()) ThrowIoError(ENAMETOOLONG, path);
  std::string target(buffer.data(), static_cast<std::size_t>(length));
  if (target.front() == '/') return target;
  return nativeLink.substr(0, nativeLink.rfind('/') + 1) + target;
}

[[noreturn]] void ThrowLinkNotFollowed(const std::string& path, TextFileWriter::LinkRule rule) {
  std::string text = "\"" + ToNativePath(path) + "\" is a symbolic link: not written";
  if (rule == TextFileWriter::LinkRule::kUsersFile) {
    text +=
        "\r(a link is followed only where it, every link after it and its file are yours and "
        "lie on one file system)";
  }
  throw IoError(text, ELOOP);
}

// Follows the symbolic links of `path` (internal form) as the writer's
// constructor describes; errors name `path`.
ReplaceTarget ResolveReplaceTarget(int base, const std::string& path,
                                   TextFileWriter::LinkRule rule) {
  ReplaceTarget target;
  target.nativePath = ToNativePath(path);
  const uid_t user = geteuid();
  dev_t device = 0;  // of the first link
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (fstatat(base, target.nativePath.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      int error = errno;
      // A name that does not exist is a new file; opening it gives the
      // error of a folder that is missing or closed.
      if (hops == 0) return target;
      if (error == ENOENT) {
        throw IoError("Symbolic link to a missing file\r" + ToNativePath(path), ENOENT);
      }
      ThrowIoError(error, path);
    }
    // A link planted where the program writes (a transfer disk is anyone's)
    // must not make it replace another file: a link is followed only as
    // `rule` allows, and its file must be the user's too.
    const bool foreign = info.st_uid != user || (hops > 0 && info.st_dev != device);
    if (S_ISREG(info.st_mode)) {
      if (hops > 0 && foreign) ThrowLinkNotFollowed(path, rule);
      target.exists = true;
      target.mode = info.st_mode & 0777;
      return target;
    }
    // Renaming onto a folder fails late, and onto a device or a FIFO would
    // replace the node itself ("/dev/null" with a plain file).
    if (S_ISDIR(info.st_mode)) ThrowIoError(EISDIR, path);
    if (!S_ISLNK(info.st_mode)) throw IoError("Not a regular file\r" + ToNativePath(path), ENODEV);
    if (rule == TextFileWriter::LinkRule::kProgramsFile || foreign)
      ThrowLinkNotFollowed(path, rule);
    if (hops == 0) device = info.st_dev;
    if (hops == kMaxLinkHops) ThrowIoError(ELOOP, path);
    target.nativePath = LinkTarget(base, target.nativePath, path);
  }
}

// Removes what killed runs left beside `nativeTarget`, once per folder and
// run, as a copy does in its target's folder.
void RemoveStaleTempFilesBeside(int base, const std::string& nativeTarget) {
  UniqueFd folder = OpenFolderOf(nativeTarget, base);
  if (folder.IsOpen()) RemoveStaleTempFilesOnce(folder.get());
}

// A file that cannot be made: when its folder is missing, that is the
// fault to name ("File not found" would send the user looking for the file).
[[noreturn]] void ThrowCreateError(int base, int error, const std::string& path) {
  const std::string folder = FolderPart(path);
  if (error == ENOENT && !folder.empty() && !FolderExists(folder, base)) {
    throw IoError("Folder not found\r" + ToNativePath(folder), error);
  }
  ThrowIoError(error, path);
}

// Opens the regular file `path` (internal form) in `base` for reading, or
// throws as TextFileReader's constructor says.
UniqueFd OpenTextFile(int base, const std::string& path) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever.
  UniqueFd fd(sys::OpenAt(base, ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.IsOpen()) ThrowIoError(errno, path);
  struct stat info {};
  int error = fstat(fd.get(), &info) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(info.st_mode)) error = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
  int flags = error == 0 ? fcntl(fd.get(), F_GETFL) : 0;
  if (error == 0 && (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)) {
    error = errno;
  }
  if (error == 0) return fd;
  if (error == ENODEV) throw IoError("Not a regular file\r" + ToNativePath(path), error);
  ThrowIoError(error, path);
}

// The first CR or LF in [at, end), or null: sixteen bytes at a time, as
// lines are short and a library search per line end costs more than the
// line itself.
const char* FindLineEnd(const char* at, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - at >= 16; at += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
    if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; at < end; ++at) {
    if (*at == '\r' || *at == '\n') return at;
  }
  return nullptr;
}

[[noreturn]] void ThrowLineTooLong(const std::string& path, std::int64_t lineNumber) {
  throw KalidorError("Line too long: more than " + std::to_string(TextFileReader::kMaxLineBytes) +
                     " bytes\r" + FileLinePlace(path, lineNumber));
}

}  // namespace

TextFileReader::TextFileReader(const std::string& path, std::size_t bufferBytes)
    : TextFileReader(AT_FDCWD, path, bufferBytes) {}

TextFileReader::TextFileReader(int base, const std::string& path, std::size_t bufferBytes)
    : path_(path), fd_(OpenTextFile(base, path)), buffer_(std::max(bufferBytes, kMinBufferBytes)) {}

TextFileReader::~TextFileReader() = default;

void TextFileReader::ReadRange(std::uint64_t begin, std::uint64_t end, std::int64_t linesBefore) {
  if (lseek(fd_.get(), static_cast<off_t>(begin), SEEK_SET) < 0) ThrowIoError(errno, path_);
  begin_ = 0;
  end_ = 0;
  eof_ = false;
  unread_ = end > begin ? end - begin : 0;
  lastLineBytes_ = 0;
  lineNumber_ = linesBefore;
}

std::uint64_t TextFileReader::FileBytes() const {
  struct stat info {};
  if (fstat(fd_.get(), &info) != 0) ThrowIoError(errno, path_);
  return static_cast<std::uint64_t>(info.st_size);
}

bool TextFileReader::Fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const auto room =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - end_, unread_));
  ssize_t got = 0;
  do {
    CheckInterrupt();  // a refill is one step of reading; a signal ends a blocking read
    got = room == 0 ? 0 : sys::Read(fd_.get(), buffer_.data() + end_, room);
  } while (got < 0 && errno == EINTR);
  if (got < 0) ThrowIoError(errno, path_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  unread_ -= static_cast<std::uint64_t>(got);
  return true;
}

const char* TextFileReader::FindLineEnd(std::size_t from) const {
  return kalidor::FindLineEnd(buffer_.data() + from, buffer_.data() + end_);
}

void TextFileReader::CheckLineLength(std::size_t bytes) const {
  if (bytes > kMaxLineBytes) ThrowLineTooLong(path_, lineNumber_ + 1);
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
      CheckLineLength(lineEnd - begin_);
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
    CheckLineLength(scanned);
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

TextFileWriter::TextFileWriter(const std::string& path, Mode mode, const std::string& shownPath,
                               LinkRule rule)
    : TextFileWriter(AT_FDCWD, path, mode, shownPath, rule) {}

TextFileWriter::TextFileWriter(int base, const std::string& path, Mode mode,
                               const std::string& shownPath, LinkRule rule)
    : path_(path), shownPath_(shownPath.empty() ? path : shownPath), base_(base) {
  buffer_.reserve(kBufferSize);
  if (mode == Mode::kAppend) {
    // The file the links lead to, opened without following one more.
    const std::string resolved = ResolveReplaceTarget(base_, path, rule).nativePath;
    fd_ = UniqueFd(
        sys::OpenAt(base_, resolved.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_.IsOpen() && errno == ELOOP) ThrowLinkNotFollowed(shownPath_, rule);
    if (!fd_.IsOpen()) ThrowCreateError(base_, errno, shownPath_);
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0) ThrowIoError(errno, shownPath_);
    appendFrom_ = info.st_size;
    return;
  }
  if (mode == Mode::kCreate) {
    OpenCreated();
    return;
  }
  ReplaceTarget target = ResolveReplaceTarget(base_, path, rule);
  targetPath_ = target.nativePath;
  RemoveStaleTempFilesBeside(base_, targetPath_);
  tempPath_ = TempPathBeside(targetPath_);
  // A replaced file keeps its permission bits: the new one starts private
  // and gets them before anything is written.
  fd_ = UniqueFd(sys::OpenAt(base_, tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                             target.exists ? 0600 : 0666));
  if (!fd_.IsOpen()) {
    int error = errno;
    tempPath_.clear();
    ThrowCreateError(base_, error, shownPath_);
  }
  // A file system without permission bits (FAT) refuses; the file is still good.
  if (target.exists) (void)sys::Fchmod(fd_.get(), target.mode);
}

// The new file of a kCreate writer, made where nothing stands (O_EXCL
// follows no link); what killed runs left beside it goes first, as beside
// a replaced file.
void TextFileWriter::OpenCreated() {
  const std::string nativePath = ToNativePath(path_);
  RemoveStaleTempFilesBeside(base_, nativePath);
  fd_ = UniqueFd(
      sys::OpenAt(base_, nativePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd_.IsOpen()) ThrowCreateError(base_, errno, shownPath_);
  createdPath_ = nativePath;
}

TextFileWriter::~TextFileWriter() {
  TakeAppendBack();
  fd_ = UniqueFd();  // closed before its temporary file goes
  if (!tempPath_.empty()) sys::UnlinkAt(base_, tempPath_.c_str(), 0);
  if (!createdPath_.empty()) sys::UnlinkAt(base_, createdPath_.c_str(), 0);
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
  CheckInterrupt();  // a flush is one step of writing
  if (int error = WriteAll(fd_.get(), buffer_.data(), buffer_.size()))
    ThrowIoError(error, shownPath_);
  buffer_.clear();
}

void TextFileWriter::Commit() {
  Flush();
  if (!createdPath_.empty()) {
    // Its owner syncs it later, with the files that take their names with
    // it; the disk can begin with its bytes meanwhile.
    StartWriteback(fd_.get());
    if (int error = fd_.CloseChecked()) ThrowIoError(error, shownPath_);
    createdPath_.clear();
    return;
  }
  // The data reaches the disk before the file gets its final name, so that
  // a power cut leaves the earlier file, never an empty one.
  if (sys::Fsync(fd_.get()) != 0) ThrowIoError(errno, shownPath_);
  if (int error = fd_.CloseChecked()) {
    TakeAppendBack();
    ThrowIoError(error, shownPath_);
  }
  appendFrom_ = -1;
  if (tempPath_.empty()) return;
  CheckInterrupt();  // an interrupted write never lands under its final name
  if (sys::RenameAt2(base_, tempPath_.c_str(), base_, targetPath_.c_str(), 0) != 0)
    ThrowIoError(errno, shownPath_);
  tempPath_.clear();
  if (UniqueFd folder = OpenFolderOf(targetPath_, base_); folder.IsOpen()) SyncFolder(folder.get());
}

// An append that did not complete: what it added goes, by the open file
// while it is open, else by its name. Best effort: the error that brought
// the writer here is the one reported.
void TextFileWriter::TakeAppendBack() {
  if (appendFrom_ < 0) return;
  if (fd_.IsOpen()) {
    (void)sys::Ftruncate(fd_.get(), static_cast<off_t>(appendFrom_));
  } else if (int file = openat(base_, ToNativePath(path_).c_str(), O_WRONLY | O_CLOEXEC);
             file >= 0) {
    // By its name, as truncate(2) would cut it, but in the writer's folder.
    (void)ftruncate(file, static_cast<off_t>(appendFrom_));
    close(file);
  }
  appendFrom_ = -1;
}

void RefuseLinkAt(const std::string& path) {
  struct stat info {};
  if (lstat(ToNativePath(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    ThrowLinkNotFollowed(path, TextFileWriter::LinkRule::kProgramsFile);
}

bool FileExists(const std::string& path, int base) {
  struct stat info {};
  return fstatat(base, ToNativePath(path).c_str(), &info, 0) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(const std::string& path, int base) {
  struct stat info {};
  return fstatat(base, ToNativePath(path).c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

std::string ReadWholeTextFile(const std::string& path, int base) {
  UniqueFd fd = OpenTextFile(base, path);
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) ThrowIoError(errno, path);
  std::string text;
  // The size now is a good guess; a file that grows meanwhile is read to its end.
  text.resize(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) text.resize(text.size() * 2);
    const std::size_t room = std::min(text.size() - got, kBufferSize);
    CheckInterrupt();  // a read of one buffer's worth is one step of reading
    ssize_t read = sys::Read(fd.get(), text.data() + got, room);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) ThrowIoError(errno, path);
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  text.resize(got);
  return text;
}

TextLines::TextLines(std::string_view text, std::string path)
    : text_(text), path_(std::move(path)) {}

bool TextLines::ReadLineView(std::string_view& line) {
  if (at_ == text_.size()) return false;
  const char* begin = text_.data() + at_;
  const char* end = text_.data() + text_.size();
  const char* stop = FindLineEnd(begin, end);
  const std::size_t length = static_cast<std::size_t>((stop == nullptr ? end : stop) - begin);
  if (length > TextFileReader::kMaxLineBytes) ThrowLineTooLong(path_, lineNumber_ + 1);
  std::size_t next = at_ + length;
  if (stop != nullptr) {
    ++next;
    if (*stop == '\r' && next < text_.size() && text_[next] == '\n') ++next;
  }
  line = std::string_view(begin, length);
  lastLineBytes_ = next - at_;
  at_ = next;
  ++lineNumber_;
  return true;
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
