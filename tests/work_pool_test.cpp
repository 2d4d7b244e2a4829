#include "platform/work_pool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/sys_calls.h"

namespace kalidor {
namespace {

// ctest-label threaded: WorkPoolTest

// Every part runs once, on pools of every size; parts that themselves run
// parts on the same pool (three levels deep, more parts than threads) end,
// since a part nobody has started is run by the thread that asks.
TEST(WorkPoolTest, EveryPartRunsOnceAlsoWhenPartsNest) {
  for (unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    WorkPool pool(threads);
    std::vector<std::atomic<int>> runs(8 * 8 * 8);
    pool.ForEachPart(8, [&](std::size_t a) {
      pool.ForEachPart(8, [&](std::size_t b) {
        pool.ForEachPart(8, [&](std::size_t c) { runs[(a * 8 + b) * 8 + c].fetch_add(1); });
      });
    });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
  }
}

// The first exception of a part comes out of ForEachPart, after all parts ran.
TEST(WorkPoolTest, AFailedPartComesOutOfTheCall) {
  WorkPool pool(2);
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.ForEachPart(6,
                                [&](std::size_t part) {
                                  ran.fetch_add(1);
                                  if (part == 3) throw std::runtime_error("part 3");
                                }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 6);
}

// A task posted runs on a pool thread; with no threads, at once on the caller's.
// A system that starts no more threads leaves the pool with those it has;
// with none, the thread that asks does all the work.
TEST(WorkPoolTest, ThreadsThatCannotStartLeaveThePoolWithThoseThatDid) {
  for (int started : {2, 0}) {
    SCOPED_TRACE(started);
    FaultPlan plan;
    plan.call = SysCall::kThread;
    plan.error = EAGAIN;
    plan.skip = started;
    plan.count = -1;
    ScopedFault fault(plan);
    WorkPool pool(6);
    EXPECT_EQ(pool.Threads(), static_cast<unsigned>(started));
    std::vector<std::atomic<int>> runs(50);
    pool.ForEachPart(runs.size(), [&](std::size_t part) { ++runs[part]; });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    if (started == 0) {
      bool posted = false;
      pool.Post([&] { posted = true; });
      EXPECT_TRUE(posted);  // run at once: no thread would take it
    }
  }
}

TEST(WorkPoolTest, PostedTasksRun) {
  WorkPool none(0);
  std::thread::id ranOn;
  none.Post([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  WorkPool pool(2);
  std::atomic<int> done{0};
  for (int k = 0; k < 50; ++k) {
    pool.Post([&] {
      if (done.fetch_add(1) + 1 == 50) done.notify_all();
    });
  }
  for (int seen = done.load(); seen != 50; seen = done.load()) done.wait(seen);
  EXPECT_EQ(done.load(), 50);
}

// The processors counted are those the program may run on, not all the
// machine has: on a machine of many cores started with one, one thread works.
TEST(WorkPoolTest, UsableProcessorsFollowTheAffinity) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&before)));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  unsigned usable = UsableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
  EXPECT_EQ(usable, 1u);
}

// The program's pool: a thread for each processor but the asking thread's,
// and enough threads on a small machine to keep a disk busy; work that
// computes splits itself for the processors alone.
TEST(WorkPoolTest, SmallMachinesGetWaitingThreadsButComputeOnTheirProcessors) {
  struct Case {
    unsigned processors, threads;
  };
  for (Case c : {Case{1, kWaitingThreads}, Case{2, kWaitingThreads},
                 Case{kWaitingThreads + 1, kWaitingThreads},
                 Case{kWaitingThreads + 2, kWaitingThreads + 1}, Case{64, 63}}) {
    SCOPED_TRACE(c.processors);
    EXPECT_EQ(SharedPoolThreads(c.processors), c.threads);
  }
  WorkPool pool(SharedPoolThreads(2), 1);
  EXPECT_EQ(pool.Threads(), kWaitingThreads);
  EXPECT_EQ(pool.ComputeThreads(), 1u);
  EXPECT_EQ(WorkPool(3).ComputeThreads(), 3u);
  EXPECT_EQ(WorkPool::Shared().ComputeThreads(), UsableProcessors() - 1);
}

}  // namespace
}  // namespace kalidor
