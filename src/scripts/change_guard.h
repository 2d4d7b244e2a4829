// The conflict guard of the Destination deletion script: a file that changed
// after the Destination's snapshot is never deleted.
//
// The writer of "2_Dest-Del.bat" puts a record line before the attrib.exe and
// del lines of every file it deletes:
//
//   :: Recorded size 900 time 2024-03-05 12:34:56 "\home\ann\Photos\a.jpg"
//
// the size and the last-write time (local, two-second resolution) that the
// Destination snapshot holds for the file, and its path as the command lines
// name it. The command interpreter skips it as a comment; the executor reads
// it and checks the file before each attrib.exe and del line that names the
// same path. A file whose size or time differ is a failing line ("changed
// since its snapshot"); Ignore keeps the file.
//
// The functions keep no state; the executor holds the last record of a run.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/file_ops.h"

namespace kalidor {

// What a record line says. `path` is in internal form, converted from OEM.
struct RecordedFile {
  std::string path;
  std::int64_t size = 0;
  std::string time;  // "yyyy-mm-dd hh:mm:ss", local
};

// A recorded time as record lines write it: "yyyy-mm-dd hh:mm:ss", local.
std::string RecordTimeText(TDateTime time);

// The record line for a file (`oemPath` as the command lines write it).
std::string RecordLine(const std::string& oemPath, std::int64_t size, TDateTime time);

// True for a trimmed line that begins as a record line does.
bool IsRecordLine(std::string_view trimmed);

// The record of a trimmed record line; empty when the line is malformed.
std::optional<RecordedFile> ParseRecordLine(std::string_view trimmed);

// Why the file differs from its record: empty when its size and time are
// the recorded ones, else "changed since its snapshot" with the recorded and
// the present values, or the reason the file cannot be looked at. A
// relative path resolves in the folder `base` (AT_FDCWD: the current one).
std::string ChangeSinceRecord(const RecordedFile& recorded, int base = AT_FDCWD);

// The same for the file's stamp `now` as the caller read it.
std::string ChangeOf(const RecordedFile& recorded, const FileSizeAndTime& now);

}  // namespace kalidor
