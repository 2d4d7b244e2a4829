#include "app/console_gui.h"

#include <unistd.h>

#include <algorithm>

#include "platform/date_time.h"
#include "platform/desktop.h"
#include "platform/native_path.h"

namespace kalidor {
namespace {

// Message texts break lines with CR; a terminal wants LF.
std::string Lines(const std::string& text) {
  std::string result = text;
  std::replace(result.begin(), result.end(), '\r', '\n');
  return result;
}

constexpr std::uint32_t kProgressIntervalMs = 100;

}  // namespace

ConsoleGui::ConsoleGui(std::FILE* out, std::FILE* err)
    : out_(out), err_(err), progressOnTerminal_(isatty(fileno(err)) != 0) {}

ConsoleGui::~ConsoleGui() {
  ClearProgress();
  std::fflush(err_);
}

void ConsoleGui::PrintMessage(const std::string& title, const std::string& text) {
  ClearProgress();
  std::fprintf(err_, "%s: %s\n", title.c_str(), Lines(text).c_str());
  std::fflush(err_);
}

MsgAnswer ConsoleGui::MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                                 MsgButtons buttons) {
  PrintMessage(title, text);
  switch (buttons) {
    case MsgButtons::kYesNoCancel:
      std::fprintf(err_, "(answered Yes)\n");
      return MsgAnswer::kYes;
    case MsgButtons::kAbortRetryIgnore:
      std::fprintf(err_, "(answered Abort)\n");
      errorShown_ = true;
      return MsgAnswer::kAbort;
    case MsgButtons::kOk:
      break;
  }
  if (icon == MsgIcon::kError) errorShown_ = true;
  return MsgAnswer::kOk;
}

void ConsoleGui::ShowErrorBox(const std::string& caption, const std::string& text) {
  PrintMessage(caption, text);
  errorShown_ = true;
}

void ConsoleGui::SetStatus(const std::string& text) {
  status_ = text;
  statusPending_ = true;
}

void ConsoleGui::ProcessMessages() {
  if (!progressOnTerminal_) return;
  std::uint32_t now = TickCount();
  if (progressShown_ && now - lastProgressTick_ < kProgressIntervalMs) return;
  lastProgressTick_ = now;
  std::fprintf(err_, "\r%s\033[K", Lines(status_).c_str());
  std::fflush(err_);
  progressShown_ = true;
}

void ConsoleGui::ClearProgress() {
  if (!progressShown_) return;
  std::fprintf(err_, "\r\033[K");
  progressShown_ = false;
}

void ConsoleGui::ArgumentDone() {
  ClearProgress();
  std::fflush(err_);
  if (statusPending_ && !status_.empty()) {
    std::fprintf(out_, "%s\n", Lines(status_).c_str());
    std::fflush(out_);
  }
  statusPending_ = false;
}

std::optional<std::string> ConsoleGui::NoDialog(const std::string& title) {
  PrintMessage("Warning", "\"" + title + "\" needs a dialog, which a run without a window "
                          "cannot show; the value \"?\" is skipped");
  return std::nullopt;
}

std::optional<std::string> ConsoleGui::SelectFolder(const std::string& title, const std::string&) {
  return NoDialog(title);
}

std::optional<std::string> ConsoleGui::OpenFileDialog(const FileDialogSpec& spec) {
  return NoDialog(spec.title);
}

std::optional<std::string> ConsoleGui::SaveFileDialog(const FileDialogSpec& spec) {
  return NoDialog(spec.title);
}

void ConsoleGui::OpenWithDefaultApp(const std::string& path) {
  if (!OpenWithDesktop(path)) PrintMessage("Warning", "Cannot open " + ToNativePath(path));
}

}  // namespace kalidor
