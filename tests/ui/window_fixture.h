// What the window's tests share: a dialog answerer that records every box
// and dialog and answers from queues (an unexpected question fails the
// test), small snapshot files, and helpers that drive the real widgets.
#pragma once

#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace kalidor::ui::testing {

class RecordingAnswerer : public DialogAnswerer {
 public:
  struct Box {
    std::string title;
    std::string text;
    MsgIcon icon;
    MsgButtons buttons;
  };
  struct Dialog {
    std::string kind;     // "folder", "open" or "save"
    FileDialogSpec spec;  // the folder dialog: title and start folder in fileName
  };

  std::deque<MsgAnswer> answers;
  std::deque<std::optional<std::string>> dialogAnswers;
  // Runs when a box comes up, before it is answered (to look at the window then).
  std::function<void(const Box&)> onBox;
  // Runs when a file dialog comes up, before it is answered.
  std::function<void()> onFile;

  std::vector<Box> boxes;
  std::vector<std::string> errorBoxes;  // "caption: text"
  std::vector<Dialog> dialogs;
  std::vector<std::string> opened;

  MsgAnswer Message(const std::string& title, const std::string& text, MsgIcon icon,
                    MsgButtons buttons) override {
    boxes.push_back({title, text, icon, buttons});
    if (onBox) onBox(boxes.back());
    if (buttons == MsgButtons::kOk) return MsgAnswer::kOk;
    if (answers.empty()) {
      QTest::qFail(("unexpected question: " + text).c_str(), __FILE__, __LINE__);
      return MsgAnswer::kCancel;
    }
    MsgAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ErrorBox(const std::string& caption, const std::string& text) override {
    errorBoxes.push_back(caption + ": " + text);
  }
  std::optional<std::string> Folder(const std::string& title, const std::string& start) override {
    FileDialogSpec spec;
    spec.title = title;
    spec.fileName = start;
    return Next("folder", spec);
  }
  std::optional<std::string> File(bool save, const FileDialogSpec& spec) override {
    if (onFile) onFile();
    return Next(save ? "save" : "open", spec);
  }
  void Open(const std::string& path) override { opened.push_back(path); }
  // The input box: each is recorded as "caption|prompt|value" and answered
  // from `inputAnswers` (nothing: cancel).
  std::deque<std::optional<std::string>> inputAnswers;
  std::vector<std::string> inputs;
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& value) override {
    inputs.push_back(caption + "|" + prompt + "|" + value);
    if (inputAnswers.empty()) {
      QTest::qFail(("unexpected input box: " + caption).c_str(), __FILE__, __LINE__);
      return std::nullopt;
    }
    auto answer = inputAnswers.front();
    inputAnswers.pop_front();
    return answer;
  }

 private:
  std::optional<std::string> Next(const std::string& kind, const FileDialogSpec& spec) {
    dialogs.push_back({kind, spec});
    if (dialogAnswers.empty()) {
      QTest::qFail(("unexpected " + kind + " dialog: " + spec.title).c_str(), __FILE__, __LINE__);
      return std::nullopt;
    }
    auto answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    return answer;
  }
};

// An NST file's text: the root line, then entries "Name" (a folder, size 0)
// or "Name\tSize", all with one time, lines ended by CR LF.
std::string Nst(const std::string& root, const std::vector<std::string>& entries);

// Latin-1 texts as a QStringList, for comparisons.
QStringList Strings(std::initializer_list<const char*> texts);

// Shows the window and waits until it is on the screen.
void ShowAndWait(QWidget& window);

// A shown window over two snapshot files, "src.nst" with `source` under
// `sourceRoot` and "dst.nst" with `destination` under `destinationRoot`
// (entries as Nst() takes them), compared with Use Size ticked; its boxes and
// dialogs go to `answerer`.
class ComparedWindow {
 public:
  ComparedWindow(const std::string& sourceRoot, const std::vector<std::string>& source,
                 const std::string& destinationRoot, const std::vector<std::string>& destination);

  kalidor::testing::TempFolder temp;
  RecordingAnswerer answerer;
  MainWindow window;
};

// A drop of `paths` (native) as file: URLs on `target`, as a file manager
// sends it: drag enter, then the drop. True when the target accepted it.
bool DropFiles(QWidget* target, const QStringList& nativePaths);
// A drop of plain text, which no field takes.
bool DropText(QWidget* target, const QString& text);

}  // namespace kalidor::ui::testing
