// What the fuzzers share: a scratch folder of their own, a stand-in for the
// user interface that answers from queues, and the invariant check that ends
// a run with the fuzzer's report.
//
// Every fuzzer is one process that runs its inputs one after another on one
// thread; the scratch folder and the answer queues belong to that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gui.h"

namespace kalidor::fuzzing {

// Ends the run with `what` on standard error when `condition` fails, so that
// libFuzzer keeps the input as a crash.
void Check(bool condition, const char* what);

// A folder of its own under $TMPDIR (or /tmp), made on first use and removed
// with everything in it when the process ends, however it ends (by a helper
// process). Nothing of the fuzzers is written anywhere else.
class ScratchFolder {
 public:
  static const ScratchFolder& Get();

  // The folder, native form, ending with "/".
  const std::string& native() const { return native_; }
  std::string Native(const std::string& relative) const { return native_ + relative; }
  // The internal form of Native(relative).
  std::string Internal(const std::string& relative) const;

  void WriteFile(const std::string& relative, std::string_view content) const;
  // The whole content of a file in the folder ("" when it is missing).
  std::string ReadFile(const std::string& relative) const;
  // Removes everything inside the folder, never following a link.
  void Clear() const;

  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  ScratchFolder();
  ~ScratchFolder();
  void RemoveWhenTheProcessEnds() const;

  std::string native_;
};

// The input as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Answers questions and dialogs from queues that the fuzzer fills; an empty
// queue answers Cancel (Abort for Abort/Retry/Ignore) and cancels a dialog.
// Records only how many messages and errors there were.
class QueueGui : public Gui {
 public:
  std::deque<MsgAnswer> answers;
  std::deque<std::optional<std::string>> dialogAnswers;
  int messages = 0;
  int errors = 0;
  bool closed = false;

  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                       MsgButtons buttons) override;
  void ShowErrorBox(const std::string&, const std::string&) override { ++errors; }
  void SetStatus(const std::string&) override {}
  void ProcessMessages() override {}
  void EnablePanels(bool) override {}
  void ShowProgress(const WorkProgress&) override {}
  void ArgumentDone() override {}
  // A window's answers: the fuzzers drive what the window's handlers do.
  FrontEndPolicy Policy() const override { return {.hasWindow = true, .stopsAtError = false}; }
  void SetClipboardText(const std::string&) override {}
  void Beep() override {}
  std::optional<std::string> SelectFolder(const std::string&, const std::string&) override {
    return NextDialog();
  }
  std::optional<std::string> OpenFileDialog(const FileDialogSpec&) override { return NextDialog(); }
  std::optional<std::string> SaveFileDialog(const FileDialogSpec&) override { return NextDialog(); }
  void OpenWithDefaultApp(const std::string&) override {}
  void CloseMainWindow() override { closed = true; }

 private:
  std::optional<std::string> NextDialog();
};

}  // namespace kalidor::fuzzing
