#include "fuzz_support.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/native_path.h"

namespace kalidor::fuzzing {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant failed: %s\n", what);
  std::abort();
}

const ScratchFolder& ScratchFolder::Get() {
  static const ScratchFolder folder;
  return folder;
}

ScratchFolder::ScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kalidor-fuzz-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    std::fprintf(stderr, "cannot create the scratch folder %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    std::abort();
  }
  native_ = std::string(name.data()) + "/";
  RemoveWhenTheProcessEnds();
}

// A process confined to its folders (write_confinement.h) may not remove
// the scratch folder itself, whose parent is not among them, and a fuzzer
// that ends by a crash runs no destructor: a helper made before any
// confinement waits for the end of this process (its pipe closing) and
// removes the folder then.
void ScratchFolder::RemoveWhenTheProcessEnds() const {
  int ends[2];
  Check(pipe(ends) == 0, "a pipe for the scratch folder's removal");
  pid_t helper = fork();
  Check(helper >= 0, "a helper for the scratch folder's removal");
  if (helper == 0) {
    signal(SIGINT, SIG_IGN);  // a stop of the fuzzer is when the helper's work begins
    close(ends[1]);
    char byte = 0;
    for (;;) {
      const ssize_t got = read(ends[0], &byte, 1);
      if (got > 0 || (got < 0 && errno == EINTR)) continue;
      break;  // the end of the fuzzer
    }
    std::error_code ignored;
    std::filesystem::remove_all(native_, ignored);
    _exit(0);
  }
  close(ends[0]);  // the write end stays open until this process ends
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(native_, ignored);
}

std::string ScratchFolder::Internal(const std::string& relative) const {
  return ToInternalPath(Native(relative));
}

void ScratchFolder::WriteFile(const std::string& relative, std::string_view content) const {
  std::ofstream out(Native(relative), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  Check(static_cast<bool>(out), "a file of the scratch folder can be written");
}

std::string ScratchFolder::ReadFile(const std::string& relative) const {
  std::ifstream in(Native(relative), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ScratchFolder::Clear() const {
  // remove_all removes a link itself, not what it points to.
  for (const auto& entry : std::filesystem::directory_iterator(native_)) {
    std::filesystem::remove_all(entry.path());
  }
}

MsgAnswer QueueGui::MessageBox(const std::string&, const std::string&, MsgIcon,
                               MsgButtons buttons) {
  ++messages;
  if (buttons == MsgButtons::kOk) return MsgAnswer::kOk;
  if (answers.empty()) {
    return buttons == MsgButtons::kYesNoCancel ? MsgAnswer::kCancel : MsgAnswer::kAbort;
  }
  MsgAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

std::optional<std::string> QueueGui::NextDialog() {
  if (dialogAnswers.empty()) return std::nullopt;
  auto answer = dialogAnswers.front();
  dialogAnswers.pop_front();
  return answer;
}

}  // namespace kalidor::fuzzing
