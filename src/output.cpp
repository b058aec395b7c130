#include "output.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "console.h"
#include "text.h"

namespace kt {

namespace fs = std::filesystem;

namespace {

// The first non-blank line of `text`, trimmed, or the empty text.
std::string_view first_non_blank_line(std::string_view text) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view trimmed = trim_unicode(line);
    if (!trimmed.empty()) return trimmed;
    pos = end + 1;
  }
  return {};
}

std::string describe(std::string_view label, std::string_view text) {
  std::string_view line = first_non_blank_line(text);
  if (line.empty()) return std::string(label);
  return fmt::format("{}: {}", label, line);
}

// ---------------------------------------------------------------------------------------
// Descriptors and messages

using DirectoryPtr = std::shared_ptr<const FileDescriptor>;

// The number of directories below the root that the writer keeps open at once. Files are
// written kind by kind and schema by schema, so a handful would do; the bound keeps a tree of
// many schemas from running out of descriptors.
constexpr size_t kOpenDirectoryLimit = 128;

std::atomic<bool> use_openat2{true};

Error directory_error(const fs::path& target_dir, int error) {
  Error cause(os_error_message(error));
  cause.add_context(fmt::format("Failed to create directory: {}", path_display(target_dir)));
  return cause;
}

Error write_error(const fs::path& path, int error) {
  Error cause(os_error_message(error));
  cause.add_context(fmt::format("Failed to write: {}", path_display(path)));
  return cause;
}

// The same, for a file's path as the writers carry it: a plain text, made a path only here.
Error write_error(const std::string& path, int error) {
  return write_error(fs::path(path), error);
}

Error link_error(const fs::path& link) {
  return Error(fmt::format("refusing to write through a symbolic link: {}", path_display(link)));
}

// The root used for file-system calls: an empty root means the current directory.
fs::path effective_root(const fs::path& root) {
  return root.empty() ? fs::path(".") : root;
}

// ---------------------------------------------------------------------------------------
// Directories

// Opens the directory at `relative` below `root_fd` in one call that fails on any symbolic
// link or ".." on the way; -1 when it does not exist, is no directory, holds a link, or the
// kernel lacks the call (which turns the call off for the rest of the process).
int open_beneath(int root_fd, const std::string& relative) {
#ifdef SYS_openat2
  struct open_how how {};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  if (errno == ENOSYS || errno == EPERM || errno == E2BIG) use_openat2 = false;
#else
  (void)root_fd;
  (void)relative;
  use_openat2 = false;
#endif
  return -1;
}

// Creates `name` in `parent` unless it exists, and opens it without following a link.
// `link_path` names the entry in the link error; `target_dir` is the directory the write
// needs, named by the other errors. An entry that is not a directory gives "File exists".
// `created` tells whether this call made the directory.
Result<DirectoryPtr> create_directory_at(const FileDescriptor& parent, const std::string& name,
                                         const fs::path& link_path, const fs::path& target_dir,
                                         bool& created) {
  created = ::mkdirat(parent.get(), name.c_str(), 0777) == 0;
  if (!created && errno != EEXIST) {
    return std::unexpected(directory_error(target_dir, errno));
  }
  int fd = ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return std::make_shared<const FileDescriptor>(fd);
  int error = errno;
  struct stat st;
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return std::unexpected(link_error(link_path));
    if (!S_ISDIR(st.st_mode)) error = EEXIST;
  }
  return std::unexpected(directory_error(target_dir, error));
}

