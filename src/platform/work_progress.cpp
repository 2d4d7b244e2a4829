/*
 * Turns progress counts into one status line. ProgressText picks the scan or the script form by
 * kind. The script form leaves out each piece whose value is unknown, and its time left runs from
 * PartDone through SecondsLeft to TimeLeftText.
 */
#include "platform/work_progress.h"

#include <algorithm>
#include <cmath>

namespace kalidor {
namespace {

std::string ScanText(const WorkProgress& progress) {
  std::string text =
      "Folders: " + std::to_string(progress.folders) + "  Files: " + std::to_string(progress.files);
  if (progress.seconds > 0)
    text += "  (" + std::to_string(EntriesPerSecond(progress)) + " entries/s)";
  return text;
}

std::string ScriptText(const WorkProgress& progress) {
  std::string text = "Line " + std::to_string(progress.line);
  if (progress.lastLine > 0) text += " of " + std::to_string(progress.lastLine);
  if (progress.bytesTotal > 0)
    text += "  " + SizeText(progress.bytesDone) + " of " + SizeText(progress.bytesTotal);
  if (std::optional<double> left = SecondsLeft(progress)) text += "  " + TimeLeftText(*left);
  if (!progress.what.empty()) text += "  " + progress.what;
  return text;
}

}  // namespace

std::int64_t EntriesPerSecond(const WorkProgress& progress) {
  if (progress.seconds <= 0) return 0;
  return std::llround(static_cast<double>(progress.folders + progress.files) / progress.seconds);
}

double PartDone(const WorkProgress& progress) {
  double done = static_cast<double>(progress.linesDone);
  double total = static_cast<double>(progress.lineCount);
  if (progress.bytesTotal > 0) {
    done = static_cast<double>(progress.bytesDone);
    total = static_cast<double>(progress.bytesTotal);
  }
  if (total <= 0) return 0;
  // The clamp keeps a count that overshoots its total, such as a file that grew before its copy,
  // from giving a negative time left.
  return std::clamp(done / total, 0.0, 1.0);
}

std::optional<double> SecondsLeft(const WorkProgress& progress) {
  const double part = PartDone(progress);
  if (progress.seconds < kEstimateAfterSeconds || part < kEstimateAfterPart) return std::nullopt;
  // Assumes an even pace: 30 seconds for a quarter of the work gives 30 * 0.75 / 0.25 = 90 seconds
  // more. The lower bound on the part also keeps this from dividing by zero.
  return progress.seconds * (1 - part) / part;
}

std::string SizeText(std::int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Tenths of the unit, rounded; a value that rounds up to 1000 takes the next unit.
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // Tests the rounded tenths: 999960 bytes is 999.96 KB, which rounds to 10000 tenths and so
  // becomes 1.0 MB, not 1000.0 KB. The last unit has no next one and takes whatever is left.
  while (unit + 1 < std::size(units) && std::llround(value * 10) >= 10000) {
    value /= 1000;
    ++unit;
  }
  const long long tenths = std::llround(value * 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

std::string TimeLeftText(double seconds) {
  if (seconds < 60) return "under a minute left";
  // Rounded to minutes before the hours are split off: 3570 seconds is 59.5 minutes, becomes 60
  // and reads as 1 h.
  const long long minutes = std::llround(seconds / 60);
  if (minutes < 60) return "about " + std::to_string(minutes) + " min left";
  const long long hours = minutes / 60;
  const long long rest = minutes % 60;
  return "about " + std::to_string(hours) + " h" +
         (rest == 0 ? std::string() : " " + std::to_string(rest) + " min") + " left";
}

std::string ProgressText(const WorkProgress& progress) {
  return progress.kind == WorkProgress::Kind::kScan ? ScanText(progress) : ScriptText(progress);
}

}  // namespace kalidor
