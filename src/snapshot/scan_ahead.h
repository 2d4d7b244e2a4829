// A snapshot of folders scanned ahead of its turn, on a thread of its own,
// while the program does what comes before it (another scan, as a rule: the
// command line's "/SRC folder/ a.nst /DST folder/ b.nst" scans both sides at
// the same time).
//
// What a person sees stays in the order of the work: the scan's messages and
// status texts are held back and shown through the real Gui only when its
// turn comes (Finish), and its snapshot is put in place only then. Given up
// (destroyed without Finish), it leaves no snapshot and shows nothing.
//
// Threads: the scan runs on the object's own thread with a Gui of its own;
// Finish and the destructor belong to the thread that made the object.
#pragma once

#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/gui.h"
#include "snapshot/folder_scanner.h"

namespace kalidor {

class HeldBackGui;

class ScanAhead {
 public:
  // Starts scanning `listText` (internal form) into the snapshot `fileName`;
  // `policy` is the Policy() of the Gui that Finish will show through (the
  // scan's thread must not call that Gui).
  // Throws std::system_error when no thread can start for it (the caller
  // then scans in its turn).
  ScanAhead(std::string listText, std::string fileName, FrontEndPolicy policy);
  ~ScanAhead();
  ScanAhead(const ScanAhead&) = delete;
  ScanAhead& operator=(const ScanAhead&) = delete;

  const std::string& ListText() const { return listText_; }
  const std::string& FileName() const { return fileName_; }

  // Its turn: waits for the scan, puts the snapshot in place, shows what was
  // held back through `gui` and passes on the scan's error, as CreateNstFile
  // does. Once only.
  ScanSummary Finish(Gui& gui);

 private:
  const std::string listText_;
  const std::string fileName_;
  std::unique_ptr<HeldBackGui> gui_;
  std::promise<bool> turn_;  // true: put the snapshot in place; false: given up
  std::promise<void> done_;  // set by the scan's thread when it ends
  bool finished_ = false;
  ScanSummary summary_;
  std::exception_ptr error_;
  std::thread thread_;
};

// Whether a scan of `otherList` can run at the same time as one of `list`
// into `fileName` (and the other way round) and see the same: neither
// snapshot file lies in a folder that the other scan reads. Lists and
// names in internal form, absolute.
bool ScansIndependent(const std::string& list, const std::string& fileName,
                      const std::string& otherList, const std::string& otherFileName);

}  // namespace kalidor
