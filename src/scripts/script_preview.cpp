#include "scripts/script_preview.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/errors.h"
#include "platform/file_ops.h"
#include "platform/native_path.h"
#include "platform/outside_text.h"
#include "platform/text_file.h"
#include "platform/work_folder.h"
#include "scripts/change_guard.h"
#include "scripts/script_executor.h"
#include "scripts/script_marks.h"
#include "scripts/script_text.h"
#include "scripts/space_check.h"
#include "scripts/transfer_record.h"

namespace kalidor {
namespace {

// What the lines before would have done to the disk: paths (absolute,
// native) that would exist or be gone.
class PreviewModel {
 public:
  bool Exists(const std::string& path) const {
    if (made_.count(path) != 0) return true;
    struct stat info {};
    return gone_.count(path) == 0 && lstat(path.c_str(), &info) == 0;
  }
  bool IsFolder(const std::string& path) const {
    if (made_.count(path) != 0) return madeFolders_.count(path) != 0;
    struct stat info {};
    return gone_.count(path) == 0 && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  bool ParentExists(const std::string& path) const {
    const std::string parent = path.substr(0, path.find_last_of('/'));
    return parent.empty() || IsFolder(parent);
  }
  // True when something would still be in the folder.
  bool HoldsSomething(const std::string& folder) const {
    for (const std::string& path : made_) {
      if (path.size() > folder.size() && path.compare(0, folder.size() + 1, folder + "/") == 0)
        return true;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (!listing) return false;
    while (const dirent* entry = readdir(listing.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && gone_.count(folder + "/" + name) == 0) return true;
    }
    return false;
  }
  void Make(const std::string& path, bool folder) {
    gone_.erase(path);
    made_.insert(path);
    if (folder) madeFolders_.insert(path);
  }
  void Remove(const std::string& path) {
    made_.erase(path);
    madeFolders_.erase(path);
    gone_.insert(path);
  }

 private:
  std::set<std::string> made_, madeFolders_, gone_;
};

// A parameter as the listing shows it and the model keys it: absolute,
// native; a relative one below the work folder.
std::string Native(const WorkFolder& work, const std::string& parameter) {
  return ToNativePath(work.Absolute(parameter));
}

// What the line would do, in words and native paths.
std::string Described(const WorkFolder& work, const ScriptLine& line) {
  switch (line.command) {
    case ScriptCommand::kAttrib:
      return "make writable \"" + Native(work, line.first) + "\"";
    case ScriptCommand::kDel:
      return "delete \"" + Native(work, line.first) + "\"";
    case ScriptCommand::kRd:
      return "remove folder \"" + Native(work, line.first) + "\"";
    case ScriptCommand::kMd:
      return "make folder \"" + Native(work, line.first) + "\"";
    case ScriptCommand::kCopy:
      return "copy \"" + Native(work, line.first) + "\" to \"" + Native(work, line.second) + "\"";
  }
  return {};
}

// What the model says of a line: it would fail (why), or its effect is in
// place already, or it would run.
struct Foreseen {
  std::string why;  // not empty: it would fail
  bool alreadyDone = false;
};

Foreseen Fails(std::string why) { return {std::move(why), false}; }
Foreseen AlreadyDone() { return {{}, true}; }

// True when two existing files hold the same bytes with the same size and
// time (to within two seconds): a copy whose target is so is done.
bool SameFile(int base, const std::string& source, const std::string& target) {
  FileSizeAndTime one, other;
  if (!ReadFileStamp(source, one, base) || !ReadFileStamp(target, other, base)) return false;
  if (one.size != other.size || std::llabs(static_cast<long long>(one.mtime - other.mtime)) > 2)
    return false;
  std::string a, b;
  return ChecksumOfFile(source, ChecksumKind::kXxh128, a, base) &&
         ChecksumOfFile(target, ChecksumKind::kXxh128, b, base) && a == b;
}

// How a copy line onto an existing file is judged: by reading both files
// (done already when they hold the same bytes), or without reading them
// (it would fail), when only the other lines' outcome matters.
enum class ExistingTargets { kCompared, kNotCompared };

// Why the line would fail in the model, or that it is done already, and
// what it would change in the model when it runs.
Foreseen Foresee(const WorkFolder& work, const ScriptLine& line,
                 const std::optional<RecordedFile>& record, bool recorded,
                 const TransferRecord* transfer, ExistingTargets targets, PreviewModel& model) {
  const std::string first = Native(work, line.first);
  const bool guarded =
      line.command == ScriptCommand::kAttrib || line.command == ScriptCommand::kDel;
  if (line.command != ScriptCommand::kMd && !model.Exists(first)) {
    if (line.command != ScriptCommand::kCopy && model.ParentExists(first)) return AlreadyDone();
    return Fails("it is missing");
  }
  if (guarded && recorded && !record) return Fails("its snapshot record line cannot be read");
  if (guarded && record && record->path == line.first) {
    if (std::string change = ChangeSinceRecord(*record, work.fd()); !change.empty())
      return Fails(change);
  }
  switch (line.command) {
    case ScriptCommand::kAttrib:
      return {};
    case ScriptCommand::kDel:
      if (model.IsFolder(first)) return Fails("it is a folder");
      model.Remove(first);
      return {};
    case ScriptCommand::kRd:
      if (!model.IsFolder(first)) return Fails("it is no folder");
      if (model.HoldsSomething(first)) return Fails("the folder would not be empty");
      model.Remove(first);
      return {};
    case ScriptCommand::kMd:
      if (model.IsFolder(first)) return AlreadyDone();
      if (model.Exists(first)) return Fails("something that is no folder has that name");
      if (!model.ParentExists(first)) return Fails("its parent folder is missing");
      model.Make(first, true);
      return {};
    case ScriptCommand::kCopy: {
      const std::string target = Native(work, line.second);
      if (transfer != nullptr && transfer->Find(ToNativePath(line.first)) == nullptr)
        return Fails("the transfer record does not list it");
      if (model.Exists(target)) {
        if (targets == ExistingTargets::kCompared && SameFile(work.fd(), line.first, line.second))
          return AlreadyDone();
        return Fails("another file of that name is there (it is never replaced)");
      }
      if (!model.ParentExists(target)) return Fails("the target's folder is missing");
      model.Make(target, false);
      return {};
    }
  }
  return {};
}

// A message on one line: the executor's reasons come after a CR.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = ' ';
  }
  return text;
}

// Counts what a del or rd line that would run removes.
void CountRemoval(const WorkFolder& work, const ScriptLine& line, PreviewCounts& counts) {
  if (line.command == ScriptCommand::kRd) ++counts.removedFolders;
  if (line.command != ScriptCommand::kDel) return;
  ++counts.deletedFiles;
  struct stat info {};
  if (fstatat(work.fd(), ToNativePath(line.first).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    counts.deletedBytes += static_cast<double>(info.st_size);
}

std::string Preview(const std::string& scriptPath, ExistingTargets targets, PreviewCounts& counts) {
  const std::string text = ReadWholeTextFile(scriptPath);
  WorkFolder work;
  if (!work.Open(FolderPart(scriptPath))) throw KalidorError("Can't set current directory");
  SpaceCheck space(work);
  const ScriptMarks marks = SurveyScript(text, scriptPath, space).marks;
  std::string listing;
  std::int64_t carried = 0;
  std::int64_t& failing = counts.failing;
  if (std::string tooBig = TooBigText(space.TooBigFiles()); !tooBig.empty()) {
    listing += "FAILS before the first line: " + OneLine(tooBig) + "\r";
    ++failing;
  }
  if (std::string shortage = SpaceShortageText(space.Shortages()); !shortage.empty()) {
    listing += "FAILS before the first line: " + OneLine(shortage) + "\r";
    ++failing;
  }
  PreviewModel model;
  std::optional<RecordedFile> record;
  bool recorded = false;
  std::int64_t done = 0;
  // Dest-Copy with a transfer record: the files it lists.
  std::optional<TransferRecord> transfer;
  if (!marks.recordName.empty() && !marks.sourceFolder && FileExists(marks.recordName, work.fd())) {
    try {
      transfer = TransferRecord::Read(marks.recordName, work.fd());
    } catch (const KalidorError& error) {
      listing += "FAILS before the first line: " + OneLine(error.what()) + "\r";
      ++failing;
    }
  }
  TextLines script(text, scriptPath);
  std::string_view line;
  while (script.ReadLineView(line)) {
    std::string_view trimmed = TrimControls(line);
    if (IsRecordLine(trimmed)) {
      recorded = true;
      record = ParseRecordLine(trimmed);
    }
    if (IsSkippedLine(trimmed)) continue;
    ++carried;
    const std::string number = "Line " + std::to_string(script.LineNumber()) + ": ";
    std::string what;
    Foreseen foreseen;
    try {
      ScriptLine parsed = ParseScriptLine(trimmed);
      what = Described(work, parsed);
      foreseen =
          Foresee(work, parsed, record, recorded, transfer ? &*transfer : nullptr, targets, model);
      if (!foreseen.alreadyDone && foreseen.why.empty()) CountRemoval(work, parsed, counts);
    } catch (const std::exception& error) {
      what = FromOem(std::string(trimmed));
      foreseen = Fails(OneLine(error.what()));
    }
    const std::string& why = foreseen.why;
    if (foreseen.alreadyDone) {
      ++done;
      listing += number + "done already: " + what + "\r";
    } else if (why.empty()) {
      listing += number + "would " + what + "\r";
    } else {
      ++failing;
      listing += number + "FAILS " + what + ": " + why + "\r";
    }
  }
  return listing + "Preview of \"" + Native(work, BareFileName(scriptPath)) +
         "\": " + std::to_string(carried) + " lines, " + std::to_string(failing) + " would fail, " +
         std::to_string(done) + " are done already; nothing was changed";
}

}  // namespace

std::string PreviewScript(const std::string& scriptPath, PreviewCounts* counts) {
  PreviewCounts counted;
  std::string listing = Preview(scriptPath, ExistingTargets::kCompared, counted);
  if (counts != nullptr) *counts = counted;
  return listing;
}

void PreviewBat(const std::string& scriptPath, Gui& gui) {
  PreviewCounts counts;
  gui.SetStatus(PreviewScript(scriptPath, &counts));
  const std::int64_t failing = counts.failing;
  if (failing == 0) return;
  gui.MessageBox("Error",
                 std::to_string(failing) + (failing == 1 ? " line" : " lines") +
                     " of the script would fail: see the preview",
                 MsgIcon::kError, MsgButtons::kOk);
}

std::string DeleteQuestion(const std::string& scriptPath, const PreviewCounts& counts) {
  return "This script deletes " + FilesText(counts.deletedFiles, counts.deletedBytes) +
         " and removes " + FoldersText(counts.removedFolders) + ":\r" + ToNativePath(scriptPath) +
         "\rRun it?";
}

bool ConfirmDeletes(const std::string& scriptPath, Gui& gui) {
  PreviewCounts counts;
  Preview(scriptPath, ExistingTargets::kNotCompared, counts);
  if (counts.deletedFiles == 0 && counts.removedFolders == 0) return true;
  return gui.MessageBox("Warning", DeleteQuestion(scriptPath, counts), MsgIcon::kWarning,
                        MsgButtons::kYesNo) == MsgAnswer::kYes;
}

}  // namespace kalidor
