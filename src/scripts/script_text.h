// What the writer and the executor of synchronization scripts share: the code
// page of script text, the DOS-name check, and the frame of lines around the
// command lines of every script.
//
// Script text is in the "OEM" code page, the program's texts in the "ANSI"
// one (platform/code_page.h; both UTF-8 on Linux, where the conversions are
// the identity and the check never warns). Every path inside a command line
// is converted ANSI to OEM when written and back when the executor reads it.
// Script lines end with CR LF (TextFileWriter writes them so).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/gui.h"
#include "platform/text_file.h"

namespace kalidor {

// The side of a path, as the DOS-name warning names it.
enum ScriptSide : int { kSourceSide = 0, kDestinationSide = 1 };
inline constexpr std::array<const char*, 2> SideNames = {"Source", "Destination"};

// Character by character conversions through CurrentCodePages(); the length
// never changes.
std::string ToOem(const std::string& ansiText);
std::string FromOem(const std::string& oemText);

// ToOem after the DOS-name check: when the text does not come back unchanged
// from OEM, puts the back-converted text (the name the script will really
// denote) on the clipboard and shows the "Warning" box naming `side`. The OEM
// text is given back in either case.
std::string ToOemChecked(const std::string& text, ScriptSide side, Gui& gui);

// The three scripts, each with its own comment lines.
enum class ScriptKind { kSourceCopy, kDestDel, kDestCopy };

// Writes the head of a script: its comment lines, an empty line, the block
// that hands the script to the program when the program lies beside it, and
// ":MANUAL". Both names are bare file names, written without conversion.
void WriteScriptHead(TextFileWriter& out, ScriptKind kind, const std::string& programFileName,
                     const std::string& scriptFileName);

// The counters of a writer: what its command lines do.
struct ScriptTotals {
  std::int64_t folders = 0;
  std::int64_t files = 0;
  double totalSize = 0;  // bytes, summed in double precision
};

enum class TotalsKind { kCopied, kRemoved, kDestinationResult };

// "@ECHO Copied Folders: 1  Files: 2  Total size: 1500" and its kin.
std::string TotalsLine(TotalsKind kind, const ScriptTotals& totals);

// Counts as a person reads them, with the noun in the right number:
// "1 file (1 byte)", "3 files (1500 bytes)", "1 folder", "0 folders".
std::string FilesText(std::int64_t files, double bytes);
std::string FoldersText(std::int64_t folders);

// Writes the empty line that ends the command lines. The writer then writes
// its totals lines and ends with WriteScriptEnd.
void WriteCommandsEnd(TextFileWriter& out);
// Writes "@Pause 0" and ":EXIT".
void WriteScriptEnd(TextFileWriter& out);

}  // namespace kalidor
