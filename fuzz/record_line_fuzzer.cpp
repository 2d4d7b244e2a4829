// Any line is either no record line of the Destination deletion script or
// one whose fields are in their form: a size without sign, a time of the
// form "yyyy-mm-dd hh:mm:ss" and a path without a double quote; written
// again from its fields, it reads back as the same record. The record guards
// every delete of that script: a line read two ways could make a file that
// changed since its snapshot pass for unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "scripts/change_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line = kalidor::fuzzing::AsText(data, size);
  std::optional<kalidor::RecordedFile> record = kalidor::ParseRecordLine(line);
  if (!record) return 0;
  kalidor::fuzzing::Check(kalidor::IsRecordLine(line), "a parsed line is a record line");
  kalidor::fuzzing::Check(record->size >= 0, "a recorded size is not negative");
  kalidor::fuzzing::Check(record->time.size() == 19, "a recorded time has its 19 characters");
  kalidor::fuzzing::Check(record->path.find('"') == std::string::npos,
                          "a recorded path holds no double quote");
  const std::string again = ":: Recorded size " + std::to_string(record->size) + " time " +
                            record->time + " \"" + record->path + "\"";
  std::optional<kalidor::RecordedFile> back = kalidor::ParseRecordLine(again);
  kalidor::fuzzing::Check(back.has_value() && back->size == record->size &&
                              back->time == record->time && back->path == record->path,
                          "a record written again from its fields reads back the same");
  return 0;
}
