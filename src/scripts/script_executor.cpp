#include "scripts/script_executor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/file_ops.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/outside_text.h"
#include "platform/text_file.h"
#include "platform/work_folder.h"
#include "platform/work_pool.h"
#include "scripts/change_guard.h"
#include "scripts/line_actions.h"
#include "scripts/script_marks.h"
#include "scripts/script_text.h"
#include "scripts/space_check.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The text between the double quote at or after `from` and the next one,
// converted from OEM; `from` moves behind the closing quote. False when the
// line has no such pair.
bool NextQuoted(std::string_view line, std::size_t& from, std::string& text) {
  auto open = line.find('"', from);
  auto close = open == std::string_view::npos ? open : line.find('"', open + 1);
  if (close == std::string_view::npos) return false;
  text = FromOem(std::string(line.substr(open + 1, close - open - 1)));
  from = close + 1;
  return true;
}

// The command by the beginning of the line, in any letter case; false for
// none of the five.
bool FindCommand(std::string_view line, ScriptCommand& command) {
  std::string word = UpperAscii(line.substr(0, 7));
  const std::pair<std::string_view, ScriptCommand> commands[] = {
      {"ATTRIB.", ScriptCommand::kAttrib}, {"DEL ", ScriptCommand::kDel},
      {"RD ", ScriptCommand::kRd},         {"MD ", ScriptCommand::kMd},
      {"COPY ", ScriptCommand::kCopy},
  };
  for (const auto& [start, found] : commands) {
    if (!StartsWith(word, start)) continue;
    command = found;
    return true;
  }
  return false;
}

// A path of a Windows computer: a drive ("E:\Backup\a.jpg") or a share
// ("\\server\share\a.jpg"). On Linux the first would be a relative path in
// the transfer folder, the second one below "/": neither is what it names.
bool IsWindowsPath(const std::string& path) {
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;
  const bool letter = path.size() >= 2 &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path[1] == ':' && (path.size() == 2 || path[2] == '\\');
}

// A parameter that names a place outside the script's roots is refused
// before anything is touched.
void CheckParameter(const std::string& parameter) {
  if (IsWindowsPath(parameter)) {
    throw KalidorError("Error during operation\r\"" + parameter +
                       "\" is a path of a Windows computer: this script was written for the " +
                       "command interpreter there, not for Linux");
  }
  std::string_view reason = PathRefusal(parameter, PathForm::kRooted);
  if (!reason.empty()) throw KalidorError("Error during operation\r" + std::string(reason));
}

// The progress of a run: where the reading stands in the script, and what
// the lines did so far.
struct RunProgress {
  std::uint64_t fileSize = 1;  // never 0
  std::uint64_t bytesRead = 0;
  std::int64_t line = 0;       // the number of the line being carried out
  std::int64_t linesDone = 0;  // command lines behind it
  ScriptCount count;
  std::uint64_t copyBytes = 0;  // what the copy lines will copy
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();

  WorkProgress Step(const RunTotals& totals, std::string what) const {
    WorkProgress step;
    step.kind = WorkProgress::Kind::kScript;
    step.done = static_cast<std::int64_t>(bytesRead);
    step.total = static_cast<std::int64_t>(fileSize);
    step.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    step.line = line;
    step.lastLine = count.lastCommandLine;
    step.linesDone = linesDone;
    step.lineCount = count.commandLines;
    step.bytesDone = static_cast<std::int64_t>(totals.bytesCopied);
    step.bytesTotal = static_cast<std::int64_t>(copyBytes);
    step.what = std::move(what);
    return step;
  }
};

// A carried-out line as a person reads it: parsed, with native paths; a
// line that does not parse as it stands in the script.
std::string ShownLine(std::string_view line) {
  try {
    return ReadableLine(ParseScriptLine(line));
  } catch (const std::exception&) {
    return FromOem(std::string(line));
  }
}

