#include "scripts/script_executor.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/file_ops.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "scripts/change_guard.h"
#include "scripts/script_text.h"
#include "scripts/space_check.h"
#include "snapshot/path_check.h"
#include "snapshot/path_order.h"
#include "snapshot/text_helpers.h"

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

// A parameter that names a place outside the script's roots is refused
// before anything is touched.
void CheckParameter(const std::string& parameter) {
  std::string_view reason = PathRefusal(parameter, PathForm::kRooted);
  if (!reason.empty()) throw KalidorError("Error during operation\r" + std::string(reason));
}

// The progress of a run: where the reading stands in the script.
struct RunProgress {
  std::uint64_t fileSize = 1;  // never 0
  std::uint64_t bytesDone = 0;

  long long Percent() const {
    return std::llrint(static_cast<double>(bytesDone) / static_cast<double>(fileSize) * 100.0);
  }
};

// The last record line of the run (change_guard.h). A record line that
// cannot be read guards every attrib.exe and del line up to the next record
// line: a file must not lose its guard to a damaged record.
struct RunRecord {
  bool present = false;
  std::optional<RecordedFile> file;  // empty for a damaged record line

  void Take(std::string_view trimmed) {
    present = true;
    file = ParseRecordLine(trimmed);
  }

  // Throws the failing line's error when `line` would change a file that
  // differs from its record.
  void Check(const ScriptLine& line) const {
    if (!present || (line.command != ScriptCommand::kAttrib && line.command != ScriptCommand::kDel))
      return;
    if (!file)
      throw KalidorError("Error during operation\rits snapshot record line cannot be read");
    if (file->path != line.first) return;
    std::string change = ChangeSinceRecord(*file);
    if (!change.empty()) throw KalidorError("Error during operation\r" + change);
  }
};

// One attempt at a line: parameters, progress, command. Throws the line's
// error; a command that does not succeed is "Error during operation" with
// the system's reason on a further line. A stop asked for before the line
// (also while the window showed progress) or during its command throws
// Interrupted instead: a command cut short by the stop is no error to ask
// about.
void CarryOutLine(std::string_view line, const RunProgress& progress, const RunRecord& record,
                  Gui& gui) {
  ScriptLine parsed = ParseScriptLine(line);
  gui.SetStatus(std::to_string(progress.Percent()) + " %  " + FromOem(std::string(line)));
  gui.ShowProgress({WorkProgress::Kind::kScript, static_cast<std::int64_t>(progress.bytesDone),
                    static_cast<std::int64_t>(progress.fileSize)});
  gui.ProcessMessages();
  CheckInterrupt();
  record.Check(parsed);
  FileOpResult result = RunScriptLine(parsed);
  CheckInterrupt();
  if (!result) throw KalidorError("Error during operation\r" + result.Reason());
}

// Carries out a line until it succeeds or the user chooses Ignore or Abort;
// false for Abort.
bool RunLineWithRetry(std::string_view line, std::int64_t lineNumber, const RunProgress& progress,
                      const RunRecord& record, Gui& gui) {
  for (;;) {
    try {
      CarryOutLine(line, progress, record, gui);
      return true;
    } catch (const std::exception& error) {
      std::string text = std::string(error.what()) + "\rLine: " + std::to_string(lineNumber) +
                         "\r" + LineExcerpt(FromOem(std::string(line)));
      MsgAnswer answer =
          gui.MessageBox("Error", text, MsgIcon::kError, MsgButtons::kAbortRetryIgnore);
      if (answer == MsgAnswer::kRetry) continue;
      return answer != MsgAnswer::kAbort;
    }
  }
}

std::uint64_t ScriptSize(const std::string& scriptPath) {
  struct stat info {};
  if (stat(ToNativePath(scriptPath).c_str(), &info) != 0 || info.st_size <= 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// Reads and runs every line; the number of the line the user chose Abort
// on, 0 when the run went to the end.
std::int64_t RunLines(TextFileReader& script, RunProgress& progress, Gui& gui) {
  std::string line;
  RunRecord record;
  while (script.ReadLine(line)) {
    progress.bytesDone += line.size() + 2;  // every line counts as ended by CR LF
    std::string_view trimmed = TrimControls(line);
    if (IsRecordLine(trimmed)) record.Take(trimmed);
    if (IsSkippedLine(trimmed)) continue;
    if (!RunLineWithRetry(trimmed, script.LineNumber(), progress, record, gui))
      return script.LineNumber();
  }
  return 0;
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

FileOpResult RunScriptLine(const ScriptLine& line) {
  switch (line.command) {
    case ScriptCommand::kAttrib:
      return ClearReadOnly(line.first);
    case ScriptCommand::kDel:
      return DeleteFile(line.first);
    case ScriptCommand::kRd:
      return RemoveFolder(line.first);
    case ScriptCommand::kMd:
      return MakeFolder(line.first);
    case ScriptCommand::kCopy:
      return CopyFileNoReplace(line.first, line.second);
  }
  throw KalidorError("Unknown operation");
}

BatOutcome ExecuteBat(const std::string& scriptPath, Gui& gui) {
  // The script's own folder; a bare name lies in the current folder, which
  // is the work folder then (an installed program's folder never is).
  std::string workFolder = FolderPart(scriptPath);
  std::int64_t abortedAt = 0;
  {
    TextFileReader script(scriptPath);
    RunProgress progress;
    progress.fileSize = ScriptSize(scriptPath);
    // The copy lines are read ahead for the space check, before the work
    // folder changes what a relative script name names.
    const std::vector<ScriptLine> lines = ReadScriptLines(scriptPath);
    if (!workFolder.empty() && !ChangeCurrentFolder(workFolder))
      throw KalidorError("Can't set current directory");
    if (std::string shortage = SpaceShortageText(ShortOfSpace(lines)); !shortage.empty())
      throw KalidorError(shortage);
    if (progress.fileSize == 0) progress.fileSize = 1;
    PanelsDisabled disabled(gui);
    abortedAt = RunLines(script, progress, gui);
  }
  // A run given up part-way must not look finished.
  gui.SetStatus(abortedAt == 0 ? std::string("Done!")
                               : "Aborted at line " + std::to_string(abortedAt));
  gui.Beep();
  return abortedAt == 0 ? BatOutcome::kCompleted : BatOutcome::kAborted;
}

}  // namespace kalidor
