#include "app/console_gui.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kalidor {
namespace {

// Collects what the console front end writes to a stream.
class Capture {
 public:
  Capture() : file_(std::tmpfile()) {}
  ~Capture() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  // Flushes before rewinding, because a stream may not go from writing to reading without one of
  // these steps. It reads from the start, so the result is everything written so far, not just
  // what is new since the last call.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    // An int keeps EOF apart from a byte 0xff, which would end the loop early if c were a char.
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
  // Replaced before its argument is done, so this text must not appear in the expected output:
  // only the last status set before ArgumentDone() is printed.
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

TEST(ConsoleGuiTest, TheProgressLineFitsTheTerminalAndStaysOneLine) {
  // 47 bytes long, with the two-byte "é" at offsets 34 and 35, so a width of 80 leaves it whole.
  const std::string status = "Line 12 of 40  copy \"/home/ann/Caf\xc3\xa9.txt\" \"x/a\"";
  EXPECT_EQ(ProgressLine(status, 0), status) << "a width not known cuts nothing";
  EXPECT_EQ(ProgressLine(status, 80), status);
  EXPECT_EQ(ProgressLine(status, 15), "Line 12 of 40 ");
  // Never in the middle of a character: "Caf" and the two bytes of its "e".
  const std::size_t e = status.find("\xc3");
  // Width 36 leaves room for 35 bytes, which would split the "é", so the cut moves back to 34.
  // Width 37 leaves room for 36, and both of its bytes fit.
  EXPECT_EQ(ProgressLine(status, static_cast<int>(e) + 2), status.substr(0, e));
  EXPECT_EQ(ProgressLine(status, static_cast<int>(e) + 3), status.substr(0, e + 2));
  // A carriage return separates the lines of a status; only the part before it is shown as
  // progress.
  EXPECT_EQ(ProgressLine("Done!\rCopied Folders: 1", 80), "Done!");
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
  // Each carriage return in a text comes out as a newline. The answer is added only where there
  // was a choice, so the kOk box has no "(answered ...)" line.
  EXPECT_EQ(err.Text(),
            "Warning: first\nsecond\nWarning: recompare?\n(answered Yes)\n"
            "Error: line failed\n(answered Abort)\n");
  EXPECT_EQ(out.Text(), "");
}

TEST(ConsoleGuiTest, ErrorsAndDialogs) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*act)(ConsoleGui&);
    bool error;
  };
  const Case cases[] = {
      {"error box", [](ConsoleGui& g) { g.ShowErrorBox("kalidor", "Disk full."); }, true},
      {"error message",
       [](ConsoleGui& g) { g.MessageBox("Error", "x", MsgIcon::kError, MsgButtons::kOk); }, true},
      {"information",
       [](ConsoleGui& g) {
         g.MessageBox("Information", "x", MsgIcon::kInformation, MsgButtons::kOk);
       },
       false},
      {"dialog", [](ConsoleGui& g) { EXPECT_FALSE(g.OpenFileDialog(Titled("Open BAT file"))); },
       false},
      {"folder", [](ConsoleGui& g) { EXPECT_FALSE(g.SelectFolder("Select folder for SRC", "")); },
       false},
  };
  // Each case gets a new ConsoleGui, so the errors of the first two cannot show up in ErrorShown()
  // for the later three.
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

namespace kalidor {
namespace {

// The question before scripts that would wipe the Destination: No without a
// window, which stops the command line, unless --allow-wipe says Yes.
TEST(ConsoleGuiTest, TheQuestionBeforeAWipeIsNoUnlessAllowed) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "--allow-wipe" : "by default");
    Capture out, err;
    ConsoleAnswers answers;
    answers.allowWipe = allowed;
    ConsoleGui gui(out.file(), err.file(), answers);
    EXPECT_EQ(gui.MessageBox("Warning", "wipe?", MsgIcon::kWarning, MsgButtons::kYesNo),
              allowed ? MsgAnswer::kYes : MsgAnswer::kNo);
    // Here a warning does count as an error: the No stops the work, and the exit status has to
    // tell. With Yes it stays an ordinary warning.
    EXPECT_EQ(gui.ErrorShown(), !allowed);
    EXPECT_EQ(err.Text(), allowed ? "Warning: wipe?\n(answered Yes: --allow-wipe)\n"
                                  : "Warning: wipe?\n(answered No; --allow-wipe answers Yes)\n");
  }
}

