// What the lines of one script run do to the disk, with what the run knows
// beyond the line at hand: the script's marks (script_marks.h), the record
// lines of the Destination deletion script (change_guard.h), the transfer
// record (transfer_record.h) and what the lines did so far.
//
// A line whose effect is already in place is done, not an error, so that a
// script run again after an interruption goes through quietly: a del or
// attrib.exe of a file that is gone, an rd of a folder that is gone, an md
// of a folder that exists, a copy whose target exists with the size and
// time (and, where the transfer record has one, the checksum) of what it
// would copy. "Gone" needs its folder, or the script's marked root, to be
// there: a disk that is not mounted never passes for a finished run. A file
// that exists but differs still fails, and is never replaced.
//
// In a script with a transfer record line, Source-Copy records every file it
// copies (size, time to the nanosecond, permission bits, checksum of the
// bytes the copy holds) and Finish() writes the record; Dest-Copy puts in
// place only files the record lists and whose bytes match it, with the
// recorded permission bits and time. Without a record (scripts run by the
// command interpreter, or older ones) a copy out of a file system without
// permission bits (FAT, exFAT) gets 0666 less the umask, never the 0777 such
// a disk shows.
//
// In a marked script (one with a folder line) every absolute path must lie
// below the marked folder, and the paths of the transfer folder must be
// relative: an edited line cannot reach outside the synchronized folders.
//
// Lines ahead: RunAhead carries out a window of md and copy lines before
// their turn, the mds in line order on the run's thread, then the copies at
// once on the work pool (platform/work_pool.h); each line then takes the
// outcome of its own work instead of doing it, when that work succeeded. A
// line whose work ahead failed does it again in its turn, so that its error
// (and what Retry does) is the one of a run of one line after another.
// Everything else a line does (its checks, what it counts, its error, the
// record) stays on the run's thread, in line order. A copy made ahead is
// the copy its line would make: the same CopyControl, the same
// never-replacing CopyFileNoReplace, synced before it gets its name.
//
// Deletes ahead: RunDeletesAhead carries out a window of del lines before
// their turn as far as it can be undone: each file is checked against its
// record line, moved aside in its folder and checked again there (the
// checked delete's own first steps, platform/file_ops.h MoveAside), at once
// on the work pool, each folder opened once for the window. A del line (and
// the attrib.exe line just before it that names the same file) then takes
// that outcome in its turn; FinishDeletes deletes the files of the lines
// that had their turn, at once on the pool; UndoAhead gives the others their
// names again. A line whose work ahead did not succeed (the file changed,
// is missing, is no regular file) does its work in its turn, so that its
// error is the one of a run of one line after another; one whose file is
// missing first gives the files that a run cut off left aside in its
// folder their names again (platform/file_ops.h RestoreLeftAside). The rd
// lines after them are checked ahead and removed after their turns
// (RunRemovalsAhead).
//
// One object per run, on the run's thread (the copies and moves ahead run on
// pool threads inside RunAhead and RunDeletesAhead, the deletes inside
// FinishDeletes, which return when all are done); relative paths resolve in
// the run's work folder (platform/work_folder.h), through its descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_ops.h"
#include "platform/posix_file.h"
#include "platform/work_folder.h"
#include "scripts/change_guard.h"
#include "scripts/script_executor.h"
#include "scripts/script_marks.h"
#include "scripts/transfer_record.h"

namespace kalidor {

enum class LineOutcome { kDone, kAlreadyDone };

// What the lines of a run did.
struct RunTotals {
  std::int64_t foldersMade = 0;
  std::int64_t filesCopied = 0;
  double bytesCopied = 0;
  std::int64_t foldersRemoved = 0;
  std::int64_t filesDeleted = 0;
  double bytesDeleted = 0;
  std::int64_t alreadyDone = 0;  // lines whose effect was in place
  std::int64_t failed = 0;       // lines given up with Ignore
  bool copies = false;           // md or copy lines were carried out
  bool removals = false;         // del or rd lines were carried out
};

// "Copied Folders: 1  Files: 2  Total size: 1500  Already done: 3 lines"
// and its kin, as the shell twins print them; empty when no line ran.
std::string RunTotalsText(const RunTotals& totals);

// A del line that a window carries out ahead of its turn, with the last
// record line before it in that window (trimmed; empty when there is none:
// the run's last record line guards it then). `record` points into the
// script's text, which outlives the run.
struct DeleteAhead {
  ScriptLine line;
  std::string_view record;
};

class LineActions {
 public:
  // `work` and `gui` are borrowed and must outlive this object.
  LineActions(ScriptMarks marks, std::string scriptName, const WorkFolder& work, Gui& gui);

