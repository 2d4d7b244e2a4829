// The command line with arguments made from the input (one argument a line),
// acted on by a program state whose program folder is the scratch folder,
// with the scripted user interface answering. Keywords keep their spelling
// and letter case, "?" and "?/" ask the dialogs; every other argument is a
// path (or ";"-list of paths) moved into the scratch folder. A line starting
// with "!" is instead the next dialog's answer ("!" alone cancels), one
// starting with "#" the next answers of questions, a character each.
//
// Safety: the program writes and removes files. The scratch folder is the
// current folder, no value leads out of it (no "." or ".." segment survives,
// and nothing here makes links), /BAT becomes /NORM so that no generated
// script runs, and the kernel refuses every write outside the scratch folder,
// the corpus folders and the artifact folder (write_confinement.h) for the
// keyword that the command line takes as a file name.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/main_state.h"
#include "fuzz_support.h"
#include "platform/native_path.h"
#include "platform/outside_text.h"
#include "snapshot/path_order.h"
#include "write_confinement.h"

namespace {

using kalidor::fuzzing::Check;
using kalidor::fuzzing::QueueGui;
using kalidor::fuzzing::ScratchFolder;

const std::set<std::string> kKeywords = {"/SRC", "/DST",  "/EXC",  "/NORM", "/MKBAT", "/TREE",
                                         "/NST", "/SIZE", "/DATE", "/CMP",  "/EXIT"};

std::vector<std::string> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// One path moved into the scratch folder: "\" counts as a separator as "/"
// does (the program turns both into its own), empty, "." and ".." segments
// and NUL bytes go, a trailing separator stays, and an absolute path becomes
// one below the scratch folder.
std::string PathInScratch(const std::string& path) {
  std::string kept;
  for (std::string segment : Split(path, "/\\")) {
    segment.erase(std::remove(segment.begin(), segment.end(), '\0'), segment.end());
    if (segment.empty() || segment == "." || segment == "..") continue;
    kept += (kept.empty() ? "" : "/") + segment;
  }
  bool folder = !path.empty() && (path.back() == '/' || path.back() == '\\');
  if (folder && !kept.empty()) kept += '/';
  bool absolute = !path.empty() && (path.front() == '/' || path.front() == '\\');
  return absolute ? ScratchFolder::Get().native() + kept : kept;
}

std::string ValueInScratch(std::string_view value) {
  std::string result;
  bool first = true;
  for (const std::string& path : Split(value, ";")) {
    result += (first ? "" : ";") + PathInScratch(path);
    first = false;
  }
  return result;
}

// "/BAT" in any spelling the command line might take for it.
bool NamesBat(std::string_view argument) {
  std::string upper = kalidor::UpperAscii(argument);
  std::size_t start = upper.find_first_not_of("/\\-");
  return start != std::string::npos && upper.compare(start, 3, "BAT") == 0;
}

std::string Argument(std::string_view line) {
  if (NamesBat(line)) return "/NORM";
  if (kKeywords.count(kalidor::UpperAscii(line)) != 0 || line == "?" || line == "?/") {
    return std::string(line);
  }
  return ValueInScratch(line);
}

void QueueAnswers(QueueGui& gui, std::string_view line) {
  if (line.front() == '!') {
    if (line.size() == 1) {
      gui.dialogAnswers.emplace_back();
    } else {
      gui.dialogAnswers.emplace_back(kalidor::ToInternalPath(ValueInScratch(line.substr(1))));
    }
    return;
  }
  for (char c : line.substr(1)) {
    gui.answers.push_back(static_cast<kalidor::MsgAnswer>(static_cast<unsigned char>(c) % 7));
  }
}

std::vector<std::string> ArgumentsAndAnswers(std::string_view input, QueueGui& gui) {
  std::vector<std::string> args;
  for (const std::string& line : Split(input, "\n")) {
    if (!line.empty() && (line.front() == '!' || line.front() == '#')) {
      QueueAnswers(gui, line);
    } else {
      args.push_back(Argument(line));
    }
  }
  return args;
}

// The files the arguments usually name: two snapshots, an exception file, a
// small tree to scan, and the program that the scripts are written beside.
void PrepareScratch() {
  const ScratchFolder& scratch = ScratchFolder::Get();
  scratch.Clear();
  scratch.WriteFile("kalidor", "the program\n");
  scratch.WriteFile(
      "a.nst", "\\data\\\r\nPhotos\\\t0\t2019.5.14\t12:30.10\r\nx.jpg\t5\t2019.5.14\t12:30.10\r\n");
  scratch.WriteFile(
      "b.nst",
      "\\backup\\\r\nPhotos\\\t0\t2019.5.14\t12:30.10\r\ny.jpg\t6\t2019.5.14\t12:30.10\r\n");
  scratch.WriteFile("a.exc", "Photos\\x.jpg\r\n");
  std::filesystem::create_directories(scratch.Native("tree/sub"));
  scratch.WriteFile("tree/f.txt", "f");
  scratch.WriteFile("tree/sub/g.txt", "g");
  Check(chdir(scratch.native().c_str()) == 0, "the scratch folder is the current folder");
}

bool InResults(const kalidor::TMain& main, kalidor::ResultRow row) {
  for (const kalidor::ResultRow owned : main.ResultList) {
    if (owned == row) return true;
  }
  return false;
}

void CheckState(const kalidor::TMain& main) {
  char folder[PATH_MAX];
  Check(getcwd(folder, sizeof folder) != nullptr &&
            std::string(folder) + "/" == ScratchFolder::Get().native(),
        "the command line leaves the current folder where it was");
  for (std::size_t at = 0; at < main.VisibleList.size(); ++at) {
    Check(main.VisibleList.IndexAt(at) < main.ResultList.size(),
          "every visible row is a row of the result list");
  }
  Check(!main.RememberedRow || InResults(main, main.RememberedRow),
        "the remembered row is a row of the result list");
  for (int count : main.Counters) Check(count >= 0, "no counter is negative");
}

// libFuzzer names the corpus folders and the artifacts relative to the folder
// it started in, and a crash within a run happens while the scratch folder is
// the current folder: the arguments are made absolute before libFuzzer reads
// them (it does so after LLVMFuzzerInitialize), with the start folder as the
// artifact prefix when none is given.
std::vector<std::string> AbsoluteArguments(int argc, char** argv) {
  const std::string start = std::filesystem::current_path().string() + "/";
  auto absolute = [&](std::string_view path) {
    return (path.empty() || path.front() != '/' ? start : "") + std::string(path);
  };
  std::vector<std::string> args = {argv[0]};
  bool artifactsNamed = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string flag;
    for (std::string_view name : {"-artifact_prefix=", "-exact_artifact_path="}) {
      if (arg.rfind(name, 0) == 0) flag = name;
    }
    if (!flag.empty()) {
      args.push_back(flag + absolute(arg.substr(flag.size())));
      artifactsNamed = true;
    } else {
      args.push_back(arg.empty() || arg.front() == '-' ? std::string(arg) : absolute(arg));
    }
  }
  if (!artifactsNamed) args.push_back("-artifact_prefix=" + start);
  return args;
}

