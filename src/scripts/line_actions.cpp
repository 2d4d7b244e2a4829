#include "scripts/line_actions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/errors.h"
#include "platform/file_ops.h"
#include "platform/file_system_kind.h"
#include "platform/native_path.h"
#include "platform/no_follow_open.h"
#include "platform/text_file.h"
#include "platform/work_pool.h"
#include "scripts/script_text.h"

namespace kalidor {
namespace {

[[noreturn]] void Fail(const std::string& why) {
  throw KalidorError("Error during operation\r" + why);
}

[[noreturn]] void Fail(const FileOpResult& result) { Fail(result.Reason()); }

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '\\'; }

// True when `path` lies below the folder `folder` (both internal, the
// folder ending with a backslash).
bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// Two last-write times that a copy keeps: the same to within the two
// seconds of a FAT disk.
bool SameTime(const struct timespec& a, const struct timespec& b) {
  const long long difference = (static_cast<long long>(a.tv_sec) - b.tv_sec) * 1000000000LL +
                               (static_cast<long long>(a.tv_nsec) - b.tv_nsec);
  return std::llabs(difference) <= 2000000000LL;
}

struct timespec TimeOf(const FileSizeAndTime& stamp) {
  struct timespec time {};
  time.tv_sec = stamp.mtime;
  time.tv_nsec = stamp.mtimeNanoseconds;
  return time;
}

std::string TimeText(const struct timespec& time) {
  return RecordTimeText(FileTimeToDosDateTime(time.tv_sec));
}

std::string Described(std::int64_t size, const struct timespec& time) {
  return "size " + std::to_string(size) + ", time " + TimeText(time);
}

// The stamp of a regular file (a relative path in `base`), or the failed
// line's error.
FileSizeAndTime StampOf(int base, const std::string& path) {
  FileSizeAndTime stamp;
  if (FileOpResult read = ReadFileStamp(path, stamp, base); !read) Fail(read);
  return stamp;
}

// True when a real folder (no link) stands at `path` in `base`.
bool IsRealFolder(int base, const std::string& path) {
  UniqueFd folder;
  return OpenFolderNoFollowAt(base, ToNativePath(path), folder) == 0;
}

// The checksum of a file's bytes, or the failed line's error.
std::string ChecksumOf(int base, const std::string& path,
                       ChecksumKind kind = ChecksumKind::kXxh128) {
  std::string text;
  if (FileOpResult read = ChecksumOfFile(path, kind, text, base); !read) Fail(read);
  return text;
}

// True when the two files hold the same bytes (by their checksums).
bool SameContent(int base, const std::string& first, const std::string& second) {
  return ChecksumOf(base, first) == ChecksumOf(base, second);
}

// The keep reason of a checked delete: the file differs from its record.
std::string ChangedSinceRecord(const FileSizeAndTime& now, const void* record) {
  return ChangeOf(*static_cast<const RecordedFile*>(record), now);
}

std::string Quoted(const std::string& path) { return "\"" + ToNativePath(path) + "\""; }

// What Dest-Copy asks of the copy of a carried file: the recorded bytes,
// permission bits and time.
void CheckedCopyInputs(const TransferRecordEntry& entry, CopyControl& control) {
  control.expectedChecksum = entry.checksum;
  control.mode = entry.mode;
  control.mtime = entry.mtime;
}

// Runs work(i) for each i in [0, count) on the work pool, the consecutive
// items of one folder (folderOf) one after another on one thread: the names
// of a folder change under its lock in the kernel, so the threads of other
// folders work while one folder's items wait for none.
void ForEachFolderRun(std::size_t count, const std::function<std::size_t(std::size_t)>& folderOf,
                      const std::function<void(std::size_t)>& work) {
  std::vector<std::size_t> starts;
  for (std::size_t index = 0; index < count; ++index) {
    if (index == 0 || folderOf(index) != folderOf(index - 1)) starts.push_back(index);
  }
  starts.push_back(count);
  WorkPool::Shared().ForEachPart(starts.size() - 1, [&](std::size_t run) {
    for (std::size_t index = starts[run]; index < starts[run + 1]; ++index) work(index);
  });
}

}  // namespace

