// Work started on the work pool now whose result the caller takes later:
// the caller goes on with other work meanwhile (the script writer loads the
// Destination snapshot's tree while it writes other lines).
//
// Take() gives the result, or throws what the work threw. When no pool
// thread has begun the work by then, the caller does it itself, so that a
// Take never waits on a busy pool; else it waits for the pool thread, and
// asks CheckInterrupt (platform/interrupt.h) every few milliseconds while
// it waits, so that a window's stop poll keeps running and a stop asked for
// ends the wait with Interrupted.
//
// The work may borrow what its caller owns as long as the PoolTask lives:
// the destructor makes sure it never starts, or waits until it has ended
// (a stop asked for ends long work at its next step, as it ends the
// caller's). One caller thread; the work runs on one thread, once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/interrupt.h"
#include "platform/rethrow.h"
#include "platform/work_pool.h"

namespace kalidor {

template <typename T>
class PoolTask {
 public:
  PoolTask(std::function<T()> work, WorkPool& pool = WorkPool::Shared())
      : state_(std::make_shared<State>(std::move(work))) {
    pool.Post([state = state_] { state->RunIfUnclaimed(); });
  }
  ~PoolTask() {
    if (state_->claimed.exchange(true)) state_->WaitDone();
  }
  PoolTask(const PoolTask&) = delete;
  PoolTask& operator=(const PoolTask&) = delete;

  // The work's result; its exception once it failed. Call once.
  T Take() {
    if (!state_->RunIfUnclaimed()) {
      while (!state_->WaitDoneFor(std::chrono::milliseconds(10))) CheckInterrupt();
    }
    if (state_->error) RethrowTaken(state_->error);
    return std::move(*state_->result);
  }

 private:
  struct State {
    explicit State(std::function<T()> job) : work(std::move(job)) {}

    // Does the work when nobody has claimed it yet; false when another has.
    bool RunIfUnclaimed() {
      if (claimed.exchange(true)) return false;
      std::optional<T> made;
      std::exception_ptr failed;
      try {
        made.emplace(work());
      } catch (...) {  // a stop (Interrupted) too: Take throws it again
        failed = std::current_exception();
      }
      work = nullptr;  // what it held goes with the work
      std::lock_guard<std::mutex> lock(mutex);
      result = std::move(made);
      error = std::move(failed);
      done = true;
      doneChanged.notify_all();
      return true;
    }
    void WaitDone() {
      std::unique_lock<std::mutex> lock(mutex);
      doneChanged.wait(lock, [this] { return done; });
    }
    bool WaitDoneFor(std::chrono::milliseconds span) {
      std::unique_lock<std::mutex> lock(mutex);
      return doneChanged.wait_for(lock, span, [this] { return done; });
    }

    std::function<T()> work;  // run by whoever claims it
    std::atomic<bool> claimed{false};
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;         // guarded by mutex
    std::optional<T> result;   // set before done
    std::exception_ptr error;  // set before done
  };

  std::shared_ptr<State> state_;
};

}  // namespace kalidor
