// Stopping long work on request: an interrupt signal (SIGINT, SIGTERM,
// SIGHUP) or a window's Cancel.
//
// The request is one lock-free atomic number that the signal handler (or a
// Cancel button, from any thread) sets; long work asks for it once per step
// with CheckInterrupt, which throws Interrupted. Interrupted is deliberately
// no std::exception: the guards that turn an error into a message and go on
// (the command line's per-argument guard, the executor's Abort/Retry/Ignore)
// catch std::exception and must not swallow a stop. On its way out the stack
// unwinds, so destructors remove the temporary files being written; the top
// of the program then ends by the signal (ExitBySignal), so that its parent
// sees "killed by signal N".
//
// Steps that check: a text file's buffer refill and flush and its move into
// place, a folder of a scan (on the scanning thread), a line of a script run,
// an entry of the script generator's walk, and each argument of the command
// line.
//
// A window runs long work on its own thread, so it sees a click on its Stop
// button only when the work lets it handle its events. StopPoll makes every
// check on that thread such a chance (at most every few milliseconds), so
// that all work which checks can be stopped from the window, not only the
// work that shows progress.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace kalidor {

// The stop of long work. `signal()` is the signal that asked for it, or 0
// for a stop asked by the window (RequestStop).
// `where`, when the work says it, tells where the work stopped and how to
// go on ("at line 12 of \"/media/usb/P_1_Source-Copy.bat\": run ...").
class Interrupted {
 public:
  explicit Interrupted(int signal, std::string where = {})
      : signal_(signal), where_(std::move(where)) {}
  int signal() const { return signal_; }
  const std::string& where() const { return where_; }

 private:
  int signal_;
  std::string where_;
};

// Installs the handlers of SIGINT, SIGTERM and SIGHUP while it lives (without
// SA_RESTART, so that a blocking call returns and its loop reaches a check),
// then puts back the actions it found and forgets a request. One at a time:
// main holds one for the whole run, a test for its own span.
class InterruptHandlers {
 public:
  InterruptHandlers();
  ~InterruptHandlers();
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;
};

// Asks long work to stop at its next step, as a window's Cancel button does.
// Safe from any thread. A signal that comes later still counts as the signal.
void RequestStop();

// Forgets a stop that RequestStop asked for, once the window has dealt with
// it; a signal's request stays, as it ends the program.
void ClearStopRequest();

// True when a stop was asked for and not cleared.
bool StopRequested();

// Throws Interrupted when a stop was asked for: one relaxed atomic load
// otherwise (and a thread-local test for a StopPoll), cheap enough for every
// step.
void CheckInterrupt();

// While it lives, CheckInterrupt on the thread that made it first calls
// `poll` (before it looks at the request), at most once every `intervalMs`
// milliseconds and never from within `poll` itself: a window handles its
// pending events there. The poll may call RequestStop; it must not throw.
// One at a time per thread; other threads check as before.
class StopPoll {
 public:
  StopPoll(std::function<void()> poll, std::uint32_t intervalMs);
  ~StopPoll();
  StopPoll(const StopPoll&) = delete;
  StopPoll& operator=(const StopPoll&) = delete;
};

// Runs this thread's StopPoll when it is due, without throwing: for a thread
// that waits for work running elsewhere and checks StopRequested itself.
void PollForStop();

// Ends the process by `signal` with the signal's usual status: restores its
// default action, unblocks it and raises it again.
[[noreturn]] void ExitBySignal(int signal);

}  // namespace kalidor
