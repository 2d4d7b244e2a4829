// The folder that a script run (or its preview) works in, held open: the
// script's own folder, in which the script's relative paths (the transfer
// paths, the sibling scripts, the transfer record) resolve.
//
// The run opens it once, before its first line, and every relative path of
// the run resolves against that descriptor through the *at calls
// (platform/file_ops.h, platform/no_follow_open.h, platform/text_file.h,
// platform/file_system_kind.h take it as their `base`), so that the
// process's current folder never changes: the paths a person typed or a
// window remembers keep their meaning while a script runs and after it. A
// folder renamed or moved while the run goes on is still the one the run
// works in, as a current folder would be.
//
// One object per run, owned by the run's function and borrowed by the parts
// that act on the disk for it (they must not outlive it); on the run's
// thread.
#pragma once

#include <fcntl.h>

#include <string>

#include "platform/file_ops.h"
#include "platform/posix_file.h"

namespace kalidor {

class WorkFolder {
 public:
  // Not open: relative paths resolve in the current folder (AT_FDCWD).
  WorkFolder() = default;

  // Opens `folder` (internal form; empty: the current folder). Links in it
  // are followed: the script's folder is where the user put it. The result
  // fails with the errno value of the open; the object is then as before.
  FileOpResult Open(const std::string& folder);

  // The descriptor to give the *at calls as their folder: an O_PATH
  // descriptor of the folder, or AT_FDCWD when none is open.
  int fd() const { return folder_.IsOpen() ? folder_.get() : AT_FDCWD; }

  // `path` (internal form) as a person reads it in a message: an absolute
  // path cleaned, a relative one below the folder as it was named when it
  // was opened, made absolute against the current folder of that moment
  // (MakeAbsolute of the current folder when none is open).
  std::string Absolute(const std::string& path) const;

 private:
  UniqueFd folder_;
  std::string shown_;  // absolute, internal form, ending with a backslash; empty when not open
};

}  // namespace kalidor