// The descriptor of the output root, opened (and created with its missing parents) on the
// first write of the run. A change of `output_dir` starts over. Under the cache mutex.
Result<DirectoryPtr> root_locked(OutputDirectoryCache& cache, const fs::path& root,
                                 const fs::path& target_dir) {
  if (cache.root && cache.root_path == root) return cache.root;
  cache.by_path.clear();
  cache.recent.clear();
  cache.created.clear();
  cache.root.reset();
  if (!root.empty()) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
      return fail_with(fmt::format("Failed to create directory: {}", path_display(target_dir)),
                       Error(os_error_message(ec)));
    }
  }
  int fd = ::open(effective_root(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(directory_error(target_dir, errno));
  cache.root = std::make_shared<const FileDescriptor>(fd);
  cache.root_path = root;
  return cache.root;
}

// The open directory at `key` (its components joined with "/") from the cache, made the most
// recently used; null when the cache does not hold it. Under the cache mutex.
DirectoryPtr cached_directory_locked(OutputDirectoryCache& cache, const std::string& key) {
  auto found = cache.by_path.find(key);
  if (found == cache.by_path.end()) return nullptr;
  cache.recent.splice(cache.recent.begin(), cache.recent, found->second);
  return found->second->second;
}

// The directory made of the first `count` of `components` below the root: from the cache,
// else opened (one call where the kernel can refuse links on the whole path), else created
// and opened below its parent. Under the cache mutex, after `root_locked`.
Result<DirectoryPtr> directory_locked(OutputDirectoryCache& cache, const fs::path& root,
                                      const std::vector<std::string>& components, size_t count,
                                      const fs::path& target_dir) {
  if (count == 0) return cache.root;
  std::string key = components[0];
  for (size_t i = 1; i < count; ++i) (key += '/') += components[i];
  if (DirectoryPtr cached = cached_directory_locked(cache, key)) return cached;

  DirectoryPtr directory;
  if (use_openat2) {
    int fd = open_beneath(cache.root->get(), key);
    if (fd >= 0) directory = std::make_shared<const FileDescriptor>(fd);
  }
  if (!directory) {
    DirectoryPtr parent = KT_TRY(directory_locked(cache, root, components, count - 1, target_dir));
    fs::path link_path = root;
    for (size_t i = 0; i < count; ++i) link_path /= components[i];
    bool created = false;
    directory = KT_TRY(create_directory_at(*parent, components[count - 1], link_path, target_dir, created));
    if (created) cache.created.insert(key);
  }

  cache.recent.emplace_front(key, directory);
  cache.by_path[std::move(key)] = cache.recent.begin();
  if (cache.recent.size() > kOpenDirectoryLimit) {
    cache.by_path.erase(cache.recent.back().first);
    cache.recent.pop_back();
  }
  return directory;
}

// An open directory of the tree, and whether this run created it.
struct OpenedDirectory {
  DirectoryPtr directory;
  bool created = false;
};

// The open directory <root>/<dirs...>, shared with every other writer of the run.
Result<OpenedDirectory> output_directory(const Settings& settings, const std::vector<std::string>& dirs,
                                         const fs::path& target_dir) {
  OutputDirectoryCache& cache = settings.output_directories;
  std::lock_guard lock(cache.mutex);
  KT_TRY(root_locked(cache, settings.output_dir, target_dir));
  OpenedDirectory opened;
  opened.directory = KT_TRY(directory_locked(cache, settings.output_dir, dirs, dirs.size(), target_dir));
  if (!dirs.empty()) opened.created = cache.created.contains(join(dirs, "/"));
  return opened;
}

// ---------------------------------------------------------------------------------------
// Files

enum class Existing { missing, same, different, directory };

// What lies at `name` in `dir_fd`, compared with `text`. A link, a special file or a file
// that cannot be read counts as different: it is replaced, never read through or written to.
Existing inspect_existing(int dir_fd, const std::string& name, std::string_view text) {
  int raw = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) return errno == ENOENT ? Existing::missing : Existing::different;
  FileDescriptor fd(raw);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Existing::different;
  if (S_ISDIR(st.st_mode)) return Existing::directory;
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != text.size()) return Existing::different;
  char buffer[16384];
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, text.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || std::memcmp(buffer, text.data() + done, static_cast<size_t>(n)) != 0) {
      return Existing::different;
    }
    done += static_cast<size_t>(n);
  }
  return Existing::same;
}

