// The write queues of a tree: while a `BackgroundWrites` lives, the files handed in through
// its view of the tree reach the disk on the workers of the tree's task pool.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/console.h"
#include "base/text.h"
#include "base/task_pool.h"
#include "base/threads.h"
#include "output/statements.h"
#include "output/tree.h"

namespace kt {

namespace fs = std::filesystem;

namespace {

// One file handed to the writing jobs. It names its directory by key and holds no
// descriptor: however many files wait, the open directories stay within the tree's bound.
struct WriteJob {
  OutputTree* tree = nullptr;
  std::string key;       // the directory below the root
  bool created = false;  // the run created the directory
  std::string name;
  std::string path;
  std::string text;
  bool group = false;  // pass the text through `group_statements` first
  std::shared_ptr<BackgroundWrites::State> state;
  uint64_t sequence = 0;
};

// The directory of the last file written, kept while the files that follow share it.
struct DirectoryCache {
  const OutputTree* tree = nullptr;
  std::string key;
  OpenedDirectory directory;
};

// Puts a job's file in place, its text passed through `group_statements` first when `group`.
Result<void> put_text(const WriteJob& job, DirectoryCache& cache) {
  if (cache.tree != job.tree || cache.key != job.key || !cache.directory.directory) {
    cache.directory = KT_TRY(job.tree->directory(job.key));
    cache.tree = job.tree;
    cache.key = job.key;
  }
  const OpenedDirectory& directory = cache.directory;
  if (job.group) return job.tree->put(directory, job.name, job.path, group_statements(job.text));
  return job.tree->put(directory, job.name, job.path, job.text);
}

}  // namespace

struct BackgroundWrites::State : std::enable_shared_from_this<BackgroundWrites::State> {
  std::mutex mutex;
  std::condition_variable idle;
  size_t pending = 0;
  uint64_t next_sequence = 0;
  std::optional<uint64_t> failed_sequence;  // the first failed file in hand-in order
  std::optional<Error> failure;
  // What a writing job threw where it could not make an error of it (memory ran out): the
  // first failure when it is set.
  std::exception_ptr thrown;

  // Waits until every file handed in is written or has failed.
  void wait_idle() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] { return pending == 0; });
  }

  // Waits as `wait_idle` does; the first failure, if any.
  std::optional<Error> first_failure() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] { return pending == 0; });
    if (thrown) {
      failure = thrown_error(thrown, "writing the files");
      thrown = nullptr;
    }
    return failure;
  }

  // Whether files handed in are still to be written.
  bool has_pending() {
    std::lock_guard lock(mutex);
    return pending != 0;
  }

  // Counts a file as failed by `exception`, without allocating. Under the lock.
  void fail_locked(uint64_t sequence, const std::exception_ptr& exception) noexcept {
    if (!failed_sequence || sequence < *failed_sequence) {
      failed_sequence = sequence;
      failure.reset();
      thrown = exception;
    }
    if (--pending == 0) idle.notify_all();
  }
};

// The queues of the files handed to the pool, and the jobs that write them. Files wait in
// queues: one per directory this run created, where every file is new and creating files in
// one directory from several threads at once only makes them wait for each other; and, in a
// directory that was there before, where most files are only compared, one per directory and
// lane, a path always going to the same one. A queue is written by one thread at a time, in
// the order its files were handed in, so that two writes of one path keep their order; the
// writing jobs share the queues out among themselves. A queue is handed out once it holds a
// batch of files, not for each one: `wait_idle` hands out the rest.
//
// At most `writing_workers()` writing jobs run at once, each on a worker of the pool, or on a thread
// that waits for the writing and finds the job still in the pool's line: the files waited for
// are written whoever is busy.
constexpr size_t kMostWritingWorkers = 6;

class WriteQueues {
 public:
  explicit WriteQueues(TaskPool& pool) : pool_(pool), writer_count_(writing_workers()) {
    for (Writer& writer : writers_) writer.queues = this;
  }

  // Waits until no writing job runs or waits for a worker.
  ~WriteQueues() {
    std::unique_lock lock(mutex_);
    help_locked(lock);
    writers_idle_.wait(lock, [&] { return active_ == 0; });
  }