  // The checks before the first line: the marked folder is there, the
  // sibling scripts and the transfer record belong to the script's set, and
  // the record Dest-Copy needs can be read. Throws the run's error.
  void Prepare();

  // A record line of the Destination deletion script (trimmed).
  void TakeRecordLine(std::string_view trimmed) { guard_.Take(trimmed); }
  // The line after the one carried out next (trimmed; empty at the end): an
  // attrib.exe line whose path the next line deletes or removes changes
  // nothing, since on Linux a file's own permission does not stop its
  // deletion.
  void TakeNextLine(std::string_view trimmed);

  // Carries out one parsed line and counts what it did (totals()). Throws
  // KalidorError "Error during operation\r<why>" when it does not succeed
  // (an interrupt passes through as Interrupted).
  void CarryOut(const ScriptLine& line);

  // Carries out the md and copy lines `lines` ahead of their turn (see
  // above) and keeps their outcomes for CarryOut; returns when every copy
  // is done. No two of the lines name the same path, no copy's source is
  // another's target, and no copy lies below a folder that an md after it
  // makes. A line that would fail before its work is left to fail in its
  // turn; an outcome is taken once (a Retry works again) and forgotten by
  // the next call.
  void RunAhead(const std::vector<ScriptLine>& lines);

  // Undoes what was carried out ahead of a turn it did not get (the run was
  // given up with Abort or stopped before those lines): the new files the
  // copies made (a copy never replaces a file) and then the folders the md
  // lines made while they are empty, the last first. A run given up leaves
  // what a run of one line after another leaves, and its totals and its
  // transfer record name every file it leaves. Of the deletes ahead, the
  // files and folders of lines that had their turn go (as FinishDeletes
  // does it), and every other file moved aside gets its name again.
  void UndoAhead();

  // Carries out the del lines `lines` ahead of their turn (see above): the
  // files they delete are checked and moved aside; returns when all are.
  // No two of the lines name the same path. Forgets the outcomes of the
  // last call, which FinishDeletes or UndoAhead must have settled.
  void RunDeletesAhead(const std::vector<DeleteAhead>& lines);

  // Carries out the rd lines `lines` ahead of their turn as far as that
  // changes nothing: each folder is checked to hold no name but the folders
  // of the rd lines before it in the window (which go first); such a line
  // (and the attrib.exe line just before it that names the same folder)
  // then takes that outcome in its turn, and FinishDeletes removes the
  // folders of the lines that had their turn, the deepest first, at once on
  // the pool. Any other rd line is carried out in its turn, once the
  // folders before it are removed (RemovalWaits). No two of the lines name
  // the same path; forgets the outcomes of the last call.
  void RunRemovalsAhead(const std::vector<ScriptLine>& lines);

  // Whether the rd line `index` of RunRemovalsAhead is carried out in its
  // turn: FinishDeletes must remove the folders of the lines before it first.
  bool RemovalWaits(std::size_t index) const;

  // A line whose work ahead failed after its turn (see FinishDeletes): a del
  // or an rd line, by its index in the lines given to RunDeletesAhead or
  // RunRemovalsAhead.
  struct LateFailure {
    bool folder = false;
    std::size_t index = 0;
  };

  // Deletes the files moved aside and removes the folders checked ahead for
  // lines that had their turn, at once on the pool. Gives, in line order,
  // those that could not be deleted or removed: the files are back under
  // their names (or kept beside them, see PutBackAside), none of them is
  // counted any more, and their lines are to be carried out again
  // (WithGuardOf).
  std::vector<LateFailure> FinishDeletes();

  // Runs `carryOut` (a line carried out again after FinishDeletes) with the
  // record line that guarded `failure` (a del line) as the run's last
  // record line and no next line; gives what it gives.
  bool WithGuardOf(const LateFailure& failure, const std::function<bool()>& carryOut);

  // A line the user gave up with Ignore.
  void CountFailed() { ++totals_.failed; }

  // Writes the transfer record that a Source-Copy run collected (nothing
  // for other scripts). Throws IoError when it cannot be written.
  void Finish();

  const RunTotals& totals() const { return totals_; }

 private:
  // The last record line of the run; a damaged one guards every attrib.exe
  // and del line up to the next record line.
  struct Guard {
    bool present = false;
    std::optional<RecordedFile> file;
    void Take(std::string_view trimmed);
  };

  // The work of a line done ahead of its turn by RunAhead: a copy, or the
  // folder of an md (`source`, with `folder`).
  struct AheadCopy {
    bool folder = false;
    std::string source;
    std::string target;
    std::string checksum;  // when recording
    FileSizeAndTime stamp;
    FileOpResult result;
    bool made = false;   // the copy ran
    bool taken = false;  // its line took the outcome
  };

