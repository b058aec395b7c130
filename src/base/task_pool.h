// The run's worker threads: one pool, made once by the driver of a run and handed down to
// everything that works beside the main thread (the passes, the writing of files, the
// rendering ahead of the writer, the renames of the commit). Its workers are `Thread`s: small
// stacks, the run's interrupting signals blocked, and what a job throws kept, never ending the
// process.
//
// A thread that waits for work it handed to the pool runs that work itself when no worker has
// started it yet (`TaskGroup::wait`, `TaskPool::take_back`): however busy the workers are with
// jobs that wait in turn, what is waited for gets done.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/threads.h"

namespace kt {

class TaskPool {
 public:
  // A piece of work the pool runs once, on a worker or on a thread that takes it back. Posting
  // one never allocates: its owner keeps it, and it lies in the pool's line by itself.
  class Job {
   public:
    virtual ~Job() = default;
    // Throws nothing: what goes wrong is the job's own to keep.
    virtual void run() noexcept = 0;

   private:
    friend class TaskPool;
    Job* next_ = nullptr;
    bool queued_ = false;
  };

  // Starts `workers` threads; fewer when the system refuses some (none at all is possible: the
  // work then runs on the threads that wait for it).
  explicit TaskPool(size_t workers);
  // Runs what is still queued, then ends the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  size_t workers() const { return threads_.size(); }

  // Puts `job` in line for a worker. False when the pool has no worker: the caller runs it.
  bool post(Job& job);

  // Takes `job` out of the line when no worker has started it: true when taken (the caller
  // then runs it, or drops it).
  bool take_back(Job& job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable posted_;
  Job* first_ = nullptr;  // the line: jobs posted and not yet started
  Job* last_ = nullptr;
  bool stopping_ = false;
  std::vector<Thread> threads_;
};

// Tasks that one thread hands to the pool and waits for together.
class TaskGroup {
 public:
  // Without a pool every task runs at `wait`, on the waiting thread.
  explicit TaskGroup(TaskPool* pool);
  // Waits for the tasks; `wait` is the way to learn what one threw.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Hands `task` to the pool. Throws std::bad_alloc when there is no memory for it, and then
  // nothing of it is left.
  void run(std::move_only_function<void()> task);

  // Waits until every task has run, running here those no worker has started. What the first
  // task handed in that threw threw, or null.
  std::exception_ptr wait();

 private:
  struct Task;

  TaskPool* pool_;
  std::mutex mutex_;
  std::condition_variable done_;
  size_t running_ = 0;  // tasks handed in and not yet finished
  std::deque<std::unique_ptr<Task>> tasks_;
};

}  // namespace kt
