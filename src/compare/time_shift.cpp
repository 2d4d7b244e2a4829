#include "compare/time_shift.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace kalidor {
namespace {

// The whole number of hours nearest to `seconds`.
std::int64_t NearestHours(std::int64_t seconds) {
  const std::int64_t half = kSecondsPerHour / 2;
  return (seconds >= 0 ? seconds + half : seconds - half) / kSecondsPerHour;
}

// The shift, from -14 to 14, that a pair of times `seconds` apart is
// shifted by; 0 for none (equal times, or not a whole number of hours).
int ShiftOf(std::int64_t seconds) {
  const std::int64_t nearest = NearestHours(seconds);
  if (nearest == 0 || std::abs(nearest) > kMaxTimeShiftHours) return 0;
  const int hours = static_cast<int>(nearest);
  return SecondsShiftedBy(seconds, hours) ? hours : 0;
}

std::string HoursText(int hours) {
  return std::to_string(hours) + (std::abs(hours) == 1 ? " hour" : " hours");
}

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

TimeShiftFinding FindTimeShift(const ResultRows& results, const CompareOptions& options) {
  TimeShiftFinding found;
  if (!options.useDate) return found;
  // Rows by shift: index 0 is -14 hours, kMaxTimeShiftHours is no shift.
  std::array<std::size_t, 2 * kMaxTimeShiftHours + 1> byShift{};
  for (const ResultRow& row : results) {
    if (row.IsDir() || row.State() != Unequal || row.Size() != row.RSize()) continue;
    ++found.sameSize;
    ++byShift[static_cast<std::size_t>(ShiftOf(SecondsBetween(row.Time(), row.RTime())) +
                                       kMaxTimeShiftHours)];
  }
  int best = 0;
  std::size_t bestFiles = 0;
  for (int hours = -kMaxTimeShiftHours; hours <= kMaxTimeShiftHours; ++hours) {
    const std::size_t files = byShift[static_cast<std::size_t>(hours + kMaxTimeShiftHours)];
    if (hours != 0 && files > bestFiles) {
      best = hours;
      bestFiles = files;
    }
  }
  if (bestFiles >= kMinShiftedFiles && 2 * bestFiles > found.sameSize) {
    found.hours = best;
    found.files = bestFiles;
  }
  return found;
}

std::string TimeShiftWarning(const TimeShiftFinding& found) {
  const bool one = found.files == 1;
  const std::string shift = std::to_string(found.hours);
  return std::to_string(found.files) + (one ? " file differs" : " files differ") + " by exactly " +
         HoursText(found.hours) +
         ": the snapshots may come from computers in different time zones (the Source's times "
         "are " +
         HoursText(std::abs(found.hours)) + (found.hours > 0 ? " ahead of" : " behind") +
         " the Destination's)\rTo count " + (one ? "it" : "them") +
         " as Equal, give --time-shift=" + shift + " or set \"Shift h\" to " + shift +
         " in the window (the shift is Source time minus Destination time)";
}

bool ParseTimeShift(const std::string& value, int& hours) {
  std::string_view digits = value;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  if (!IsDigits(digits)) return false;
  int magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  if (magnitude > kMaxTimeShiftHours) return false;
  hours = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace kalidor
