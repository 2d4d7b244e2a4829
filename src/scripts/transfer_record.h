// The transfer record: what Source-Copy put into the transfer folder, so
// that Dest-Copy puts in place only those files, only when they are still
// what was copied, and with their own permission bits and time.
//
// A transfer disk is not trusted: a stick pulled out too early, a flipped
// byte, a file changed on a third computer or left from an earlier round
// would otherwise reach the Destination as if it were right. The record is
// written beside the scripts, all or nothing, by the run of Source-Copy (the
// program's executor, or the shell twin with POSIX tools), and read by the
// run of Dest-Copy. It is plain text, one line per file:
//
//   Kalidor transfer record 1
//   set 0123456789abcdef0123456789abcdef
//   <size> TAB <mtime> TAB <mode> TAB <checksum> TAB <path>
//
// `size` in bytes; `mtime` the last-write time in whole seconds since the
// epoch (UTC; negative before 1970), with nine digits of nanoseconds to add
// after a dot (the shell twins write whole seconds alone); `mode` the permission bits in octal;
// `checksum` as platform/checksum.h writes it ("xxh128:...", "cksum:..."); `path` the transfer path
// (native form, relative to the transfer folder: "Photos/a.jpg"), last on the line so that it may
// hold any character but TAB and the line ends. The set line names the script set the record
// belongs to (script_marks.h). Lines end with LF (CR LF is read too).
//
// The reader is strict: it reads outside text that decides what reaches the
// Destination, so any line out of form, a path out of its folder or a path
// listed twice makes the whole record unreadable (an error that names the
// file and the line). A TransferRecord is a plain value; not shared between
// threads.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kalidor {

struct TransferRecordEntry {
  std::string path;  // native, relative to the transfer folder
  std::int64_t size = 0;
  struct timespec mtime {};  // UTC
  mode_t mode = 0;           // permission bits (07777)
  std::string checksum;      // "xxh128:..." or "cksum:..."
};

class TransferRecord {
 public:
  // The set the record belongs to (32 hexadecimal digits).
  std::string setId;

  // The entry of `path` (native, relative), or null.
  const TransferRecordEntry* Find(std::string_view path) const;
  // Adds `entry`, replacing the entry of the same path.
  void Put(TransferRecordEntry entry);
  // Takes the entry of `path` out, if there is one.
  void Remove(std::string_view path);
  std::size_t size() const { return index_.size(); }
  // Calls `visit(entry)` for every entry, in the order they were first put.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const TransferRecordEntry& entry : entries_)
      if (!entry.path.empty()) visit(entry);
  }

  // The record in the text of the file `shownPath` names; throws
  // KalidorError "The transfer record cannot be read: <why>\rFile <path>,
  // line <n>" for any fault.
  static TransferRecord Parse(std::string_view text, const std::string& shownPath);
  // Reads the file at `path` (internal form; a relative one in the folder
  // `base`, AT_FDCWD being the current one); IoError when it cannot be
  // read, the errors of Parse for its content.
  static TransferRecord Read(const std::string& path, int base = AT_FDCWD);
  // The record's text, entries in the order they were first put.
  std::string Text() const;

 private:
  std::vector<TransferRecordEntry> entries_;  // removed ones have an empty path
  std::unordered_map<std::string, std::size_t> index_;
};

// The record's header line, for the shell twins that write records too.
inline constexpr std::string_view kTransferRecordHeader = "Kalidor transfer record 1";

}  // namespace kalidor
