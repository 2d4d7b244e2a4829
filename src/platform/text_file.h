// Line-by-line text files, read and written through large buffers.
//
// TextFileReader reads lines ended by CR LF, LF or a lone CR; the last line
// may lack its end. It opens regular files only (a FIFO would hang the read,
// a device never ends) and refuses a line longer than kMaxLineBytes, so that
// a crafted file costs no more memory than its buffer. TextFileWriter writes lines ended by CR LF.
// A writer made with Mode::kReplace writes into a temporary file beside its target and moves it
// into place only on Commit(), so that an error part-way never replaces a good file with a broken
// one; a writer destroyed without Commit() removes its temporary file. Commit() syncs the file to
// the disk before it takes its final name (and the folder after), so that a power cut never leaves
// an empty file there; a replacing writer first removes the temporary files that killed runs left
// in the target's folder (once per folder and run). A replaced file keeps its permission bits, and
// a target name that is a symbolic link is written through it, where the writer's LinkRule allows:
// the file the link finally names is replaced and the link stays. Errors are IoError with the
// file's name. Reading and writing are steps that an interrupt stops: a refill of the reader's
// buffer, a flush of the writer's and the move into place throw Interrupted (see
// platform/interrupt.h) when a stop was asked for.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_file.h"

namespace kalidor {

class TextFileReader {
 public:
  // The longest line read. A script line, the longest valid line the program
  // reads, holds a command word with its switches and two quoted paths of at
  // most 4095 bytes each; 16 KiB is twice that and leaves room for blanks.
  static constexpr std::size_t kMaxLineBytes = 16384;

  // The buffer of a reader that reads a whole file.
  static constexpr std::size_t kFileBufferBytes = std::size_t{1} << 20;
  // The smallest buffer: a whole line and its CR LF.
  static constexpr std::size_t kMinBufferBytes = kMaxLineBytes + 2;

  // Opens `path` (internal form); throws IoError when it cannot be opened
  // ("Not a regular file" for a FIFO, a device or a socket, "File access
  // denied" for a folder). A reader that reads a little here and there
  // (ReadRange) may take a smaller buffer, of at least kMinBufferBytes.
  explicit TextFileReader(const std::string& path, std::size_t bufferBytes = kFileBufferBytes);
  // The same for a relative `path` in the folder `base` (a descriptor,
  // borrowed for the call; O_PATH is enough), AT_FDCWD being the current one.
  TextFileReader(int base, const std::string& path, std::size_t bufferBytes = kFileBufferBytes);
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // True when no character is left.
  bool AtEnd();
  // Reads the next line without its end into `line`; false at the end. A
  // line longer than kMaxLineBytes throws "Line too long: more than 16384
  // bytes" with a line naming the file and the line number.
  bool ReadLine(std::string& line);
  // The same without copying: `line` points into the reader's buffer and
  // stays valid only until the next call of AtEnd or a ReadLine.
  bool ReadLineView(std::string_view& line);
  // Bytes the last ReadLine consumed, its line end included.
  std::size_t LastLineBytes() const { return lastLineBytes_; }
  // From here on reads the bytes [begin, end) of the file (end is cut to the
  // file's size), for one part of a file that several readers read at once,
  // or a look at one place. What was read before is dropped; lines are
  // counted from `begin`, as the `linesBefore` lines before it were read
  // (so that errors name the line as a reader of the whole file would). A
  // `begin` inside a line gives the rest of that line first.
  void ReadRange(std::uint64_t begin, std::uint64_t end, std::int64_t linesBefore = 0);
  // The file's size in bytes now.
  std::uint64_t FileBytes() const;
  // Number of lines read so far.
  std::int64_t LineNumber() const { return lineNumber_; }
  const std::string& path() const { return path_; }

 private:
  bool Fill();
  void CheckLineLength(std::size_t bytes) const;
  const char* FindLineEnd(std::size_t from) const;

  std::string path_;
  UniqueFd fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::uint64_t unread_ = ~std::uint64_t{0};  // bytes of the range not yet in the buffer
  std::size_t lastLineBytes_ = 0;
  std::int64_t lineNumber_ = 0;
};

class TextFileWriter {
 public:
  enum class Mode {
    kReplace,  // write a temporary file, move it over the target on Commit()
    kAppend,   // append to an existing file (it must exist); a failure or a
               // writer destroyed without Commit() cuts the file back to the
               // length it had, so that no half line stays behind
    kCreate,   // make the new file `path` (nothing may stand there, not even
               // a link) and write into it directly, for a file that its
               // caller puts in place by other means (StagedFiles): Commit()
               // flushes and closes it and sets its writing to the disk going,
               // but neither syncs it nor moves it; the caller syncs it before
               // it takes a name. A writer destroyed without Commit() removes it.
  };

