// Program entry. Without a window (none is built, no display, or --headless)
// the command line runs with the console front end and the program ends after
// the last argument. SIGINT, SIGTERM and SIGHUP stop the work at its next
// step (in the window too); once the stack has unwound (which removes the
// temporary file being written) the program ends by that signal.
#include "app/program_entry.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console_gui.h"
#include "app/main_state.h"
#include "compare/time_shift.h"
#include "platform/display.h"
#include "platform/interrupt.h"
#include "platform/native_path.h"

namespace {

// The running executable's full path, native form.
std::string ExecutablePath(const char* argv0) {
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return argv0;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The spellings of a help request that other programs use: pointed to --help.
bool IsHelpGuess(const std::string& argument) {
  return argument == "-h" || argument == "-?" || argument == "help";
}

// The options that change how the program runs; false for an unknown one or
// a bad value. --dry-run is a listing of text: it runs without a window.
bool TakeOption(const std::string& option, bool& headless, bool& dryRun,
                kalidor::ConsoleAnswers& answers, kalidor::StartOptions& start) {
  const std::string onError = "--on-error=";
  const std::string timeShift = "--time-shift=";
  if (option == "--headless") {
    headless = true;
  } else if (option == "--dry-run") {
    headless = true;
    dryRun = true;
  } else if (option == "--allow-wipe") {
    answers.allowWipe = true;
  } else if (option.rfind(onError, 0) == 0) {
    return kalidor::ParseOnError(option.substr(onError.size()), answers.onError);
  } else if (option.rfind(timeShift, 0) == 0) {
    return kalidor::ParseTimeShift(option.substr(timeShift.size()), start.timeShift);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void kalidor::ApplyStartOptions(const StartOptions& options, TMain& main) {
  main.fields.timeShift = options.timeShift;
}

int kalidor::RunProgram(int argc, char** argv, const WindowRunner& runWindow, ProgramBuild build) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string exe = ExecutablePath(argv[0]);
  std::string name = exe.substr(exe.rfind('/') + 1);
  bool headless = false;
  bool dryRun = false;
  kalidor::ConsoleAnswers answers;
  kalidor::StartOptions start;
  if (isatty(STDIN_FILENO) != 0) answers.terminal = STDIN_FILENO;
  // Options of our own come before the keywords.
  if (!args.empty() && IsHelpGuess(args.front())) {
    std::fprintf(stderr, "%s: unknown option %s (see --help)\n", name.c_str(),
                 args.front().c_str());
    return 2;
  }
  while (!args.empty() && args.front().rfind("--", 0) == 0) {
    const std::string option = args.front();
    if (option == "--help") {
      std::fputs(kalidor::UsageText(name).c_str(), stdout);
      return 0;
    }
    if (option == "--version") {
      std::printf("%s %s\n", name.c_str(), KALIDOR_VERSION);
      return 0;
    }
    if (!TakeOption(option, headless, dryRun, answers, start)) {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", name.c_str(), option.c_str());
      return 2;
    }
    args.erase(args.begin());
  }
  // Nothing to do and no window to open: the user needs the usage.
  if (args.empty() && (headless || !runWindow ||
                       !kalidor::DisplayReachable(kalidor::CurrentDisplayEnvironment()))) {
    std::fputs(kalidor::UsageText(name).c_str(), stderr);
    return 2;
  }
  kalidor::InterruptHandlers interruptHandlers;
  if (!headless && runWindow) {
    if (auto status = runWindow(argc, argv, args, exe, start)) return *status;
    std::fprintf(stderr, "%s: no display can be opened; running without a window\n", name.c_str());
  }
  try {
    kalidor::ConsoleGui gui(stdout, stderr, answers);
    kalidor::TMain mainState(gui, kalidor::ToInternalPath(exe), build);
    mainState.DryRun = dryRun;
    kalidor::ApplyStartOptions(start, mainState);
    kalidor::FormActivate(mainState, args);
    // A signal after the last step still ends the program by that signal.
    kalidor::CheckInterrupt();
    return gui.ErrorShown() ? 1 : 0;
  } catch (const kalidor::Interrupted& stop) {
    if (stop.where().empty()) {
      std::fprintf(stderr, "%s: stopped\n", name.c_str());
    } else {
      std::fprintf(stderr, "%s: stopped %s\n", name.c_str(), stop.where().c_str());
    }
    std::fflush(nullptr);
    if (stop.signal() != 0) kalidor::ExitBySignal(stop.signal());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    return 1;
  }
}
