// Dates and times of the program, and the clock.
//
// A date-time is a double of days since 30 December 1899 whose fraction is the
// time of day, in local time; entries carry whole seconds. The scanner records
// last-write times at the two-second resolution of DOS dates, clamped to the
// range DOS dates can hold (1980-01-01 to 2107-12-31).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kalidor {

using TDateTime = double;

struct DateTimeParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// False when the date or time does not exist (month 13, 31 April, hour 24,
// minute or second 60, year outside 1 to 9999).
bool TryEncodeDateTime(const DateTimeParts& parts, TDateTime& result);

// The parts of a date-time, rounded to the nearest second.
DateTimeParts DecodeDateTime(TDateTime value);

// A file time (seconds since the epoch) as local date-time at two-second
// resolution (seconds rounded down to even), clamped to the DOS date range.
// Safe to call from several threads at once: the local offset of each day is
// looked up once (localtime_r) and kept, so most calls take no lock.
TDateTime FileTimeToDosDateTime(std::time_t fileTime);

// The same, always through localtime_r. For tests.
TDateTime FileTimeToDosDateTimeByLocaltime(std::time_t fileTime);

// Forgets the offsets FileTimeToDosDateTime keeps, for a test that changes
// the time zone (TZ and tzset) while no other thread makes times local.
void ForgetLocalOffsetsForTests();

// The inverse for the copy of a file: the epoch seconds of a local date-time.
std::time_t DateTimeToFileTime(TDateTime value);

// The current local date and time at two-second resolution.
TDateTime NowDosDateTime();

// Today's date as "yyyy" sep "mm" sep "dd", e.g. "2024-03-05" for '-'.
std::string TodayText(char separator);

// Milliseconds of a monotonic clock, wrapping like a 32-bit tick count.
std::uint32_t TickCount();

}  // namespace kalidor
