#include "platform/date_time.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kalidor {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

// 1899-12-30 is day 0 of a date-time.
const std::int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

TDateTime FromLocalTm(const std::tm& local) {
  DateTimeParts parts;
  parts.year = local.tm_year + 1900;
  parts.month = local.tm_mon + 1;
  parts.day = local.tm_mday;
  parts.hour = local.tm_hour;
  parts.minute = local.tm_min;
  parts.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // leap second
  parts.second -= parts.second % 2;
  if (parts.year < 1980) return FromLocalTm(std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr});
  if (parts.year > 2107) return FromLocalTm(std::tm{58, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr});
  TDateTime result = 0;
  TryEncodeDateTime(parts, result);
  return result;
}

}  // namespace

bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& result) {
  if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12) return false;
  if (p.day < 1 || p.day > DaysInMonth(p.year, p.month)) return false;
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59) {
    return false;
  }
  // Snapshot lines often share their date with the line before.
  thread_local int lastYear = 0, lastMonth = 0, lastDay = 0;
  thread_local std::int64_t lastDays = 0;
  if (p.year != lastYear || p.month != lastMonth || p.day != lastDay) {
    lastDays = DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) -
               kEpochOffset;
    lastYear = p.year;
    lastMonth = p.month;
    lastDay = p.day;
  }
  std::int64_t days = lastDays;
  double fraction = (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
  // Before the epoch day the fraction counts forward from the (negative) day,
  // as in the date-time type's own definition.
  result = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  auto seconds = static_cast<std::int64_t>(std::llround(fraction * 86400.0));
  auto days = static_cast<std::int64_t>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    days += value >= 0 ? 1 : -1;
  }
  DateTimeParts parts;
  CivilFromDays(days + kEpochOffset, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(seconds / 3600);
  parts.minute = static_cast<int>(seconds / 60 % 60);
  parts.second = static_cast<int>(seconds % 60);
  return parts;
}

namespace {

TDateTime LocalDosDateTime(std::time_t fileTime) {
  std::tm local{};
  if (localtime_r(&fileTime, &local) == nullptr)
    return FromLocalTm(std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr});
  return FromLocalTm(local);
}

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return q * b > a ? q - 1 : q;
}

// The local time minus the UTC time at `t` in seconds; false where
// localtime_r fails or names a leap second (then no offset makes it).
bool OffsetAt(std::time_t t, std::int64_t& offset) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr || local.tm_sec > 59) return false;
  std::int64_t days =
      DaysFromCivil(local.tm_year + std::int64_t{1900}, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday));
  offset = days * kSecondsPerDay + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec -
           static_cast<std::int64_t>(t);
  return true;
}

// The C library makes a time local under a lock of its own, for every time:
// threads that make the times of many files local at once (the scanner lists
// folders on several) queue for it, and the lookup itself costs more than a
// stat. Local time is UTC plus an offset that changes only at the zone's
// transitions, which lie months apart, never two within one day. So the
// offset of every UTC day whose first and last seconds have the same one is
// kept, in a table shared by all threads (the day and its offset packed in
// one atomic word, so that a slot is read whole or not at all), and a time of
// such a day is made local by adding it; a day with a transition (or a leap
// second) is marked and its times go to localtime_r. The zone is read once,
// as localtime_r reads it (the program never changes TZ).
class DayOffsets {
 public:
  void Forget() {
    for (auto& slot : slots_) slot.store(kEmpty, std::memory_order_relaxed);
  }

