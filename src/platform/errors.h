// Errors of the program: every error carries the exact text the user sees.
//
// An error that ends the running command is thrown as KalidorError (or one of
// its kinds below) and caught in one place: the application's error handler,
// the command line's guard, or the script executor's Abort/Retry/Ignore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kalidor {

// Any error that ends a command; what() is the message shown to the user.
class KalidorError : public std::runtime_error {
 public:
  explicit KalidorError(const std::string& message) : std::runtime_error(message) {}
};

// A failed internal check on path syntax and the like. Its message is the
// check's text followed by the source file and the line of the check:
// "Illegal path\rfoo (path_order.cpp, line 120)".
class AssertionError : public KalidorError {
 public:
  explicit AssertionError(const std::string& message) : KalidorError(message) {}
};

// An input/output error: "File not found", "Disk full", "I/O error %d"...
// followed by a line break and the file the error concerns.
class IoError : public KalidorError {
 public:
  IoError(const std::string& message, int code) : KalidorError(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Throws an AssertionError for the check `text` that stands in the source
// file `file` (__FILE__; named by its name without folders) at `line`.
// Called through KALIDOR_FAIL and KALIDOR_ASSERT, which give the place.
// (A macro rather than std::source_location: the fuzzers' clang 14 with
// libstdc++ has no std::source_location.)
[[noreturn]] void AssertFail(const std::string& text, const char* file, int line);

// Throws AssertionError(text) for this file and line.
#define KALIDOR_FAIL(text) ::kalidor::AssertFail((text), __FILE__, __LINE__)

// Checks `condition`; on failure throws AssertionError(text) for this file
// and line.
#define KALIDOR_ASSERT(condition, text)   \
  do {                                    \
    if (!(condition)) KALIDOR_FAIL(text); \
  } while (false)

// The user's text for an errno value: "File not found", "File access
// denied", "Too many open files", "Invalid filename", "Disk full" or "I/O
// error %d"; the last two kinds followed by ": " and the system's words for
// the value ("File access denied: Read-only file system", "I/O error 17:
// File exists"), since alone they do not tell what to mend.
std::string IoErrorText(int errnoValue);

// Throws IoError for errnoValue concerning `path` (an internal path); the
// message is IoErrorText followed by "\r" and the path in native form.
[[noreturn]] void ThrowIoError(int errnoValue, const std::string& path);

// Where in a file a message points: "File <path, native form>, line <line>".
// Every message about a line of a file names its place this way.
std::string FileLinePlace(const std::string& path, std::int64_t line);

// The most of a line read from a file that a message quotes.
constexpr std::size_t kMaxQuotedLine = 200;

// `line` as a message quotes it: at most its first kMaxQuotedLine bytes, cut
// before a UTF-8 sequence that would not fit and then followed by "...", so
// that a crafted line cannot make a message box of megabytes. A control
// character other than TAB shows as "?": a NUL would end the message early.
std::string LineExcerpt(std::string_view line);

}  // namespace kalidor
