// How far long work is, as structured progress, and the status texts that
// show it.
//
// The work fills a WorkProgress at each step it shows and sets the status
// line from it (ProgressText); a front end takes the same values for what it
// draws besides (the window's progress bar). The texts are short and read
// alike in the window and on a terminal:
//   a scan:       "Folders: 1234  Files: 56789  (23456 entries/s)"
//   a script run: "Line 120 of 4000  1.2 GB of 3.4 GB  about 2 min left  copy "/a" "b""
// The time left is estimated from the part of the work done so far (bytes
// of the copy lines when the script copies any, else lines) and shown only
// once the run has gone on for kEstimateAfterSeconds and has done
// kEstimateAfterPart of its work, so that it is not wild.
//
// Plain values and functions that keep no state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kalidor {

struct WorkProgress {
  enum class Kind { kScan, kScript };
  Kind kind = Kind::kScan;
  // For a bar: `done` of `total` (-1: not known, a scan). A script run
  // counts the bytes of the script read.
  std::int64_t done = 0;
  std::int64_t total = -1;
  // Seconds since the work began, by a steady clock.
  double seconds = 0;

  // A scan: what it found so far.
  std::int64_t folders = 0;
  std::int64_t files = 0;

  // A script run. `line` is the number of the script line being carried out
  // (as the error boxes count lines), `lastLine` the number of the script's
  // last command line; `linesDone` of `lineCount` command lines are behind.
  std::int64_t line = 0;
  std::int64_t lastLine = 0;
  std::int64_t linesDone = 0;
  std::int64_t lineCount = 0;
  // Bytes the copy lines copied so far, of what they will copy (0: none).
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;
  // The line being carried out as a person reads it (native paths).
  std::string what;
};

inline constexpr double kEstimateAfterSeconds = 5;
inline constexpr double kEstimateAfterPart = 0.01;

// Entries (folders and files) a scan finds per second; 0 before any time
// has passed.
std::int64_t EntriesPerSecond(const WorkProgress& progress);

// The part of a script run's work done, from 0 to 1: by bytes when its copy
// lines copy any, else by lines.
double PartDone(const WorkProgress& progress);

// The seconds a script run still needs, when it is sure enough to be shown.
std::optional<double> SecondsLeft(const WorkProgress& progress);

// "512 bytes", "1.5 KB", "23.4 MB", "1.2 GB", "3.0 TB": decimal units, one
// decimal place from KB on, whatever the locale.
std::string SizeText(std::int64_t bytes);

// "under a minute left", "about 2 min left", "about 1 h 20 min left".
std::string TimeLeftText(double seconds);

// The status text of the progress, as above.
std::string ProgressText(const WorkProgress& progress);

}  // namespace kalidor