  // False (`offset` untouched) for a day whose times go to localtime_r.
  bool Find(std::int64_t day, std::int64_t& offset) {
    if (day < std::numeric_limits<std::int32_t>::min() ||
        day > std::numeric_limits<std::int32_t>::max()) {
      return false;
    }
    std::atomic<std::uint64_t>& slot = slots_[static_cast<std::uint64_t>(day) % kSlots];
    std::uint64_t packed = slot.load(std::memory_order_relaxed);
    if (packed == kEmpty || DayOf(packed) != day) {
      packed = Measure(day);
      slot.store(packed, std::memory_order_relaxed);
    }
    std::int32_t stored = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed) ^ kMask);
    if (stored == kMixed) return false;
    offset = stored;
    return true;
  }

 private:
  // A slot for every day of 179 years (the DOS range is 128), so that the
  // days of a tree do not push each other out; the table starts zeroed (no
  // page of it is touched before it is used).
  static constexpr std::size_t kSlots = 65536;
  static constexpr std::uint64_t kEmpty = 0;
  static constexpr std::int32_t kMixed = std::numeric_limits<std::int32_t>::min();
  // Offsets are stored masked: an offset of a real zone (under a day) never
  // makes the low word 0, so no measured day looks empty.
  static constexpr std::uint32_t kMask = 0x5a5a5a5a;
  static constexpr std::int64_t kLargestOffset = 2 * kSecondsPerDay;

  static std::int64_t DayOf(std::uint64_t packed) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32));
  }
  static std::uint64_t Pack(std::int64_t day, std::int32_t offset) {
    return (std::uint64_t{static_cast<std::uint32_t>(static_cast<std::int32_t>(day))} << 32) |
           (static_cast<std::uint32_t>(offset) ^ kMask);
  }
  static std::uint64_t Measure(std::int64_t day) {
    std::int64_t first = 0;
    std::int64_t last = 0;
    const std::int64_t start = day * kSecondsPerDay;
    bool same = OffsetAt(static_cast<std::time_t>(start), first) &&
                OffsetAt(static_cast<std::time_t>(start + kSecondsPerDay - 1), last) &&
                first == last && first > -kLargestOffset && first < kLargestOffset;
    return Pack(day, same ? static_cast<std::int32_t>(first) : kMixed);
  }

  std::array<std::atomic<std::uint64_t>, kSlots> slots_{};
};

DayOffsets& TheDayOffsets() {
  static DayOffsets offsets;
  return offsets;
}

}  // namespace

TDateTime FileTimeToDosDateTimeByLocaltime(std::time_t fileTime) {
  return LocalDosDateTime(fileTime);
}

void ForgetLocalOffsetsForTests() { TheDayOffsets().Forget(); }

TDateTime FileTimeToDosDateTime(std::time_t fileTime) {
  DayOffsets& offsets = TheDayOffsets();
  const auto utc = static_cast<std::int64_t>(fileTime);
  std::int64_t offset = 0;
  if (!offsets.Find(FloorDiv(utc, kSecondsPerDay), offset)) return LocalDosDateTime(fileTime);
  const std::int64_t local = utc + offset;
  const std::int64_t days = FloorDiv(local, kSecondsPerDay);
  const auto second = static_cast<int>(local - days * kSecondsPerDay);
  // Within the DOS range FromLocalTm encodes the parts as they are: the
  // day's number and the even second's fraction of it, which is what the
  // local day and second give without the calendar.
  static const std::int64_t firstDosDay = DaysFromCivil(1980, 1, 1);
  static const std::int64_t lastDosDay = DaysFromCivil(2107, 12, 31);
  if (days >= firstDosDay && days <= lastDosDay)
    return static_cast<TDateTime>(days - kEpochOffset) + (second - second % 2) / 86400.0;
  int year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days, year, month, day);
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = second / 3600;
  parts.tm_min = second / 60 % 60;
  parts.tm_sec = second % 60;
  return FromLocalTm(parts);
}

std::time_t DateTimeToFileTime(TDateTime value) {
  DateTimeParts parts = DecodeDateTime(value);
  std::tm local{};
  local.tm_year = parts.year - 1900;
  local.tm_mon = parts.month - 1;
  local.tm_mday = parts.day;
  local.tm_hour = parts.hour;
  local.tm_min = parts.minute;
  local.tm_sec = parts.second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TDateTime NowDosDateTime() { return FileTimeToDosDateTime(std::time(nullptr)); }

std::string TodayText(char separator) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d%c%02d%c%02d", local.tm_year + 1900, separator,
                local.tm_mon + 1, separator, local.tm_mday);
  return text;
}

std::uint32_t TickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return static_cast<std::uint32_t>(ms);
}

}  // namespace kalidor
