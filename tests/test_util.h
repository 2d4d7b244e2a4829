// Small helpers for tests: a temporary folder that removes itself, and
// writing, reading and dating files in it.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace kalidor::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, native form, ending with "/".
  const std::string& native() const { return native_; }
  // The folder, internal form, ending with "\".
  std::string internal() const;
  // native() + relative ("a/b.txt").
  std::string Native(const std::string& relative) const { return native_ + relative; }
  // The internal form of native() + relative.
  std::string Internal(const std::string& relative) const;

  // Creates a file (and its missing parent folders) with `content`.
  void WriteFile(const std::string& relative, const std::string& content) const;
  // Creates a folder and its missing parents.
  void MakeDir(const std::string& relative) const;
  // Sets the last-write time of a file or folder: local time "2019-05-14 12:30:10".
  void SetTime(const std::string& relative, const std::string& localTime) const;

 private:
  std::string native_;
};

// The whole content of a native file ("" when it is missing).
std::string ReadFile(const std::string& nativePath);
// Writes a native file, replacing it.
void WriteNativeFile(const std::string& nativePath, const std::string& content);
// The lines of a text, split at CR LF (the last line end dropped).
std::vector<std::string> SplitCrLf(const std::string& text);
// Joins lines, each ended by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);

}  // namespace kalidor::testing

namespace kalidor::testing {

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `args` in the folder `workFolder` (native), without a
// shell, and collects its output.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workFolder);

}  // namespace kalidor::testing

namespace kalidor::testing {

// A random name of a few pieces that sorts make hard: ASCII words in both
// cases, dots, blanks and digits, accented and non-Latin letters, combining
// accents, control bytes and ill-formed UTF-8 (lone, truncated and overlong
// sequences, surrogates); zero to five pieces, so that repeats, prefixes and
// the empty name are common.
std::string RandomTrickyName(std::mt19937& random);

}  // namespace kalidor::testing