// One attempt at a line: parameters, progress, command. Throws the line's
// error; a command that does not succeed is "Error during operation" with
// the system's reason on a further line. A stop asked for before the line
// (also while the window showed progress) or during its command throws
// Interrupted instead: a command cut short by the stop is no error to ask
// about.
void CarryOutLine(std::string_view line, const RunProgress& progress, LineActions& actions,
                  Gui& gui) {
  ScriptLine parsed = ParseScriptLine(line);
  const WorkProgress step = progress.Step(actions.totals(), ReadableLine(parsed));
  gui.SetStatus(ProgressText(step));
  gui.ShowProgress(step);
  gui.ProcessMessages();
  CheckInterrupt();
  try {
    actions.CarryOut(parsed);  // counts what the line did
  } catch (const KalidorError&) {
    CheckInterrupt();  // a command cut short by the stop is the stop
    throw;
  }
  CheckInterrupt();
}

// Carries out a line until it succeeds or the user chooses Ignore or Abort;
// false for Abort. `ignoreAll` holds from the user's "Ignore All" on: the
// failing lines after it are ignored without a box.
bool RunLineWithRetry(std::string_view line, std::int64_t lineNumber, const RunProgress& progress,
                      LineActions& actions, bool& ignoreAll, Gui& gui) {
  for (;;) {
    try {
      CarryOutLine(line, progress, actions, gui);
      return true;
    } catch (const std::exception& error) {  // Interrupted is none: it ends the run
      MsgAnswer answer = MsgAnswer::kIgnore;
      if (!ignoreAll) {
        std::string text = std::string(error.what()) + "\rLine: " + std::to_string(lineNumber) +
                           "\r" + LineExcerpt(ShownLine(line));
        answer = gui.MessageBox("Error", text, MsgIcon::kError, MsgButtons::kAbortRetryIgnore);
      }
      if (answer == MsgAnswer::kRetry) continue;
      if (answer == MsgAnswer::kAbort) return false;
      if (answer == MsgAnswer::kIgnoreAll) ignoreAll = true;
      actions.CountFailed();
      return true;
    }
  }
}

// A script's lines read one ahead, so that a line can see the one after it.
class LookAheadReader {
 public:
  explicit LookAheadReader(TextLines& script) : script_(script) { Advance(); }

  // The next line and its number; false at the end.
  bool Read(std::string_view& line, std::int64_t& number) {
    if (!hasNext_) return false;
    line = next_;
    number = nextNumber_;
    Advance();
    return true;
  }
  // The line after the one read last, trimmed; empty at the end.
  std::string_view Next() const { return hasNext_ ? TrimControls(next_) : std::string_view(); }

 private:
  void Advance() {
    hasNext_ = script_.ReadLineView(next_);
    nextNumber_ = script_.LineNumber();
  }

  TextLines& script_;
  std::string_view next_;
  bool hasNext_ = false;
  std::int64_t nextNumber_ = 0;
};

// A line read, waiting for its turn.
struct PendingLine {
  std::string_view line;
  std::int64_t number = 0;
  std::string_view next;    // the line after it, trimmed
  bool endsWindow = false;  // it could not join its window: it runs after the window's work
  std::size_t removal = kNoRemoval;  // an rd line's index in its window's removals
  static constexpr std::size_t kNoRemoval = ~std::size_t{0};
};

// What a window carries out ahead of the turns of its lines: md and copy
// lines, del lines or rd lines (with the window's index of each del and rd
// line).
struct WindowWork {
  std::vector<ScriptLine> copies;
  std::vector<DeleteAhead> deletes;
  std::vector<std::size_t> deleteLines;
  std::vector<ScriptLine> removals;
  std::vector<std::size_t> removalLines;

  std::size_t size() const { return copies.size() + deletes.size() + removals.size(); }
  bool removing() const { return !deletes.empty() || !removals.empty(); }
  void clear() {
    copies.clear();
    deletes.clear();
    deleteLines.clear();
    removals.clear();
    removalLines.clear();
  }
};

// The md and copy lines a window carries out ahead at most: enough to keep
// every pool thread busy while others wait for their syncs, few enough
// that the status and the answer to a failing line are never far behind.
std::size_t WindowSize() {
  return std::min<std::size_t>(64, 2 * (WorkPool::Shared().Threads() + 1));
}

// The del lines a window carries out ahead at most: a move aside is short,
// so a window holds more of them, enough that the files of many folders
// (each folder's names take turns in the kernel) are moved and deleted at
// once; they are the files a power cut can leave aside (the README's
// Safety section).
std::size_t DeleteWindowSize() {
  return std::min<std::size_t>(256, 8 * (WorkPool::Shared().Threads() + 1));
}

