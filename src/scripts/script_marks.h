// The comment lines that tie a synchronization script to its set and name
// what it works on. The writer puts them after ":MANUAL", before the command
// lines; the command interpreter skips them (they begin with "::"), the
// executor and the preview read them:
//
//   :: Set 0123456789abcdef0123456789abcdef 2027-01-02 11:30:00
//   :: Destination folder "\backup\"
//   :: Transfer record "Photos_1_Source-Copy.record"
//
// The set line carries the identity of the `/MKBAT` run that wrote the
// script (128 random bits) and its local date: the executor never runs a
// script beside scripts or a transfer record of another set, which would
// mix the deletes of one comparison with the copies of another. The folder
// line names the root the script's absolute paths lie in ("Source folder"
// in Source-Copy, "Destination folder" in the Destination scripts): a run
// whose root is missing (a disk not mounted) stops before its first line,
// and below a present root a file or folder that is gone counts as already
// removed. The record line names the transfer record (transfer_record.h)
// that Source-Copy writes and Dest-Copy checks, a bare name beside the
// scripts.
//
// Scripts written before these lines existed, or by hand, have none; they
// run as they always did. The functions keep no state.
#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"
#include "scripts/script_text.h"

namespace kalidor {

struct ScriptMarks {
  std::string setId;          // 32 lower-case hexadecimal digits; empty: no set line
  std::string setDate;        // "yyyy-mm-dd hh:mm:ss" as written; may be empty
  std::string folder;         // internal form; empty: no folder line
  bool sourceFolder = false;  // the folder line names the Source's folder
  std::string recordName;     // bare file name; empty: no record line
};

// A new set identity: 128 bits from the system's random source, in hex.
std::string NewSetId();

// The mark lines of `marks` that are not empty, in the order above.
void WriteScriptMarks(TextFileWriter& out, const ScriptMarks& marks);

// True for a trimmed line that is one of the mark lines (well formed or
// not): a mark line out of form counts as none.
bool IsMarkLine(std::string_view trimmed);

// Takes what the trimmed mark line says into `marks`; false when it is no
// mark line in its exact form (the first of each kind counts).
bool TakeMarkLine(std::string_view trimmed, ScriptMarks& marks);

// The marks of the script at `path` (internal form; a relative one in the
// folder `base`, AT_FDCWD being the current one): those of its lines
// before the first command line. Throws IoError when it cannot be read.
ScriptMarks ReadScriptMarks(const std::string& path, int base = AT_FDCWD);

// The names of the other two scripts of the set of the script named
// `bareName` ("Photos_1_Source-Copy.bat" gives "Photos_2_Dest-Del.bat" and
// "Photos_3_Dest-Copy.bat"); empty when the name is none of the three.
std::vector<std::string> SiblingScriptNames(const std::string& bareName);

// The record's name for the scripts with `prefix` ("Photos_").
std::string TransferRecordName(const std::string& prefix);

}  // namespace kalidor
