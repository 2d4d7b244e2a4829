#include "snapshot/nst_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/errors.h"
#include "platform/native_path.h"
#include "platform/outside_text.h"

namespace kalidor {
namespace {

[[noreturn]] void NotAnInteger(std::string_view field) {
  throw KalidorError("'" + std::string(field) + "' is not a valid integer value");
}

// A decimal integer with optional sign and leading zeros, the whole field.
std::int64_t ToInteger(std::string_view field) {
  std::string_view digits = field;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // from_chars takes no sign for an unsigned type, so a second sign as in "+-5" fails here. The
  // end check refuses trailing text such as "12x". A negative number may be one larger in
  // magnitude, which lets -9223372036854775808 through.
  bool valid = !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
               magnitude <= kMax + (negative ? 1 : 0);
  if (!valid) NotAnInteger(field);
  // The subtraction is done unsigned because negating the magnitude 2^63 as a signed value would
  // overflow.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// A date or time part: a decimal integer in the signed 32-bit range.
int ToPart(std::string_view field) {
  std::int64_t value = ToInteger(field);
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    NotAnInteger(field);
  }
  return static_cast<int>(value);
}

// The common line in one pass: plain digits and the expected delimiters.
// Anything else (a sign, a missing field, a bad date) gives false, and the
// general parser below then reads the line or reports its fault, so both
// paths give the same record for every line they accept.
class FastLine {
 public:
  explicit FastLine(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

  bool Parse(TItemInfo& item) {
    const char* start = at_;
    const void* tab = std::memchr(at_, '\t', static_cast<std::size_t>(end_ - at_));
    if (tab == nullptr) return false;
    const char* nameEnd = static_cast<const char*>(tab);
    at_ = nameEnd + 1;
    std::uint64_t size = 0;
    std::uint64_t parts[6] = {};
    // The digit limits rule out overflow without a test per digit: 18 digits fit in a signed
    // 64-bit integer, 9 digits in an int. Longer fields, even ones long only through leading
    // zeros, go to the general parser, and so does the size -1 of an unlisted folder, because of
    // its sign.
    if (!Number(size, '\t', 18) || !Number(parts[0], '.', 9) || !Number(parts[1], '.', 9) ||
        !Number(parts[2], '\t', 9) || !Number(parts[3], ':', 9) || !Number(parts[4], '.', 9) ||
        !Number(parts[5], '\0', 9)) {
      return false;
    }
    DateTimeParts date{static_cast<int>(parts[0]), static_cast<int>(parts[1]),
                       static_cast<int>(parts[2]), static_cast<int>(parts[3]),
                       static_cast<int>(parts[4]), static_cast<int>(parts[5])};
    if (!TryEncodeDateTime(date, item.Time)) return false;
    item.Name.assign(start, static_cast<std::size_t>(nameEnd - start));
    item.Size = static_cast<std::int64_t>(size);
    return true;
  }

 private:
  // Digits up to `stop` (or up to the end of the line for '\0').
  bool Number(std::uint64_t& value, char stop, int maxDigits) {
    int digits = 0;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
      if (++digits > maxDigits) return false;
      value = value * 10 + static_cast<std::uint64_t>(*at_ - '0');
      ++at_;
    }
    if (digits == 0) return false;
    // The last field has no delimiter, so it must use up the line; "9.5" as seconds stops at the
    // dot and gives false.
    if (stop == '\0') return at_ == end_;
    if (at_ == end_ || *at_ != stop) return false;
    ++at_;
    return true;
  }

