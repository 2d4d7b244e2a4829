/*
 * Writes the mark lines of a script and parses them back, with one set of prefixes serving both
 * directions. Reading goes line by line: a prefix picks the parser for that kind of line, and the
 * parser fills a ScriptMarks only after every check has passed. An empty field in that struct
 * means "not seen yet", so a malformed line leaves room for a later good one. The rest makes set
 * identities and derives the names of companion files from a script's name or prefix.
 */
#include "scripts/script_marks.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/errors.h"
#include "platform/outside_text.h"
#include "scripts/script_executor.h"

namespace kalidor {
namespace {

// Scripts already on disk carry these exact texts, so changing one makes their lines unrecognised.
// The last three include the opening quote; the closing one is added on writing.
constexpr std::string_view kSetPrefix = ":: Set ";
constexpr std::string_view kSourceFolderPrefix = ":: Source folder \"";
constexpr std::string_view kDestinationFolderPrefix = ":: Destination folder \"";
constexpr std::string_view kRecordPrefix = ":: Transfer record \"";

constexpr std::string_view kScriptNames[] = {"1_Source-Copy.bat", "2_Dest-Del.bat",
                                             "3_Dest-Copy.bat"};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The text between the prefix's quote and the closing quote that ends the
// line; false when the line is not so.
bool QuotedRest(std::string_view line, std::string_view prefix, std::string& text) {
  // The caller must have matched the prefix already. An empty name leaves only the closing quote,
  // one character, and is refused by the size test.
  std::string_view rest = line.substr(prefix.size());
  if (rest.size() < 2 || rest.back() != '"') return false;
  rest.remove_suffix(1);
  if (rest.find('"') != std::string_view::npos) return false;
  text = FromOem(std::string(rest));
  return true;
}

bool TakeSet(std::string_view line, ScriptMarks& marks) {
  std::string_view rest = line.substr(kSetPrefix.size());
  std::string_view id = rest.substr(0, 32);
  // substr gives fewer than 32 characters for a short line, so this test also keeps
  // remove_prefix(32) within bounds.
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  rest.remove_prefix(32);
  // A 33rd hexadecimal digit is refused here instead of being taken as the start of the date,
  // which itself is not checked.
  if (!rest.empty() && rest.front() != ' ') return false;
  marks.setId = std::string(id);
  marks.setDate = std::string(rest.empty() ? rest : rest.substr(1));
  return true;
}

bool TakeFolder(std::string_view line, std::string_view prefix, bool source, ScriptMarks& marks) {
  std::string folder;
  if (!QuotedRest(line, prefix, folder)) return false;
  if (!PathRefusal(folder, PathForm::kRooted).empty()) return false;
  // A lone "\" passes, being both first and last character.
  if (folder.empty() || folder.front() != '\\' || folder.back() != '\\') return false;
  marks.folder = folder;
  marks.sourceFolder = source;
  return true;
}

bool TakeRecord(std::string_view line, ScriptMarks& marks) {
  std::string name;
  if (!QuotedRest(line, kRecordPrefix, name)) return false;
  if (!PathRefusal(name, PathForm::kRelative).empty()) return false;
  if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) return false;
  marks.recordName = name;
  return true;
}

}  // namespace

std::string NewSetId() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it has.
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw KalidorError(std::string("Can't create the BAT files: no random numbers for the set ") +
                         "identity (" + IoErrorText(errno) + ")");
    }
    got += static_cast<std::size_t>(n);
  }
  std::string id;
  char hex[3];
  for (unsigned char byte : bytes) {
    // The zero padding matters: byte 10 must give "0a", since an id shorter than 32 digits would
    // be refused by TakeSet.
    std::snprintf(hex, sizeof(hex), "%02x", byte);
    id += hex;
  }
  return id;
}

void WriteScriptMarks(TextFileWriter& out, const ScriptMarks& marks) {
  if (!marks.setId.empty()) {
    out.WriteLine(std::string(kSetPrefix) + marks.setId +
                  (marks.setDate.empty() ? "" : " " + marks.setDate));
  }
  if (!marks.folder.empty()) {
    out.WriteLine(std::string(marks.sourceFolder ? kSourceFolderPrefix : kDestinationFolderPrefix) +
                  ToOem(marks.folder) + "\"");
  }
  if (!marks.recordName.empty())
    out.WriteLine(std::string(kRecordPrefix) + ToOem(marks.recordName) + "\"");
}

bool IsMarkLine(std::string_view trimmed) {
  return StartsWith(trimmed, kSetPrefix) || StartsWith(trimmed, kSourceFolderPrefix) ||
         StartsWith(trimmed, kDestinationFolderPrefix) || StartsWith(trimmed, kRecordPrefix);
}

bool TakeMarkLine(std::string_view trimmed, ScriptMarks& marks) {
  if (StartsWith(trimmed, kSetPrefix)) return marks.setId.empty() && TakeSet(trimmed, marks);
  // Source and Destination lines share one field, so once either is accepted, a later one of both
  // kinds is refused.
  if (StartsWith(trimmed, kSourceFolderPrefix))
    return marks.folder.empty() && TakeFolder(trimmed, kSourceFolderPrefix, true, marks);
  if (StartsWith(trimmed, kDestinationFolderPrefix))
    return marks.folder.empty() && TakeFolder(trimmed, kDestinationFolderPrefix, false, marks);
  if (StartsWith(trimmed, kRecordPrefix))
    return marks.recordName.empty() && TakeRecord(trimmed, marks);
  return false;
}

ScriptMarks ReadScriptMarks(const std::string& path, int base) {
  ScriptMarks marks;
  TextFileReader script(base, path, TextFileReader::kMinBufferBytes);
  std::string_view line;
  while (script.ReadLineView(line)) {
    std::string_view trimmed = TrimControls(line);
    if (!IsSkippedLine(trimmed)) break;
    // The result is ignored on purpose: a refused mark line does not end the reading.
    if (IsMarkLine(trimmed)) TakeMarkLine(trimmed, marks);
  }
  return marks;
}

std::vector<std::string> SiblingScriptNames(const std::string& bareName) {
  std::vector<std::string> siblings;
  for (std::string_view own : kScriptNames) {
    // The comparison is case-sensitive. "Photos_2_Dest-Del.bat" leaves the prefix "Photos_" and
    // yields the Source-Copy and Dest-Copy names, in table order.
    if (!EndsWith(bareName, own)) continue;
    const std::string prefix = bareName.substr(0, bareName.size() - own.size());
    for (std::string_view other : kScriptNames)
      if (other != own) siblings.push_back(prefix + std::string(other));
    break;
  }
  return siblings;
}

std::string TransferRecordName(const std::string& prefix) {
  // The prefix must hold no slash or backslash, or TakeRecord refuses the name when it is read
  // back.
  return prefix + "1_Source-Copy.record";
}

}  // namespace kalidor