std::string RunTotalsText(const RunTotals& totals) {
  std::string text;
  auto add = [&text](const std::string& part) {
    if (!text.empty()) text += "  ";
    text += part;
  };
  auto counts = [](const char* label, std::int64_t folders, std::int64_t files, double bytes) {
    char size[400];
    std::snprintf(size, sizeof(size), "%.0f", bytes);
    return std::string(label) + " Folders: " + std::to_string(folders) +
           "  Files: " + std::to_string(files) + "  Total size: " + size;
  };
  if (totals.copies)
    add(counts("Copied", totals.foldersMade, totals.filesCopied, totals.bytesCopied));
  if (totals.removals)
    add(counts("Removed", totals.foldersRemoved, totals.filesDeleted, totals.bytesDeleted));
  auto lines = [](std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " line" : " lines");
  };
  if (totals.alreadyDone > 0) add("Already done: " + lines(totals.alreadyDone));
  if (totals.failed > 0) add("Failed: " + lines(totals.failed));
  return text;
}

LineActions::LineActions(ScriptMarks marks, std::string scriptName, const WorkFolder& work,
                         Gui& gui)
    : marks_(std::move(marks)), scriptName_(std::move(scriptName)), work_(work), gui_(gui) {}

void LineActions::Guard::Take(std::string_view trimmed) {
  present = true;
  file = ParseRecordLine(trimmed);
}

void LineActions::Prepare() {
  umask_ = umask(0);
  umask(umask_);
  if (!marks_.folder.empty()) {
    UniqueFd folder;
    const int error = OpenFolderNoFollow(ToNativePath(marks_.folder), folder);
    const std::string which = std::string("The ") +
                              (marks_.sourceFolder ? "Source" : "Destination") + " folder " +
                              Quoted(marks_.folder) + " that this script works in ";
    if (error == ELOOP) {
      throw KalidorError(which +
                         "lies below a symbolic link, which no line acts through (scan "
                         "the real path instead): no line was carried out");
    }
    if (error != 0) {
      throw KalidorError(which + "is missing (is its disk mounted?): no line was carried out");
    }
  }
  CheckSiblings();
  LoadRecord();
}

void LineActions::CheckSiblings() const {
  if (marks_.setId.empty()) return;
  for (const std::string& sibling : SiblingScriptNames(scriptName_)) {
    if (!FileExists(sibling, work_.fd())) continue;
    const ScriptMarks theirs = ReadScriptMarks(sibling, work_.fd());
    if (theirs.setId == marks_.setId) continue;
    throw KalidorError("The script " + Quoted(work_.Absolute(sibling)) + " beside " +
                       Quoted(work_.Absolute(scriptName_)) +
                       " belongs to another set of scripts: they come from different /MKBAT " +
                       "runs, and running them together would mix two synchronizations.\r" +
                       "Write the scripts again with /MKBAT (Create BAT-files), then run them " +
                       "in order: no line was carried out");
  }
}

void LineActions::LoadRecord() {
  if (marks_.recordName.empty() || marks_.setId.empty()) return;
  const std::string& name = marks_.recordName;
  if (marks_.sourceFolder) {
    recording_ = true;
    collected_.setId = marks_.setId;
    if (!FileExists(name, work_.fd())) return;
    try {
      TransferRecord earlier = TransferRecord::Read(name, work_.fd());
      if (earlier.setId == marks_.setId) previous_ = std::move(earlier);
    } catch (const KalidorError&) {
      // An earlier record that cannot be read is replaced; what it listed
      // is checked again byte for byte where its files lie.
    }
    return;
  }
  if (!FileExists(name, work_.fd())) {
    gui_.MessageBox("Warning",
                    "No transfer record " + Quoted(work_.Absolute(name)) +
                        " lies beside the script: the carried files are copied without being " +
                        "checked (Source-Copy was run by the command interpreter, or its record " +
                        "was lost).",
                    MsgIcon::kWarning, MsgButtons::kOk);
    return;
  }
  record_ = TransferRecord::Read(name, work_.fd());
  checking_ = true;
  if (record_.setId != marks_.setId) {
    throw KalidorError("The transfer record " + Quoted(work_.Absolute(name)) +
                       " belongs to another set of scripts: run this set's Source-Copy first, " +
                       "or write the scripts again with /MKBAT: no line was carried out");
  }
}

void LineActions::CheckShape(const ScriptLine& line) const {
  if (marks_.folder.empty()) return;
  auto rooted = [this](const std::string& path) {
    if (!IsAbsolute(path) || !Below(path, marks_.folder))
      Fail("the path lies outside " + Quoted(marks_.folder) + ", the folder this script works in");
  };
  auto transfer = [](const std::string& path) {
    if (IsAbsolute(path)) Fail("a path of the transfer folder must be relative");
  };
  switch (line.command) {
    case ScriptCommand::kAttrib:
    case ScriptCommand::kDel:
    case ScriptCommand::kRd:
      rooted(line.first);
      return;
    case ScriptCommand::kMd:
      if (marks_.sourceFolder) {
        transfer(line.first);
      } else {
        rooted(line.first);
      }
      return;
    case ScriptCommand::kCopy:
      if (marks_.sourceFolder) {
        rooted(line.first);
        transfer(line.second);
      } else {
        transfer(line.first);
        rooted(line.second);
      }
      return;
  }
}