  const char* at_;
  const char* end_;
};

// A part of a date or a time (0 to 99) in as few digits as it has.
char* PutSmall(char* at, int value) {
  if (value >= 10) *at++ = static_cast<char>('0' + value / 10);
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

// "yyyy.m.d" TAB of the parts of a date-time (at most 11 bytes for the
// parts DecodeDateTime gives).
char* PutDate(char* at, const DateTimeParts& parts) {
  *at++ = static_cast<char>('0' + parts.year / 1000 % 10);
  *at++ = static_cast<char>('0' + parts.year / 100 % 10);
  *at++ = static_cast<char>('0' + parts.year / 10 % 10);
  *at++ = static_cast<char>('0' + parts.year % 10);
  *at++ = '.';
  at = std::to_chars(at, at + 11, parts.month).ptr;
  *at++ = '.';
  at = std::to_chars(at, at + 11, parts.day).ptr;
  *at++ = '\t';
  return at;
}

// "h:n.s" of the parts of a date-time.
char* PutTime(char* at, const DateTimeParts& parts) {
  at = std::to_chars(at, at + 11, parts.hour).ptr;
  *at++ = ':';
  at = std::to_chars(at, at + 11, parts.minute).ptr;
  *at++ = '.';
  return std::to_chars(at, at + 11, parts.second).ptr;
}

// The date-time text of `value` (as DecodeDateTime reads it) at `at`; gives
// where it ends. The lines of one folder mostly share few days, so the date
// text of the last day each thread wrote is kept and only the time of day is
// put together anew.
char* AppendDateTimeText(char* at, TDateTime value) {
  constexpr std::int64_t kSecondsPerDay = 86400;
  // As DecodeDateTime splits it: whole days and the rounded seconds.
  const double whole = std::trunc(value);
  const auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * 86400.0));
  // A time that rounds up into the next day, and values far outside any
  // date, take the general way.
  if (seconds >= kSecondsPerDay || !(std::fabs(whole) < 1e9)) {
    const DateTimeParts parts = DecodeDateTime(value);
    return PutTime(PutDate(at, parts), parts);
  }
  struct DayText {
    std::int64_t days = std::numeric_limits<std::int64_t>::min();
    char text[16] = {};  // "yyyy.m.d" and the TAB
    std::size_t size = 0;
  };
  thread_local DayText last;
  const auto days = static_cast<std::int64_t>(whole);
  if (days != last.days) {
    last.size = static_cast<std::size_t>(PutDate(last.text, DecodeDateTime(whole)) - last.text);
    last.days = days;
  }
  std::memcpy(at, last.text, last.size);
  at += last.size;
  const int second = static_cast<int>(seconds);
  at = PutSmall(at, second / 3600);
  *at++ = ':';
  at = PutSmall(at, second / 60 % 60);
  *at++ = '.';
  return PutSmall(at, second % 60);
}

}  // namespace

std::string_view NextField(std::string_view line, std::size_t& pos, char delimiter) {
  auto found = pos <= line.size() ? line.find(delimiter, pos) : std::string_view::npos;
  if (found == std::string_view::npos) {
    KALIDOR_FAIL("can't find \"" + std::string(1, delimiter) + "\"\rin line\r" + LineExcerpt(line));
  }
  std::string_view field = line.substr(pos, found - pos);
  pos = found + 1;
  return field;
}

// Field by field, with the reader's exact messages for a malformed line.
static void ParseFields(std::string_view line, TItemInfo& item) {
  std::size_t pos = 0;
  item.Name.assign(NextField(line, pos, '\t'));
  item.Size = ToInteger(NextField(line, pos, '\t'));
  // All date and time fields are cut out before any is converted, so a missing delimiter is
  // reported ahead of a bad number. A bad size is reported before both.
  std::string_view year = NextField(line, pos, '.');
  std::string_view month = NextField(line, pos, '.');
  std::string_view day = NextField(line, pos, '\t');
  std::string_view hour = NextField(line, pos, ':');
  std::string_view minute = NextField(line, pos, '.');
  std::string_view second = line.substr(pos);
  DateTimeParts parts{ToPart(year), ToPart(month),  ToPart(day),
                      ToPart(hour), ToPart(minute), ToPart(second)};
  if (!TryEncodeDateTime(parts, item.Time)) {
    throw KalidorError("''" + std::string(year) + "." + std::string(month) + "." +
                       std::string(day) + " " + std::string(hour) + ":" + std::string(minute) +
                       "." + std::string(second) + "'' is not a valid date and time");
  }
}

void ParseEntry(std::string_view line, TItemInfo& item) {
  if (!FastLine(line).Parse(item)) ParseFields(line, item);
  item.RSize = 0;
  item.RTime = 0;
  // The closing backslash alone tells a folder from a file; the size plays no part.
  item.IsDir = !item.Name.empty() && item.Name.back() == '\\';
  item.State = Excluded;
  item.Children = nullptr;
}

ItemPtr ParseEntry(std::string_view line) {
  auto item = std::make_unique<TItemInfo>();
  ParseEntry(line, *item);
  return item;
}

// A file line's name is checked as a relative path too: a backslash in it
// would otherwise bring segments of its own.
static void CheckName(const TItemInfo& item) {
  std::string_view reason = PathRefusal(item.Name, PathForm::kRelative);
  if (!reason.empty()) throw KalidorError(std::string(reason));
}

