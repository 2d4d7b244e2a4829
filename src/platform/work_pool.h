// One pool of threads for the whole program, sized once.
//
// Every part of the program that works on several threads at once (the
// scanner's folder reading, the listing's lookups in a big folder, the sorts
// of many names) takes its threads from the shared pool instead of starting
// its own: work on threads that itself works on threads then never runs more
// threads than the pool has. The pool has a thread for each processor the
// program may use (and a few more on a small machine, for work that waits
// for the disk); work that computes splits itself for the processors alone.
//
// Two ways in. Post() queues a task for a pool thread; the task must not
// throw and must not wait for other tasks (it holds what it needs, e.g. by a
// shared_ptr, since it may start late). ForEachPart() runs the parts of one
// job on the calling thread and on pool threads that are free; a part that
// no pool thread has started by then is run by the caller, so a call never
// waits on a busy pool and calls may nest.
//
// Threads: all members may be called from any thread, pool threads included.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kalidor {

// The processors this process may run on (its affinity mask; at least 1).
unsigned UsableProcessors();

// The threads of the program's pool where `processors` are usable: one fewer
// than the processors, since the thread that asks works too, but never fewer
// than kWaitingThreads. Reading folders that are not in memory yet is mostly
// waiting for the disk, which answers many requests at once, and a thread
// that waits uses no processor: a small machine scans a cold disk faster
// with more requests in flight than it has processors.
inline constexpr unsigned kWaitingThreads = 7;
unsigned SharedPoolThreads(unsigned processors);

class WorkPool {
 public:
  // A pool of `threads` threads (0: every task runs on the thread that asks),
  // of which work that keeps a processor busy uses `computeThreads` at most.
  explicit WorkPool(unsigned threads, unsigned computeThreads = ~0u);
  // Runs no task that has not started; waits for those running.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The pool of the program (SharedPoolThreads of the usable processors; its
  // compute threads one fewer than those processors). Sized on first use.
  static WorkPool& Shared();

  // All threads: for work that mostly waits, such as reading folders.
  unsigned Threads() const { return static_cast<unsigned>(threads_.size()); }
  // The threads that work which keeps a processor busy (sorting, say) should
  // split itself for, besides the thread that asks: more would only take
  // turns on the same processors.
  unsigned ComputeThreads() const { return std::min(Threads(), computeThreads_); }

  // Queues `task` for a pool thread. With no threads, runs it at once.
  void Post(std::function<void()> task);

  // Whether tasks wait for a thread: a long task then lets them go first.
  bool TasksWaiting() const;

  // Runs work(part) for each part in [0, parts) and returns when all are
  // done; passes on the first exception of a part (the other parts still run).
  void ForEachPart(std::size_t parts, const std::function<void(std::size_t)>& work);

 private:
  void Serve();

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  unsigned idle_ = 0;                        // threads waiting for a task; guarded by mutex_
  bool stop_ = false;                        // guarded by mutex_
  const unsigned computeThreads_;
  std::vector<std::thread> threads_;
};

}  // namespace kalidor
