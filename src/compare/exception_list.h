// The exception list: the folders and files that the current exception file
// (EXC file) hides from the result, read into a sorted, grouped form that the
// result filter walks once in step with the result list.
//
// An EXC file holds one relative path a line: a folder ending with a
// backslash (hides the folder and everything below it) or a folder path
// followed by a file name (hides that one file of that folder); blank lines
// and lines beginning with "::" are ignored. A "/" in an entry is read as
// "\", so that a hand-written Linux path works too. In memory every entry is a
// folder path in DirCompare order, carrying either no file list (the whole
// folder) or the names of the files hidden in it, in FileNameCompare order.
// No entry lies below an entry without file list, no folder occurs twice, no
// file list holds a name twice. Entries match by exact bytes: "Data\" and
// "data\" are two folders, as the file system sees them.
//
// The list owns its file lists. The file is read again only when it was
// chosen, removed or appended to (ExcChanged) or when its modification stamp
// differs from the one recorded at the last read (an outside editor saved it).
//
// A file that cannot be read whole (a bad line, an unreadable file, one that
// cannot be created) leaves the list Unreadable(): it is empty, and what it
// would have hidden is unknown, so nothing may be shown or acted on until a
// later read succeeds. Every run tries again while it is so.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui.h"
#include "platform/text_file.h"

namespace kalidor {

struct ExcEntry {
  std::string path;  // relative folder path, ending with a backslash
  // The names of the hidden files of that folder; null: the whole folder.
  std::unique_ptr<std::vector<std::string>> files;
};

class ExceptionList {
 public:
  // The file was chosen, removed or appended to since the last good read.
  bool ExcChanged = true;
  // The file's modification stamp at the end of the last good read.
  std::int64_t ExcFileAge = 0;
  // The next addition writes the separator line first.
  bool ExcSeparatorPending = true;

  const std::vector<ExcEntry>& entries() const { return entries_; }
  // The last read failed; ReadError() is that failure's message.
  bool Unreadable() const { return unreadable_; }
  const std::string& ReadError() const { return readError_; }

  // Brings the list up to date with the exception file `fileText` (the
  // edExcFile text, an internal path; empty or `placeholder` means none).
  // A missing file is announced with a warning through `gui` and created
  // empty. Errors of creating, reading and sorting go to `showError` (the
  // general error display); after such an error the list is empty and
  // Unreadable(), and the next run tries again.
  void RereadExc(const std::string& fileText, const std::string& placeholder, Gui& gui,
                 const std::function<void(const std::exception&)>& showError);

  // Frees every file list and empties the list.
  void ClearExcDirList();

  // A file was chosen or removed (LoadExc, bClrExcClick): it is read at the
  // next run, and the next addition writes a separator line.
  void MarkChosen();

  // Appends `paths` (relative paths, one line each) to the existing file
  // `fileName` (internal path), after `separatorLine` when
  // ExcSeparatorPending; then ExcSeparatorPending is false and ExcChanged
  // true. A file whose last line has no line end gets one first, so that the
  // first appended line does not run into it. Throws IoError when the file
  // cannot be appended to (a missing file included). `rule` says whether a
  // symbolic link at the name is followed (platform/text_file.h).
  void AppendPaths(const std::string& fileName, const std::vector<std::string>& paths,
                   const std::string& separatorLine,
                   TextFileWriter::LinkRule rule = TextFileWriter::LinkRule::kUsersFile);

 private:
  void ReadEntries(const std::string& fileName);
  void SortEntries();
  void RemoveRedundantEntries();
  void GroupFileEntries();
  void Fail(const std::exception& error,
            const std::function<void(const std::exception&)>& showError);

  std::vector<ExcEntry> entries_;
  bool unreadable_ = false;
  std::string readError_;
};

}  // namespace kalidor
