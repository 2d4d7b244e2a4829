#include "platform/pool_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/work_pool.h"

namespace kalidor {
namespace {

// ctest-label threaded: PoolTaskTest

// The result comes back on pools of every size: from a pool thread, or
// from the caller when no thread had begun the work.
TEST(PoolTaskTest, TheResultIsTakenFromPoolsOfEverySize) {
  for (unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    WorkPool pool(threads);
    std::atomic<int> runs{0};
    PoolTask<std::unique_ptr<std::string>> task(
        [&runs] {
          ++runs;
          return std::make_unique<std::string>("made");
        },
        pool);
    EXPECT_EQ(*task.Take(), "made");
    EXPECT_EQ(runs.load(), 1);
  }
}

TEST(PoolTaskTest, TheWorksErrorIsThrownByTake) {
  WorkPool pool(2);
  PoolTask<int> task([]() -> int { throw std::runtime_error("no snapshot"); }, pool);
  EXPECT_THROW(task.Take(), std::runtime_error);
}

// Work that no thread has begun when its task goes never runs: what it
// borrows may be gone by then. The pool's only thread is kept busy until
// the task is gone.
TEST(PoolTaskTest, WorkNotBegunWhenTheTaskGoesNeverRuns) {
  WorkPool pool(1);
  std::atomic<bool> release{false};
  std::atomic<bool> busy{false};
  pool.Post([&] {
    busy = true;
    while (!release) std::this_thread::yield();
  });
  while (!busy) std::this_thread::yield();
  std::atomic<int> runs{0};
  {
    PoolTask<int> task([&runs] { return ++runs; }, pool);
  }
  release = true;
  // The pool's one thread takes its tasks in turn: once this one ran, the
  // task's own posted work has had its chance.
  std::atomic<bool> drained{false};
  pool.Post([&] { drained = true; });
  while (!drained) std::this_thread::yield();
  EXPECT_EQ(runs.load(), 0);
}

}  // namespace
}  // namespace kalidor
