#include "scripts/transfer_record.h"

#include <cstdio>
#include <utility>

#include "platform/checksum.h"
#include "platform/errors.h"
#include "platform/native_path.h"
#include "platform/outside_text.h"
#include "platform/text_file.h"

namespace kalidor {
namespace {

constexpr std::string_view kSetWord = "set ";
constexpr std::size_t kSetIdDigits = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// The field up to the next TAB; false when there is none.
bool TakeField(std::string_view& rest, std::string_view& field) {
  auto tab = rest.find('\t');
  if (tab == std::string_view::npos) return false;
  field = rest.substr(0, tab);
  rest.remove_prefix(tab + 1);
  return true;
}

// A whole number of at most `maxDigits` digits, no sign, no leading zero.
bool ParseDigits(std::string_view text, std::size_t maxDigits, std::int64_t& value) {
  if (text.empty() || text.size() > maxDigits) return false;
  if (text.size() > 1 && text.front() == '0') return false;
  value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "-"? seconds, then optionally "." and exactly nine digits.
bool ParseTime(std::string_view text, struct timespec& time) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::string_view fraction;
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    fraction = text.substr(dot + 1);
    text = text.substr(0, dot);
    if (fraction.size() != 9) return false;
  }
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  if (!ParseDigits(text, 12, seconds)) return false;
  for (char c : fraction) {
    if (!IsDigit(c)) return false;
    nanoseconds = nanoseconds * 10 + (c - '0');
  }
  if (negative && seconds == 0) return false;
  time.tv_sec = static_cast<std::time_t>(negative ? -seconds : seconds);
  time.tv_nsec = static_cast<long>(nanoseconds);
  return true;
}

// Three or four octal digits, at most 07777.
bool ParseMode(std::string_view text, mode_t& mode) {
  if (text.size() < 3 || text.size() > 4) return false;
  mode = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return false;
    mode = static_cast<mode_t>(mode * 8 + static_cast<mode_t>(c - '0'));
  }
  return true;
}

// Why an entry line is refused; empty when `entry` holds it.
std::string_view ParseEntryLine(std::string_view line, TransferRecordEntry& entry) {
  std::string_view size, time, mode, checksum;
  if (!TakeField(line, size) || !TakeField(line, time) || !TakeField(line, mode) ||
      !TakeField(line, checksum))
    return "a line has fewer than five fields";
  if (!ParseDigits(size, 18, entry.size)) return "a size is no whole number";
  if (!ParseTime(time, entry.mtime)) return "a time is not in its form";
  if (!ParseMode(mode, entry.mode)) return "a permission is not in its form";
  ChecksumKind kind = ChecksumKind::kXxh128;
  if (!ParseChecksumKind(checksum, kind)) return "a checksum is not in its form";
  if (line.find('\\') != std::string_view::npos) return "a path holds a backslash";
  if (std::string_view reason = PathRefusal(line, PathForm::kRelative); !reason.empty())
    return reason;
  if (line.back() == '/') return "a path names a folder";
  entry.checksum = std::string(checksum);
  entry.path = std::string(line);
  return {};
}

// Reads a record line by line, whatever the lines come from.
class RecordParser {
 public:
  explicit RecordParser(std::string shownPath) : shownPath_(std::move(shownPath)) {}

  void Line(std::string_view line, std::int64_t number) {
    if (number == 1) {
      if (line != kTransferRecordHeader) Fail("it is no transfer record", number);
      return;
    }
    if (number == 2) {
      if (line.substr(0, kSetWord.size()) != kSetWord) Fail("the set line is missing", number);
      std::string_view id = line.substr(kSetWord.size());
      if (id.size() != kSetIdDigits) Fail("the set line is not in its form", number);
      for (char c : id)
        if (!IsLowerHex(c)) Fail("the set line is not in its form", number);
      record_.setId = std::string(id);
      return;
    }
    TransferRecordEntry entry;
    if (std::string_view reason = ParseEntryLine(line, entry); !reason.empty())
      Fail(reason, number);
    if (record_.Find(entry.path) != nullptr) Fail("a path is listed twice", number);
    record_.Put(std::move(entry));
  }

  TransferRecord Finish(std::int64_t lines) {
    if (lines < 2) Fail(lines == 0 ? "the file is empty" : "the set line is missing", lines);
    return std::move(record_);
  }

 private:
  [[noreturn]] void Fail(std::string_view why, std::int64_t number) const {
    throw KalidorError("The transfer record cannot be read: " + std::string(why) + "\r" +
                       FileLinePlace(shownPath_, number));
  }

  std::string shownPath_;
  TransferRecord record_;
};

// The seconds are the whole seconds below the time (negative before 1970),
// the nanoseconds are added to them: tv_sec and tv_nsec as they are.
void AppendTime(std::string& out, const struct timespec& time) {
  char text[48];
  std::snprintf(text, sizeof(text), "%lld.%09ld", static_cast<long long>(time.tv_sec),
                time.tv_nsec);
  out += text;
}

}  // namespace

const TransferRecordEntry* TransferRecord::Find(std::string_view path) const {
  auto found = index_.find(std::string(path));
  return found == index_.end() ? nullptr : &entries_[found->second];
}

void TransferRecord::Put(TransferRecordEntry entry) {
  auto [at, added] = index_.emplace(entry.path, entries_.size());
  if (added) {
    entries_.push_back(std::move(entry));
  } else {
    entries_[at->second] = std::move(entry);
  }
}

void TransferRecord::Remove(std::string_view path) {
  auto found = index_.find(std::string(path));
  if (found == index_.end()) return;
  entries_[found->second].path.clear();
  index_.erase(found);
}

TransferRecord TransferRecord::Parse(std::string_view text, const std::string& shownPath) {
  RecordParser parser(shownPath);
  std::int64_t number = 0;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    parser.Line(line, ++number);
  }
  return parser.Finish(number);
}

TransferRecord TransferRecord::Read(const std::string& path, int base) {
  TextFileReader file(base, path);
  RecordParser parser(path);
  std::string_view line;
  while (file.ReadLineView(line)) parser.Line(line, file.LineNumber());
  return parser.Finish(file.LineNumber());
}

std::string TransferRecord::Text() const {
  std::string text = std::string(kTransferRecordHeader) + "\nset " + setId + "\n";
  for (const TransferRecordEntry& entry : entries_) {
    if (entry.path.empty()) continue;
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(entry.mode & 07777));
    text += std::to_string(entry.size);
    text += '\t';
    AppendTime(text, entry.mtime);
    text += '\t';
    text += mode;
    text += '\t';
    text += entry.checksum;
    text += '\t';
    text += entry.path;
    text += '\n';
  }
  return text;
}

}  // namespace kalidor
