#include "scripts/space_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <exception>

#include "platform/file_ops.h"
#include "platform/native_path.h"
#include "platform/outside_text.h"
#include "platform/posix_file.h"
#include "platform/sys_calls.h"
#include "platform/text_file.h"

namespace kalidor {
namespace {

// True when anything (a dangling link too) has the name `nativePath` in
// the folder `base`.
bool Exists(int base, const std::string& nativePath) {
  struct stat info {};
  return fstatat(base, nativePath.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The path one folder up: "a/b" -> "a", "/a" -> "/", "a" -> "." (the folder
// a relative path resolves in); "/" and "." stay.
std::string FolderAbove(const std::string& nativePath) {
  auto slash = nativePath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : nativePath.substr(0, slash);
}

// The nearest folder of `nativePath` in `base` that exists (the copy lines'
// md lines create the others later on the same file system), and its
// device.
std::string ExistingFolderOf(int base, std::string nativePath, dev_t& device) {
  for (;;) {
    nativePath = FolderAbove(nativePath);
    struct stat info {};
    if (fstatat(base, nativePath.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) {
      device = info.st_dev;
      return nativePath;
    }
    if (nativePath == "/" || nativePath == ".") return nativePath;
  }
}

// The folder `nativeFolder` of `base` as a message names it: absolute.
std::string ShownFolder(const WorkFolder& work, const std::string& nativeFolder) {
  if (nativeFolder.front() == '/') return nativeFolder;
  return ToNativePath(WithoutTrailingBackslash(work.Absolute(ToInternalPath(nativeFolder))));
}

// statvfs of the folder `nativeFolder` in `base`.
int StatvfsAt(int base, const std::string& nativeFolder, struct statvfs& info) {
  if (base == AT_FDCWD || nativeFolder.front() == '/')
    return sys::Statvfs(nativeFolder.c_str(), &info);
  UniqueFd folder(sys::OpenAt(base, nativeFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return folder.IsOpen() ? sys::Fstatvfs(folder.get(), &info) : -1;
}

// The bytes free for an unprivileged user in the file system of the folder
// `nativeFolder` in `base`; false when the file system cannot tell.
bool FreeBytes(int base, const std::string& nativeFolder, std::uint64_t& free) {
  struct statvfs info {};
  if (StatvfsAt(base, nativeFolder, info) != 0) return false;
  free = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return true;
}

}  // namespace

void SpaceCheck::Add(const ScriptLine& line) {
  if (line.command != ScriptCommand::kCopy) return;
  const int base = work_.fd();
  const std::string target = ToNativePath(line.second);
  if (Exists(base, target)) return;  // the line fails without copying
  FileSizeAndTime source;
  if (!ReadFileStamp(line.first, source, base)) return;  // the line fails without copying
  dev_t device = 0;
  const std::string folder = ExistingFolderOf(base, target, device);
  auto [at, added] = targets_.try_emplace(device);
  Target& known = at->second;
  if (added) {
    known.folder = folder;
    known.need.folder = ShownFolder(work_, folder);
    known.traits = FileSystemOf(base, folder);
  }
  const auto size = static_cast<std::uint64_t>(source.size);
  known.need.needed += size;
  neededInAll_ += size;
  if (size > known.traits.maxFileSize) {
    tooBig_.push_back(
        {ToNativePath(work_.Absolute(line.first)), size, known.traits.name, known.need.folder});
  }
}

std::vector<SpaceNeed> SpaceCheck::Shortages() const {
  std::vector<SpaceNeed> shortages;
  for (const auto& [device, target] : targets_) {
    SpaceNeed need = target.need;
    if (FreeBytes(work_.fd(), target.folder, need.free) && need.needed > need.free)
      shortages.push_back(need);
  }
  return shortages;
}

ScriptSurvey SurveyScript(std::string_view text, const std::string& scriptPath, SpaceCheck& space) {
  ScriptSurvey survey;
  TextLines script(text, scriptPath);
  std::string_view line;
  bool head = true;  // before the first command line
  while (script.ReadLineView(line)) {
    std::string_view trimmed = TrimControls(line);
    if (IsSkippedLine(trimmed)) {
      if (head && IsMarkLine(trimmed)) TakeMarkLine(trimmed, survey.marks);
      continue;
    }
    head = false;
    ++survey.count.commandLines;
    survey.count.lastCommandLine = script.LineNumber();
    try {
      space.Add(ParseScriptLine(trimmed));
    } catch (const std::exception&) {
      // reported by the run when it reaches the line
    }
  }
  return survey;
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
