#include "base/task_pool.h"

#include <system_error>
#include <utility>

namespace kt {

TaskPool::TaskPool(size_t workers) {
  try {
    threads_.reserve(workers);
    for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // fewer workers: the system refused a thread
  } catch (const std::bad_alloc&) {
    // fewer workers: no memory for one more
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  posted_.notify_all();
  for (Thread& thread : threads_) (void)thread.join();  // `work` throws nothing
}

bool TaskPool::post(Job& job) {
  if (threads_.empty()) return false;
  {
    std::lock_guard lock(mutex_);
    job.next_ = nullptr;
    job.queued_ = true;
    (last_ != nullptr ? last_->next_ : first_) = &job;
    last_ = &job;
  }
  posted_.notify_one();
  return true;
}

bool TaskPool::take_back(Job& job) {
  std::lock_guard lock(mutex_);
  if (!job.queued_) return false;
  Job* before = nullptr;
  for (Job* at = first_; at != &job; at = at->next_) before = at;
  (before != nullptr ? before->next_ : first_) = job.next_;
  if (last_ == &job) last_ = before;
  job.next_ = nullptr;
  job.queued_ = false;
  return true;
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    posted_.wait(lock, [&] { return stopping_ || first_ != nullptr; });
    if (first_ == nullptr) return;  // stopping, and nothing left to run
    Job& job = *first_;
    first_ = job.next_;
    if (first_ == nullptr) last_ = nullptr;
    job.next_ = nullptr;
    job.queued_ = false;
    lock.unlock();
    job.run();
    lock.lock();
  }
}

struct TaskGroup::Task final : TaskPool::Job {
  TaskGroup* group = nullptr;
  std::move_only_function<void()> body;
  std::exception_ptr thrown;
  bool posted = false;  // in the pool's line, or taken from it by a worker

  void run() noexcept override {
    try {
      body();
    } catch (...) {
      // Keeping it takes no allocation: the exception lives on until the group lets go of it.
      thrown = std::current_exception();
    }
    body = nullptr;
    // The group may go as soon as it learns that this was its last task: it is told last, and
    // under its lock, so that nothing of it is touched after.
    std::lock_guard lock(group->mutex_);
    if (--group->running_ == 0) group->done_.notify_all();
  }
};

TaskGroup::TaskGroup(TaskPool* pool) : pool_(pool) {}

TaskGroup::~TaskGroup() {
  (void)wait();
}

void TaskGroup::run(std::move_only_function<void()> task) {
  auto entry = std::make_unique<Task>();
  entry->group = this;
  entry->body = std::move(task);
  tasks_.push_back(std::move(entry));
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  // Without a worker it runs at `wait`.
  tasks_.back()->posted = pool_ != nullptr && pool_->post(*tasks_.back());
}

std::exception_ptr TaskGroup::wait() {
  for (const std::unique_ptr<Task>& task : tasks_) {
    // A task no worker has started runs here, as does one that no worker could take.
    if (!task->posted || pool_->take_back(*task)) task->run();
  }
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
  }
  std::exception_ptr thrown;
  for (const std::unique_ptr<Task>& task : tasks_) {
    if (task->thrown) {
      thrown = task->thrown;
      break;
    }
  }
  tasks_.clear();
  return thrown;
}

}  // namespace kt
