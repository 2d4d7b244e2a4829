// Listing one folder of the file system, with the Linux file-type rules.
//
// Regular files and folders are listed. A symbolic link to a file is listed as
// that file (its target's size and time). Links to folders are left out (no
// loops, nothing outside the scanned folders), and so are dangling links,
// FIFOs, sockets and devices. Names beginning with "." are left out. Times
// are local date-times at two-second resolution (date_time.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/posix_file.h"

namespace kalidor {

struct FolderEntry {
  std::string name;  // bare name as the file system has it
  std::int64_t size = 0;
  TDateTime time = 0;
  bool isDir = false;
};

// What a listing left out by rule, counted for the scan's note: names that
// begin with "." (with everything below them) and links to folders.
struct ListingSkips {
  int dotNames = 0;
  int folderLinks = 0;
};

// Lists the folder `folderPath` (internal form, ending with a backslash) into
// `entries` (emptied first), in no particular order. Returns false when the
// folder cannot be listed; errno then tells why. Safe to call from several
// threads at once; the entries of a big folder are looked up on
// threads of the program's work pool (platform/work_pool.h).
bool ListFolder(const std::string& folderPath, std::vector<FolderEntry>& entries);

// Empties `entries`, keeping the storage of their names for the names that
// the next listings on the calling thread read (a bounded amount): for a
// caller that lists many folders and is done with their entries.
void ReuseNames(std::vector<FolderEntry>& entries);

// Names of folders in a folder, as its listing reads them; the views last for
// the call.
using FolderNamesSink = std::function<void(const std::vector<std::string_view>& names)>;

// ListFolder that, before the entries are complete, tells `onFolderNames`
// on the calling thread, a batch at a time, the names that the folder itself
// calls folders (d_type): so that a caller may start on the folders in a big
// folder while the rest of it is read. The names told are a guess: an entry
// may turn out another kind, be left out or have vanished, and a file
// system that does not say the type tells none.
bool ListFolderTelling(const std::string& folderPath, std::vector<FolderEntry>& entries,
                       const FolderNamesSink& onFolderNames);

// A folder held open, so that folders in it can be listed by name: opening
// a name in an open folder does not walk the whole path again, which counts
// when a folder holds thousands of small folders. Move-only; closes the
// folder when destroyed.
//
// Only a folder the user names is opened by its path (links in it are
// followed, as for any path a person gives). Everything below it is opened
// through it without following any link: a folder swapped for a link after
// its parent was listed then fails to open instead of showing the link's
// target, which may lie anywhere.
class FolderHandle {
 public:
  FolderHandle() = default;
  // Opens `folderPath` (internal form, ending with a backslash); IsOpen()
  // is false when it cannot be opened.
  explicit FolderHandle(const std::string& folderPath);
  // Opens the folder `relativePath` (internal form, relative to the open
  // folder `top`, empty for `top` itself) without following a link in any of
  // its components; IsOpen() is false when that fails (errno tells why).
  static FolderHandle Below(const FolderHandle& top, const std::string& relativePath);
  bool IsOpen() const { return fd_.IsOpen(); }

 private:
  friend bool ListFolderBelow(const FolderHandle& top, const std::string& relativePath,
                              std::vector<FolderEntry>& entries,
                              const FolderNamesSink& onFolderNames, ListingSkips* skips,
                              FolderHandle* keepOpen);
  UniqueFd fd_;
};

// ListFolderTelling of the folder `relativePath` below the open folder `top`
// (as FolderHandle::Below opens it: false when any component is a link).
// `onFolderNames` may be empty; `skips`, when given, counts what was left out
// by rule (added to what it holds). `keepOpen`, when given, receives the
// folder still open once it is listed (closed when it could not be), so that
// the folders in it can be opened by their bare names through it: a folder
// opened so is reached without walking its path again, and, as it was opened
// without following a link, so is every folder opened through it.
bool ListFolderBelow(const FolderHandle& top, const std::string& relativePath,
                     std::vector<FolderEntry>& entries, const FolderNamesSink& onFolderNames,
                     ListingSkips* skips = nullptr, FolderHandle* keepOpen = nullptr);

// For tests: opening below a folder goes as on a kernel without openat2
// (one component after the other) while `stepByStep` is true.
void OpenBelowStepByStepForTests(bool stepByStep);

// Looks up one file or folder by its path (internal form, no trailing
// backslash); a link is followed. Returns false when it does not exist or is not of a listed kind.
bool StatPath(const std::string& path, FolderEntry& entry);

}  // namespace kalidor
