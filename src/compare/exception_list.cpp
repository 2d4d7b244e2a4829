#include "compare/exception_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/errors.h"
#include "platform/native_path.h"
#include "platform/outside_text.h"
#include "platform/posix_file.h"
#include "platform/sys_calls.h"
#include "platform/text_file.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

bool IsComment(std::string_view line) { return line.substr(0, 2) == "::"; }

bool IsFolderPath(const std::string& path) { return !path.empty() && path.back() == '\\'; }

// True when the file is not empty and its last byte ends no line.
bool LacksFinalLineEnd(const std::string& path) {
  UniqueFd fd(sys::Open(ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) return false;
  struct stat info {};
  char last = 0;
  if (fstat(fd.get(), &info) == 0 && info.st_size > 0 &&
      sys::Pread(fd.get(), &last, 1, info.st_size - 1) == 1) {
    return last != '\n' && last != '\r';
  }
  return false;
}

// An entry that names a place outside the root protects nothing the user
// meant: it is an error naming the file, the line number and the line.
void CheckEntry(std::string_view entry, const TextFileReader& reader) {
  std::string_view reason = PathRefusal(entry, PathForm::kRelative);
  if (reason.empty()) return;
  throw KalidorError(std::string(reason) + "\r" +
                     FileLinePlace(reader.path(), reader.LineNumber()) + "\r" + LineExcerpt(entry));
}

void CreateEmptyFile(const std::string& path) {
  TextFileWriter writer(path);
  writer.Commit();
}

}  // namespace

void ExceptionList::RereadExc(const std::string& fileText, const std::string& placeholder, Gui& gui,
                              const std::function<void(const std::exception&)>& showError) {
  if (!ExcChanged && !unreadable_ && FileStamp(fileText) == ExcFileAge) return;
  ClearExcDirList();
  unreadable_ = false;
  readError_.clear();
  if (fileText.empty() || fileText == placeholder) return;
  try {
    if (!FileExists(fileText)) {
      gui.MessageBox(
          "Warning",
          "Exception file not exists\r" + ToNativePath(fileText) + "\rTrying to create...",
          MsgIcon::kWarning, MsgButtons::kOk);
      CreateEmptyFile(fileText);
    }
    ReadEntries(fileText);
    SortEntries();
    RemoveRedundantEntries();
    GroupFileEntries();
  } catch (const std::exception& error) {
    Fail(error, showError);
    return;
  }
  ExcChanged = false;
}

// What was read is no guide to what the file holds: nothing of it is kept.
void ExceptionList::Fail(const std::exception& error,
                         const std::function<void(const std::exception&)>& showError) {
  ClearExcDirList();
  unreadable_ = true;
  readError_ = error.what();
  showError(error);
}

void ExceptionList::ClearExcDirList() { entries_.clear(); }

void ExceptionList::MarkChosen() {
  ExcChanged = true;
  ExcSeparatorPending = true;
}

void ExceptionList::AppendPaths(const std::string& fileName, const std::vector<std::string>& paths,
                                const std::string& separatorLine, TextFileWriter::LinkRule rule) {
  TextFileWriter writer(fileName, TextFileWriter::Mode::kAppend, {}, rule);
  if (LacksFinalLineEnd(fileName)) writer.Write("\r\n");
  if (ExcSeparatorPending) writer.WriteLine(separatorLine);
  for (const auto& path : paths) writer.WriteLine(path);
  writer.Commit();
  ExcSeparatorPending = false;
  ExcChanged = true;
}

// Every entry line as it stands, without file list. A refused entry or a
// read error throws and leaves the list empty: half a list would protect
// only some of what the file names. The stamp is taken before the file is
// read, so that a change made while it is read is seen at the next run.
void ExceptionList::ReadEntries(const std::string& fileName) {
  std::int64_t stamp = FileStamp(fileName);
  TextFileReader reader(fileName);
  std::vector<ExcEntry> read;
  std::string_view line;
  while (reader.ReadLineView(line)) {
    std::string_view trimmed = TrimControls(line);
    if (trimmed.empty() || IsComment(trimmed)) continue;
    // A Linux name cannot hold "/": a hand-written "/" can only mean "\".
    std::string text(trimmed);
    std::replace(text.begin(), text.end(), '/', '\\');
    CheckEntry(text, reader);
    read.push_back(ExcEntry{std::move(text), nullptr});
  }
  entries_ = std::move(read);
  ExcFileAge = stamp;
}

// By PathCompare: a folder before its files, its files before its subfolders.
void ExceptionList::SortEntries() {
  if (entries_.size() < 2) return;
  SortPaths(entries_, 0, static_cast<int>(entries_.size()) - 1,
            [](const ExcEntry& entry) -> const std::string& { return entry.path; });
}

// Drops every entry that lies below the folder entry above it or repeats the
// entry above it. Sorted, everything below a folder follows it directly.
void ExceptionList::RemoveRedundantEntries() {
  if (entries_.empty()) return;
  std::size_t kept = 0;
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    const std::string& upper = entries_[kept].path;
    const std::string& lower = entries_[i].path;
    bool redundant = (IsFolderPath(upper) && lower.starts_with(upper)) || lower == upper;
    if (redundant) continue;
    ++kept;
    if (kept != i) entries_[kept] = std::move(entries_[i]);
  }
  entries_.resize(kept + 1);
}

// Turns each file entry into its folder path with a file list, collecting
// the files of one folder (neighbours after sorting) into one list.
void ExceptionList::GroupFileEntries() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    ExcEntry& entry = entries_[i];
    if (!IsFolderPath(entry.path)) {
      std::size_t split = entry.path.rfind('\\');
      std::size_t nameStart = split == std::string::npos ? 0 : split + 1;
      std::string_view folder = std::string_view(entry.path).substr(0, nameStart);
      std::string name = entry.path.substr(nameStart);
      if (kept > 0 && entries_[kept - 1].files && entries_[kept - 1].path == folder) {
        entries_[kept - 1].files->push_back(std::move(name));
        continue;
      }
      entry.path.resize(nameStart);
      entry.files = std::make_unique<std::vector<std::string>>();
      entry.files->push_back(std::move(name));
    }
    if (kept != i) entries_[kept] = std::move(entry);
    ++kept;
  }
  entries_.resize(kept);
}

}  // namespace kalidor
