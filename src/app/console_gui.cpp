#include "app/console_gui.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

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

// Puts a terminal into one-key input without echo while it lives.
class OneKeyMode {
 public:
  explicit OneKeyMode(int fd) : fd_(fd), saved_(tcgetattr(fd, &old_) == 0) {
    if (!saved_) return;
    struct termios raw = old_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
  }
  ~OneKeyMode() {
    if (saved_) tcsetattr(fd_, TCSANOW, &old_);
  }
  OneKeyMode(const OneKeyMode&) = delete;
  OneKeyMode& operator=(const OneKeyMode&) = delete;

 private:
  int fd_;
  struct termios old_ {};
  bool saved_;
};

// The part of a failing line's text that names the line: the same line
// failing again has the same one, whatever its reason.
std::string LinePart(const std::string& text) {
  auto line = text.find("\rLine: ");
  return line == std::string::npos ? text : text.substr(line);
}

}  // namespace

bool ParseOnError(const std::string& value, OnError& onError) {
  if (value == "abort") {
    onError = OnError::kAbort;
  } else if (value == "ignore") {
    onError = OnError::kIgnore;
  } else if (value == "retry-once") {
    onError = OnError::kRetryOnce;
  } else {
    return false;
  }
  return true;
}

ConsoleGui::ConsoleGui(std::FILE* out, std::FILE* err, ConsoleAnswers answers)
    : answers_(answers), out_(out), err_(err), progressOnTerminal_(isatty(fileno(err)) != 0) {}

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
    case MsgButtons::kYesNo:
      // Only the question before a wipe has Yes and No: what is not allowed
      // is not done, and the command line stops there.
      std::fprintf(err_, answers_.allowWipe ? "(answered Yes: --allow-wipe)\n"
                                            : "(answered No; --allow-wipe answers Yes)\n");
      errorShown_ = errorShown_ || !answers_.allowWipe;
      return answers_.allowWipe ? MsgAnswer::kYes : MsgAnswer::kNo;
    case MsgButtons::kYesNoCancel:
      std::fprintf(err_, "(answered Yes)\n");
      return MsgAnswer::kYes;
    case MsgButtons::kAbortRetryIgnore:
      errorShown_ = true;  // a line failed, whatever the answer
      return AnswerFailedLine(text);
    case MsgButtons::kOk:
      break;
  }
  if (icon == MsgIcon::kError) errorShown_ = true;
  return MsgAnswer::kOk;
}

MsgAnswer ConsoleGui::AnswerFailedLine(const std::string& text) {
  MsgAnswer answer = MsgAnswer::kAbort;
  switch (answers_.onError) {
    case OnError::kAsk:
      if (answers_.terminal >= 0) {
        std::fflush(err_);
        return AskTerminal();
      }
      break;
    case OnError::kAbort:
      break;
    case OnError::kIgnore:
      answer = MsgAnswer::kIgnore;
      break;
    case OnError::kRetryOnce:
      if (LinePart(text) != retriedLine_) {
        retriedLine_ = LinePart(text);
        answer = MsgAnswer::kRetry;
      }
      break;
  }
  const char* word = answer == MsgAnswer::kRetry    ? "Retry"
                     : answer == MsgAnswer::kIgnore ? "Ignore"
                                                    : "Abort";
  std::fprintf(err_, "(answered %s)\n", word);
  return answer;
}

MsgAnswer ConsoleGui::AskTerminal() {
  OneKeyMode oneKey(answers_.terminal);
  for (;;) {
    const char prompt[] = "Abort, Retry, Ignore, or ignore Every failing line? [a/r/i/e] ";
    if (write(answers_.terminal, prompt, sizeof(prompt) - 1) < 0) return MsgAnswer::kAbort;
    char key = 0;
    if (read(answers_.terminal, &key, 1) != 1) return MsgAnswer::kAbort;  // the terminal went away
    const std::pair<char, MsgAnswer> keys[] = {{'a', MsgAnswer::kAbort},
                                               {'r', MsgAnswer::kRetry},
                                               {'i', MsgAnswer::kIgnore},
                                               {'e', MsgAnswer::kIgnoreAll}};
    for (const auto& [letter, answer] : keys) {
      if ((key | 0x20) != letter) continue;
      const char* word = answer == MsgAnswer::kRetry       ? "Retry\n"
                         : answer == MsgAnswer::kIgnore    ? "Ignore\n"
                         : answer == MsgAnswer::kIgnoreAll ? "Ignore every failing line\n"
                                                           : "Abort\n";
      if (write(answers_.terminal, word, std::strlen(word)) < 0) return answer;
      return answer;
    }
    if (write(answers_.terminal, "\n", 1) < 0) return MsgAnswer::kAbort;
  }
}

void ConsoleGui::ShowErrorBox(const std::string& caption, const std::string& text) {
  PrintMessage(caption, text);
  errorShown_ = true;
}

void ConsoleGui::SetStatus(const std::string& text) {
  status_ = text;
  statusPending_ = true;
}

std::string ProgressLine(const std::string& status, int columns) {
  std::string line = status.substr(0, status.find_first_of("\r\n"));
  if (columns <= 1) return line;
  // A byte for each column, at most: a UTF-8 name takes fewer columns than
  // bytes, so the line never wraps.
  std::size_t most = static_cast<std::size_t>(columns - 1);
  if (line.size() <= most) return line;
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return line.substr(0, cut);
}

void ConsoleGui::ProcessMessages() {
  if (!progressOnTerminal_) return;
  std::uint32_t now = TickCount();
  if (progressShown_ && now - lastProgressTick_ < kProgressIntervalMs) return;
  lastProgressTick_ = now;
  struct winsize size {};
  const int columns = ioctl(fileno(err_), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  std::fprintf(err_, "\r%s\033[K", ProgressLine(status_, columns).c_str());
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
  PrintMessage("Warning", "\"" + title +
                              "\" needs a dialog, which a run without a window "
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