bool LineActions::Gone(const std::string& path, int error) const {
  if (error != ENOENT) return false;
  if (!marks_.folder.empty() && Below(path, marks_.folder)) return true;  // the root is there
  ParentFolder parent;
  return OpenParentNoFollowAt(work_.fd(), ToNativePath(path), parent) == 0;
}

// A file that a del line finds missing may lie aside in its folder, where
// a run that was cut off (killed, a power cut) left it before its delete:
// such files get their names again, once a run for each folder, so that
// their lines delete them as they would have. True when the file of
// `path` is back.
bool LineActions::RestoredAside(const std::string& path) {
  ParentFolder parent;
  const std::string native = ToNativePath(path);
  if (OpenParentNoFollowAt(work_.fd(), native, parent) != 0) return false;
  if (!sweptFolders_.insert(native.substr(0, native.rfind(parent.name))).second) return false;
  if (RestoreLeftAside(parent.folder.get()) == 0) return false;
  FileSizeAndTime stamp;
  return ReadFileStamp(parent.name, stamp, parent.folder.get()).error != ENOENT;
}

// `stamp` gets the file's stamp when the check read it (the del that
// follows counts its bytes by it instead of reading it again).
void LineActions::CheckGuard(const ScriptLine& line, bool& gone,
                             std::optional<FileSizeAndTime>& stamp) const {
  gone = false;
  stamp.reset();
  if (!guard_.present) return;
  if (!guard_.file) Fail("its snapshot record line cannot be read");
  if (guard_.file->path != line.first) return;
  FileSizeAndTime now;
  if (FileOpResult read = ReadFileStamp(line.first, now, work_.fd()); !read) {
    if (Gone(line.first, read.error)) {
      gone = true;
      return;
    }
    Fail(read);
  }
  if (std::string change = ChangeOf(*guard_.file, stamp.emplace(now)); !change.empty())
    Fail(change);
}

void LineActions::TakeNextLine(std::string_view trimmed) {
  nextRemoves_.clear();
  if (trimmed.empty() || IsSkippedLine(trimmed)) return;
  try {
    ScriptLine next = ParseScriptLine(trimmed);
    if (next.command == ScriptCommand::kDel || next.command == ScriptCommand::kRd)
      nextRemoves_ = std::move(next.first);
  } catch (const std::exception&) {
    // the line reports its own error when it runs
  }
}

// `stamped`: the file's record check has just read it as a regular file.
LineOutcome LineActions::Attrib(const std::string& path, bool stamped) {
  if (path == nextRemoves_) {
    // Windows needs it for the deletion; Linux does not, and the file's
    // mode stays as it was should the deletion fail.
    if (stamped) return LineOutcome::kDone;
    FileSizeAndTime stamp;
    FileOpResult there = ReadFileStamp(path, stamp, work_.fd());
    if (there || there.error == EISDIR) return LineOutcome::kDone;
    if (Gone(path, there.error)) return LineOutcome::kAlreadyDone;
    Fail(there);
  }
  FileOpResult result = ClearReadOnly(path, work_.fd());
  if (result) return LineOutcome::kDone;
  if (Gone(path, result.error)) return LineOutcome::kAlreadyDone;
  Fail(result);
}

LineOutcome LineActions::Delete(const std::string& path, std::optional<FileSizeAndTime> stamp) {
  totals_.removals = true;
  if (!stamp) {
    FileSizeAndTime read;
    if (ReadFileStamp(path, read, work_.fd())) stamp = read;
  }
  FileOpResult result;
  if (guard_.file && guard_.file->path == path) {
    // Checked on the file that goes, after it was moved aside: a file saved
    // under the name meanwhile is another file, and stays.
    std::string kept;
    result = DeleteFileUnlessKept(path, ChangedSinceRecord, &*guard_.file, kept, work_.fd());
    if (!kept.empty()) Fail(kept);
  } else {
    result = DeleteFile(path, work_.fd());
    if (result.error == ENOENT && RestoredAside(path)) result = DeleteFile(path, work_.fd());
  }
  if (!result) {
    if (Gone(path, result.error)) return LineOutcome::kAlreadyDone;
    Fail(result);
  }
  ++totals_.filesDeleted;
  if (stamp) totals_.bytesDeleted += static_cast<double>(stamp->size);
  return LineOutcome::kDone;
}

