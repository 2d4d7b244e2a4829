#include "scripts/script_text.h"

#include <cstdio>

#include "platform/code_page.h"
#include "platform/native_path.h"

namespace kalidor {
namespace {

const char* const kSourceCopyComments[] = {
    ":: This file is intented to run on Source computer.",
    ":: It copies new content from Source computer to temporary location.",
    ":: Temporary location is in the same Folder as this file situated in.",
};
const char* const kDestDelComments[] = {
    ":: This file is intented to run on Destination computer before the file \"Dest-Copy.bat\".",
    ":: It deletes illegal content from Destination computer before copying new one.",
};
const char* const kDestCopyComments[] = {
    ":: This file is intented to run on Destination computer after the file \"Dest-Del.bat\".",
    ":: It copies new content from Temporary location to Destination folder.",
    ":: Temporary location is in the same Folder as this file situated in.",
};

template <std::size_t N>
void WriteLines(TextFileWriter& out, const char* const (&lines)[N]) {
  for (const char* line : lines) out.WriteLine(line);
}

std::string DosNameWarning(const std::string& text, ScriptSide side, const std::string& back) {
  // The person reads paths in native form.
  return std::string("Filename/path on ") + SideNames[static_cast<std::size_t>(side)] +
         " contains illegal DOS chars:\r" + ToNativePath(text) + "\r\r" +
         "The correct name/path is:\r" + ToNativePath(back) + "\r\r" +
         "You should correct this name/path manually before Batch file executing.\r" +
         "Correct name/path was copied to clipboard.";
}

}  // namespace

std::string ToOem(const std::string& ansiText) { return CurrentCodePages().ToOem(ansiText); }

std::string FromOem(const std::string& oemText) { return CurrentCodePages().FromOem(oemText); }

std::string ToOemChecked(const std::string& text, ScriptSide side, Gui& gui) {
  if (text.empty()) return std::string();
  std::string oem = ToOem(text);
  std::string back = FromOem(oem);
  if (back != text) {
    gui.SetClipboardText(back);
    gui.MessageBox("Warning", DosNameWarning(text, side, back), MsgIcon::kWarning, MsgButtons::kOk);
  }
  return oem;
}

void WriteScriptHead(TextFileWriter& out, ScriptKind kind, const std::string& programFileName,
                     const std::string& scriptFileName) {
  switch (kind) {
    case ScriptKind::kSourceCopy:
      WriteLines(out, kSourceCopyComments);
      break;
    case ScriptKind::kDestDel:
      WriteLines(out, kDestDelComments);
      break;
    case ScriptKind::kDestCopy:
      WriteLines(out, kDestCopyComments);
      break;
  }
  out.WriteLine("");
  out.WriteLine("@IF NOT EXIST \"" + programFileName + "\" GOTO MANUAL");
  out.WriteLine("@\"" + programFileName + "\" /BAT \"" + scriptFileName + "\" /EXIT");
  out.WriteLine("@GOTO EXIT");
  out.WriteLine("");
  out.WriteLine(":MANUAL");
}

std::string TotalsLine(TotalsKind kind, const ScriptTotals& totals) {
  const char* label = "";
  switch (kind) {
    case TotalsKind::kCopied:
      label = "Copied";
      break;
    case TotalsKind::kRemoved:
      label = "Removed";
      break;
    case TotalsKind::kDestinationResult:
      label = "Destination Result:";
      break;
  }
  char size[400];
  std::snprintf(size, sizeof(size), "%.0f", totals.totalSize);
  return std::string("@ECHO ") + label + " Folders: " + std::to_string(totals.folders) +
         "  Files: " + std::to_string(totals.files) + "  Total size: " + size;
}

std::string FilesText(std::int64_t files, double bytes) {
  char size[400];
  std::snprintf(size, sizeof(size), "%.0f", bytes);
  return std::to_string(files) + (files == 1 ? " file (" : " files (") + size +
         (bytes == 1 ? " byte)" : " bytes)");
}

std::string FoldersText(std::int64_t folders) {
  return std::to_string(folders) + (folders == 1 ? " folder" : " folders");
}

void WriteCommandsEnd(TextFileWriter& out) { out.WriteLine(""); }

void WriteScriptEnd(TextFileWriter& out) {
  out.WriteLine("@Pause 0");
  out.WriteLine(":EXIT");
}

}  // namespace kalidor