// True when `path` lies below the folder `folder` (no trailing backslash).
bool InFolder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path[folder.size()] == '\\' &&
         path.compare(0, folder.size(), folder) == 0;
}

// True when the trimmed line `next` is a del or rd line of `path`.
bool RemovesNext(std::string_view next, const std::string& path) {
  if (next.empty() || IsSkippedLine(next)) return false;
  try {
    const ScriptLine parsed = ParseScriptLine(next);
    return (parsed.command == ScriptCommand::kDel || parsed.command == ScriptCommand::kRd) &&
           parsed.first == path;
  } catch (const std::exception&) {
    return false;
  }
}

// Whether `line` (followed by the trimmed line `next`) may join the lines
// of the window: it names no path they name (`paths`). A window holds md
// and copy lines, where an md makes no folder that a copy before it lies
// in, or del lines, or rd lines, each del or rd line with the attrib.exe
// line of its path just before it (which changes nothing then, see
// LineActions::TakeNextLine).
bool JoinsWindow(const ScriptLine& line, std::string_view next, const WindowWork& work,
                 const std::unordered_set<std::string>& paths) {
  if (paths.count(line.first) != 0 || paths.count(line.second) != 0) return false;
  if (line.command == ScriptCommand::kDel) return work.copies.empty() && work.removals.empty();
  if (line.command == ScriptCommand::kRd) return work.copies.empty() && work.deletes.empty();
  if (line.command == ScriptCommand::kAttrib)
    return work.copies.empty() && RemovesNext(next, line.first);
  if (line.command != ScriptCommand::kCopy && line.command != ScriptCommand::kMd) return false;
  if (work.removing()) return false;
  const std::vector<ScriptLine>& ahead = work.copies;
  if (line.command == ScriptCommand::kCopy) return true;
  const std::string folder = WithoutTrailingBackslash(line.first);
  return std::none_of(ahead.begin(), ahead.end(), [&folder](const ScriptLine& earlier) {
    return InFolder(earlier.first, folder) || InFolder(earlier.second, folder);
  });
}

// Reads the next lines into `window`: consecutive md and copy lines, or
// consecutive del lines with their attrib.exe and record lines, and the
// frame between them, up to a line of another kind, a line that cannot
// join (JoinsWindow; a record line among md and copy lines) or WindowSize
// (DeleteWindowSize) of them; that line ends the window and runs in its
// turn, after the window's work. `work` gets the lines that may be carried
// out ahead of their turn: no line of another kind lies between them.
void ReadWindow(LookAheadReader& reader, std::vector<PendingLine>& window, WindowWork& work) {
  window.clear();
  work.clear();
  std::unordered_set<std::string> paths;
  std::string_view record;  // the last record line of the window
  PendingLine pending;
  auto limit = [&work] { return work.removing() ? DeleteWindowSize() : WindowSize(); };
  auto ends = [&window] { window.back().endsWindow = true; };
  while (work.size() < limit() && reader.Read(pending.line, pending.number)) {
    pending.next = reader.Next();
    window.push_back(pending);
    std::string_view trimmed = TrimControls(pending.line);
    if (IsRecordLine(trimmed)) {
      if (!work.copies.empty()) return ends();
      record = trimmed;
      continue;
    }
    if (IsSkippedLine(trimmed)) continue;
    ScriptLine parsed;
    try {
      parsed = ParseScriptLine(trimmed);
    } catch (const std::exception&) {
      return ends();  // it reports its error in its turn
    }
    if (!JoinsWindow(parsed, pending.next, work, paths)) return ends();
    if (parsed.command == ScriptCommand::kAttrib) continue;  // its del line follows
    paths.insert(parsed.first);
    if (!parsed.second.empty()) paths.insert(parsed.second);
    if (parsed.command == ScriptCommand::kDel) {
      work.deleteLines.push_back(window.size() - 1);
      work.deletes.push_back({std::move(parsed), record});
    } else if (parsed.command == ScriptCommand::kRd) {
      window.back().removal = work.removals.size();
      work.removalLines.push_back(window.size() - 1);
      work.removals.push_back(std::move(parsed));
    } else {
      work.copies.push_back(std::move(parsed));
    }
  }
}

