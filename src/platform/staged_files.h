// Files written under temporary names and put in place together: after
// Publish() either every target holds its new file, or none does and each
// target is as it was (an old file unchanged, a missing one still missing).
//
// Each target is placed by exchanging the new file with the old one where
// one exists (renameat2 RENAME_EXCHANGE), so that a later failure can swap
// them back, and without replacing anything where none exists
// (RENAME_NOREPLACE). A file system that knows neither gets a plain rename,
// which cannot be undone for a replaced file. A folder standing at a target
// is never moved away: that target fails. Every new file is synced to the
// disk before the first is placed (a sync error fails the publish as a write
// error would, placing nothing), and the targets' folders after, so that a
// power cut never leaves an empty file under a target's name. This is the
// one sync of each file (its writer leaves it to Publish: TextFileWriter's
// kCreate, CopyExecutableInto): the files are synced at once on the work
// pool, so that the file system commits them together instead of one after
// another.
//
// The object owns the temporary files handed to it and removes every one of
// them however it ends: published (the temporary names then hold the old
// files), failed, or destroyed without Publish(). Not shared between threads
// (Publish uses pool threads of its own for the syncs and waits for them).
#pragma once

#include <string>
#include <vector>

namespace kalidor {

class StagedFiles {
 public:
  StagedFiles() = default;
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Takes the temporary file `nativeTemp` (beside its target, on the same
  // file system) as the new content of `target` (internal form). The
  // temporary file need not exist yet: the caller may complete it after this
  // call; once handed over it is this object's to remove.
  void Add(const std::string& nativeTemp, const std::string& target);

  // Syncs every file, then puts every file in place, in the order added.
  // When a sync fails, nothing is placed and IoError names the first target
  // (in the order added) whose file failed. When one cannot be placed,
  // those placed before it are put back. Either way every temporary file is
  // removed. Publishes nothing a second time.
  void Publish();

 private:
  enum class Placed { kNot, kExchanged, kCreated, kReplaced };
  struct Staged {
    std::string temp;    // native
    std::string target;  // internal
    Placed placed = Placed::kNot;
  };

  static int Place(Staged& file);
  static void Undo(Staged& file);
  void SyncFiles();
  void SyncFolders() const;
  void RemoveTemporaries();

  std::vector<Staged> files_;
};

}  // namespace kalidor