// Writes all of `text` to `fd` and closes it; the error (with `path`) of the first failing
// call.
Result<void> write_and_close(FileDescriptor& fd, std::string_view text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(write_error(path, errno));
    }
    done += static_cast<size_t>(n);
  }
  if (fd.close() != 0) return std::unexpected(write_error(path, errno));
  return {};
}

// Creates `name` in `dir_fd` (a file or a temporary beside it) exclusively and writes `text`
// to it; false, with nothing written, when the name exists already. A file left half-written
// is removed.
Result<bool> create_exclusive(int dir_fd, const std::string& name, std::string_view text,
                              const std::string& path) {
  int raw = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (raw < 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(write_error(path, errno));
  }
  FileDescriptor fd(raw);
  auto written = write_and_close(fd, text, path);
  if (!written) {
    ::unlinkat(dir_fd, name.c_str(), 0);
    return std::unexpected(std::move(written).error());
  }
  return true;
}

// Puts `text` at `name` in `dir_fd`: leaves a file that holds it already alone, creates a
// missing one, and replaces any other entry (a file with other bytes, a link of either kind,
// a special file) by renaming a freshly written temporary file over it. In a directory this run
// created (`new_directory`) the file is most likely missing, and is created before anything is
// looked at.
Result<void> put_file(int dir_fd, bool new_directory, const std::string& name, const std::string& path,
                      std::string_view text) {
  if (new_directory && KT_TRY(create_exclusive(dir_fd, name, text, path))) return {};
  switch (inspect_existing(dir_fd, name, text)) {
    case Existing::same:
      return {};
    case Existing::directory:
      return std::unexpected(write_error(path, EISDIR));
    case Existing::missing:
      // A name that appeared meanwhile (another worker writing the same bytes, as claims
      // ensure) is replaced like any other.
      if (KT_TRY(create_exclusive(dir_fd, name, text, path))) return {};
      break;
    case Existing::different:
      break;
  }
  static const pid_t pid = ::getpid();
  static std::atomic<uint64_t> next_temporary{0};
  // A name that begins with "." is one no encoded component can take.
  std::string temporary = fmt::format(".kt-{}-{}.tmp", pid, next_temporary.fetch_add(1));
  if (!KT_TRY(create_exclusive(dir_fd, temporary, text, path))) {
    return std::unexpected(write_error(path, EEXIST));
  }
  if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) {
    int error = errno;
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    return std::unexpected(write_error(path, error));
  }
  return {};
}

// The directory <root>/<dirs...>, created when missing.
Result<OpenedDirectory> directory_of(const Settings& settings, const std::vector<std::string>& dirs) {
  {
    // Most writes go to a directory opened before: found without making any path.
    OutputDirectoryCache& cache = settings.output_directories;
    std::lock_guard lock(cache.mutex);
    if (cache.root && !dirs.empty() && cache.root_path.native() == settings.output_dir.native()) {
      std::string key = join(dirs, "/");
      if (DirectoryPtr cached = cached_directory_locked(cache, key)) {
        return OpenedDirectory{std::move(cached), cache.created.contains(key)};
      }
    }
  }
  fs::path target_dir = settings.output_dir;
  for (const auto& d : dirs) target_dir /= d;
  return output_directory(settings, dirs, target_dir);
}

// Records a written file by its path as the writers carry it.
void record_written_path(const Settings& settings, std::string_view path) {
  std::lock_guard lock(settings.written_files.mutex);
  settings.written_files.paths.emplace(path);
}

// Puts the file in `directory`, its text passed through `group_statements` first when `group`.
Result<void> put_text(const OpenedDirectory& directory, const std::string& name, const std::string& path,
                      std::string_view text, bool group) {
  const int dir_fd = directory.directory->get();
  if (group) return put_file(dir_fd, directory.created, name, path, group_statements(text));
  return put_file(dir_fd, directory.created, name, path, text);
}

