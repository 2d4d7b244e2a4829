#include "platform/work_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/rethrow.h"
#include "platform/sys_calls.h"

namespace kalidor {
namespace {

// One ForEachPart call: whoever takes a part runs it. Held by the pool tasks
// through a shared_ptr: a task that starts after the call returned finds no
// part left and touches nothing else.
struct PartRun {
  PartRun(std::size_t count, const std::function<void(std::size_t)>& job)
      : parts(count), work(&job), errors(count) {}
  const std::size_t parts;
  const std::function<void(std::size_t)>* const work;  // valid while parts are left
  std::vector<std::exception_ptr> errors;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};

  void RunParts() {
    for (;;) {
      std::size_t part = next.fetch_add(1, std::memory_order_relaxed);
      if (part >= parts) return;
      try {
        (*work)(part);
      } catch (...) {
        errors[part] = std::current_exception();
      }
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) done.notify_all();
    }
  }

  void WaitForAll() {
    for (std::size_t seen = done.load(std::memory_order_acquire); seen != parts;
         seen = done.load(std::memory_order_acquire)) {
      done.wait(seen, std::memory_order_acquire);
    }
  }
};

}  // namespace

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned SharedPoolThreads(unsigned processors) {
  return std::max(processors > 0 ? processors - 1 : 0, kWaitingThreads);
}

WorkPool::WorkPool(unsigned threads, unsigned computeThreads) : computeThreads_(computeThreads) {
  threads_.reserve(threads);
  for (unsigned k = 0; k < threads; ++k) {
    // A system that starts no more threads (a small `ulimit -v`, too many
    // processes) leaves the pool with those it has: the thread that asks
    // does every part no pool thread takes.
    if (sys::ThreadStart() != 0) break;
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    tasks_.clear();
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

WorkPool& WorkPool::Shared() {
  static const unsigned processors = UsableProcessors();
  static WorkPool pool(SharedPoolThreads(processors), processors - 1);
  return pool;
}

void WorkPool::Post(std::function<void()> task) {
  if (threads_.empty()) {
    task();
    return;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    wake = idle_ > 0;
  }
  // A thread that is busy takes the task when it is done: waking costs only
  // where a thread sleeps.
  if (wake) ready_.notify_one();
}

bool WorkPool::TasksWaiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !tasks_.empty();
}

void WorkPool::ForEachPart(std::size_t parts, const std::function<void(std::size_t)>& work) {
  if (parts == 0) return;
  auto run = std::make_shared<PartRun>(parts, work);
  std::size_t helpers = std::min<std::size_t>(parts - 1, threads_.size());
  for (std::size_t k = 0; k < helpers; ++k) Post([run] { run->RunParts(); });
  run->RunParts();
  run->WaitForAll();
  // Taken out of the run, which a helper may hold last.
  std::vector<std::exception_ptr> errors = std::move(run->errors);
  for (std::exception_ptr& error : errors) {
    if (error) RethrowTaken(error);
  }
}

void WorkPool::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
    --idle_;
    if (stop_) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes before the next task
    lock.lock();
  }
}

}  // namespace kalidor