  WriteQueues(const WriteQueues&) = delete;
  WriteQueues& operator=(const WriteQueues&) = delete;

  // Queues `job`, waiting while too many bytes are queued.
  void submit(WriteJob&& job) {
    const size_t bytes = job.text.size();
    std::unique_lock lock(mutex_);
    while (queued_bytes_ != 0 && queued_bytes_ + bytes > kQueuedByteLimit) {
      // What other threads queued meanwhile is handed out too.
      hand_out_all_locked();
      if (!help_locked(lock)) budget_changed_.wait(lock);
    }
    // What allocates comes first: a job that could not be queued leaves nothing behind.
    Queue& queue = queue_of_locked(job);
    queue.jobs.push_back(std::move(job));
    queued_bytes_ += bytes;
    queue.bytes += bytes;
    if (queue.jobs.size() >= kBatchFiles || queue.bytes >= kBatchBytes) hand_out_locked(queue);
  }

  // Waits until every file handed in under `state` is written or has failed, writing files on
  // this thread while a writing job waits for a worker.
  void wait_idle(BackgroundWrites::State& state);

 private:
  // The bytes of text that may wait for a writing job at once.
  static constexpr size_t kQueuedByteLimit = size_t{4} << 20;
  // What hands a queue out before `wait_idle` does.
  static constexpr size_t kBatchFiles = 64;
  static constexpr size_t kBatchBytes = size_t{256} << 10;

  struct Queue {
    std::deque<WriteJob> jobs;
    size_t bytes = 0;
    bool handed_out = false;  // waiting in the ready line for a writing job
    bool writing = false;     // a writing job writes its files
    Queue* next_ready = nullptr;  // the queue after it in the ready line
  };

  // A writing job: writes the queues of the ready line until it is empty.
  struct Writer final : TaskPool::Job {
    WriteQueues* queues = nullptr;
    bool active = false;  // posted or running (under the queues' lock)
    void run() noexcept override { queues->write(*this); }
  };

  // Hashing of queue keys that finds a key given as a view.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  // The queue of the job's directory (of its directory and lane, in a directory that was
  // there before the run).
  Queue& queue_of_locked(const WriteJob& job) {
    std::string& key = key_buffer_;
    key.assign(job.path, 0, job.path.size() - std::min(job.path.size(), job.name.size()));
    if (!job.created) {
      key += '\0';
      key += static_cast<char>(std::hash<std::string>{}(job.path) % writer_count_);
    }
    auto found = queues_.find(std::string_view(key));
    if (found == queues_.end()) found = queues_.emplace(key, Queue{}).first;
    return found->second;
  }

  // Puts the queue in line for a writing job, unless it is there already or being written;
  // `wake` starts a writing job for it when fewer than `writer_count_` are active.
  // The line is kept in the queues themselves and the jobs are the queues' own: handing out
  // never allocates, so that it never fails.
  void hand_out_locked(Queue& queue, bool wake = true) {
    if (queue.handed_out || queue.writing || queue.jobs.empty()) return;
    queue.handed_out = true;
    queue.next_ready = nullptr;
    (ready_last_ != nullptr ? ready_last_->next_ready : ready_first_) = &queue;
    ready_last_ = &queue;
    if (!wake) return;
    for (size_t i = 0; i < writer_count_; ++i) {
      Writer& writer = writers_[i];
      if (writer.active) continue;
      writer.active = true;
      ++active_;
      if (!pool_.post(writer)) {
        // no worker: the files are written by the threads that wait for them
        writer.active = false;
        --active_;
      }
      return;
    }
  }

  // The first queue of the ready line, taken out of it.
  Queue& take_ready_locked() {
    Queue& queue = *ready_first_;
    ready_first_ = queue.next_ready;
    if (ready_first_ == nullptr) ready_last_ = nullptr;
    queue.next_ready = nullptr;
    return queue;
  }

  void hand_out_all_locked() {
    for (auto& [key, queue] : queues_) hand_out_locked(queue);
  }

