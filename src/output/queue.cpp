// The write queue and its threads: while a `BackgroundWrites` lives on a thread, the files
// handed in on it reach the disk on the run's writing threads.
#include <algorithm>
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
#include "base/threads.h"
#include "output/statements.h"
#include "output/tree.h"

namespace kt {

namespace fs = std::filesystem;

namespace {

// One file handed to the writing threads. It names its directory by key and holds no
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

struct BackgroundWrites::State {
  std::mutex mutex;
  std::condition_variable idle;
  size_t pending = 0;
  uint64_t next_sequence = 0;
  std::optional<uint64_t> failed_sequence;  // the first failed file in hand-in order
  std::optional<Error> failure;
  // What a writing thread threw where it could not make an error of it (memory ran out): the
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

  // Whether files handed in are still to be written: only then do the writing threads exist.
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

namespace {

// The writing threads of the process, started on the first file handed in. Files wait in
// queues: one per directory this run created, where every file is new and creating files in
// one directory from several threads at once only makes them wait for each other; and, in a
// directory that was there before, where most files are only compared, one per directory and
// thread, a path always going to the same one. A queue is written by one thread at a time, in
// the order its files were handed in, so that two writes of one path keep their order; the
// threads share the queues out among themselves. A queue is handed to a thread once it holds
// a batch of files, not for each one: `flush` hands out the rest.
class WriterThreads {
 public:
  static WriterThreads& instance() {
    static WriterThreads threads;
    return threads;
  }

  // Queues `job`, waiting while too many bytes are queued; false when there are no threads.
  bool submit(WriteJob&& job) {
    if (threads_.empty()) return false;
    const size_t bytes = job.text.size();
    std::unique_lock lock(mutex_);
    if (queued_bytes_ != 0 && queued_bytes_ + bytes > kQueuedByteLimit) {
      hand_out_all_locked();
      budget_changed_.wait(lock,
                           [&] { return queued_bytes_ == 0 || queued_bytes_ + bytes <= kQueuedByteLimit; });
    }
    // What allocates comes first: a job that could not be queued leaves nothing behind.
    Queue& queue = queue_of_locked(job);
    queue.jobs.push_back(std::move(job));
    queued_bytes_ += bytes;
    queue.bytes += bytes;
    if (queue.jobs.size() >= kBatchFiles || queue.bytes >= kBatchBytes) hand_out_locked(queue);
    return true;
  }

  // Has the threads write what is queued, however little.
  void flush() {
    std::lock_guard lock(mutex_);
    hand_out_all_locked();
  }

  WriterThreads(const WriterThreads&) = delete;
  WriterThreads& operator=(const WriterThreads&) = delete;

 private:
  // The bytes of text that may wait for a writing thread at once.
  static constexpr size_t kQueuedByteLimit = size_t{4} << 20;
  // What hands a queue out before a flush does.
  static constexpr size_t kBatchFiles = 64;
  static constexpr size_t kBatchBytes = size_t{256} << 10;

  struct Queue {
    std::deque<WriteJob> jobs;
    size_t bytes = 0;
    bool handed_out = false;  // waiting in the ready line for a thread
    bool writing = false;     // a thread writes its files
    Queue* next_ready = nullptr;  // the queue after it in the ready line
  };

  // Hashing of queue keys that finds a key given as a view.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  // One thread per core, up to six: creating files is the kernel's work, and a fresh tree's
  // files are created by as many threads as there are directories being filled at once.
  WriterThreads() {
    const size_t count = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 6);
    threads_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  ~WriterThreads() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      hand_out_all_locked();
    }
    work_ready_.notify_all();
    for (Thread& thread : threads_) (void)thread.join();  // `run` throws nothing
  }

  // The queue of the job's directory (of its directory and lane, in a directory that was
  // there before the run).
  Queue& queue_of_locked(const WriteJob& job) {
    std::string& key = key_buffer_;
    key.assign(job.path, 0, job.path.size() - std::min(job.path.size(), job.name.size()));
    if (!job.created) {
      key += '\0';
      key += static_cast<char>(std::hash<std::string>{}(job.path) % threads_.size());
    }
    auto found = queues_.find(std::string_view(key));
    if (found == queues_.end()) found = queues_.emplace(key, Queue{}).first;
    return found->second;
  }