LineOutcome LineActions::RemoveFolder(const std::string& path) {
  totals_.removals = true;
  FileOpResult result = kalidor::RemoveFolder(path, work_.fd());
  if (!result) {
    if (Gone(WithoutTrailingBackslash(path), result.error)) return LineOutcome::kAlreadyDone;
    Fail(result);
  }
  ++totals_.foldersRemoved;
  return LineOutcome::kDone;
}

LineOutcome LineActions::MakeFolder(const std::string& path) {
  totals_.copies = true;
  if (TakeAhead(true, path, std::string()) != nullptr) {
    ++totals_.foldersMade;
    return LineOutcome::kDone;
  }
  FileOpResult result = kalidor::MakeFolder(path, work_.fd());
  if (result) {
    ++totals_.foldersMade;
    return LineOutcome::kDone;
  }
  if (result.error == EEXIST) {
    if (IsRealFolder(work_.fd(), path)) return LineOutcome::kAlreadyDone;
    Fail("something that is no folder has that name");
  }
  Fail(result);
}

// Source-Copy: a Source file into the transfer folder.
LineOutcome LineActions::CopyIntoTransfer(const std::string& source, const std::string& target) {
  const std::string path = ToNativePath(target);
  CopyControl control;
  std::string checksum;
  FileSizeAndTime copied;
  if (recording_) {
    control.checksum = &checksum;
    control.sourceStamp = &copied;
  }
  const int base = work_.fd();
  FileOpResult result = Copy(source, target, control);
  if (result) {
    ++totals_.filesCopied;
    if (recording_) {
      totals_.bytesCopied += static_cast<double>(copied.size);
      collected_.Put({path, copied.size, TimeOf(copied), copied.mode, checksum});
    } else {
      totals_.bytesCopied += static_cast<double>(StampOf(base, target).size);
    }
    return LineOutcome::kDone;
  }
  if (result.error != EEXIST) Fail(result);
  // Something of that name is there: this line's copy from a run before, or
  // an older file that must not pass for the new one.
  const FileSizeAndTime there = StampOf(base, target);
  const FileSizeAndTime wanted = StampOf(base, source);
  const bool same = there.size == wanted.size && SameTime(TimeOf(there), TimeOf(wanted));
  if (same && !recording_) return LineOutcome::kAlreadyDone;
  if (same) {
    const TransferRecordEntry* earlier = previous_.Find(path);
    if (earlier != nullptr && earlier->size == wanted.size &&
        earlier->mtime.tv_sec == wanted.mtime &&
        earlier->mtime.tv_nsec == wanted.mtimeNanoseconds) {
      collected_.Put(*earlier);
      return LineOutcome::kAlreadyDone;
    }
    const std::string ours = ChecksumOf(base, source);
    if (ours == ChecksumOf(base, target)) {
      collected_.Put({path, wanted.size, TimeOf(wanted), wanted.mode, ours});
      return LineOutcome::kAlreadyDone;
    }
  }
  collected_.Remove(path);
  previous_.Remove(path);
  Fail("an older file of that name is in the transfer folder (" +
       Described(there.size, TimeOf(there)) +
       "; the Source file: " + Described(wanted.size, TimeOf(wanted)) + ")");
}

// Dest-Copy with a transfer record: a carried file into the Destination,
// only when it is what Source-Copy copied.
LineOutcome LineActions::CopyOutOfTransfer(const std::string& source, const std::string& target) {
  const TransferRecordEntry* entry = record_.Find(ToNativePath(source));
  if (entry == nullptr) {
    Fail("the transfer record does not list it: it is left from an earlier round or was put " +
         std::string("there by hand, and is not copied"));
  }
  const int base = work_.fd();
  const FileSizeAndTime carried = StampOf(base, source);
  if (carried.size != entry->size) {
    Fail("damaged on the transfer disk: its size differs from the transfer record (recorded " +
         std::to_string(entry->size) + " bytes, now " + std::to_string(carried.size) + ")");
  }
  CopyControl control;
  CheckedCopyInputs(*entry, control);
  FileOpResult result = Copy(source, target, control);
  if (result) {
    ++totals_.filesCopied;
    totals_.bytesCopied += static_cast<double>(entry->size);
    return LineOutcome::kDone;
  }
  if (result.error == kChecksumDiffers) Fail("damaged on the transfer disk: checksum differs");
  if (result.error != EEXIST) Fail(result);
  const FileSizeAndTime there = StampOf(base, target);
  if (there.size == entry->size && SameTime(TimeOf(there), entry->mtime)) {
    ChecksumKind kind = ChecksumKind::kXxh128;
    (void)ParseChecksumKind(entry->checksum, kind);
    if (ChecksumOf(base, target, kind) == entry->checksum) return LineOutcome::kAlreadyDone;
  }
  Fail("another file of that name is in the Destination folder (" +
       Described(there.size, TimeOf(there)) +
       "; the carried file: " + Described(entry->size, entry->mtime) + ")");
}

