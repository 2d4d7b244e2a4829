#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

#include "platform/date_time.h"

namespace kalidor {
namespace {

constexpr int kNoRequest = 0;
constexpr int kWindowRequest = -1;  // RequestStop; signals are positive
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The request: kNoRequest, kWindowRequest or the signal's number. A signal
// handler may touch only a lock-free atomic.
std::atomic<int> stopRequest{kNoRequest};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction savedActions[std::size(kSignals)];

// The StopPoll of this thread, if any.
struct PollState {
  std::function<void()>* poll = nullptr;  // owned by the StopPoll
  std::uint32_t intervalMs = 0;
  std::uint32_t lastTick = 0;
  bool polling = false;  // within the poll: its own checks do not poll again
};
thread_local PollState pollState;

void PollIfDue() {
  PollState& state = pollState;
  if (state.polling) return;
  std::uint32_t now = TickCount();
  if (now - state.lastTick < state.intervalMs) return;
  state.lastTick = now;
  state.polling = true;
  struct Done {
    bool& polling;
    ~Done() { polling = false; }
  } done{state.polling};
  (*state.poll)();
}

// Records the first signal; a later one (or a Cancel before it) does not
// replace it, so the program ends by the signal that came first.
extern "C" void OnInterruptSignal(int signal) {
  int seen = stopRequest.load(std::memory_order_relaxed);
  while (seen <= kNoRequest &&
         !stopRequest.compare_exchange_weak(seen, signal, std::memory_order_relaxed)) {
  }
}

}  // namespace

InterruptHandlers::InterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns EINTR
  for (std::size_t k = 0; k < std::size(kSignals); ++k)
    sigaction(kSignals[k], &action, &savedActions[k]);
}

InterruptHandlers::~InterruptHandlers() {
  for (std::size_t k = 0; k < std::size(kSignals); ++k)
    sigaction(kSignals[k], &savedActions[k], nullptr);
  stopRequest.store(kNoRequest);
}

void RequestStop() {
  int none = kNoRequest;
  stopRequest.compare_exchange_strong(none, kWindowRequest);
}

void ClearStopRequest() {
  int window = kWindowRequest;
  stopRequest.compare_exchange_strong(window, kNoRequest);
}

bool StopRequested() { return stopRequest.load(std::memory_order_relaxed) != kNoRequest; }

StopPoll::StopPoll(std::function<void()> poll, std::uint32_t intervalMs) {
  pollState.poll = new std::function<void()>(std::move(poll));
  pollState.intervalMs = intervalMs;
  pollState.lastTick = TickCount();
}

StopPoll::~StopPoll() {
  delete pollState.poll;
  pollState = PollState{};
}

void PollForStop() {
  if (pollState.poll != nullptr) PollIfDue();
}

void CheckInterrupt() {
  if (pollState.poll != nullptr) [[unlikely]]
    PollIfDue();
  int request = stopRequest.load(std::memory_order_relaxed);
  if (request == kNoRequest) return;
  throw Interrupted(request == kWindowRequest ? 0 : request);
}

void ExitBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  _exit(128 + signal);  // only when the signal's default action does not end the process
}

}  // namespace kalidor