// The line that names the place of a bad line in its file.
static std::string FileAndLine(const TextFileReader& file) {
  return "\r" + FileLinePlace(file.path(), file.LineNumber());
}

bool ReadEntry(TextFileReader& file, TItemInfo& item) {
  std::string_view line;
  if (!file.ReadLineView(line)) return false;
  // The read stays outside the try block, so its own errors pass on without the place being added
  // here.
  try {
    ParseEntry(line, item);
    CheckName(item);
    return true;
  } catch (const AssertionError& error) {
    // Each kind is rethrown as its own type, so callers can still tell a failed assertion from
    // other errors.
    throw AssertionError(std::string(error.what()) + FileAndLine(file));
  } catch (const KalidorError& error) {
    throw KalidorError(std::string(error.what()) + FileAndLine(file));
  }
}

NstReader::NstReader(const std::string& path, std::size_t bufferBytes) : file_(path, bufferBytes) {}

// Why a header line is refused as the root of a snapshot; empty when it is
// taken. A snapshot of another computer may have a share for its root
// ("\\server\share\Photos\", written on Windows): its server and share
// are two more segments. A drive root ("D:\", from Windows or the dummy
// snapshot) stays taken on purpose: its "D:" is one plain segment.
// Comparisons never use the root; the scripts say what they can do with one.
static std::string_view HeaderRefusal(std::string_view root) {
  if (root.size() > 2 && root.substr(0, 2) == "\\\\") {
    std::string_view share = root.substr(2);
    const auto server = share.find('\\');
    if (server != std::string_view::npos && server + 1 < share.size() &&
        PathTooLong(root.size()) == false)
      return PathRefusal(share, PathForm::kRelative);
  }
  return PathRefusal(root, PathForm::kRooted);
}

const std::string& NstReader::ReadHeader() {
  if (!file_.ReadLine(root_)) {
    throw KalidorError("Not a snapshot: the file is empty\r" + ToNativePath(file_.path()));
  }
  if (std::string_view reason = HeaderRefusal(root_); !reason.empty()) Refuse(reason);
  return root_;
}

bool NstReader::ReadEntry(TItemInfo& item) {
  if (!kalidor::ReadEntry(file_, item)) return false;
  // A folder line holds its whole relative path, a file line only its bare name. With a root of 10
  // bytes, "Photos\" (7) and "a.jpg" (5), the length checked is 22. Files before the first folder
  // line count against the root alone.
  std::size_t folder = item.IsDir ? 0 : folderBytes_;
  if (PathTooLong(root_.size() + folder + item.Name.size())) Refuse(TooLongReason());
  if (item.IsDir) folderBytes_ = item.Name.size();
  return true;
}

void NstReader::ReadRange(const std::string& root, std::uint64_t begin, std::uint64_t end,
                          std::int64_t linesBefore) {
  root_ = root;
  folderBytes_ = 0;
  file_.ReadRange(begin, end, linesBefore);
}

void NstReader::Refuse(std::string_view reason) {
  throw KalidorError(std::string(reason) + FileAndLine(file_));
}

ItemPtr ReadEntry(TextFileReader& file) {
  // Testing for the end first saves allocating a record that would be thrown away.
  if (file.AtEnd()) return nullptr;
  auto item = std::make_unique<TItemInfo>();
  if (!ReadEntry(file, *item)) return nullptr;
  return item;
}

void FormatEntry(std::string& out, const TItemInfo& item) {
  AppendEntryLine(out, item.Name, item.Size, item.Time);
}

void AppendEntryLine(std::string& out, std::string_view name, std::int64_t size, TDateTime time) {
  // The fields after the name, put together in place and appended at once.
  char tail[64];
  char* at = tail;
  *at++ = '\t';
  at = std::to_chars(at, tail + 24, size).ptr;
  *at++ = '\t';
  at = AppendDateTimeText(at, time);
  *at++ = '\r';
  *at++ = '\n';
  out.append(name);
  out.append(tail, static_cast<std::size_t>(at - tail));
}

void WriteEntry(TextFileWriter& file, const TItemInfo& item) {
  // The buffer keeps its capacity from call to call, so most lines need no allocation, and each
  // thread has its own. FormatEntry only appends, so it must be cleared first.
  thread_local std::string line;
  line.clear();
  FormatEntry(line, item);
  file.Write(line);
}

}  // namespace kalidor