// A copy without a transfer record.
LineOutcome LineActions::CopyPlain(const std::string& source, const std::string& target) {
  CopyControl control;
  FileSizeAndTime copied;
  control.sourceStamp = &copied;
  // A disk without permission bits shows every file as 0777: such a mode
  // says nothing about the file, so the copy gets what a new file gets.
  const int base = work_.fd();
  control.mode = PlainCopyMode(source);
  FileOpResult result = Copy(source, target, control);
  if (result) {
    ++totals_.filesCopied;
    totals_.bytesCopied += static_cast<double>(copied.size);
    return LineOutcome::kDone;
  }
  if (result.error != EEXIST) Fail(result);
  const FileSizeAndTime there = StampOf(base, target);
  const FileSizeAndTime wanted = StampOf(base, source);
  if (there.size == wanted.size && SameTime(TimeOf(there), TimeOf(wanted)) &&
      SameContent(base, source, target))
    return LineOutcome::kAlreadyDone;
  const bool intoTransfer = !IsAbsolute(target);
  Fail(std::string(intoTransfer ? "an older file of that name is in the transfer folder ("
                                : "another file of that name is in the Destination folder (") +
       Described(there.size, TimeOf(there)) +
       "; the file to copy: " + Described(wanted.size, TimeOf(wanted)) + ")");
}

std::optional<mode_t> LineActions::PlainCopyMode(const std::string& source) const {
  if (!IsAbsolute(source) && !FileSystemOf(work_.fd(), ToNativePath(source)).keepsPermissions)
    return 0666 & ~umask_;
  return std::nullopt;
}

LineActions::AheadCopy* LineActions::TakeAhead(bool folder, const std::string& source,
                                               const std::string& target) {
  for (AheadCopy& ahead : ahead_) {
    if (ahead.folder != folder || !ahead.made || ahead.taken || ahead.source != source ||
        ahead.target != target)
      continue;
    ahead.taken = true;
    return ahead.result ? &ahead : nullptr;  // a failure is met again in the line's turn
  }
  return nullptr;
}

FileOpResult LineActions::Copy(const std::string& source, const std::string& target,
                               const CopyControl& control) {
  if (const AheadCopy* ahead = TakeAhead(false, source, target)) {
    if (control.checksum != nullptr) *control.checksum = ahead->checksum;
    if (control.sourceStamp != nullptr) *control.sourceStamp = ahead->stamp;
    return ahead->result;
  }
  return CopyFileNoReplace(source, target, control, work_.fd());
}

// On a pool thread: reads only what Prepare set and the copy's own fields.
void LineActions::CopyAhead(AheadCopy& copy) const {
  CopyControl control;
  if (recording_) control.checksum = &copy.checksum;
  control.sourceStamp = &copy.stamp;
  if (checking_) {
    CheckedCopyInputs(*record_.Find(ToNativePath(copy.source)), control);
  } else if (!recording_) {
    control.mode = PlainCopyMode(copy.source);
  }
  copy.result = CopyFileNoReplace(copy.source, copy.target, control, work_.fd());
  copy.made = true;
}

void LineActions::RunAhead(const std::vector<ScriptLine>& lines) {
  ahead_.clear();
  ahead_.reserve(lines.size());
  for (const ScriptLine& line : lines) {
    // A line that fails before its work is left to fail in its turn.
    try {
      CheckShape(line);
    } catch (const KalidorError&) {
      continue;
    }
    const bool folder = line.command == ScriptCommand::kMd;
    if (!folder && checking_ && record_.Find(ToNativePath(line.first)) == nullptr) continue;
    AheadCopy& ahead = ahead_.emplace_back();
    ahead.folder = folder;
    ahead.source = line.first;
    ahead.target = line.second;
    if (!folder) continue;
    // The folders first, in line order: the copies after them go into them.
    ahead.result = kalidor::MakeFolder(line.first, work_.fd());
    ahead.made = true;
  }
  WorkPool::Shared().ForEachPart(ahead_.size(), [this](std::size_t part) {
    if (!ahead_[part].folder) CopyAhead(ahead_[part]);
  });
}