// Puts the file in place as `put_text` does, and records it.
Result<void> write_now(const Settings& settings, const OpenedDirectory& directory, const std::string& name,
                       const std::string& path, std::string_view text, bool group) {
  KT_TRY(put_text(directory, name, path, text, group));
  record_written_path(settings, path);
  return {};
}

// One file handed to the writing threads, its directory already in place.
struct WriteJob {
  const Settings* settings = nullptr;
  OpenedDirectory directory;
  std::string name;
  std::string path;
  std::string text;
  bool group = false;  // pass the text through `group_statements` first
  std::shared_ptr<BackgroundWrites::State> state;
  uint64_t sequence = 0;
};

// Writes a job's file.
Result<void> run_write_job(const WriteJob& job) {
  return write_now(*job.settings, job.directory, job.name, job.path, job.text, job.group);
}

}  // namespace

struct BackgroundWrites::State {
  std::mutex mutex;
  std::condition_variable idle;
  size_t pending = 0;
  uint64_t next_sequence = 0;
  std::optional<uint64_t> failed_sequence;  // the first failed file in hand-in order
  std::optional<Error> failure;

  // Waits until every file handed in is written or has failed; the first failure, if any.
  std::optional<Error> wait_idle() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] { return pending == 0; });
    return failure;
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
    queued_bytes_ += bytes;
    Queue& queue = queue_of_locked(job);
    queue.jobs.push_back(std::move(job));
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
    bool handed_out = false;  // waiting in `ready_` for a thread
    bool writing = false;     // a thread writes its files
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
    for (std::thread& thread : threads_) thread.join();
  }

  // The queue of the job's directory (of its directory and lane, in a directory that was
  // there before the run).
  Queue& queue_of_locked(const WriteJob& job) {
    std::string& key = key_buffer_;
    key.assign(job.path, 0, job.path.size() - std::min(job.path.size(), job.name.size()));
    if (!job.directory.created) {
      key += '\0';
      key += static_cast<char>(std::hash<std::string>{}(job.path) % threads_.size());
    }
    auto found = queues_.find(std::string_view(key));
    if (found == queues_.end()) found = queues_.emplace(key, Queue{}).first;
    return found->second;
  }

  // Puts the queue in line for a thread, unless it is there already or being written; `wake`
  // wakes a thread for it.
  void hand_out_locked(Queue& queue, bool wake = true) {
    if (queue.handed_out || queue.writing || queue.jobs.empty()) return;
    queue.handed_out = true;
    ready_.push_back(&queue);
    if (wake) work_ready_.notify_one();
  }

  void hand_out_all_locked() {
    for (auto& [key, queue] : queues_) hand_out_locked(queue);
  }

  void run() {
    std::deque<WriteJob> batch;
    std::vector<Result<void>> results;
    std::unique_lock lock(mutex_);
    while (true) {
      work_ready_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
      if (ready_.empty()) return;  // stopping, and nothing left to write
      Queue& queue = *ready_.front();
      ready_.pop_front();
      queue.handed_out = false;
      queue.writing = true;
      batch.swap(queue.jobs);
      queue.bytes = 0;
      lock.unlock();

      size_t bytes = 0;
      results.clear();
      for (WriteJob& job : batch) {
        bytes += job.text.size();
        results.push_back(put_job(job));
      }
      finish_batch(batch, results);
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
  static Result<void> put_job(const WriteJob& job) {
    try {
      return put_text(job.directory, job.name, job.path, job.text, job.group);
    } catch (const std::exception& e) {
      return failf("internal error: writing {} ended abnormally: {}", path_display(fs::path(job.path)),
                   e.what());
    } catch (...) {
      return failf("internal error: writing {} ended abnormally", path_display(fs::path(job.path)));
    }
  }

  // Records the files of the batch that were written, then counts every job done and keeps
  // the first failure: each under one lock for the jobs of one run in a row, not one per file.
  static void finish_batch(std::deque<WriteJob>& batch, std::vector<Result<void>>& results) {
    for (size_t i = 0; i < batch.size();) {
      const Settings& settings = *batch[i].settings;
      std::lock_guard lock(settings.written_files.mutex);
      for (; i < batch.size() && batch[i].settings == &settings; ++i) {
        if (results[i]) settings.written_files.paths.emplace(batch[i].path);
      }
    }
    for (size_t i = 0; i < batch.size();) {
      BackgroundWrites::State& state = *batch[i].state;
      std::lock_guard lock(state.mutex);
      for (; i < batch.size() && batch[i].state.get() == &state; ++i) {
        if (!results[i] && (!state.failed_sequence || batch[i].sequence < *state.failed_sequence)) {
          state.failed_sequence = batch[i].sequence;
          state.failure = std::move(results[i]).error();
        }
        if (--state.pending == 0) state.idle.notify_all();
      }
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable budget_changed_;
  std::unordered_map<std::string, Queue, KeyHash, std::equal_to<>> queues_;
  std::deque<Queue*> ready_;
  std::string key_buffer_;
  size_t queued_bytes_ = 0;
  bool stopping_ = false;
};

thread_local BackgroundWrites* t_background_writes = nullptr;

// Writes the file now, or hands it to the writing threads when the calling thread has a
// `BackgroundWrites`. The directory is made ready here either way, so that a tree that cannot
// take it stops the caller at once.
Result<void> write_below_root(const Settings& settings, const std::vector<std::string>& dirs,
                              std::string name, std::string path, std::string text, bool group) {
  OpenedDirectory directory = KT_TRY(directory_of(settings, dirs));
  if (t_background_writes != nullptr) {
    const std::shared_ptr<BackgroundWrites::State>& state = t_background_writes->state();
    uint64_t sequence = 0;
    {
      std::lock_guard lock(state->mutex);
      if (state->failure) return std::unexpected(*state->failure);
      sequence = state->next_sequence++;
      ++state->pending;
    }
    WriteJob job{&settings, std::move(directory), std::move(name), std::move(path),
                 std::move(text), group, state, sequence};
    if (WriterThreads::instance().submit(std::move(job))) return {};
    // no writing thread could start: this one writes
    {
      std::lock_guard lock(state->mutex);
      --state->pending;
    }
    return run_write_job(job);
  }
  return write_now(settings, directory, name, path, text, group);
}

}  // namespace

BackgroundWrites::BackgroundWrites() : state_(std::make_shared<State>()), previous_(t_background_writes) {
  t_background_writes = this;
}

BackgroundWrites::~BackgroundWrites() {
  t_background_writes = previous_;
  WriterThreads::instance().flush();
  state_->wait_idle();
}

Result<void> BackgroundWrites::finish() {
  WriterThreads::instance().flush();
  if (std::optional<Error> failure = state_->wait_idle()) return std::unexpected(std::move(*failure));
  return {};
}

namespace {

Result<void> refuse_empty_component(const std::string& path, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    if (name.empty()) {
      return failf("refusing to write {}: an empty name cannot be a path component", path_display(fs::path(path)));
    }
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Path mapping and containment

std::string encode_path_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool segment_start = true;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Only ASCII code points are ever encoded, and the flag ends false after every other code
    // point, so walking bytes gives the same result as walking code points.
    if (c == '%' || c == '/' || c == '\\' || c < 0x20) {
      out += fmt::format("%{:02X}", static_cast<unsigned>(c));
      segment_start = (c == '/' || c == '\\');
    } else if (c == '.' && segment_start) {
      out += "%2E";
      segment_start = false;
    } else {
      out += ch;
      segment_start = false;
    }
  }
  return out;
}

namespace {

// The components of `text` as `path_components` gives them, as views of the text, into `out`.
void component_views(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  if (text.starts_with('/')) out.push_back(text.substr(0, 1));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view name = text.substr(pos, end - pos);
    bool leading = out.empty();
    if (!name.empty() && (name != "." || leading)) out.push_back(name);
    pos = end + 1;
  }
}

}  // namespace

std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string_view> views;
  component_views(path.native(), views);
  return {views.begin(), views.end()};
}

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  auto p = path_components(path);
  auto q = path_components(prefix);
  if (q.size() > p.size()) return false;
  for (size_t i = 0; i < q.size(); ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

Error outside_root_error(const fs::path& path) {
  return Error(fmt::format("refusing to write outside the output directory: {}", path_display(path)));
}

Result<void> check_inside_root(const fs::path& root, const fs::path& path) {
  auto root_components = path_components(root);
  auto components = path_components(path);
  if (!path_starts_with(path, root)) return std::unexpected(outside_root_error(path));
  for (size_t i = root_components.size(); i < components.size(); ++i) {
    const std::string& c = components[i];
    if (c == "/" || c == "." || c == "..") {
      return failf("refusing to write outside the output directory: {} (path component {} escapes {})",
                   path_display(path), c, path_display(root));
    }
  }
  return {};
}

Result<void> check_schema_directory(std::string_view schema,
                                    std::optional<std::string_view> globals_opt_out) {
  std::string directory = encode_path_component(schema);
  if (directory == "globals" && globals_opt_out) {
    return failf(
        "schema \"globals\" collides with the cluster globals: both would be written to the directory "
        "globals/ of the output tree. Leave the cluster globals out ({}) or the schema (--exclude globals)",
        *globals_opt_out);
  }
  if (directory == "extensions.sql") {
    return fail(
        "schema \"extensions.sql\" collides with the extension manifest: its directory would take the "
        "place of the file extensions.sql of the output tree. Leave the schema out (--exclude "
        "extensions.sql)");
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Trackers

ContentDigest content_digest(std::string_view text) {
  // The one-call digest looks the algorithm up and makes a context on every call, which for
  // texts of a few hundred bytes costs more than the hashing: both are made once per thread.
  struct Hasher {
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Hasher() {
      EVP_MD_CTX_free(context);
      EVP_MD_free(md);
    }
  };
  thread_local Hasher hasher;
  ContentDigest digest;
  unsigned int size = 0;
  if (hasher.md == nullptr || hasher.context == nullptr ||
      EVP_DigestInit_ex2(hasher.context, hasher.md, nullptr) != 1 ||
      EVP_DigestUpdate(hasher.context, text.data(), text.size()) != 1 ||
      EVP_DigestFinal_ex(hasher.context, digest.data(), &size) != 1 || size != digest.size()) {
    ::SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  }
  return digest;
}

Result<void> claim_write_target(const Settings& settings, const std::string& path, std::string_view description,
                                std::string_view text) {
  return claim_write_target(settings, path, std::string(description), content_digest(text));
}

Result<void> claim_write_target(const Settings& settings, const std::string& path, std::string&& description,
                                const ContentDigest& digest) {
  std::lock_guard lock(settings.write_targets.mutex);
  auto [it, inserted] = settings.write_targets.targets.try_emplace(path);
  if (inserted) {
    it->second = WriteTarget{std::move(description), digest};
    return {};
  }
  if (it->second.digest == digest) return {};
  return failf(
      "filename collision: {} and {} both map to {} — their filenames are derived from a lossy mapping and "
      "are not unique; the second object would silently overwrite the first",
      it->second.description, description, path_display(fs::path(path)));
}

void expect_written_files(const Settings& settings, size_t files) {
  {
    std::lock_guard lock(settings.write_targets.mutex);
    settings.write_targets.targets.reserve(settings.write_targets.targets.size() + files);
  }
  std::lock_guard lock(settings.written_files.mutex);
  settings.written_files.paths.reserve(settings.written_files.paths.size() + files);
}

void record_written_file(const Settings& settings, const fs::path& path) {
  record_written_path(settings, path.native());
}

// ---------------------------------------------------------------------------------------
// Writers

namespace {

// `root` / `names...`, as the path's own text: what `std::filesystem::path`'s `/` makes of
// names that hold no separator, without splitting it into components.
std::string path_below(const fs::path& root, std::initializer_list<std::string_view> names) {
  size_t size = root.native().size();
  for (std::string_view name : names) size += name.size() + 1;
  std::string path;
  path.reserve(size);
  path = root.native();
  for (std::string_view name : names) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
  }
  return path;
}

// Checks that `path`, made by `path_below` of `names`, stays inside `root`. Encoded names are
// plain names by construction, so the lexical check runs only for a name that is not.
Result<void> check_below_root(const fs::path& root, const std::string& path,
                              std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
      return check_inside_root(root, fs::path(path));
    }
  }
  return {};
}

}  // namespace