// --on-error answers every failing line alike; retry-once retries a line
// once and gives it up when it fails again. Every failing line counts as an
// error for the exit status.
TEST(ConsoleGuiTest, OnErrorAnswersFailingLines) {
  struct Case {
    std::string value;
    std::vector<MsgAnswer> expected;  // for line 1, line 1 again, line 2
  };
  const std::vector<Case> cases = {
      {"abort", {MsgAnswer::kAbort, MsgAnswer::kAbort, MsgAnswer::kAbort}},
      {"ignore", {MsgAnswer::kIgnore, MsgAnswer::kIgnore, MsgAnswer::kIgnore}},
      {"retry-once", {MsgAnswer::kRetry, MsgAnswer::kAbort, MsgAnswer::kRetry}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.value);
    ConsoleAnswers answers;
    // Fills answers.onError through its reference, so it has to run before the ConsoleGui is built
    // from answers.
    ASSERT_TRUE(ParseOnError(test.value, answers.onError));
    Capture out, err;
    ConsoleGui gui(out.file(), err.file(), answers);
    std::vector<MsgAnswer> got;
    for (const char* text : {"Error during operation\rno such file\rLine: 1\rdel \"a\"",
                             "Error during operation\rstill\rLine: 1\rdel \"a\"",
                             "Error during operation\rno such file\rLine: 2\rdel \"b\""}) {
      got.push_back(gui.MessageBox("Error", text, MsgIcon::kError, MsgButtons::kAbortRetryIgnore));
    }
    EXPECT_EQ(got, test.expected);
    EXPECT_TRUE(gui.ErrorShown());
  }
  OnError unchanged = OnError::kAsk;
  // Values must match exactly: a capital, a shortened "retry-once" or a trailing space is refused,
  // and the output argument keeps its value.
  for (const char* bad : {"", "Abort", "retry", "ignore "}) {
    EXPECT_FALSE(ParseOnError(bad, unchanged)) << bad;
  }
  EXPECT_EQ(unchanged, OnError::kAsk);
}

// Without --on-error a failing line asks on the terminal and takes one key,
// without Enter; another key asks again, and a terminal that ends is Abort.
TEST(ConsoleGuiTest, AFailingLineAsksOnTheTerminalForOneKey) {
  // The test holds the master side, where it types keys and reads the screen. O_NOCTTY keeps the
  // pair from becoming the test process's controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // grantpt and unlockpt must both succeed before the other side can be opened by name.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  struct termios mode {};
  ASSERT_EQ(tcgetattr(terminal, &mode), 0);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // keys sent before the question are not shown
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &mode), 0);
  ConsoleAnswers answers;
  answers.terminal = terminal;
  Capture out, err;
  ConsoleGui gui(out.file(), err.file(), answers);
  const struct {
    const char* keys;
    MsgAnswer expected;
  } cases[] = {{"i", MsgAnswer::kIgnore},
               {"xR", MsgAnswer::kRetry},
               {"a", MsgAnswer::kAbort},
               {"E", MsgAnswer::kIgnoreAll}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.keys);
    // The keys are queued first because MessageBox blocks this same thread. They carry no Enter,
    // and a mode change that discarded pending input would leave the box waiting for ever.
    ASSERT_EQ(write(master, test.keys, std::strlen(test.keys)),
              static_cast<ssize_t>(std::strlen(test.keys)));
    EXPECT_EQ(gui.MessageBox("Error", "failed\rLine: 3\rdel \"a\"", MsgIcon::kError,
                             MsgButtons::kAbortRetryIgnore),
              test.expected);
  }
  const std::string prompt = "Abort, Retry, Ignore, or ignore Every failing line? [a/r/i/e] ";
  // Five prompts for four cases: "x" is no valid key, so its prompt ends in a bare line break and
  // the question comes again for "R". The terminal's output processing turns "\n" into "\r\n".
  const std::string expected = prompt + "Ignore\r\n" + prompt + "\r\n" + prompt + "Retry\r\n" +
                               prompt + "Abort\r\n" + prompt + "Ignore every failing line\r\n";
  std::string shown;
  char buffer[512];
  // A read may return only part of the text, and one with nothing left would block, so the loop
  // stops at the expected length.
  while (shown.size() < expected.size()) {
    ssize_t length = read(master, buffer, sizeof(buffer));
    ASSERT_GT(length, 0);
    shown.append(buffer, static_cast<std::size_t>(length));
  }
  EXPECT_EQ(shown, expected);
  // The terminal is back in line mode afterwards.
  ASSERT_EQ(tcgetattr(terminal, &mode), 0);
  EXPECT_NE(mode.c_lflag & ICANON, 0u);
  close(master);  // the terminal ends: Abort
  // The earlier "E" returned kIgnoreAll, yet this box asks again and gets Abort: ConsoleGui does
  // not remember that answer for its caller.
  EXPECT_EQ(gui.MessageBox("Error", "failed\rLine: 4\rdel \"b\"", MsgIcon::kError,
                           MsgButtons::kAbortRetryIgnore),
            MsgAnswer::kAbort);
  close(terminal);
  // The message itself goes to standard error; only the question and the chosen answer appear on
  // the terminal.
  EXPECT_NE(err.Text().find("Error: failed\nLine: 3\ndel \"a\"\n"), std::string::npos);
}

}  // namespace
}  // namespace kalidor
