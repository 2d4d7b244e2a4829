/*
 * Writes and reads the record lines that tie a file to the size and time its snapshot held, and
 * tells whether the file still matches. RecordLine and ParseRecordLine must keep to one format,
 * built on the same constants. The time stays text once recorded: ChangeOf formats the present
 * time with RecordTimeText and compares strings, so a change of that format makes records already
 * written mismatch.
 */
#include "scripts/change_guard.h"

#include <algorithm>
#include <cstdio>

#include "platform/file_ops.h"
#include "platform/outside_text.h"
#include "scripts/script_text.h"

namespace kalidor {
namespace {

constexpr std::string_view kPrefix = ":: Recorded size ";
constexpr std::string_view kTimeWord = " time ";
constexpr std::size_t kTimeLength = 19;  // "yyyy-mm-dd hh:mm:ss"

// A whole decimal number without sign at the start of `text`; moves past it.
bool TakeSize(std::string_view& text, std::int64_t& size) {
  std::size_t digits = 0;
  size = 0;
  // Eighteen digits fit in 64 bits without overflow; a longer number leaves digits behind, on
  // which the caller's match of kTimeWord then fails.
  while (digits < text.size() && digits < 18 && text[digits] >= '0' && text[digits] <= '9') {
    size = size * 10 + (text[digits] - '0');
    ++digits;
  }
  text.remove_prefix(digits);
  return digits > 0;
}

bool TakeWord(std::string_view& text, std::string_view word) {
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  return true;
}

std::string Described(std::int64_t size, const std::string& time) {
  return "size " + std::to_string(size) + ", time " + time;
}

}  // namespace

std::string RecordTimeText(TDateTime time) {
  DateTimeParts parts = DecodeDateTime(time);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", parts.year, parts.month,
                parts.day, parts.hour, parts.minute, parts.second);
  return text;
}

std::string RecordLine(const std::string& oemPath, std::int64_t size, TDateTime time) {
  return std::string(kPrefix) + std::to_string(size) + std::string(kTimeWord) +
         RecordTimeText(time) + " \"" + oemPath + "\"";
}

bool IsRecordLine(std::string_view trimmed) {
  return UpperAscii(trimmed.substr(0, kPrefix.size())) == UpperAscii(kPrefix);
}

std::optional<RecordedFile> ParseRecordLine(std::string_view trimmed) {
  RecordedFile recorded;
  // Cut by length, since IsRecordLine matches the prefix in any letter case; the min keeps substr
  // from throwing on a shorter line.
  std::string_view rest = trimmed.substr(std::min(trimmed.size(), kPrefix.size()));
  if (!IsRecordLine(trimmed) || !TakeSize(rest, recorded.size) || !TakeWord(rest, kTimeWord))
    return std::nullopt;
  // After the time come at least a blank and two quotes, hence 19 + 3 characters; the check of the
  // closing quote also asks for one character of path.
  if (rest.size() < kTimeLength + 3) return std::nullopt;
  recorded.time = std::string(rest.substr(0, kTimeLength));
  rest.remove_prefix(kTimeLength);
  if (!TakeWord(rest, " \"") || rest.size() < 2 || rest.back() != '"') return std::nullopt;
  rest.remove_suffix(1);
  // A further quote would leave the end of the path in doubt.
  if (rest.find('"') != std::string_view::npos) return std::nullopt;
  recorded.path = FromOem(std::string(rest));
  return recorded;
}

std::string ChangeSinceRecord(const RecordedFile& recorded, int base) {
  FileSizeAndTime stamp;
  if (FileOpResult read = ReadFileStamp(recorded.path, stamp, base); !read) return read.Reason();
  return ChangeOf(recorded, stamp);
}

std::string ChangeOf(const RecordedFile& recorded, const FileSizeAndTime& now) {
  const std::string time = RecordTimeText(FileTimeToDosDateTime(now.mtime));
  if (now.size == recorded.size && time == recorded.time) return {};
  return "changed since its snapshot (recorded " + Described(recorded.size, recorded.time) +
         "; now " + Described(now.size, time) + ")";
}

}  // namespace kalidor