PreparedText prepare_object_text(std::string_view dir2, std::string text) {
  PreparedText prepared;
  prepared.digest = content_digest(text);
  prepared.description = describe(dir2, text);
  prepared.text = std::move(text);
  return prepared;
}

Result<void> write_object_file(const Settings& settings, std::string_view dir1, std::string_view dir2,
                               std::string_view name, std::string text) {
  return write_object_file(settings, dir1, dir2, name, prepare_object_text(dir2, std::move(text)));
}

Result<void> write_object_file(const Settings& settings, std::string_view dir1, std::string_view dir2,
                               std::string_view name, PreparedText prepared) {
  std::vector<std::string> dirs = {encode_path_component(dir1), encode_path_component(dir2)};
  std::string file_name = encode_path_component(name);
  file_name += ".sql";
  std::string path = path_below(settings.output_dir, {dirs[0], dirs[1], file_name});
  KT_TRY(refuse_empty_component(path, {dir1, dir2, name}));
  KT_TRY(check_below_root(settings.output_dir, path, {dirs[0], dirs[1], file_name}));
  KT_TRY(claim_write_target(settings, path, std::move(prepared.description), prepared.digest));
  return write_below_root(settings, dirs, std::move(file_name), std::move(path), std::move(prepared.text),
                          true);
}

