// Directory handles of the output tree: the root (created with its missing parents, locked for
// a run) and the directories below it, reached without following a symbolic link, each checked
// once per run and kept open up to a bound.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "base/console.h"
#include "base/text.h"
#include "output/tree.h"

namespace kt {

namespace fs = std::filesystem;

namespace {

// The most directories below the root that the writer keeps open at once. Files are written
// kind by kind and schema by schema, so a handful would do; more spare reopening directories
// that the writing threads take turns at. Queued files hold no descriptor: the thread that
// writes them takes their directory from here.
constexpr size_t kMostOpenDirectories = 128;
// The fewest: a schema's directory and those of the kinds being written in it.
constexpr size_t kFewestOpenDirectories = 4;

// The number of directories the writer keeps open under the process's limit on open files, as
// it is when the run opens its tree: half of what is left once the rest of the run has its
// share. That share is a fixed part (the standard streams, the root and its lock, the signal
// watcher, the dump being read, the lead connection and the files libpq reads as it connects,
// and what undoing a failed run opens) and three per worker of the pool (a connection, or a
// file being written, one being compared and the directory of the writing thread).
size_t open_directory_bound(const TaskPool* pool) {
  constexpr size_t kFixedShare = 16;
  constexpr size_t kShareOfAWorker = 3;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostOpenDirectories;
  const size_t share = kFixedShare + kShareOfAWorker * (pool != nullptr ? pool->workers() : 0);
  const size_t available = limit.rlim_cur > share ? static_cast<size_t>(limit.rlim_cur) - share : 0;
  return std::clamp(available / 2, kFewestOpenDirectories, kMostOpenDirectories);
}

std::atomic<bool> use_openat2{true};

Error link_error(const fs::path& link) {
  return Error(fmt::format("refusing to write through a symbolic link: {}", path_display(link)));
}

// The root used for file-system calls: an empty root means the current directory.
fs::path effective_root(const fs::path& root) {
  return root.empty() ? fs::path(".") : root;
}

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

std::vector<std::string> split_key(const std::string& key) {
  std::vector<std::string> components;
  if (key.empty()) return components;
  size_t pos = 0;
  while (true) {
    size_t slash = key.find('/', pos);
    components.push_back(key.substr(pos, slash - pos));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return components;
}

// The root refused before anything is created: a symbolic link to nothing would otherwise be
// reported as "File exists".
Result<void> check_root_entry(const fs::path& root) {
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  if (::stat(root.c_str(), &st) == 0) return {};
  std::error_code ec;
  fs::path target = fs::read_symlink(root, ec);
  return failf("output directory {} is a symbolic link to {}, which does not exist: create the directory it "
               "names, or remove the link",
               path_display(root), ec ? std::string("a path that cannot be read") : path_display(target));
}

}  // namespace

Error directory_error(const fs::path& target_dir, int error) {
  Error cause(os_error_message(error));
  cause.add_context(fmt::format("Failed to create directory: {}", path_display(target_dir)));
  return cause;
}

Error write_error(const std::string& path, int error) {
  Error cause(os_error_message(error));
  cause.add_context(fmt::format("Failed to write: {}", path_display(fs::path(path))));
  return cause;
}

void visit_entries(int dir_fd, const std::function<void(std::string_view name, bool directory)>& visit) {
  int copy = ::dup(dir_fd);
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (dir == nullptr) {
    if (copy >= 0) ::close(copy);
    return;
  }
  ::rewinddir(dir);
  while (const dirent* item = ::readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    bool directory = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat st;
      directory = ::fstatat(dir_fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    visit(name, directory);
  }
  ::closedir(dir);
}

void set_writer_uses_openat2(bool on) {
  use_openat2 = on;
}

Result<void> OutputTree::open_root(bool lock, const fs::path& target_dir) {
  std::lock_guard guard(directories_mutex_);
  if (root_) return {};
  KT_TRY(check_root_entry(root_path_));
  if (!root_path_.empty()) {
    // The directories of the root's own path that do not exist yet, deepest first: a run that
    // fails removes them again.
    std::vector<fs::path> missing;
    for (fs::path p = root_path_; !p.empty(); p = p.parent_path()) {
      struct stat st;
      if (::lstat(p.c_str(), &st) == 0) break;
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    std::error_code ec;
    fs::create_directories(root_path_, ec);
    if (ec) {
      return fail_with(fmt::format("Failed to create directory: {}", path_display(target_dir)),
                       Error(os_error_message(ec)));
    }
    created_root_path_ = std::move(missing);
  }
  int fd = ::open(effective_root(root_path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // Nothing can undo the directories just made for the root without its descriptor: they go
    // now (no descriptor left is one reason the root cannot be opened).
    for (const fs::path& made : created_root_path_) {
      if (::rmdir(made.c_str()) != 0) break;
    }
    created_root_path_.clear();
    return std::unexpected(directory_error(target_dir, error));
  }
  auto root = std::make_shared<const FileDescriptor>(fd);
  if (lock && ::flock(root->get(), LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error == EWOULDBLOCK) {
      return failf("output directory {} is in use by another run, which holds its lock until it ends; run again "
                   "once it has ended, or write to another directory",
                   path_display(effective_root(root_path_)));
    }
    return fail_with(fmt::format("locking output directory {}", path_display(effective_root(root_path_))),
                     Error(os_error_message(error)));
  }
  root_ = std::move(root);
  open_directory_limit_ = open_directory_bound(pool_);
  record_locked("", !created_root_path_.empty());
  return {};
}

DirectoryPtr OutputTree::root_descriptor() {
  std::lock_guard guard(directories_mutex_);
  return root_;
}

std::vector<DirectoryRecord*> OutputTree::records() {
  std::lock_guard guard(directories_mutex_);
  std::vector<DirectoryRecord*> all;
  all.reserve(records_.size());
  for (DirectoryRecord& record : records_) all.push_back(&record);
  return all;
}

DirectoryRecord& OutputTree::record_locked(const std::string& key, bool created) {
  auto found = record_of_.find(key);
  if (found != record_of_.end()) {
    // A directory the run created and met again keeps its mark.
    if (created) found->second->created = true;
    return *found->second;
  }
  // When memory runs out on the way, no record is left half made.
  std::string copy = key;
  DirectoryRecord& record = records_.emplace_back();
  record.key = std::move(copy);
  record.index = static_cast<uint32_t>(records_.size() - 1);
  record.created = created;
  try {
    record_of_.emplace(record.key, &record);
  } catch (...) {
    records_.pop_back();
    throw;
  }
  return record;
}

std::string OutputTree::path_of(const DirectoryRecord& directory, std::string_view name) const {
  return directory.key.empty() ? path_below(root_path_, {name}) : path_below(root_path_, {directory.key, name});
}

void DirectoryRecord::note_times(int dir_fd) {
  if (times_noted.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex);
  if (times_noted.load(std::memory_order_relaxed)) return;
  struct stat st;
  if (::fstat(dir_fd, &st) != 0) return;
  modified = st.st_mtim;
  times_noted.store(true, std::memory_order_release);
}

void OutputTree::release_directories_locked() {
  by_key_.clear();
  recent_.clear();
}

void OutputTree::close() {
  std::lock_guard guard(directories_mutex_);
  release_directories_locked();
  root_.reset();
}

DirectoryPtr OutputTree::cached_locked(const std::string& key) {
  auto found = by_key_.find(key);
  if (found == by_key_.end()) return nullptr;
  recent_.splice(recent_.begin(), recent_, found->second);
  return found->second->second;
}

void OutputTree::remember_locked(std::string key, DirectoryPtr directory) {
  recent_.emplace_front(key, std::move(directory));
  try {
    by_key_[std::move(key)] = recent_.begin();
  } catch (...) {
    recent_.pop_front();
    throw;
  }
  if (recent_.size() > open_directory_limit_) {
    by_key_.erase(recent_.back().first);
    recent_.pop_back();
  }
}

Result<OpenedDirectory> OutputTree::directory(const std::string& key) {
  {
    // Most writes go to a directory opened before: found without making any path.
    std::lock_guard guard(directories_mutex_);
    if (root_) {
      if (key.empty()) return opened_root_locked();
      if (DirectoryPtr cached = cached_locked(key)) return opened_locked(key, std::move(cached));
    }
  }
  fs::path target_dir = root_path_;
  std::vector<std::string> components = split_key(key);
  for (const auto& c : components) target_dir /= c;
  KT_TRY(open_root(false, target_dir));
  // A directory is created under a shared hold of the changes, so that an abandoned run knows
  // every directory it has to remove.
  std::shared_lock changes(changes_);
  if (abandoned_) return failf("Failed to create directory: {}: the run was abandoned", path_display(target_dir));
  std::lock_guard guard(directories_mutex_);
  if (key.empty()) return opened_root_locked();
  DirectoryPtr directory = KT_TRY(directory_locked(components, components.size(), key, target_dir));
  return opened_locked(key, std::move(directory));
}

OpenedDirectory OutputTree::opened_root_locked() {
  DirectoryRecord& record = records_.front();
  return OpenedDirectory{root_, record.created, &record};
}

OpenedDirectory OutputTree::opened_locked(const std::string& key, DirectoryPtr directory) {
  // Every directory opened below the root has its record (`directory_locked`).
  DirectoryRecord& record = *record_of_.at(key);
  return OpenedDirectory{std::move(directory), record.created, &record};
}

Result<DirectoryPtr> OutputTree::directory_locked(const std::vector<std::string>& components, size_t count,
                                                  const std::string& key, const fs::path& target_dir) {
  if (count == 0) return root_;
  if (DirectoryPtr cached = cached_locked(key)) return cached;

  // The record is made before the directory can be: a directory the run creates is always
  // known to the run, to be removed again if the run fails, even when memory runs out.
  DirectoryRecord& record = record_locked(key, false);
  DirectoryPtr directory;
  bool created = false;
  if (use_openat2) {
    int fd = open_beneath(root_->get(), key);
    if (fd >= 0) directory = std::make_shared<const FileDescriptor>(fd);
  }
  if (!directory) {
    std::string parent_key = key.substr(0, count == 1 ? 0 : key.rfind('/'));
    DirectoryPtr parent = KT_TRY(directory_locked(components, count - 1, parent_key, target_dir));
    fs::path link_path = root_path_;
    for (size_t i = 0; i < count; ++i) link_path /= components[i];
    // Making an entry in a directory that was there changes its modification time: it is
    // noted first, for an abandoned run to set back.
    DirectoryRecord& parent_record = record_locked(parent_key, false);
    if (!parent_record.created) parent_record.note_times(parent->get());
    Result<DirectoryPtr> made = create_directory_at(*parent, components[count - 1], link_path, target_dir, created);
    // A directory made but not opened (no descriptor left) is the run's all the same: abandoning
    // the run removes it.
    if (created) record.created = true;
    directory = KT_TRY(std::move(made));
  }
  // Two keys that the file system takes for one directory (it folds case or normalises
  // names) would mix two schemas' files: checked whenever a directory is opened.
  struct stat st;
  if (::fstat(directory->get(), &st) == 0) KT_TRY(claim_directory(FileId{st.st_dev, st.st_ino}, key));
  remember_locked(key, directory);
  return directory;
}

}  // namespace kt
