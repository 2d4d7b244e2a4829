// Stopping long work: the signal handlers, the window's stop request, the
// check that throws, and the end by the signal.
#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <type_traits>

namespace kalidor {
namespace {

// The guards that turn errors into messages catch std::exception; a stop
// must pass them.
static_assert(!std::is_base_of_v<std::exception, Interrupted>);

// The signal that CheckInterrupt reports, or -1 when it does not throw.
int CheckedSignal() {
  try {
    CheckInterrupt();
  } catch (const Interrupted& stop) {
    return stop.signal();
  }
  return -1;
}

TEST(InterruptTest, EachInterruptSignalIsRecordedAndThrownAtTheNextCheck) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    InterruptHandlers handlers;
    EXPECT_FALSE(StopRequested());
    EXPECT_EQ(CheckedSignal(), -1);
    raise(signal);  // the handler only records it: the test goes on
    EXPECT_TRUE(StopRequested());
    EXPECT_EQ(CheckedSignal(), signal);
    EXPECT_EQ(CheckedSignal(), signal) << "the request stays until the program ends";
  }
  EXPECT_FALSE(StopRequested()) << "the handlers forget a request when they go";
}

TEST(InterruptTest, TheFirstSignalCountsAndOutranksTheWindowsStop) {
  InterruptHandlers handlers;
  RequestStop();
  EXPECT_EQ(CheckedSignal(), 0);
  ClearStopRequest();
  EXPECT_EQ(CheckedSignal(), -1) << "the window dealt with its stop";
  RequestStop();
  raise(SIGHUP);
  raise(SIGTERM);
  RequestStop();
  ClearStopRequest();
  EXPECT_EQ(CheckedSignal(), SIGHUP) << "a signal is not cleared: it ends the program";
}

TEST(InterruptTest, HandlersPutBackTheActionsTheyFound) {
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  {
    InterruptHandlers handlers;
    struct sigaction during {};
    sigaction(SIGTERM, nullptr, &during);
    EXPECT_NE(during.sa_handler, before.sa_handler);
    EXPECT_EQ(during.sa_flags & SA_RESTART, 0) << "a blocking read must return to its check";
  }
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(InterruptTest, ExitBySignalEndsTheProcessByThatSignal) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InterruptHandlers handlers;  // the handler would otherwise keep it alive
      raise(signal);
      ExitBySignal(signal);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
  }
}

}  // namespace
}  // namespace kalidor
