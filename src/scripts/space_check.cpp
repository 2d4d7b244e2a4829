#include "scripts/space_check.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <map>

#include "platform/file_ops.h"
#include "platform/file_system_kind.h"
#include "platform/native_path.h"
#include "platform/outside_text.h"
#include "platform/sys_calls.h"
#include "platform/text_file.h"

namespace kalidor {
namespace {

bool Exists(const std::string& nativePath) {
  struct stat info {};
  return lstat(nativePath.c_str(), &info) == 0;
}

// The nearest folder of `nativePath` that exists (the copy lines' md lines
// create the others later on the same file system), and its device.
std::string ExistingFolderOf(std::string nativePath, dev_t& device) {
  for (;;) {
    auto slash = nativePath.find_last_of('/');
    nativePath =
        slash == 0 || slash == std::string::npos ? std::string("/") : nativePath.substr(0, slash);
    struct stat info {};
    if (stat(nativePath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      device = info.st_dev;
      return nativePath;
    }
    if (nativePath == "/") return nativePath;
  }
}

// The bytes free for an unprivileged user in the file system of `folder`;
// false when the file system cannot tell.
bool FreeBytes(const std::string& nativeFolder, std::uint64_t& free) {
  struct statvfs info {};
  if (sys::Statvfs(nativeFolder.c_str(), &info) != 0) return false;
  free = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return true;
}

// What the copy lines need, per device of their targets.
std::map<dev_t, SpaceNeed> NeedsByDevice(const std::vector<ScriptLine>& lines) {
  std::map<dev_t, SpaceNeed> needs;
  for (const ScriptLine& line : lines) {
    if (line.command != ScriptCommand::kCopy) continue;
    const std::string target = ToNativePath(MakeAbsolute(line.second));
    if (Exists(target)) continue;  // the line fails without copying
    FileSizeAndTime source;
    if (!ReadFileStamp(line.first, source)) continue;  // the line fails without copying
    dev_t device = 0;
    std::string folder = ExistingFolderOf(target, device);
    SpaceNeed& need = needs[device];
    if (need.folder.empty()) need.folder = folder;
    need.needed += static_cast<std::uint64_t>(source.size);
  }
  return needs;
}

}  // namespace

std::vector<ScriptLine> ReadScriptLines(const std::string& scriptPath, ScriptMarks* marks,
                                        ScriptCount* count) {
  std::vector<ScriptLine> lines;
  ScriptCount counted;
  TextFileReader script(scriptPath);
  std::string line;
  bool head = true;  // before the first command line
  while (script.ReadLine(line)) {
    std::string_view trimmed = TrimControls(line);
    if (IsSkippedLine(trimmed)) {
      if (head && marks != nullptr && IsMarkLine(trimmed)) TakeMarkLine(trimmed, *marks);
      continue;
    }
    head = false;
    ++counted.commandLines;
    counted.lastCommandLine = script.LineNumber();
    try {
      lines.push_back(ParseScriptLine(trimmed));
    } catch (const std::exception&) {
      // reported by the run when it reaches the line
    }
  }
  if (count != nullptr) *count = counted;
  return lines;
}

std::vector<TooBig> TooBigForTargets(const std::vector<ScriptLine>& lines) {
  std::vector<TooBig> tooBig;
  std::map<dev_t, FileSystemTraits> fileSystems;
  for (const ScriptLine& line : lines) {
    if (line.command != ScriptCommand::kCopy) continue;
    const std::string target = ToNativePath(MakeAbsolute(line.second));
    if (Exists(target)) continue;
    FileSizeAndTime source;
    if (!ReadFileStamp(line.first, source)) continue;
    dev_t device = 0;
    const std::string folder = ExistingFolderOf(target, device);
    auto known = fileSystems.find(device);
    if (known == fileSystems.end()) known = fileSystems.emplace(device, FileSystemOf(folder)).first;
    if (static_cast<std::uint64_t>(source.size) <= known->second.maxFileSize) continue;
    tooBig.push_back({ToNativePath(MakeAbsolute(line.first)),
                      static_cast<std::uint64_t>(source.size), known->second.name, folder});
  }
  return tooBig;
}

std::string TooBigText(const std::vector<TooBig>& files) {
  if (files.empty()) return {};
  constexpr std::size_t kShown = 10;
  std::string text = "The " + files.front().fileSystem + " file system of \"" +
                     files.front().folder + "\"" +
                     " holds no file of 4 GiB or more: " + std::to_string(files.size()) +
                     (files.size() == 1 ? " file" : " files") +
                     " cannot be carried on it (format the disk exFAT, or carry "
                     "them another way):";
  for (std::size_t i = 0; i < files.size() && i < kShown; ++i)
    text += "\r" + files[i].path + " (" + std::to_string(files[i].size) + " bytes)";
  if (files.size() > kShown) text += "\r...";
  return text;
}

std::vector<SpaceNeed> ShortOfSpace(const std::vector<ScriptLine>& lines,
                                    std::uint64_t* neededInAll) {
  std::vector<SpaceNeed> shortages;
  if (neededInAll != nullptr) *neededInAll = 0;
  for (auto& [device, need] : NeedsByDevice(lines)) {
    if (neededInAll != nullptr) *neededInAll += need.needed;
    if (FreeBytes(need.folder, need.free) && need.needed > need.free) shortages.push_back(need);
  }
  return shortages;
}

std::string SpaceShortageText(const std::vector<SpaceNeed>& shortages) {
  std::string text;
  for (const SpaceNeed& need : shortages) {
    if (!text.empty()) text += '\r';
    text += "Not enough free space in \"" + need.folder + "\": the copies need " +
            std::to_string(need.needed) + " bytes, " + std::to_string(need.free) +
            " bytes are free";
  }
  return text;
}

}  // namespace kalidor