  // Runs here a writing job that waits for a worker, or, when none does and queues are ready
  // that no job is there for, writes them here. False when there was nothing to do.
  bool help_locked(std::unique_lock<std::mutex>& lock) {
    for (Writer& writer : writers_) {
      if (writer.active && pool_.take_back(writer)) {
        lock.unlock();
        write(writer);
        lock.lock();
        return true;
      }
    }
    if (ready_first_ == nullptr || active_ != 0) return false;
    lock.unlock();
    write_ready(lock);
    return true;
  }

  // A writing job's run: it ends once the ready line is empty. It counts itself gone under the
  // same hold of the lock in which it found the line empty, so that a queue handed out at any
  // time finds either this job still to take it or no active job (and starts one); then it
  // wakes the threads that wait for writers or for room.
  void write(Writer& writer) {
    std::unique_lock lock(mutex_, std::defer_lock);
    write_ready(lock);
    test_pause_point("writer-leaves");
    writer.active = false;
    if (--active_ == 0) writers_idle_.notify_all();
    budget_changed_.notify_all();
  }

  // Writes the queues of the ready line until it is empty; `lock` (of the queues' mutex) is
  // not held on entry, and is held on return, from the moment the line was found empty.
  // Whatever fails while a batch is written, every file of the batch is counted, as written or
  // as failed, so that no caller waits for it in vain.
  void write_ready(std::unique_lock<std::mutex>& lock) {
    std::deque<WriteJob> batch;
    std::vector<Result<void>> results;
    lock.lock();
    while (ready_first_ != nullptr) {
      Queue& queue = take_ready_locked();
      queue.handed_out = false;
      queue.writing = true;
      batch.swap(queue.jobs);
      queue.bytes = 0;
      lock.unlock();

      size_t bytes = 0;
      for (const WriteJob& job : batch) bytes += job.text.size();
      try {
        results.clear();
        results.reserve(batch.size());
        {
          // A batch's files mostly share a directory: it is looked up once. The descriptor goes
          // with the batch, so that no thread keeps one beyond its run.
          DirectoryCache directory;
          for (WriteJob& job : batch) results.push_back(put_job(job, directory));
        }
        test_allocation_point("writer");
        record_written(batch, results);
        count_batch(batch, results);
      } catch (...) {
        // Memory ran out where a failure was to be recorded: the batch fails as a whole.
        fail_batch(batch, std::current_exception());
      }
      results.clear();
      batch.clear();

      lock.lock();
      queue.writing = false;
      // Files that came meanwhile are written on, by this thread unless another is free first.
      hand_out_locked(queue, false);
      queued_bytes_ -= bytes;
      budget_changed_.notify_all();
    }
  }

  // Puts a job's file in place; recording it is left to `finish_batch`.
  static Result<void> put_job(const WriteJob& job, DirectoryCache& directory) {
    try {
      return put_text(job, directory);
    } catch (...) {
      return std::unexpected(
          thrown_error(std::current_exception(), "writing " + path_display(fs::path(job.path))));
    }
  }

  // Records the files of the batch that were written, under one lock.
  static void record_written(const std::deque<WriteJob>& batch, const std::vector<Result<void>>& results) {
    if (batch.empty()) return;
    OutputTree& tree = *batch.front().tree;
    std::lock_guard lock(tree.written_files.mutex);
    for (size_t i = 0; i < batch.size(); ++i) {
      if (results[i]) tree.written_files.paths.emplace(batch[i].path);
    }
  }

  // Counts every job of the batch done, each scope's under one lock, and keeps the first
  // failure. Allocates nothing.
  static void count_batch(std::deque<WriteJob>& batch, std::vector<Result<void>>& results) noexcept {
    for (size_t i = 0; i < batch.size();) {
      BackgroundWrites::State& state = *batch[i].state;
      std::lock_guard lock(state.mutex);
      for (; i < batch.size() && batch[i].state.get() == &state; ++i) {
        if (!results[i] && (!state.failed_sequence || batch[i].sequence < *state.failed_sequence)) {
          state.failed_sequence = batch[i].sequence;
          state.failure = std::move(results[i]).error();
          state.thrown = nullptr;
        }
        if (--state.pending == 0) state.idle.notify_all();
      }
    }
  }