  // A del line carried out ahead of its turn by RunDeletesAhead.
  struct AheadDelete {
    std::string path;
    Guard guard;             // the record line that guards it
    bool checked = false;    // its record names it: it is checked against it
    bool ready = false;      // its folder is open and it may be moved
    std::size_t folder = 0;  // in folders_
    std::string name;        // in its folder, native
    AsideFile file;
    int error = 0;       // of the move, then of the delete
    bool moved = false;  // lies under file.aside
    bool taken = false;  // its line took the outcome: it goes
  };

  // An rd line carried out ahead of its turn by RunRemovalsAhead.
  struct AheadRemoval {
    std::string path;
    bool ready = false;                // its folder's folder is open
    std::size_t folder = 0;            // in folders_
    std::string name;                  // in that folder, native
    std::size_t depth = 0;             // of its native path, in slashes
    std::vector<std::size_t> inside;   // the rd lines before it of folders in it
    std::vector<std::string> allowed;  // their names
    int error = 0;                     // of the check, then of the removal
    bool empty = false;                // it holds nothing that its removal waits for
    bool taken = false;                // its line took the outcome: it goes
    bool removed = false;              // FinishDeletes has been at it
  };

  LineOutcome CarryOutOnce(const ScriptLine& line);
  bool ParentOnce(const std::string& path, std::unordered_map<std::string, std::size_t>& opened,
                  std::size_t& folder, std::string& name, std::string& folderPath);
  bool TakeRemovalAhead(const std::string& path);
  std::vector<LateFailure> FinishRemovals();
  // Forgets the deletes and removals of the last window and its folders.
  void ForgetRemovalsAhead();
  bool PrepareDelete(const ScriptLine& line, AheadDelete& ahead,
                     std::unordered_map<std::string, std::size_t>& opened);
  void MoveAsideAhead(AheadDelete& ahead) const;
  std::size_t FindDeleteAhead(const std::string& path) const;
  bool AttribTakesAhead(const std::string& path) const;
  const AheadDelete* TakeDeleteAhead(const std::string& path);
  void Uncount(const AheadDelete& ahead);
  bool CopyInputs(const ScriptLine& line, CopyControl& control) const;
  void CopyAhead(AheadCopy& copy) const;
  FileOpResult Copy(const std::string& source, const std::string& target,
                    const CopyControl& control);
  AheadCopy* TakeAhead(bool folder, const std::string& source, const std::string& target);
  std::optional<mode_t> PlainCopyMode(const std::string& source) const;
  void CheckShape(const ScriptLine& line) const;
  void CheckSiblings() const;
  void LoadRecord();
  bool Gone(const std::string& path, int error) const;
  bool RestoredAside(const std::string& path);
  void CheckGuard(const ScriptLine& line, bool& gone, std::optional<FileSizeAndTime>& stamp) const;
  LineOutcome Attrib(const std::string& path, bool stamped);
  LineOutcome Delete(const std::string& path, std::optional<FileSizeAndTime> stamp);
  LineOutcome RemoveFolder(const std::string& path);
  LineOutcome MakeFolder(const std::string& path);
  LineOutcome CopyIntoTransfer(const std::string& source, const std::string& target);
  LineOutcome CopyOutOfTransfer(const std::string& source, const std::string& target);
  LineOutcome CopyPlain(const std::string& source, const std::string& target);

  ScriptMarks marks_;
  std::string scriptName_;  // bare
  const WorkFolder& work_;
  Gui& gui_;
  Guard guard_;
  std::string nextRemoves_;  // the path that the next line deletes or removes, if any
  mode_t umask_ = 022;
  // Source-Copy with a record line: the record being collected.
  bool recording_ = false;
  TransferRecord collected_;
  TransferRecord previous_;  // the record of an earlier run of the same set
  // Dest-Copy: the record read at Prepare, when there was one.
  bool checking_ = false;
  TransferRecord record_;
  RunTotals totals_;
  std::vector<AheadCopy> ahead_;  // of the last RunAhead
  // Of the last RunDeletesAhead: the lines in line order, the next one to
  // take its turn, and the folders they lie in, open for the window.
  std::vector<AheadDelete> deletes_;
  std::size_t nextDelete_ = 0;
  std::vector<AheadRemoval> removals_;  // of the last RunRemovalsAhead
  std::size_t nextRemoval_ = 0;
  std::vector<UniqueFd> folders_;
  // The folders (native) whose files left aside by an earlier run were
  // given their names again.
  std::unordered_set<std::string> sweptFolders_;
};

}  // namespace kalidor
