// The space check of a copying script: before the first line of a run, the
// sizes of the files its copy lines will copy are added up per target file
// system and compared with the free space there, so that a transfer disk
// that is too small is said at once instead of after hours of copying.
//
// The sizes are read from the copy lines' sources as the run would copy
// them (not from the script's totals line, which tells the sizes of the
// snapshot and may be stale). A copy whose target exists already needs no
// space: the line will fail without copying (a re-run into a half-filled
// transfer folder). A missing source counts nothing. The free space is what
// an unprivileged user may use (statvfs f_bavail * f_frsize); a file system
// that cannot tell it is not checked. The functions keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scripts/script_executor.h"
#include "scripts/script_marks.h"

namespace kalidor {

// The carried-out lines of a script, counted for its progress: those that
// parse and those that do not alike.
struct ScriptCount {
  std::int64_t commandLines = 0;
  std::int64_t lastCommandLine = 0;  // its number in the script; 0: none
};

// The carried-out lines of the script at `scriptPath` that parse (the lines
// that fail to parse report it in the run itself); `marks`, when given,
// receives the mark lines before the first command line (script_marks.h);
// `count`, when given, how many lines are carried out.
std::vector<ScriptLine> ReadScriptLines(const std::string& scriptPath, ScriptMarks* marks = nullptr,
                                        ScriptCount* count = nullptr);

// One target file system of the copy lines.
struct SpaceNeed {
  std::string folder;        // native: the existing folder the targets' space was asked of
  std::uint64_t needed = 0;  // bytes the copies there need
  std::uint64_t free = 0;    // bytes free there
};

// The file systems that are short of space for the copy lines of `lines`
// (relative targets resolve in the current folder); empty when all fit.
// `neededInAll`, when given, receives the bytes the copy lines will copy on
// all file systems (the total of a run's progress).
std::vector<SpaceNeed> ShortOfSpace(const std::vector<ScriptLine>& lines,
                                    std::uint64_t* neededInAll = nullptr);

// The error text for `shortages` ("" for none): one line per file system,
// "Not enough free space in \"/media/usb\": the copies need 5000 bytes,
// 1200 bytes are free".
std::string SpaceShortageText(const std::vector<SpaceNeed>& shortages);

// A file that its target's file system cannot hold (a file of 4 GiB or
// more for a FAT disk).
struct TooBig {
  std::string path;  // native, of the file to copy
  std::uint64_t size = 0;
  std::string fileSystem;  // the target's, as FileSystemOf names it
  std::string folder;      // native: the existing folder of the target
};

// The files of the copy lines of `lines` that are larger than the file
// system of their target holds; empty when all fit. Targets that exist
// already count nothing (the line fails without copying).
std::vector<TooBig> TooBigForTargets(const std::vector<ScriptLine>& lines);

// The error text for `files` ("" for none): "The FAT file system of
// \"/media/usb\" holds no file of 4 GiB or more: 2 files cannot be carried
// on it ..." and the first few files with their sizes.
std::string TooBigText(const std::vector<TooBig>& files);

}  // namespace kalidor