  // Counts every job of the batch failed by `exception`. Allocates nothing.
  static void fail_batch(const std::deque<WriteJob>& batch, const std::exception_ptr& exception) noexcept {
    for (const WriteJob& job : batch) {
      std::lock_guard lock(job.state->mutex);
      job.state->fail_locked(job.sequence, exception);
    }
  }

  TaskPool& pool_;
  // The writing jobs that may run at once, and the lanes of a directory that was there.
  const size_t writer_count_;
  std::mutex mutex_;
  std::condition_variable budget_changed_;
  std::condition_variable writers_idle_;
  std::unordered_map<std::string, Queue, KeyHash, std::equal_to<>> queues_;
  Queue* ready_first_ = nullptr;  // the ready line: queues handed out, waiting for a writing job
  Queue* ready_last_ = nullptr;
  std::string key_buffer_;
  size_t queued_bytes_ = 0;
  std::array<Writer, kMostWritingWorkers> writers_;
  size_t active_ = 0;  // writing jobs posted or running
};

size_t writing_workers() {
  return std::clamp<size_t>(usable_cpus(), 1, kMostWritingWorkers);
}

void WriteQueues::wait_idle(BackgroundWrites::State& state) {
  if (!state.has_pending()) return;
  std::unique_lock lock(mutex_);
  hand_out_all_locked();
  // Once there is nothing to help with, the jobs that run write what is left.
  while (state.has_pending() && help_locked(lock)) {
  }
  lock.unlock();
  state.wait_idle();
}

Result<void> write_below_root(OutputTree& tree, BackgroundWrites::State* writes, std::string key,
                              std::string name, std::string path, std::string text, bool group) {
  WriteJob job{&tree, std::move(key), false, std::move(name), std::move(path),
               std::move(text), group, nullptr, 0};
  // The directory is made ready here, so that a tree that cannot take it stops the caller at
  // once; the job keeps no descriptor of it.
  job.created = KT_TRY(job.tree->directory(job.key)).created;
  if (writes != nullptr) {
    {
      std::lock_guard lock(writes->mutex);
      if (writes->failure) return std::unexpected(*writes->failure);
      if (writes->thrown) return std::unexpected(thrown_error(writes->thrown, "writing the files"));
    }
  }
  if (writes != nullptr && tree.write_queues() != nullptr) {
    {
      std::lock_guard lock(writes->mutex);
      job.sequence = writes->next_sequence++;
      ++writes->pending;
    }
    job.state = writes->shared_from_this();
    try {
      tree.write_queues()->submit(std::move(job));
    } catch (...) {
      // Not queued (memory ran out): nothing is to be waited for.
      std::lock_guard lock(writes->mutex);
      --writes->pending;
      throw;
    }
    return {};
  }
  DirectoryCache directory;
  KT_TRY(put_text(job, directory));
  record_written_file(tree, job.path);
  return {};
}

OutputTree::OutputTree(std::filesystem::path root, WriteMode mode, TaskPool* pool)
    : root_path_(std::move(root)), mode_(mode), pool_(pool) {
  if (pool_ != nullptr && pool_->workers() != 0) write_queues_ = std::make_unique<WriteQueues>(*pool_);
}

OutputTree::OutputTree(OutputTree& tree, std::shared_ptr<BackgroundWrites::State> writes)
    : root_path_(tree.root_path_), mode_(tree.mode_), pool_(tree.pool_), viewed_(&tree),
      background_(std::move(writes)) {}

OutputTree::~OutputTree() = default;

TaskPool* pool_of(const OutputTree& tree) {
  return tree.pool();
}

BackgroundWrites::BackgroundWrites(OutputTree& tree)
    : state_(std::make_shared<State>()), view_(std::make_unique<OutputTree>(tree.owner(), state_)) {}

BackgroundWrites::~BackgroundWrites() {
  if (WriteQueues* queues = view_->owner().write_queues()) queues->wait_idle(*state_);
}

Result<void> BackgroundWrites::finish() {
  if (WriteQueues* queues = view_->owner().write_queues()) queues->wait_idle(*state_);
  if (std::optional<Error> failure = state_->first_failure()) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace kt
