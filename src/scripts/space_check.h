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
// that cannot tell it is not checked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system_kind.h"
#include "platform/work_folder.h"
#include "scripts/script_executor.h"
#include "scripts/script_marks.h"

namespace kalidor {

// The carried-out lines of a script, counted for its progress: those that
// parse and those that do not alike.
struct ScriptCount {
  std::int64_t commandLines = 0;
  std::int64_t lastCommandLine = 0;  // its number in the script; 0: none
};

// One target file system of the copy lines.
struct SpaceNeed {
  std::string folder;  // native, absolute: the existing folder the targets' space was asked of
  std::uint64_t needed = 0;  // bytes the copies there need
  std::uint64_t free = 0;    // bytes free there
};

// A file that its target's file system cannot hold (a file of 4 GiB or
// more for a FAT disk).
struct TooBig {
  std::string path;  // native, absolute, of the file to copy
  std::uint64_t size = 0;
  std::string fileSystem;  // the target's, as FileSystemOf names it
  std::string folder;      // native, absolute: the existing folder of the target
};

// The space check of the copy lines of one run, taken line by line, so that
// a script of a million lines need not be held parsed. Relative paths
// resolve in `work` (borrowed: it must outlive this object).
class SpaceCheck {
 public:
  explicit SpaceCheck(const WorkFolder& work) : work_(work) {}

  // Counts a parsed line: a copy line whose target does not exist and whose
  // source is a file; every other line counts nothing.
  void Add(const ScriptLine& line);

  // The files that are larger than the file system of their target holds,
  // in the order of their lines; empty when all fit.
  const std::vector<TooBig>& TooBigFiles() const { return tooBig_; }
  // The file systems that are short of space for the copies; empty when all
  // fit (the free space is asked now).
  std::vector<SpaceNeed> Shortages() const;
  // The bytes the copy lines will copy on all file systems (the total of a
  // run's progress).
  std::uint64_t NeededInAll() const { return neededInAll_; }

 private:
  struct Target {
    std::string folder;  // native: the existing folder, in work_ when relative
    SpaceNeed need;
    FileSystemTraits traits;
  };

  const WorkFolder& work_;
  std::map<dev_t, Target> targets_;  // by the device of the targets' folder
  std::vector<TooBig> tooBig_;
  std::uint64_t neededInAll_ = 0;
};

// What a run or a preview learns of a script before its first line, in one
// pass over its text.
struct ScriptSurvey {
  ScriptMarks marks;  // the mark lines before the first command line
  ScriptCount count;  // the carried-out lines
};

// Surveys `text`, the script read from `scriptPath` (which a "Line too
// long" error names), and gives every carried-out line that parses to
// `space` (the lines that fail to parse report it in the run itself).
ScriptSurvey SurveyScript(std::string_view text, const std::string& scriptPath, SpaceCheck& space);

// The error text for `shortages` ("" for none): one line per file system,
// "Not enough free space in \"/media/usb\": the copies need 5000 bytes,
// 1200 bytes are free".
std::string SpaceShortageText(const std::vector<SpaceNeed>& shortages);

// The error text for `files` ("" for none): "The FAT file system of
// \"/media/usb\" holds no file of 4 GiB or more: 2 files cannot be carried
// on it ..." and the first few files with their sizes.
std::string TooBigText(const std::vector<TooBig>& files);

}  // namespace kalidor
