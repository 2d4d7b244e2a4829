// The console front end: the Gui of a run without a window.
//
// Messages go to standard error as "Title: text"; the status text that an
// argument ends with goes to standard output; progress is shown on a terminal
// only, as one line that updates. Questions get the answers of
// ConsoleAnswers: the recompare question Yes; the question before scripts
// that would wipe the Destination No (Yes with --allow-wipe); a failing
// script line what --on-error says, else one key asked on the terminal, else
// Abort. A "?" value that needs a dialog is reported and skipped. ErrorShown() tells whether the
// exit status is 1; the first such error ends the command line (Policy().stopsAtError).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/gui.h"

namespace kalidor {

// What a failing script line is answered without a window.
enum class OnError {
  kAsk,        // ask on the terminal, one key; Abort without a terminal
  kAbort,      // --on-error=abort
  kIgnore,     // --on-error=ignore
  kRetryOnce,  // --on-error=retry-once: Retry, then Abort when the line fails again
};

struct ConsoleAnswers {
  bool allowWipe = false;  // --allow-wipe: Yes to the question before a wipe
  OnError onError = OnError::kAsk;
  int terminal = -1;  // the terminal's descriptor to ask on (borrowed); -1: none
};

// The value of --on-error ("abort", "ignore", "retry-once"); false for
// another.
bool ParseOnError(const std::string& value, OnError& onError);

// The progress line shown on a terminal of `columns` columns (0: not known):
// the first line of `status`, cut so that it does not wrap, since a wrapped
// line could not be written over.
std::string ProgressLine(const std::string& status, int columns);

class ConsoleGui : public Gui {
 public:
  // `out` receives status texts, `err` messages and progress; borrowed.
  ConsoleGui(std::FILE* out, std::FILE* err, ConsoleAnswers answers = {});
  // Clears a progress line still shown (work that an interrupt stopped).
  ~ConsoleGui() override;
  ConsoleGui(const ConsoleGui&) = delete;
  ConsoleGui& operator=(const ConsoleGui&) = delete;

  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                       MsgButtons buttons) override;
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void ProcessMessages() override;
  void EnablePanels(bool) override {}
  void ArgumentDone() override;
  void ShowProgress(const WorkProgress&) override {}
  // No window; the command line stops once an error has been shown.
  FrontEndPolicy Policy() const override {
    return {.hasWindow = false, .stopsAtError = errorShown_};
  }
  void SetClipboardText(const std::string&) override {}
  void Beep() override {}
  std::optional<std::string> SelectFolder(const std::string& title,
                                          const std::string& startFolder) override;
  std::optional<std::string> OpenFileDialog(const FileDialogSpec& spec) override;
  std::optional<std::string> SaveFileDialog(const FileDialogSpec& spec) override;
  void OpenWithDefaultApp(const std::string& path) override;
  void CloseMainWindow() override { closed_ = true; }

  bool ErrorShown() const { return errorShown_; }
  bool Closed() const { return closed_; }

 private:
  void PrintMessage(const std::string& title, const std::string& text);
  void ClearProgress();
  std::optional<std::string> NoDialog(const std::string& title);
  MsgAnswer AnswerFailedLine(const std::string& text);
  MsgAnswer AskTerminal();

  ConsoleAnswers answers_;
  std::string retriedLine_;  // "Line: N ..." of the line answered Retry last (retry-once)

  std::FILE* out_;
  std::FILE* err_;
  bool progressOnTerminal_;
  bool progressShown_ = false;
  std::uint32_t lastProgressTick_ = 0;
  std::string status_;
  bool statusPending_ = false;
  bool errorShown_ = false;
  bool closed_ = false;
};

}  // namespace kalidor