void LineActions::UndoAhead() {
  for (auto ahead = ahead_.rbegin(); ahead != ahead_.rend(); ++ahead) {
    if (!ahead->made || !ahead->result || ahead->taken) continue;
    if (ahead->folder) {
      (void)kalidor::RemoveFolder(ahead->source, work_.fd());  // fails when not empty
    } else {
      // A new file this run made (copies never replace one): nothing was there before.
      (void)kalidor::DeleteFile(ahead->target, work_.fd());
    }
  }
  ahead_.clear();
  // The files and folders of lines that had their turn go, as their lines
  // said; the other files get their names again (their lines never had a
  // turn), and no other folder was touched.
  (void)FinishDeletes();
  ForgetRemovalsAhead();
}

// The folder and the name of `line`'s file, its folder opened once for the
// window (`opened`: by folder path, an index in folders_); false when it is
// not to be moved ahead (it fails before its work, or its folder cannot be
// opened: its turn says why).
bool LineActions::PrepareDelete(const ScriptLine& line, AheadDelete& ahead,
                                std::unordered_map<std::string, std::size_t>& opened) {
  if (ahead.guard.present && !ahead.guard.file) return false;
  try {
    CheckShape(line);
  } catch (const KalidorError&) {
    return false;
  }
  std::string folderPath;
  return ParentOnce(line.first, opened, ahead.folder, ahead.name, folderPath);
}

// The last component of `path` (`name`, native) and the folder holding it
// (`folder` in folders_, opened once for the window: `opened` by native
// folder path; `folderPath`), as OpenParentNoFollowAt splits and opens
// them; false when that folder cannot be opened.
bool LineActions::ParentOnce(const std::string& path,
                             std::unordered_map<std::string, std::size_t>& opened,
                             std::size_t& folder, std::string& name, std::string& folderPath) {
  const std::string native = ToNativePath(path);
  const auto end = native.find_last_not_of('/');
  if (end == std::string::npos) return false;
  const auto slash = native.rfind('/', end);
  folderPath = slash == std::string::npos ? std::string(".")
               : slash == 0               ? std::string("/")
                                          : native.substr(0, slash);
  const auto start = slash == std::string::npos ? 0 : slash + 1;
  name = native.substr(start, end + 1 - start);
  auto [known, inserted] = opened.try_emplace(folderPath, folders_.size());
  if (inserted) {
    UniqueFd fd;
    if (OpenFolderNoFollowAt(work_.fd(), folderPath, fd) != 0) fd = UniqueFd();
    folders_.push_back(std::move(fd));
  }
  folder = known->second;
  return folders_[folder].IsOpen();
}

void LineActions::ForgetRemovalsAhead() {
  deletes_.clear();
  removals_.clear();
  folders_.clear();
  nextDelete_ = 0;
  nextRemoval_ = 0;
}

void LineActions::RunRemovalsAhead(const std::vector<ScriptLine>& lines) {
  ForgetRemovalsAhead();
  removals_.reserve(lines.size());
  std::unordered_map<std::string, std::size_t> opened;
  // The rd lines so far whose folders lie in a folder, by its native path.
  std::unordered_map<std::string, std::vector<std::size_t>> inFolder;
  for (const ScriptLine& line : lines) {
    const std::size_t index = removals_.size();
    AheadRemoval& removal = removals_.emplace_back();
    removal.path = line.first;
    try {
      CheckShape(line);
    } catch (const KalidorError&) {
      continue;
    }
    std::string folderPath;
    removal.ready = ParentOnce(line.first, opened, removal.folder, removal.name, folderPath);
    if (!removal.ready) continue;
    const std::string self =
        folderPath == "." ? removal.name
                          : (folderPath == "/" ? std::string() : folderPath) + "/" + removal.name;
    removal.depth = static_cast<std::size_t>(std::count(self.begin(), self.end(), '/'));
    if (auto found = inFolder.find(self); found != inFolder.end()) {
      removal.inside = std::move(found->second);
      inFolder.erase(found);
      for (std::size_t earlier : removal.inside) removal.allowed.push_back(removals_[earlier].name);
    }
    inFolder[folderPath].push_back(index);
  }
  WorkPool::Shared().ForEachPart(removals_.size(), [this](std::size_t part) {
    AheadRemoval& removal = removals_[part];
    if (removal.ready)
      removal.error =
          FolderHoldsOnly(folders_[removal.folder].get(), removal.name, removal.allowed);
  });
  // Line order: the folders in a folder come before it.
  for (AheadRemoval& removal : removals_) {
    removal.empty = removal.ready && removal.error == 0 &&
                    std::all_of(removal.inside.begin(), removal.inside.end(),
                                [this](std::size_t earlier) { return removals_[earlier].empty; });
  }
}

