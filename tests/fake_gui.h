// A scripted stand-in for the user interface: records every message box,
// error box, status text and dialog, and answers questions and dialogs from
// queues that a test fills beforehand. An unexpected question fails the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui.h"

namespace kalidor::testing {

class FakeGui : public Gui {
 public:
  struct Message {
    std::string title;
    std::string text;
    MsgIcon icon;
    MsgButtons buttons;
  };
  struct Dialog {
    std::string kind;  // "folder", "open" or "save"
    std::string title;
    std::string fileName;  // preset name (or the start folder)
  };

  // What the next questions and dialogs answer, in order.
  std::deque<MsgAnswer> answers;
  std::deque<std::optional<std::string>> dialogAnswers;

  // What happened.
  std::vector<Message> messages;
  std::vector<std::string> errorBoxes;  // texts of the application's error box
  std::vector<std::string> statusHistory;
  std::string status;
  std::vector<Dialog> dialogs;
  std::vector<std::string> opened;
  std::string clipboard;
  int beeps = 0;
  int processMessagesCalls = 0;
  std::vector<WorkProgress> progress;
  bool panelsEnabled = true;
  std::vector<bool> panelChanges;
  bool closed = false;
  // False plays a front end without a window.
  bool hasWindow = true;

  MsgAnswer MessageBox(const std::string& title, const std::string& text, MsgIcon icon,
                       MsgButtons buttons) override {
    messages.push_back({title, text, icon, buttons});
    if (buttons == MsgButtons::kOk) return MsgAnswer::kOk;
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << text;
      return buttons == MsgButtons::kYesNoCancel ? MsgAnswer::kCancel : MsgAnswer::kAbort;
    }
    MsgAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowErrorBox(const std::string&, const std::string& text) override {
    errorBoxes.push_back(text);
  }
  void SetStatus(const std::string& text) override {
    status = text;
    statusHistory.push_back(text);
  }
  void ProcessMessages() override { ++processMessagesCalls; }
  void ShowProgress(const WorkProgress& step) override { progress.push_back(step); }
  void EnablePanels(bool enabled) override {
    panelsEnabled = enabled;
    panelChanges.push_back(enabled);
  }
  void SetClipboardText(const std::string& text) override { clipboard = text; }
  void Beep() override { ++beeps; }
  std::optional<std::string> SelectFolder(const std::string& title,
                                          const std::string& start) override {
    return NextDialog("folder", title, start);
  }
  std::optional<std::string> OpenFileDialog(const FileDialogSpec& spec) override {
    return NextDialog("open", spec.title, spec.fileName);
  }
  std::optional<std::string> SaveFileDialog(const FileDialogSpec& spec) override {
    return NextDialog("save", spec.title, spec.fileName);
  }
  void OpenWithDefaultApp(const std::string& path) override { opened.push_back(path); }
  void CloseMainWindow() override { closed = true; }
  void ArgumentDone() override {}
  FrontEndPolicy Policy() const override { return {.hasWindow = hasWindow, .stopsAtError = false}; }

  // Texts of all message boxes, for compact assertions.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& message : messages) texts.push_back(message.text);
    return texts;
  }

 private:
  std::optional<std::string> NextDialog(const std::string& kind, const std::string& title,
                                        const std::string& preset) {
    dialogs.push_back({kind, title, preset});
    if (dialogAnswers.empty()) {
      ADD_FAILURE() << "unexpected " << kind << " dialog: " << title;
      return std::nullopt;
    }
    auto answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    return answer;
  }
};

}  // namespace kalidor::testing