Result<void> write_file(const Settings& settings, std::string_view dir, std::string_view file_name,
                        std::string_view text) {
  std::vector<std::string> dirs = {encode_path_component(dir)};
  std::string encoded_name = encode_path_component(file_name);
  std::string path = path_below(settings.output_dir, {dirs[0], encoded_name});
  KT_TRY(refuse_empty_component(path, {dir, file_name}));
  KT_TRY(check_below_root(settings.output_dir, path, {dirs[0], encoded_name}));
  KT_TRY(claim_write_target(settings, path, describe(file_name, text), text));
  return write_below_root(settings, dirs, std::move(encoded_name), std::move(path), std::string(text), false);
}

Result<void> write_extension_manifest(const Settings& settings, std::string_view text) {
  return write_below_root(settings, {}, "extensions.sql", path_below(settings.output_dir, {"extensions.sql"}),
                          std::string(text), true);
}

void set_writer_uses_openat2(bool on) {
  use_openat2 = on;
}

// ---------------------------------------------------------------------------------------
// Write summary

namespace {

// Whether `components` begin with the root's.
bool starts_with_root(const std::vector<std::string>& root_components,
                      const std::vector<std::string_view>& components) {
  return root_components.size() <= components.size() &&
         std::equal(root_components.begin(), root_components.end(), components.begin());
}

// A component the categories count as a name: not "/", "." or "..", and valid UTF-8.
bool is_plain_name(std::string_view component) {
  return component != "/" && component != "." && component != ".." && is_valid_utf8(component);
}

// The category of an object file: its kind directory's name, "_" read as a blank.
std::string kind_category(std::string_view kind_dir) {
  std::string kind(kind_dir);
  for (char& c : kind) {
    if (c == '_') c = ' ';
  }
  return kind;
}

// `write_category` of `path` with the root's components given; `scratch` holds the path's.
std::string category_below(const std::vector<std::string>& root_components, std::string_view path,
                           std::vector<std::string_view>& scratch) {
  component_views(path, scratch);
  const size_t start = starts_with_root(root_components, scratch) ? root_components.size() : 0;
  const std::span<const std::string_view> relative(scratch.data() + start, scratch.size() - start);

  // The plain names of the relative path: how many, and the first three.
  std::array<std::string_view, 3> names;
  size_t name_count = 0;
  for (std::string_view c : relative) {
    if (is_plain_name(c)) {
      if (name_count < names.size()) names[name_count] = c;
      ++name_count;
    }
  }
  if (name_count == 1 && names[0] == "extensions.sql") return "extensions manifest";
  if (name_count == 2 && names[1] == "default_privileges.sql") return "default-privilege files";
  if (name_count == 2 && names[1] == "schema.sql") return "schemas";
  if (name_count == 2 && names[0] == "globals") return "globals files";
  if (name_count == 3) return kind_category(names[1]);
  // The stem of the relative path's last name: without its final extension, a leading dot
  // not counting as one.
  if (relative.empty()) return "other";
  std::string_view last = relative.back();
  if (last == "/" || last == "." || last == "..") return "other";
  std::string_view stem = last;
  size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && dot > 0) stem = last.substr(0, dot);
  if (!is_valid_utf8(stem)) return "other";
  return std::string(stem);
}

}  // namespace