bool LineActions::RemovalWaits(std::size_t index) const {
  return index < removals_.size() && !removals_[index].empty;
}

bool LineActions::TakeRemovalAhead(const std::string& path) {
  for (std::size_t index = nextRemoval_; index < removals_.size(); ++index) {
    AheadRemoval& removal = removals_[index];
    if (removal.path != path) continue;
    nextRemoval_ = index + 1;
    if (!removal.empty || removal.taken) return false;
    removal.taken = true;
    return true;
  }
  return false;
}

// The folders of the rd lines that had their turn, the deepest first, each
// depth at once on the pool.
std::vector<LineActions::LateFailure> LineActions::FinishRemovals() {
  std::vector<LateFailure> failed;
  std::vector<std::size_t> going;
  for (std::size_t index = 0; index < removals_.size(); ++index) {
    if (removals_[index].taken && !removals_[index].removed) going.push_back(index);
  }
  std::stable_sort(going.begin(), going.end(), [this](std::size_t a, std::size_t b) {
    return removals_[a].depth > removals_[b].depth;
  });
  for (std::size_t from = 0; from < going.size();) {
    std::size_t to = from;
    while (to < going.size() && removals_[going[to]].depth == removals_[going[from]].depth) ++to;
    WorkPool::Shared().ForEachPart(to - from, [this, &going, from](std::size_t part) {
      AheadRemoval& removal = removals_[going[from + part]];
      removal.error = RemoveFolderAt(folders_[removal.folder].get(), removal.name);
    });
    from = to;
  }
  for (std::size_t index : going) {
    AheadRemoval& removal = removals_[index];
    removal.removed = true;
    if (removal.error == 0) continue;
    --totals_.foldersRemoved;
    failed.push_back({true, index});
  }
  std::sort(failed.begin(), failed.end(),
            [](const LateFailure& a, const LateFailure& b) { return a.index < b.index; });
  return failed;
}

// On a pool thread: reads only its own fields and the open folders.
void LineActions::MoveAsideAhead(AheadDelete& ahead) const {
  const KeepReason keep = ahead.checked ? ChangedSinceRecord : nullptr;
  const void* context = ahead.checked ? &*ahead.guard.file : nullptr;
  ahead.error = MoveAside(folders_[ahead.folder].get(), ahead.name, keep, context, ahead.file);
  ahead.moved = ahead.error == 0;
}

void LineActions::RunDeletesAhead(const std::vector<DeleteAhead>& lines) {
  ForgetRemovalsAhead();
  deletes_.reserve(lines.size());
  std::unordered_map<std::string, std::size_t> opened;
  Guard guard = guard_;
  for (const DeleteAhead& line : lines) {
    AheadDelete& ahead = deletes_.emplace_back();
    ahead.path = line.line.first;
    if (!line.record.empty()) guard.Take(line.record);
    ahead.guard = guard;
    ahead.checked = guard.file && guard.file->path == ahead.path;
    ahead.ready = PrepareDelete(line.line, ahead, opened);
  }
  ForEachFolderRun(
      deletes_.size(), [this](std::size_t index) { return deletes_[index].folder; },
      [this](std::size_t index) {
        if (deletes_[index].ready) MoveAsideAhead(deletes_[index]);
      });
}

std::vector<LineActions::LateFailure> LineActions::FinishDeletes() {
  std::vector<LateFailure> failed = FinishRemovals();
  std::vector<std::size_t> going;
  for (std::size_t index = 0; index < deletes_.size(); ++index) {
    AheadDelete& ahead = deletes_[index];
    if (!ahead.moved) continue;
    if (ahead.taken) {
      going.push_back(index);
      continue;
    }
    // Every line of the window had its turn; one that took no outcome did
    // its own work, and its file is none of this window's to delete.
    (void)PutBackAside(folders_[ahead.folder].get(), ahead.file);
    ahead.moved = false;
  }
  if (going.empty()) return failed;
  ForEachFolderRun(
      going.size(), [this, &going](std::size_t part) { return deletes_[going[part]].folder; },
      [this, &going](std::size_t part) {
        AheadDelete& ahead = deletes_[going[part]];
        ahead.error = UnlinkAside(folders_[ahead.folder].get(), ahead.file);
      });
  for (std::size_t index : going) {
    AheadDelete& ahead = deletes_[index];
    ahead.moved = false;
    if (ahead.error == 0) continue;
    (void)PutBackAside(folders_[ahead.folder].get(), ahead.file);
    Uncount(ahead);
    failed.push_back({false, index});
  }
  return failed;
}

