#include "app/console_gui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kalidor {
namespace {

// Collects what the console front end writes to a stream.
class Capture {
 public:
  Capture() : file_(std::tmpfile()) {}
  ~Capture() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

FileDialogSpec Titled(const std::string& title) {
  FileDialogSpec spec;
  spec.title = title;
  return spec;
}

TEST(ConsoleGuiTest, StatusTextThatAnArgumentEndsWithGoesToStandardOutput) {
  Capture out, err;
  ConsoleGui gui(out.file(), err.file());
  gui.SetStatus("Folders: 1  Files: 2");
  gui.ProcessMessages();  // progress: not a terminal, so nothing is shown
  gui.SetStatus("Folders: 3  Files: 4  - Done.");
  gui.ArgumentDone();
  gui.ArgumentDone();  // an argument that set no status prints nothing
  gui.SetStatus("");
  gui.ArgumentDone();
  gui.SetStatus("Done!");
  gui.ArgumentDone();
  EXPECT_EQ(out.Text(), "Folders: 3  Files: 4  - Done.\nDone!\n");
  EXPECT_EQ(err.Text(), "");
  EXPECT_FALSE(gui.ErrorShown());
}

TEST(ConsoleGuiTest, MessagesGoToStandardErrorWithFixedAnswers) {
  Capture out, err;
  ConsoleGui gui(out.file(), err.file());
  EXPECT_EQ(gui.MessageBox("Warning", "first\rsecond", MsgIcon::kWarning, MsgButtons::kOk),
            MsgAnswer::kOk);
  EXPECT_FALSE(gui.ErrorShown()) << "warnings do not count";
  EXPECT_EQ(gui.MessageBox("Warning", "recompare?", MsgIcon::kWarning, MsgButtons::kYesNoCancel),
            MsgAnswer::kYes);
  EXPECT_FALSE(gui.ErrorShown());
  EXPECT_EQ(gui.MessageBox("Error", "line failed", MsgIcon::kError, MsgButtons::kAbortRetryIgnore),
            MsgAnswer::kAbort);
  EXPECT_TRUE(gui.ErrorShown());
  EXPECT_EQ(err.Text(),
            "Warning: first\nsecond\nWarning: recompare?\n(answered Yes)\n"
            "Error: line failed\n(answered Abort)\n");
  EXPECT_EQ(out.Text(), "");
}

TEST(ConsoleGuiTest, ErrorsAndDialogs) {
  struct Case {
    const char* name;
    void (*act)(ConsoleGui&);
    bool error;
  };
  const Case cases[] = {
      {"error box", [](ConsoleGui& g) { g.ShowErrorBox("kalidor", "Disk full."); }, true},
      {"error message",
       [](ConsoleGui& g) { g.MessageBox("Error", "x", MsgIcon::kError, MsgButtons::kOk); }, true},
      {"information",
       [](ConsoleGui& g) { g.MessageBox("Information", "x", MsgIcon::kInformation, MsgButtons::kOk); },
       false},
      {"dialog", [](ConsoleGui& g) { EXPECT_FALSE(g.OpenFileDialog(Titled("Open BAT file"))); },
       false},
      {"folder", [](ConsoleGui& g) { EXPECT_FALSE(g.SelectFolder("Select folder for SRC", "")); },
       false},
  };
  for (const auto& c : cases) {
    Capture out, err;
    ConsoleGui gui(out.file(), err.file());
    c.act(gui);
    EXPECT_EQ(gui.ErrorShown(), c.error) << c.name;
    EXPECT_FALSE(err.Text().empty()) << c.name;
  }
  Capture out, err;
  ConsoleGui gui(out.file(), err.file());
  gui.SaveFileDialog(Titled("Save BAT file"));
  EXPECT_EQ(err.Text(),
            "Warning: \"Save BAT file\" needs a dialog, which a run without a window cannot show; "
            "the value \"?\" is skipped\n");
}

}  // namespace
}  // namespace kalidor