std::string write_category(const fs::path& root, const fs::path& path) {
  std::vector<std::string_view> scratch;
  return category_below(path_components(root), path.native(), scratch);
}

namespace {

// The category of every file with a plain name in `directory` (a path ending in "/") when
// the directory alone decides it: an object file's, two names below the root. None when the
// file's own name decides it.
std::optional<std::string> directory_category(const std::vector<std::string>& root_components,
                                              std::string_view directory,
                                              std::vector<std::string_view>& scratch) {
  component_views(directory, scratch);
  if (!starts_with_root(root_components, scratch)) return std::nullopt;
  std::string_view kind;
  size_t name_count = 0;
  for (size_t i = root_components.size(); i < scratch.size(); ++i) {
    if (is_plain_name(scratch[i]) && ++name_count == 2) kind = scratch[i];
  }
  if (name_count != 2) return std::nullopt;
  return kind_category(kind);
}

std::string summary_line_locked(const Settings& settings) {
  const auto& paths = settings.written_files.paths;
  std::string root = path_display(settings.output_dir);
  if (paths.empty()) return fmt::format("Wrote: nothing (0 files under {})", root);
  std::map<std::string, size_t> counts;
  const std::vector<std::string> root_components = path_components(settings.output_dir);
  std::vector<std::string_view> scratch;
  // Most files are object files, whose directory decides their category: those are counted by
  // directory, and each directory is looked at once.
  struct DirectoryCount {
    std::optional<std::string> category;
    size_t files = 0;
  };
  std::unordered_map<std::string_view, DirectoryCount> by_directory;
  for (const std::string& path : paths) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string_view name = std::string_view(path).substr(slash + 1);
      if (!name.empty() && is_plain_name(name)) {
        const std::string_view directory = std::string_view(path).substr(0, slash + 1);
        auto [entry, inserted] = by_directory.try_emplace(directory);
        if (inserted) entry->second.category = directory_category(root_components, directory, scratch);
        if (entry->second.category) {
          ++entry->second.files;
          continue;
        }
      }
    }
    ++counts[category_below(root_components, path, scratch)];
  }
  for (const auto& [directory, count] : by_directory) {
    if (count.category) counts[*count.category] += count.files;
  }
  std::vector<std::string> items;
  for (const auto& [category, count] : counts) items.push_back(fmt::format("{} {}", count, category));
  return fmt::format("Wrote: {} ({} files under {})", join(items, ", "), paths.size(), root);
}

}  // namespace

std::string write_summary_line(const Settings& settings) {
  std::lock_guard lock(settings.written_files.mutex);
  return summary_line_locked(settings);
}

void print_write_summary(const Settings& settings, std::FILE* out) {
  std::lock_guard lock(settings.written_files.mutex);
  print_line(out, summary_line_locked(settings));
}

}  // namespace kt
