// The preview of a synchronization script (--dry-run with /BAT): what each
// carried-out line would do, in native paths, and which lines would fail,
// without changing anything on the disk.
//
// The preview follows the run in a model of its own: a folder that an
// earlier md line would make exists for the lines after it, a file that a
// del line would delete is gone for them. A line is marked when it would
// fail: a parameter the executor refuses, a missing source, parent folder or
// file, a target that exists, a folder that would not be empty, a file that
// changed since its snapshot (the record lines of the Destination deletion
// script), and, before the first line, copies that need more space than the
// target's file system has free. Like a run it works in the script's folder
// (relative paths resolve there, the current folder stays as it is) and
// reads the script once; it writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui.h"

namespace kalidor {

// What a preview counts: the lines that would fail, and what the del and rd
// lines that would run would remove (a line that would fail or is done
// already counts nothing there).
struct PreviewCounts {
  std::int64_t failing = 0;  // the check before the first line counted as one
  std::int64_t deletedFiles = 0;
  double deletedBytes = 0;  // the sizes the files have now
  std::int64_t removedFolders = 0;
};

// The listing of the script at `scriptPath` (internal form, as ExecuteBat
// takes it), one line per carried-out line and a closing summary, the lines
// joined by CR. Throws what ExecuteBat throws before its first line.
// `counts`, when given, receives what the preview counted.
std::string PreviewScript(const std::string& scriptPath, PreviewCounts* counts = nullptr);

// Shows the listing as the status text (standard output without a window);
// when lines would fail, an "Error" box counts them, as the run itself
// would end in error (exit status 1 without a window).
void PreviewBat(const std::string& scriptPath, Gui& gui);

// The question before a run that deletes, from the preview's counts, with
// "\r" between its lines: "This script deletes 12 files (45600 bytes) and
// removes 3 folders:", the script's native path, "Run it?". `scriptPath`
// is absolute, in internal form.
std::string DeleteQuestion(const std::string& scriptPath, const PreviewCounts& counts);

// Before a run that a person starts: previews the script at `scriptPath`
// (absolute, internal form) and, when a line would delete a file or remove
// a folder, asks DeleteQuestion in a "Warning" box with Yes and No. True
// when the script is to run: it deletes nothing, or the answer is Yes.
// Like a preview it works in the script's folder and changes nothing; it throws what PreviewScript
// throws. Copy lines are judged without reading the files' content (their outcome never changes
// what the del and rd lines after them would find).
bool ConfirmDeletes(const std::string& scriptPath, Gui& gui);

}  // namespace kalidor