  // What a symbolic link at the file's name may do. Writing wherever a
  // planted link points is the classic way to make a program replace a file
  // it should not (a transfer disk is anyone's, and the program may run as
  // root), so a link is followed only where the user meant it.
  enum class LinkRule {
    // A file the user named: a link is followed when it, every link after
    // it and the file they lead to belong to the user who runs the program
    // and the links lie on one file system; else the write is refused.
    kUsersFile,
    // A file the program names itself (its working files beside it, the
    // transfer record): a link at its name is refused.
    kProgramsFile,
  };

  // Throws IoError when the file cannot be created or opened. kReplace
  // follows the symbolic links of `path` as `rule` allows ("\"<path>\" is a
  // symbolic link: not written" otherwise) and refuses a link whose final
  // target is missing, a target that is a folder, a device or a FIFO (a
  // rename would replace the node itself), and a loop of links; kAppend
  // opens the file the links lead to under the same rule.
  // `shownPath`, when given, is the name the errors say instead of `path`:
  // a file written under a temporary name is known by its final one.
  explicit TextFileWriter(const std::string& path, Mode mode = Mode::kReplace,
                          const std::string& shownPath = std::string(),
                          LinkRule rule = LinkRule::kUsersFile);
  // The same for a relative `path` in the folder `base` (a descriptor that
  // must stay open while the writer lives; O_PATH is enough): the links,
  // the temporary file and the move into place all resolve there.
  TextFileWriter(int base, const std::string& path, Mode mode = Mode::kReplace,
                 const std::string& shownPath = std::string(),
                 LinkRule rule = LinkRule::kUsersFile);
  ~TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  // Writes `text` followed by CR LF.
  void WriteLine(std::string_view text);
  // Writes `text` as it is.
  void Write(std::string_view text);
  // Flushes, closes and (kReplace) moves the file into place. After a failure
  // (or Interrupted) the temporary file (kCreate: the file) is removed when
  // the writer goes; a committed kCreate file is the caller's.
  void Commit();

 private:
  void Flush();
  void TakeAppendBack();
  void OpenCreated();

  std::string path_;
  std::string shownPath_;         // the name in errors
  std::string targetPath_;        // native: the file replaced on Commit(); empty for kAppend
  std::string tempPath_;          // native; empty for kAppend and once moved into place
  std::string createdPath_;       // native, kCreate: the file made, until committed
  std::int64_t appendFrom_ = -1;  // kAppend: the length before, until committed
  int base_ = AT_FDCWD;           // the folder the paths resolve in; borrowed
  UniqueFd fd_;
  std::string buffer_;
};

// For a file the program names itself and puts in place by other means
// (StagedFiles): throws IoError "\"<path>\" is a symbolic link: not
// written" when a symbolic link stands at `path` (internal form).
void RefuseLinkAt(const std::string& path);

// True when a regular file (or a link to one) exists at `path`; a relative
// path resolves in the folder `base` (AT_FDCWD: the current one).
bool FileExists(const std::string& path, int base = AT_FDCWD);
// True when a folder exists at `path`, resolved so too.
bool FolderExists(const std::string& path, int base = AT_FDCWD);

// The whole content of the text file at `path` (internal form; relative in
// the folder `base`), opened as TextFileReader opens it and read in one
// buffer of its size: for a text that is read more than once, and whose
// reading must end before any of it is acted on. Throws what the reader
// throws; reading is a step that an interrupt stops.
std::string ReadWholeTextFile(const std::string& path, int base = AT_FDCWD);

// The lines of a text in memory, split as TextFileReader splits a file's
// (CR LF, LF or a lone CR; the last line may lack its end). A line longer
// than TextFileReader::kMaxLineBytes throws the reader's error, naming
// `path` and the line. The text is borrowed and must outlive this object.
class TextLines {
 public:
  TextLines(std::string_view text, std::string path);

  // The next line without its end, pointing into the text; false at the end.
  bool ReadLineView(std::string_view& line);
  // Bytes the last line took, its line end included.
  std::size_t LastLineBytes() const { return lastLineBytes_; }
  // Number of lines read so far.
  std::int64_t LineNumber() const { return lineNumber_; }

 private:
  std::string_view text_;
  std::string path_;
  std::size_t at_ = 0;
  std::size_t lastLineBytes_ = 0;
  std::int64_t lineNumber_ = 0;
};
// The modification stamp of a file (time, size and inode folded into one
// number), or -1 when it does not exist.
std::int64_t FileStamp(const std::string& path);

}  // namespace kalidor