// Deletes the files of the window's del lines that had their turn
// (LineActions::FinishDeletes). A line whose file could not be deleted then
// is back as before and is carried out again here, with its status, its
// box and the user's answer as in its own turn. Gives the number of the
// line the user chose Abort on, or 0.
std::int64_t FinishDeletes(const std::vector<PendingLine>& window, const WindowWork& work,
                           RunProgress& progress, LineActions& actions, bool& ignoreAll, Gui& gui) {
  for (const LineActions::LateFailure& failure : actions.FinishDeletes()) {
    const PendingLine& pending =
        window[failure.folder ? work.removalLines[failure.index] : work.deleteLines[failure.index]];
    progress.line = pending.number;
    const bool goOn = actions.WithGuardOf(failure, [&] {
      return RunLineWithRetry(TrimControls(pending.line), pending.number, progress, actions,
                              ignoreAll, gui);
    });
    if (!goOn) return pending.number;
  }
  return 0;
}

// Runs what the window lets run ahead (copies, deletes or removals).
void StartAhead(WindowWork& work, LineActions& actions) {
  if (work.copies.size() > 1) {
    CheckInterrupt();
    actions.RunAhead(work.copies);
  } else if (work.deletes.size() > 1) {
    CheckInterrupt();
    actions.RunDeletesAhead(work.deletes);
  } else if (work.removals.size() > 1) {
    CheckInterrupt();
    actions.RunRemovalsAhead(work.removals);
  }
}

// One window: what runs ahead, then each line in its turn. The line whose
// box was answered with Abort, else 0.
std::int64_t RunWindow(const std::vector<PendingLine>& window, WindowWork& work,
                       RunProgress& progress, LineActions& actions, bool& ignoreAll, Gui& gui) {
  StartAhead(work, actions);
  for (const PendingLine& pending : window) {
    // An rd line in its turn finds the folders before it gone.
    const bool waits = work.removals.size() > 1 && pending.removal != PendingLine::kNoRemoval &&
                       actions.RemovalWaits(pending.removal);
    if (pending.endsWindow || waits) {
      if (std::int64_t abortedAt = FinishDeletes(window, work, progress, actions, ignoreAll, gui))
        return abortedAt;
    }
    progress.bytesRead += pending.line.size() + 2;  // every line counts as ended by CR LF
    std::string_view trimmed = TrimControls(pending.line);
    if (IsRecordLine(trimmed)) actions.TakeRecordLine(trimmed);
    if (IsSkippedLine(trimmed)) continue;
    actions.TakeNextLine(pending.next);
    progress.line = pending.number;
    if (!RunLineWithRetry(trimmed, pending.number, progress, actions, ignoreAll, gui))
      return pending.number;
    ++progress.linesDone;
  }
  return FinishDeletes(window, work, progress, actions, ignoreAll, gui);
}

// Reads and runs every line; the number of the line the user chose Abort
// on, 0 when the run went to the end. The md and copy lines of a window
// are carried out ahead of their turn (LineActions::RunAhead); every line
// is then carried out in its turn, with its status, its error and its
// answer, as in a run of one line after another. A failing line therefore
// finds the md and copy lines after it in its window already done; Abort (or
// a stop) undoes them, so that the run leaves what a run of one line after
// another leaves.
std::int64_t RunLines(TextLines& script, RunProgress& progress, LineActions& actions, Gui& gui) {
  bool ignoreAll = false;
  LookAheadReader reader(script);
  std::vector<PendingLine> window;
  WindowWork work;
  for (;;) {
    ReadWindow(reader, window, work);
    if (window.empty()) return 0;
    std::int64_t abortedAt = 0;
    try {
      abortedAt = RunWindow(window, work, progress, actions, ignoreAll, gui);
    } catch (...) {  // a stop, or an error no box answers
      actions.UndoAhead();
      throw;
    }
    if (abortedAt != 0) {
      actions.UndoAhead();
      return abortedAt;
    }
  }
}

// The status a run ends with: "Done!" or "Aborted at line N", then what the
// lines did (on a line of its own without a window).
std::string EndStatus(std::int64_t abortedAt, const RunTotals& totals, const Gui& gui) {
  std::string status =
      abortedAt == 0 ? std::string("Done!") : "Aborted at line " + std::to_string(abortedAt);
  const std::string done = RunTotalsText(totals);
  if (!done.empty()) status += (gui.Policy().hasWindow ? "  " : "\r") + done;
  return status;
}

}  // namespace

