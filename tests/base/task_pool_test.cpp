#include "base/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kt {
namespace {

// Whatever the number of workers (none included), every task of a group runs once by the time
// `wait` returns, and `wait` gives what the first task handed in that threw threw.
TEST(TaskPool, AGroupRunsEveryTaskAndGivesTheFirstFailureInHandInOrder) {
  for (size_t workers : {size_t{0}, size_t{1}, size_t{4}}) {
    SCOPED_TRACE(workers);
    TaskPool pool(workers);
    EXPECT_EQ(pool.workers(), workers);
    std::vector<std::atomic<int>> runs(200);
    TaskGroup group(&pool);
    for (size_t i = 0; i < runs.size(); ++i) {
      group.run([&runs, i] {
        ++runs[i];
        if (i == 150) throw std::bad_alloc();
        if (i == 170) throw std::runtime_error("task 170");
      });
    }
    std::exception_ptr thrown = group.wait();
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_THROW(std::rethrow_exception(thrown), std::bad_alloc);
    // The group can be used again, and with nothing handed in gives nothing.
    EXPECT_EQ(group.wait(), nullptr);
  }
  TaskGroup without_pool(nullptr);
  int ran = 0;
  without_pool.run([&] { ++ran; });
  EXPECT_EQ(without_pool.wait(), nullptr);
  EXPECT_EQ(ran, 1);
}

// Tasks that wait for tasks of their own never starve them: with one worker, a task that hands
// work to the pool and waits for it runs that work itself, at any depth.
TEST(TaskPool, AWaitingTaskRunsWhatNoWorkerHasStarted) {
  TaskPool pool(1);
  std::atomic<int> leaves{0};
  auto fan_out = [&](auto& self, int depth) -> void {
    if (depth == 0) {
      ++leaves;
      return;
    }
    TaskGroup group(&pool);
    for (int i = 0; i < 3; ++i) group.run([&self, depth] { self(self, depth - 1); });
    EXPECT_EQ(group.wait(), nullptr);
  };
  TaskGroup top(&pool);
  top.run([&] { fan_out(fan_out, 4); });
  EXPECT_EQ(top.wait(), nullptr);
  EXPECT_EQ(leaves.load(), 81);
}

// A job in line can be taken back once, and then no worker runs it; a job a worker has started
// cannot.
TEST(TaskPool, AJobInLineIsTakenBackOnceAndNotRun) {
  struct Counted final : TaskPool::Job {
    std::atomic<int> runs{0};
    void run() noexcept override { ++runs; }
  };
  // The one worker is held until the test lets it go, so that the jobs after it wait in line.
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, released = false;
  struct Holding final : TaskPool::Job {
    std::function<void()> body;
    void run() noexcept override { body(); }
  } holding;
  holding.body = [&] {
    std::unique_lock lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  TaskPool pool(1);
  ASSERT_TRUE(pool.post(holding));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started; });
  }
  EXPECT_FALSE(pool.take_back(holding));
  Counted first, second, third;
  ASSERT_TRUE(pool.post(first));
  ASSERT_TRUE(pool.post(second));
  ASSERT_TRUE(pool.post(third));
  EXPECT_TRUE(pool.take_back(second));
  EXPECT_FALSE(pool.take_back(second));
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  TaskGroup after(&pool);  // runs once the worker has come past the jobs before it
  std::atomic<bool> done{false};
  after.run([&] { done = true; });
  while (!done) std::this_thread::yield();
  EXPECT_EQ(first.runs.load(), 1);
  EXPECT_EQ(second.runs.load(), 0);
  EXPECT_EQ(third.runs.load(), 1);
  EXPECT_EQ(after.wait(), nullptr);

  TaskPool none(0);
  EXPECT_FALSE(none.post(first));
}

}  // namespace
}  // namespace kt