// Where libFuzzer itself writes: the corpus folders and the artifact folder.
std::vector<std::string> FuzzerFolders(const std::vector<std::string>& args) {
  std::vector<std::string> folders;
  for (const std::string& arg : args) {
    std::size_t value = arg.find('=');
    if (arg.rfind("-artifact_prefix=", 0) == 0 || arg.rfind("-exact_artifact_path=", 0) == 0) {
      folders.push_back(arg.substr(value + 1, arg.rfind('/') - value));
    } else if (arg.front() != '-' && std::filesystem::is_directory(arg)) {
      folders.push_back(arg);
    }
  }
  for (const std::string& folder : folders) {
    Check(std::filesystem::weakly_canonical(folder) != "/",
          "the fuzzer does not write into the root folder");
  }
  return folders;
}

// The folder libFuzzer started in: it names the corpus and the artifacts
// relative to it, so each run goes back to it at its end.
int startFolder = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> args = AbsoluteArguments(*argc, *argv);
  static std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
  std::vector<std::string> folders = FuzzerFolders(args);
  folders.push_back(ScratchFolder::Get().native());
  kalidor::fuzzing::ConfineWritesTo(folders);
  startFolder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  Check(startFolder >= 0, "the start folder can be held");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PrepareScratch();
  QueueGui gui;
  std::vector<std::string> args = ArgumentsAndAnswers(kalidor::fuzzing::AsText(data, size), gui);
  kalidor::TMain main(gui, ScratchFolder::Get().Internal("kalidor"));
  kalidor::FormActivate(main, args);
  CheckState(main);
  Check(fchdir(startFolder) == 0, "the start folder is the current folder again");
  return 0;
}