bool IsSkippedLine(std::string_view line) {
  if (line.empty() || line.front() == ':' || line.front() == '@') return true;
  return UpperAscii(line.substr(0, 4)) == "SET ";
}

ScriptLine ParseScriptLine(std::string_view line) {
  ScriptLine parsed;
  std::size_t from = 0;
  KALIDOR_ASSERT(NextQuoted(line, from, parsed.first), "Can't find 1st parameter");
  if (!NextQuoted(line, from, parsed.second)) parsed.second.clear();
  if (!FindCommand(line, parsed.command)) throw KalidorError("Unknown operation");
  if (parsed.command == ScriptCommand::kCopy) {
    KALIDOR_ASSERT(!parsed.second.empty(), "Can't find 2nd parameter");
    CheckParameter(parsed.second);
  } else {
    parsed.second.clear();
  }
  CheckParameter(parsed.first);
  return parsed;
}

std::string ReadableLine(const ScriptLine& line) {
  const char* word = "copy";
  switch (line.command) {
    case ScriptCommand::kAttrib:
      word = "attrib";
      break;
    case ScriptCommand::kDel:
      word = "del";
      break;
    case ScriptCommand::kRd:
      word = "rd";
      break;
    case ScriptCommand::kMd:
      word = "md";
      break;
    case ScriptCommand::kCopy:
      break;
  }
  std::string text = std::string(word) + " \"" + ToNativePath(line.first) + "\"";
  if (line.command == ScriptCommand::kCopy) text += " \"" + ToNativePath(line.second) + "\"";
  return text;
}

FileOpResult RunScriptLine(const ScriptLine& line, int base) {
  switch (line.command) {
    case ScriptCommand::kAttrib:
      return ClearReadOnly(line.first, base);
    case ScriptCommand::kDel:
      return DeleteFile(line.first, base);
    case ScriptCommand::kRd:
      return RemoveFolder(line.first, base);
    case ScriptCommand::kMd:
      return MakeFolder(line.first, base);
    case ScriptCommand::kCopy:
      return CopyFileNoReplace(line.first, line.second, {}, base);
  }
  throw KalidorError("Unknown operation");
}

BatOutcome ExecuteBat(const std::string& scriptPath, Gui& gui, std::int64_t* failedLines) {
  // The script is read once, before anything is done: the survey and the
  // run both go through its text in memory.
  const std::string text = ReadWholeTextFile(scriptPath);
  // The script's own folder; a bare name lies in the current folder, which
  // is the work folder then (an installed program's folder never is).
  WorkFolder work;
  if (!work.Open(FolderPart(scriptPath))) throw KalidorError("Can't set current directory");
  std::int64_t abortedAt = 0;
  RunTotals totals;
  {
    RunProgress progress;
    progress.fileSize = std::max<std::uint64_t>(text.size(), 1);
    SpaceCheck space(work);
    ScriptSurvey survey = SurveyScript(text, scriptPath, space);
    progress.count = survey.count;
    LineActions actions(std::move(survey.marks), BareFileName(scriptPath), work, gui);
    actions.Prepare();
    if (std::string tooBig = TooBigText(space.TooBigFiles()); !tooBig.empty())
      throw KalidorError(tooBig);
    if (std::string shortage = SpaceShortageText(space.Shortages()); !shortage.empty())
      throw KalidorError(shortage);
    progress.copyBytes = space.NeededInAll();
    progress.began = std::chrono::steady_clock::now();
    PanelsDisabled disabled(gui);
    try {
      TextLines script(text, scriptPath);
      abortedAt = RunLines(script, progress, actions, gui);
    } catch (const Interrupted& stop) {
      // Every line before it is done, and done lines are done again
      // quietly: the same script resumes the run.
      throw Interrupted(stop.signal(), "at line " + std::to_string(progress.line) + " of \"" +
                                           ToNativePath(work.Absolute(BareFileName(scriptPath))) +
                                           "\": run the same script again to resume it");
    }
    actions.Finish();
    totals = actions.totals();
  }
  if (failedLines != nullptr) *failedLines = totals.failed;
  // A run given up part-way must not look finished.
  gui.SetStatus(EndStatus(abortedAt, totals, gui));
  gui.Beep();
  return abortedAt == 0 ? BatOutcome::kCompleted : BatOutcome::kAborted;
}

}  // namespace kalidor
