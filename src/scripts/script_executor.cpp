#include "scripts/script_executor.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <string_view>

#include "platform/errors.h"
#include "platform/file_ops.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"
#include "platform/text_file.h"
#include "scripts/script_text.h"
#include "snapshot/path_order.h"

namespace kalidor {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Lines of the frame: empty lines, labels and "::" comments, lines the
// executor must not echo or run ("@"), and variable settings.
bool IsSkipped(std::string_view line) {
  if (line.empty() || line.front() == ':' || line.front() == '@') return true;
  return UpperAscii(line.substr(0, 4)) == "SET ";
}

struct LineParameters {
  std::string first;   // between the 1st and the 2nd double quote
  std::string second;  // between the 3rd and the 4th; empty when missing
};

LineParameters ParseParameters(std::string_view line) {
  LineParameters parameters;
  auto open1 = line.find('"');
  auto close1 = open1 == std::string_view::npos ? open1 : line.find('"', open1 + 1);
  KALIDOR_ASSERT(close1 != std::string_view::npos, "Can't find 1st parameter");
  parameters.first = FromOem(std::string(line.substr(open1 + 1, close1 - open1 - 1)));
  auto open2 = line.find('"', close1 + 1);
  auto close2 = open2 == std::string_view::npos ? open2 : line.find('"', open2 + 1);
  if (close2 != std::string_view::npos) {
    parameters.second = FromOem(std::string(line.substr(open2 + 1, close2 - open2 - 1)));
  }
  return parameters;
}

// Carries out the command of `line` on its parameters (paths in internal
// form); throws for a line that is not one of the five commands.
FileOpResult RunCommand(std::string_view line, const LineParameters& parameters) {
  std::string command = UpperAscii(line.substr(0, 7));
  if (StartsWith(command, "ATTRIB.")) return ClearReadOnly(parameters.first);
  if (StartsWith(command, "DEL ")) return DeleteFile(parameters.first);
  if (StartsWith(command, "RD ")) return RemoveFolder(parameters.first);
  if (StartsWith(command, "MD ")) return MakeFolder(parameters.first);
  if (StartsWith(command, "COPY ")) {
    KALIDOR_ASSERT(!parameters.second.empty(), "Can't find 2nd parameter");
    return CopyFileNoReplace(parameters.first, parameters.second);
  }
  throw KalidorError("Unknown operation");
}

// The progress of a run: where the reading stands in the script.
struct RunProgress {
  std::uint64_t fileSize = 1;  // never 0
  std::uint64_t bytesDone = 0;

  long long Percent() const {
    return std::llrint(static_cast<double>(bytesDone) / static_cast<double>(fileSize) * 100.0);
  }
};

// One attempt at a line: parameters, progress, command. Throws the line's
// error; a command that does not succeed is "Error during operation" with
// the system's reason on a further line. A stop asked for before the line
// (also while the window showed progress) or during its command throws
// Interrupted instead: a command cut short by the stop is no error to ask
// about.
void CarryOutLine(std::string_view line, const RunProgress& progress, Gui& gui) {
  LineParameters parameters = ParseParameters(line);
  gui.SetStatus(std::to_string(progress.Percent()) + " %  " + FromOem(std::string(line)));
  gui.ProcessMessages();
  CheckInterrupt();
  FileOpResult result = RunCommand(line, parameters);
  CheckInterrupt();
  if (!result) throw KalidorError("Error during operation\r" + result.Reason());
}

// Carries out a line until it succeeds or the user chooses Ignore or Abort;
// false for Abort.
bool RunLineWithRetry(std::string_view line, std::int64_t lineNumber, const RunProgress& progress,
                      Gui& gui) {
  for (;;) {
    try {
      CarryOutLine(line, progress, gui);
      return true;
    } catch (const std::exception& error) {
      std::string text = std::string(error.what()) + "\rLine: " + std::to_string(lineNumber) +
                         "\r" + FromOem(std::string(line));
      MsgAnswer answer =
          gui.MessageBox("Error", text, MsgIcon::kError, MsgButtons::kAbortRetryIgnore);
      if (answer == MsgAnswer::kRetry) continue;
      return answer != MsgAnswer::kAbort;
    }
  }
}

// The folder the run works in: the script's own folder, or the program
// folder when the script path names no folder.
std::string WorkFolderOf(const std::string& scriptPath, const std::string& programFolder) {
  std::string folder = FolderPart(scriptPath);
  return folder.empty() ? programFolder : folder;
}

std::uint64_t ScriptSize(const std::string& scriptPath) {
  struct stat info {};
  if (stat(ToNativePath(scriptPath).c_str(), &info) != 0 || info.st_size <= 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// Reads and runs every line; false when the user chose Abort.
bool RunLines(TextFileReader& script, RunProgress& progress, Gui& gui) {
  std::string line;
  while (script.ReadLine(line)) {
    progress.bytesDone += line.size() + 2;  // every line counts as ended by CR LF
    std::string_view trimmed = TrimControls(line);
    if (IsSkipped(trimmed)) continue;
    if (!RunLineWithRetry(trimmed, script.LineNumber(), progress, gui)) return false;
  }
  return true;
}

}  // namespace

BatOutcome ExecuteBat(const std::string& scriptPath, const std::string& programFolder, Gui& gui) {
  std::string workFolder = WorkFolderOf(scriptPath, programFolder);
  bool completed = false;
  {
    TextFileReader script(scriptPath);
    RunProgress progress;
    progress.fileSize = ScriptSize(scriptPath);
    if (!ChangeCurrentFolder(workFolder)) throw KalidorError("Can't set current directory");
    if (progress.fileSize == 0) progress.fileSize = 1;
    PanelsDisabled disabled(gui);
    completed = RunLines(script, progress, gui);
  }
  gui.SetStatus("Done!");
  gui.Beep();
  return completed ? BatOutcome::kCompleted : BatOutcome::kAborted;
}

}  // namespace kalidor