bool LineActions::WithGuardOf(const LateFailure& failure, const std::function<bool()>& carryOut) {
  const Guard saved = guard_;
  const std::string savedNext = nextRemoves_;
  if (!failure.folder) guard_ = deletes_[failure.index].guard;
  nextRemoves_.clear();
  struct Restore {
    LineActions& actions;
    const Guard& guard;
    const std::string& next;
    ~Restore() {
      actions.guard_ = guard;
      actions.nextRemoves_ = next;
    }
  } restore{*this, saved, savedNext};
  return carryOut();
}

std::size_t LineActions::FindDeleteAhead(const std::string& path) const {
  for (std::size_t index = nextDelete_; index < deletes_.size(); ++index) {
    if (deletes_[index].path == path) return index;
  }
  return deletes_.size();
}

bool LineActions::AttribTakesAhead(const std::string& path) const {
  if (path != nextRemoves_) return false;
  for (std::size_t index = nextRemoval_; index < removals_.size(); ++index) {
    const AheadRemoval& removal = removals_[index];
    if (removal.path == path) return removal.empty && !removal.taken;
  }
  const std::size_t index = FindDeleteAhead(path);
  return index < deletes_.size() && deletes_[index].moved && !deletes_[index].taken;
}

const LineActions::AheadDelete* LineActions::TakeDeleteAhead(const std::string& path) {
  const std::size_t index = FindDeleteAhead(path);
  if (index == deletes_.size()) return nullptr;
  nextDelete_ = index + 1;
  AheadDelete& ahead = deletes_[index];
  if (!ahead.moved || ahead.taken) return nullptr;  // a failure is met again in the line's turn
  ahead.taken = true;
  return &ahead;
}

void LineActions::Uncount(const AheadDelete& ahead) {
  --totals_.filesDeleted;
  totals_.bytesDeleted -= static_cast<double>(ahead.file.stamp.size);
}

void LineActions::CarryOut(const ScriptLine& line) {
  if (CarryOutOnce(line) == LineOutcome::kAlreadyDone) ++totals_.alreadyDone;
}

LineOutcome LineActions::CarryOutOnce(const ScriptLine& line) {
  CheckShape(line);
  bool gone = false;
  std::optional<FileSizeAndTime> stamp;
  switch (line.command) {
    case ScriptCommand::kAttrib:
      // The file its del line moved aside ahead was there, as recorded.
      if (AttribTakesAhead(line.first)) return LineOutcome::kDone;
      CheckGuard(line, gone, stamp);
      if (gone && RestoredAside(line.first)) CheckGuard(line, gone, stamp);
      return gone ? LineOutcome::kAlreadyDone : Attrib(line.first, stamp.has_value());
    case ScriptCommand::kDel:
      if (const AheadDelete* ahead = TakeDeleteAhead(line.first)) {
        totals_.removals = true;
        ++totals_.filesDeleted;
        totals_.bytesDeleted += static_cast<double>(ahead->file.stamp.size);
        return LineOutcome::kDone;
      }
      CheckGuard(line, gone, stamp);
      if (gone && RestoredAside(line.first)) CheckGuard(line, gone, stamp);
      if (gone) {
        totals_.removals = true;
        return LineOutcome::kAlreadyDone;
      }
      return Delete(line.first, stamp);
    case ScriptCommand::kRd:
      if (TakeRemovalAhead(line.first)) {
        totals_.removals = true;
        ++totals_.foldersRemoved;
        return LineOutcome::kDone;
      }
      return RemoveFolder(line.first);
    case ScriptCommand::kMd:
      return MakeFolder(line.first);
    case ScriptCommand::kCopy:
      totals_.copies = true;
      if (recording_) return CopyIntoTransfer(line.first, line.second);
      if (checking_) return CopyOutOfTransfer(line.first, line.second);
      return CopyPlain(line.first, line.second);
  }
  throw KalidorError("Unknown operation");
}

void LineActions::Finish() {
  if (!recording_) return;
  // What an earlier run recorded and this one did not reach stays listed.
  previous_.ForEach([this](const TransferRecordEntry& entry) {
    if (collected_.Find(entry.path) == nullptr) collected_.Put(entry);
  });
  TextFileWriter out(work_.fd(), marks_.recordName, TextFileWriter::Mode::kReplace, {},
                     TextFileWriter::LinkRule::kProgramsFile);
  out.Write(collected_.Text());
  out.Commit();
}

}  // namespace kalidor
