// Stopping long work: the signal handlers, the window's stop request, the
// check that throws, and the end by the signal.
#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <thread>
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

// A window's Stop is seen while work runs on the window's thread: each check
// there lets the window handle its events first, so a stop asked for then is
// thrown by that same check.
TEST(InterruptTest, AStopPollRunsAtTheChecksOfItsThreadAndItsStopCountsAtOnce) {
  int polls = 0;
  {
    StopPoll poll([&polls] { ++polls; }, 0);
    EXPECT_EQ(CheckedSignal(), -1);
    EXPECT_EQ(CheckedSignal(), -1);
    EXPECT_EQ(polls, 2);
    std::thread([] { CheckInterrupt(); }).join();  // a worker's check does not poll
    EXPECT_EQ(polls, 2);
  }
  CheckInterrupt();
  EXPECT_EQ(polls, 2) << "no poll once the StopPoll is gone";

  StopPoll poll([] { RequestStop(); }, 0);
  EXPECT_EQ(CheckedSignal(), 0);
  ClearStopRequest();
}

TEST(InterruptTest, AStopPollIsNotCalledFromWithinItselfNorBeforeItsInterval) {
  int polls = 0;
  {
    StopPoll poll(
        [&polls] {
          ++polls;
          CheckInterrupt();  // work the poll does (a window reading a file) checks too
        },
        0);
    CheckInterrupt();
    EXPECT_EQ(polls, 1);
  }
  StopPoll rare([&polls] { ++polls; }, 1u << 30);
  CheckInterrupt();
  EXPECT_EQ(polls, 1) << "the interval counts from the poll's start";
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