  // Puts the queue in line for a thread, unless it is there already or being written; `wake`
  // wakes a thread for it.
  // The line is kept in the queues themselves: handing out never allocates, so that it never
  // fails.
  void hand_out_locked(Queue& queue, bool wake = true) {
    if (queue.handed_out || queue.writing || queue.jobs.empty()) return;
    queue.handed_out = true;
    queue.next_ready = nullptr;
    (ready_last_ != nullptr ? ready_last_->next_ready : ready_first_) = &queue;
    ready_last_ = &queue;
    if (wake) work_ready_.notify_one();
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

  // A thread's loop. Whatever fails while it writes a batch, every file of the batch is
  // counted, as written or as failed, so that no caller waits for it in vain, and the thread
  // goes on with the next batch.
  void run() {
    std::deque<WriteJob> batch;
    std::vector<Result<void>> results;
    std::unique_lock lock(mutex_);
    while (true) {
      work_ready_.wait(lock, [&] { return stopping_ || ready_first_ != nullptr; });
      if (ready_first_ == nullptr) return;  // stopping, and nothing left to write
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

  // Records the files of the batch that were written: under one lock for the jobs of one run
  // in a row, not one per file.
  static void record_written(const std::deque<WriteJob>& batch, const std::vector<Result<void>>& results) {
    for (size_t i = 0; i < batch.size();) {
      OutputTree& tree = *batch[i].tree;
      std::lock_guard lock(tree.written_files.mutex);
      for (; i < batch.size() && batch[i].tree == &tree; ++i) {
        if (results[i]) tree.written_files.paths.emplace(batch[i].path);
      }
    }
  }

  // Counts every job of the batch done, each run's under one lock, and keeps the first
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

  std::vector<Thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable budget_changed_;
  std::unordered_map<std::string, Queue, KeyHash, std::equal_to<>> queues_;
  Queue* ready_first_ = nullptr;  // the ready line: queues handed out, waiting for a thread
  Queue* ready_last_ = nullptr;
  std::string key_buffer_;
  size_t queued_bytes_ = 0;
  bool stopping_ = false;
};

thread_local BackgroundWrites* t_background_writes = nullptr;

}  // namespace

Result<void> write_below_root(OutputTree& tree, std::string key, std::string name, std::string path,
                              std::string text, bool group) {
  WriteJob job{&tree, std::move(key), false, std::move(name), std::move(path),
               std::move(text), group, nullptr, 0};
  // The directory is made ready here, so that a tree that cannot take it stops the caller at
  // once; the job keeps no descriptor of it.
  job.created = KT_TRY(job.tree->directory(job.key)).created;
  if (t_background_writes != nullptr) {
    const std::shared_ptr<BackgroundWrites::State>& state = t_background_writes->state();
    {
      std::lock_guard lock(state->mutex);
      if (state->failure) return std::unexpected(*state->failure);
      if (state->thrown) return std::unexpected(thrown_error(state->thrown, "writing the files"));
      job.sequence = state->next_sequence++;
      ++state->pending;
    }
    job.state = state;
    bool submitted = false;
    try {
      submitted = WriterThreads::instance().submit(std::move(job));
    } catch (...) {
      // Not queued (memory ran out): nothing is to be waited for.
      std::lock_guard lock(state->mutex);
      --state->pending;
      throw;
    }
    if (submitted) return {};
    // no writing thread could start: this one writes
    {
      std::lock_guard lock(state->mutex);
      --state->pending;
    }
  }
  DirectoryCache directory;
  KT_TRY(put_text(job, directory));
  record_written_file(tree, job.path);
  return {};
}

BackgroundWrites::BackgroundWrites() : state_(std::make_shared<State>()), previous_(t_background_writes) {
  t_background_writes = this;
}

BackgroundWrites::~BackgroundWrites() {
  t_background_writes = previous_;
  if (state_->has_pending()) WriterThreads::instance().flush();
  state_->wait_idle();
}

Result<void> BackgroundWrites::finish() {
  if (state_->has_pending()) WriterThreads::instance().flush();
  if (std::optional<Error> failure = state_->first_failure()) return std::unexpected(std::move(*failure));
  return {};
}


}  // namespace kt
