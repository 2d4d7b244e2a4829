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
// target's file system has free. Like a run it makes the script's folder the
// current folder; it writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui.h"

namespace kalidor {

// The listing of the script at `scriptPath` (internal form, as ExecuteBat
// takes it), one line per carried-out line and a closing summary, the lines
// joined by CR. Throws what ExecuteBat throws before its first line.
// `failing`, when given, receives how many lines would fail (the check
// before the first line counted as one).
std::string PreviewScript(const std::string& scriptPath, std::int64_t* failing = nullptr);

// Shows the listing as the status text (standard output without a window);
// when lines would fail, an "Error" box counts them, as the run itself
// would end in error (exit status 1 without a window).
void PreviewBat(const std::string& scriptPath, Gui& gui);

}  // namespace kalidor
