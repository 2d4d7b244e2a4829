// Time shifts: the whole number of hours by which the last-write times of one
// snapshot differ from the other's when the two computers were set to
// different time zones.
//
// Snapshots hold local times. The same file scanned on a laptop in another
// time zone, or on a computer whose zone setting is wrong, gets a time that
// is off by the same whole number of hours, so a comparison with the date
// makes every such file Unequal, and the scripts would delete and carry all
// of them. FindTimeShift tells it from the result of a comparison;
// CompareOptions::timeShift (compare/comparison.h) counts such pairs equal.
//
// The sign of a shift is always Source time minus Destination time: +1 when
// the Source's times are an hour ahead of the Destination's, -1 when they are
// an hour behind. A pair is shifted by H hours when its times differ by H
// hours within the two seconds of the format (|Time - RTime - H h| <= 2 s).
//
// When a shift is reported (the threshold): the date was compared, and of the
// Unequal file rows whose sizes are equal (Size == RSize; a file whose size
// changed was edited, whatever its time says), the most common shift from
// -14 to +14 hours other than 0 covers at least 5 rows and more than half of
// them. Fewer rows tell nothing; a shift that covers half or less is not one
// of the computers' clocks but files edited on both sides.
//
// The functions keep no state: any thread may call them (the parts of a merge
// call ShiftedBy on the threads of the shared pool).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "compare/comparison.h"
#include "compare/result_rows.h"
#include "platform/date_time.h"

namespace kalidor {

// The largest shift, in hours either way: the zones of the world lie from
// UTC-12 to UTC+14.
inline constexpr int kMaxTimeShiftHours = 14;
// How far the times of a shifted pair may lie from a whole number of hours
// (the two-second resolution of the format).
inline constexpr std::int64_t kTimeShiftToleranceSeconds = 2;
// The fewest rows that a reported shift covers.
inline constexpr std::size_t kMinShiftedFiles = 5;
inline constexpr std::int64_t kSecondsPerHour = 3600;

// `source` minus `destination` in whole seconds (date-times carry whole
// seconds; the rounding takes away the error of the days' fractions). Kept
// free of library calls: the merge asks it for every pair under a shift.
// Date-times of the years 1 to 9999 lie well within the range of the result.
inline std::int64_t SecondsBetween(TDateTime source, TDateTime destination) {
  const double seconds = (source - destination) * 86400.0;
  return static_cast<std::int64_t>(seconds < 0 ? seconds - 0.5 : seconds + 0.5);
}

// Whether times `seconds` apart (Source minus Destination) are `hours` hours
// apart within two seconds. `hours` 0 asks for equal times within two seconds.
inline bool SecondsShiftedBy(std::int64_t seconds, int hours) {
  const std::int64_t off = seconds - std::int64_t{hours} * kSecondsPerHour;
  return off >= -kTimeShiftToleranceSeconds && off <= kTimeShiftToleranceSeconds;
}

// Whether `source` lies `hours` hours after `destination`, within two seconds.
inline bool ShiftedBy(TDateTime source, TDateTime destination, int hours) {
  return SecondsShiftedBy(SecondsBetween(source, destination), hours);
}

// What FindTimeShift found.
struct TimeShiftFinding {
  int hours = 0;             // Source time minus Destination time; 0: no shift to report
  std::size_t files = 0;     // the Unequal files of equal size shifted by `hours`
  std::size_t sameSize = 0;  // all Unequal files of equal size
};

// Looks at every Unequal file row of `results` in one pass, without
// allocating, and gives the shift that the threshold above reports, or
// hours 0 (also when `options` did not compare the date). `files` and
// `sameSize` are counted whenever the date was compared.
TimeShiftFinding FindTimeShift(const ResultRows& results, const CompareOptions& options);

// The text of the "Warning" box for a shift found (hours not 0): how many
// files, the shift and its sign, and how to count them as equal.
std::string TimeShiftWarning(const TimeShiftFinding& found);

// The value of --time-shift=H: an integer from -14 to 14, with an optional
// sign; false (and `hours` unchanged) for anything else.
bool ParseTimeShift(const std::string& value, int& hours);

}  // namespace kalidor
