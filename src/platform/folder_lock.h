// An exclusive lock on a folder among the program's own runs, so that two
// runs that write a set of files into one folder (two windows, a script and
// a person writing synchronization scripts into one transfer folder) never
// mix their files: the second waits until the first has put all of its
// files in place.
//
// The lock is flock(2) on the folder itself, so that nothing is left in the
// folder by it. It is held from the constructor to the destructor; a stop
// asked for while waiting (platform/interrupt.h) throws Interrupted. One
// object per holder and thread.
#pragma once

#include <functional>
#include <string>

#include "platform/posix_file.h"

namespace kalidor {

class FolderLock {
 public:
  // Locks the folder `folder` (internal form). `waiting` is called once
  // when another run holds the lock, before this one waits for it. Throws
  // IoError when the folder cannot be opened or locked.
  FolderLock(const std::string& folder, const std::function<void()>& waiting);
  ~FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  UniqueFd folder_;  // closing it releases the lock
};

}  // namespace kalidor
