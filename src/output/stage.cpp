// Putting files in place. A direct tree writes each file at once. A staged tree changes nothing
// that was there before the run until the run commits: a new or changed file in a directory
// that was there is written under a temporary name beside its target and renamed into place by
// `commit`; a file in a directory the run created is written at once, since abandoning the run
// removes the directory. A file that already holds the bytes to write is left alone either way.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <thread>
#include <system_error>

#include "base/console.h"
#include "base/text.h"
#include "base/task_pool.h"
#include "base/threads.h"
#include "output/tree.h"

namespace kt {

namespace fs = std::filesystem;

uint64_t next_temporary() {
  static std::atomic<uint64_t> next{0};
  return next.fetch_add(1);
}

std::string temporary_name() {
  return temporary_name(next_temporary());
}

TemporaryName::TemporaryName(uint64_t number) {
  // ".kt-", the process id, "-", the number, ".tmp": 4 + 10 + 1 + 20 + 4 bytes at most.
  static_assert(sizeof text_ > 4 + 10 + 1 + 20 + 4);
  char* at = text_;
  auto append = [&](std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); };
  append(".kt-");
  at = std::to_chars(at, std::end(text_), static_cast<long>(::getpid())).ptr;
  append("-");
  at = std::to_chars(at, std::end(text_), number).ptr;
  append(".tmp");
  *at = '\0';
}

std::string temporary_name(uint64_t number) {
  return TemporaryName(number).c_str();
}

bool is_temporary_name(std::string_view name) {
  auto digits = [&](size_t& at) {
    size_t start = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    return at > start;
  };
  if (!name.starts_with(".kt-")) return false;
  size_t at = 4;
  if (!digits(at) || at >= name.size() || name[at] != '-') return false;
  ++at;
  return digits(at) && name.substr(at) == ".tmp";
}

StagedFile* StagedFiles::find(std::string_view name) {
  if (slots.empty()) return nullptr;
  const size_t mask = slots.size() - 1;
  for (size_t at = std::hash<std::string_view>{}(name) & mask; slots[at] != 0; at = (at + 1) & mask) {
    StagedFile& file = files[slots[at] - 1];
    if (name_of(file) == name) return &file;
  }
  return nullptr;
}

StagedFile& StagedFiles::entry(std::string_view name) {
  if (StagedFile* found = find(name)) return *found;
  if ((files.size() + 1) * 2 > slots.size()) {
    // At most half full: a search stops after a step or two.
    slots.assign(std::max<size_t>(slots.size() * 2, 16), 0);
    const size_t mask = slots.size() - 1;
    for (size_t i = 0; i < files.size(); ++i) {
      size_t at = std::hash<std::string_view>{}(std::string_view(name_of(files[i]))) & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = static_cast<uint32_t>(i + 1);
    }
  }
  // What allocates comes first (the names' room, then the entry): when memory runs out, no
  // entry points past the names.
  const size_t offset = names.size();
  names.reserve(offset + name.size() + 1);
  StagedFile& file = files.emplace_back();
  names.append(name);
  names.push_back('\0');
  file.name = static_cast<uint32_t>(offset);
  const size_t mask = slots.size() - 1;
  size_t at = std::hash<std::string_view>{}(name) & mask;
  while (slots[at] != 0) at = (at + 1) & mask;
  slots[at] = static_cast<uint32_t>(files.size());
  return file;
}

namespace {

enum class Existing { missing, same, different, directory };

FileId id_of(const struct stat& st) {
  return FileId{st.st_dev, st.st_ino};
}

// What lies at `name` in `dir_fd`, compared with `text`, with its identity and link count
// (those only when something is there). A link, a special file or a file that cannot be read
// counts as different: it is replaced, never read through or written to.
Existing inspect_existing(int dir_fd, const std::string& name, std::string_view text, std::optional<FileId>& id,
                          nlink_t& links) {
  int raw = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (raw < 0) {
    if (errno == ENOENT) return Existing::missing;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      id = id_of(st);
      links = st.st_nlink;
      if (S_ISDIR(st.st_mode)) return Existing::directory;
    }
    return Existing::different;
  }
  FileDescriptor fd(raw);
  if (::fstat(fd.get(), &st) != 0) return Existing::different;
  id = id_of(st);
  links = st.st_nlink;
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
// is removed. `id`, when given, receives the new file's identity, taken from its descriptor;
// with `when` given too, only if `when` is set once the file exists.
Result<bool> create_exclusive(int dir_fd, const std::string& name, std::string_view text, const std::string& path,
                              std::optional<FileId>* id = nullptr, const std::atomic<bool>* when = nullptr) {
  int raw = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (raw < 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(write_error(path, errno));
  }
  FileDescriptor fd(raw);
  Result<void> written;
  if (id != nullptr && (when == nullptr || when->load())) {
    struct stat st;
    if (::fstat(fd.get(), &st) == 0) {
      *id = id_of(st);
    } else {
      written = std::unexpected(write_error(path, errno));
    }
  }
  if (written) written = write_and_close(fd, text, path);
  if (!written) {
    ::unlinkat(dir_fd, name.c_str(), 0);
    return std::unexpected(std::move(written).error());
  }
  return true;
}

// Renames `from` to `to` in `dir_fd` unless `to` exists: 0, EEXIST, or another error number.
int rename_no_replace(int dir_fd, const char* from, const char* to) {
  if (::renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails on an existing name as well.
  if (::linkat(dir_fd, from, dir_fd, to, 0) == 0) {
    ::unlinkat(dir_fd, from, 0);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // Nor hard links: look first.
  struct stat st;
  if (::fstatat(dir_fd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(dir_fd, from, dir_fd, to) == 0 ? 0 : errno;
}

// The directory at `key` below `root_fd`, opened without creating or following anything.
int open_existing(int root_fd, const std::string& key) {
  if (key.empty()) return ::dup(root_fd);
  return ::openat(root_fd, key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Result<void> OutputTree::put(const OpenedDirectory& directory, const std::string& name, const std::string& path,
                             std::string_view text) {
  std::shared_lock changes(changes_);
  if (abandoned_) return std::unexpected(write_error(path, ECANCELED));
  const int dir_fd = directory.directory->get();
  DirectoryRecord& record = *directory.record;
  if (directory.created) {
    // Most likely missing: created before anything is looked at, and claimed only once a name
    // in the directory has been found taken.
    std::optional<FileId> id;
    if (KT_TRY(create_exclusive(dir_fd, name, text, path, &id, &record.claim_on_create))) {
      return id ? claim_file(*id, record, name) : Result<void>{};
    }
    // This path written before, or another of the run's paths that the file system takes for
    // this one: the file there is claimed by the path that wrote it, then looked at below.
    claim_created_files(directory, name);
  }
  std::optional<FileId> old_id;
  nlink_t old_links = 0;
  const Existing existing = inspect_existing(dir_fd, name, text, old_id, old_links);
  if (old_id) KT_TRY(claim_file(*old_id, record, name));
  const bool staged = mode_ == WriteMode::staged && !directory.created;
  if (staged) drop_staged(record, name);
  switch (existing) {
    case Existing::same:
      return {};
    case Existing::directory:
      return std::unexpected(write_error(path, EISDIR));
    case Existing::missing:
      if (staged) return stage(dir_fd, record, name, path, text, true);
      {
        // A name that appeared meanwhile is replaced like any other.
        std::optional<FileId> id;
        if (KT_TRY(create_exclusive(dir_fd, name, text, path, &id))) return claim_file(*id, record, name);
      }
      break;
    case Existing::different:
      if (staged) return stage(dir_fd, record, name, path, text, false);
      break;
  }
  return replace(dir_fd, record, name, path, text, old_id, old_links);
}

// Replaces whatever is at `name` by a file written beside it, so that another name of the old
// file keeps the old bytes. The old file's claim goes when this was its last name.
Result<void> OutputTree::replace(int dir_fd, const DirectoryRecord& directory, const std::string& name,
                                 const std::string& path, std::string_view text, std::optional<FileId> old_id,
                                 nlink_t old_links) {
  std::string temporary = temporary_name();
  std::optional<FileId> id;
  if (!KT_TRY(create_exclusive(dir_fd, temporary, text, path, &id))) {
    return std::unexpected(write_error(path, EEXIST));
  }
  // The old file's inode may be reused once the rename frees it: its claim goes first.
  if (old_id && old_links <= 1) forget_file(*old_id);
  if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) {
    int error = errno;
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    return std::unexpected(write_error(path, error));
  }
  return claim_file(*id, directory, name);
}

// Writes the file under a temporary name beside its target, to be put in place by `commit`.
// Under the caller's shared hold of the changes. The temporary is not claimed: no path of the
// run can reach it, and a file that the file system takes for another is found by `commit`.
Result<void> OutputTree::stage(int dir_fd, DirectoryRecord& directory, const std::string& name,
                               const std::string& path, std::string_view text, bool target_missing) {
  const uint64_t number = next_temporary();
  directory.note_times(dir_fd);
  if (!KT_TRY(create_exclusive(dir_fd, temporary_name(number), text, path))) {
    return std::unexpected(write_error(path, EEXIST));
  }
  try {
    std::lock_guard lock(directory.mutex);
    StagedFile& file = directory.staged.entry(name);
    if (file.temporary == StagedFile::kDropped) ++directory.staged.live;
    file.temporary = number;
    file.target_missing = target_missing;
  } catch (...) {
    // No memory to record it: the temporary goes now, as nothing else would know of it.
    ::unlinkat(dir_fd, TemporaryName(number).c_str(), 0);
    throw;
  }
  any_staged_.store(true, std::memory_order_relaxed);
  return {};
}

// Forgets the file staged for `name` before, if any, and removes its temporary: a later write
// of the path decides what it becomes.
void OutputTree::drop_staged(DirectoryRecord& directory, const std::string& name) {
  if (!any_staged_.load(std::memory_order_relaxed)) return;
  uint64_t dropped = StagedFile::kDropped;
  {
    std::lock_guard lock(directory.mutex);
    StagedFile* file = directory.staged.find(name);
    if (file == nullptr || file->temporary == StagedFile::kDropped) return;
    dropped = std::exchange(file->temporary, StagedFile::kDropped);
    --directory.staged.live;
  }
  DirectoryPtr root = root_descriptor();
  if (!root) return;
  int fd = open_existing(root->get(), directory.key);
  if (fd < 0) return;
  FileDescriptor dir(fd);
  ::unlinkat(dir.get(), temporary_name(dropped).c_str(), 0);
}

// The error of a staged file whose name was taken when it was put in place: the object whose
// file took it, when that is one of the run's (a file it found, or another staged file of the
// directory, now in place or not yet), else the name taken. Under the commit's hold of the
// changes.
Error OutputTree::collision_on_commit(int dir_fd, DirectoryRecord& directory, const StagedFile& file) {
  const StagedFiles& staged = directory.staged;
  const std::string path = path_of(directory, staged.name_of(file));
  struct stat st;
  if (::fstatat(dir_fd, staged.name_of(file), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const FileId id = id_of(st);
    std::string other = file_claimant(id);
    for (const StagedFile& another : staged.files) {
      if (!other.empty()) break;
      if (&another == &file || another.temporary == StagedFile::kDropped) continue;
      struct stat staged_st;
      if ((::fstatat(dir_fd, temporary_name(another.temporary).c_str(), &staged_st, AT_SYMLINK_NOFOLLOW) == 0 ||
           ::fstatat(dir_fd, staged.name_of(another), &staged_st, AT_SYMLINK_NOFOLLOW) == 0) &&
          id_of(staged_st) == id) {
        other = path_of(directory, staged.name_of(another));
      }
    }
    if (!other.empty() && other != path) return same_file_error(*this, other, path);
  }
  return write_error(path, EEXIST);
}

namespace {

// Runs `work(i)` for every i below `count`, on this thread and up to five workers of `pool`:
// renames in many directories are the kernel's work, as creating the files was. `work` throws
// nothing: every i is done once this returns, whatever the system refused.
template <class Work>
void for_each_parallel(TaskPool* pool, size_t count, Work work) {
  const size_t threads = std::min<size_t>({count, 6, std::max<unsigned>(std::thread::hardware_concurrency(), 1)});
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  TaskGroup helpers(pool);
  try {
    for (size_t t = 1; t < threads; ++t) helpers.run(run);
  } catch (...) {
    // fewer helpers (no memory to hand one over): this thread does the rest
  }
  run();
  (void)helpers.wait();  // `run` throws nothing
}

}  // namespace

Result<void> OutputTree::commit() {
  std::unique_lock changes(changes_);
  if (abandoned_) return fail("internal error: committing an abandoned output tree");
  // The staged files by directory: new files first, then the replacements.
  struct Group {
    DirectoryRecord* directory = nullptr;
    std::vector<uint32_t> files;  // places in the directory's staged files
    Result<void> result;
    std::exception_ptr thrown;  // what ended the group where an error could not be made
    size_t placed = 0;          // files renamed into place
    bool failed() const { return !result || thrown; }
  };
  undone_ = false;
  std::vector<Group> fresh, replacing;
  for (DirectoryRecord* record : records()) {
    // No writer runs now: the staged files are read without their lock.
    const StagedFiles& staged = record->staged;
    if (staged.live == 0) continue;
    Group new_files{record, {}, {}, nullptr, 0}, replacements{record, {}, {}, nullptr, 0};
    for (size_t i = 0; i < staged.files.size(); ++i) {
      const StagedFile& file = staged.files[i];
      if (file.temporary == StagedFile::kDropped) continue;
      (file.target_missing ? new_files : replacements).files.push_back(static_cast<uint32_t>(i));
    }
    if (!new_files.files.empty()) fresh.push_back(std::move(new_files));
    if (!replacements.files.empty()) replacing.push_back(std::move(replacements));
  }
  DirectoryPtr root;
  {
    // The directories kept open for the writers go: the renames, and the undoing of those that
    // fail, open the directories they need.
    std::lock_guard guard(directories_mutex_);
    release_directories_locked();
    root = root_;
  }

  // Renames a group's files into place, new ones without replacing anything: a name that exists
  // by then is another of the run's files that the file system takes for this one. Only the
  // telling of a failure allocates; should that throw, the group fails with what it threw.
  auto place = [&](Group& group) {
    DirectoryRecord& directory = *group.directory;
    const StagedFiles& staged = directory.staged;
    try {
      int fd = root ? open_existing(root->get(), directory.key) : -1;
      if (fd < 0) {
        const int error = errno;
        group.result = std::unexpected(
            write_error(path_of(directory, staged.name_of(staged.files[group.files.front()])), error));
        return;
      }
      FileDescriptor dir(fd);
      for (uint32_t i : group.files) {
        const StagedFile& file = staged.files[i];
        const TemporaryName temporary(file.temporary);
        const char* name = staged.name_of(file);
        int error = file.target_missing ? rename_no_replace(dir.get(), temporary.c_str(), name)
                    : ::renameat(dir.get(), temporary.c_str(), dir.get(), name) == 0 ? 0
                                                                                      : errno;
        if (error == EEXIST && file.target_missing) {
          group.result = std::unexpected(collision_on_commit(dir.get(), directory, file));
          return;
        }
        if (error != 0) {
          group.result = std::unexpected(write_error(path_of(directory, name), error));
          return;
        }
        ++group.placed;
        test_allocation_point("commit");
        if (after_first_rename_ && !first_renamed_.exchange(true)) after_first_rename_();
      }
    } catch (...) {
      group.thrown = std::current_exception();
    }
  };
  // The temporaries of the files in place are gone: abandoning the run leaves those files alone.
  auto forget_placed = [&](std::vector<Group>& groups) {
    for (Group& group : groups) {
      StagedFiles& staged = group.directory->staged;
      for (size_t i = 0; i < group.placed; ++i) {
        staged.files[group.files[i]].temporary = StagedFile::kDropped;
        --staged.live;
      }
    }
  };
  auto first_failed = [](std::vector<Group>& groups) -> Group* {
    for (Group& group : groups) {
      if (group.failed()) return &group;
    }
    return nullptr;
  };
  // The error of a failed group, made once the tree is in order again.
  auto error_of = [](Group& group) -> Error {
    if (group.thrown) return thrown_error(group.thrown, "putting the files in place");
    return std::move(group.result).error();
  };

  for_each_parallel(pool_, fresh.size(), [&](size_t i) { place(fresh[i]); });
  if (Group* failed = first_failed(fresh)) {
    // No replacement is in place yet: removing the new files leaves the tree as it was.
    for (const Group& group : fresh) {
      if (group.placed == 0) continue;
      int fd = open_existing(root->get(), group.directory->key);
      if (fd < 0) continue;
      FileDescriptor dir(fd);
      const StagedFiles& staged = group.directory->staged;
      for (size_t i = 0; i < group.placed; ++i) ::unlinkat(dir.get(), staged.name_of(staged.files[group.files[i]]), 0);
    }
    forget_placed(fresh);
    undone_ = true;
    return std::unexpected(error_of(*failed));
  }
  // From here on a failure is not undone: the new files stay, and replaced ones hold their new text.
  past_undoing_ = true;
  for_each_parallel(pool_, replacing.size(), [&](size_t i) { place(replacing[i]); });
  if (Group* failed = first_failed(replacing)) {
    forget_placed(fresh);
    forget_placed(replacing);
    return std::unexpected(error_of(*failed));
  }
  // Every staged file is in place: the run cannot be undone from here on. The records of the
  // staged files go now, not with the tree.
  committed_ = true;
  fresh.clear();
  replacing.clear();
  {
    std::lock_guard guard(directories_mutex_);
    for (DirectoryRecord& record : records_) record.staged.clear();
  }
  try {
    remove_leftovers();
  } catch (...) {
    // Memory ran out: the leftovers stay for a later run to remove, the tree is whole.
  }
  return {};
}

// Removes the files of the temporary name form that a run which was killed left beside the
// layout's files: in the root, the schema directories and their kind directories. A directory
// that this run created holds none, and is not read.
void OutputTree::remove_leftovers() {
  DirectoryPtr root = root_descriptor();
  if (!root) return;
  std::unordered_set<std::string_view> created;
  bool root_created = false;
  for (DirectoryRecord* record : records()) {
    if (!record->created) continue;
    if (record->key.empty()) root_created = true;
    created.insert(record->key);
  }
  if (root_created) return;
  // Reads the directory `dir_fd`: removes the leftovers, and gives the names of the
  // subdirectories to look into (those whose key, below `key`, the run did not create) when
  // `subdirectories` is given.
  auto sweep = [&](int dir_fd, const std::string& key, std::vector<std::string>* subdirectories) {
    std::vector<std::string> leftovers;
    visit_entries(dir_fd, [&](std::string_view name, bool directory) {
      if (!directory) {
        if (is_temporary_name(name)) leftovers.emplace_back(name);
        return;
      }
      if (subdirectories == nullptr || name.starts_with('.')) return;
      std::string below = key.empty() ? std::string(name) : key + '/' + std::string(name);
      if (!created.contains(below)) subdirectories->push_back(std::move(below));
    });
    for (const std::string& name : leftovers) ::unlinkat(dir_fd, name.c_str(), 0);
  };
  std::vector<std::string> schemas;
  sweep(root->get(), "", &schemas);
  // The schema directories are read on several threads, as their files were written. A
  // directory that memory ran out for keeps its leftovers for a later run.
  for_each_parallel(pool_, schemas.size(), [&](size_t i) {
    try {
      int fd = open_existing(root->get(), schemas[i]);
      if (fd < 0) return;
      FileDescriptor schema(fd);
      std::vector<std::string> kinds;
      sweep(schema.get(), schemas[i], &kinds);
      for (const std::string& kind : kinds) {
        int kind_fd = ::openat(schema.get(), kind.c_str() + schemas[i].size() + 1,
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (kind_fd < 0) continue;
        FileDescriptor kind_dir(kind_fd);
        sweep(kind_dir.get(), kind, nullptr);
      }
    } catch (...) {
    }
  });
}

void OutputTree::abandon() {
  std::unique_lock changes(changes_);
  if (abandoned_ || committed_) return;
  abandoned_ = true;
  if (mode_ != WriteMode::staged) return;
  DirectoryPtr root = root_descriptor();
  if (!root) return;
  // The temporaries go first, and without allocating: however little memory is left (this may
  // be what ends a run that ran out of it), none of them stays behind. The directories kept
  // open go before: the undoing needs descriptors, which they may all have taken.
  {
    std::lock_guard guard(directories_mutex_);
    release_directories_locked();
    for (DirectoryRecord& record : records_) {
      std::lock_guard lock(record.mutex);
      StagedFiles& staged = record.staged;
      if (staged.live != 0) {
        int fd = open_existing(root->get(), record.key);
        if (fd >= 0) {
          FileDescriptor dir(fd);
          for (const StagedFile& file : staged.files) {
            if (file.temporary != StagedFile::kDropped) {
              ::unlinkat(dir.get(), TemporaryName(file.temporary).c_str(), 0);
            }
          }
        }
      }
      staged.clear();
    }
  }
  try {
    remove_created_directories(*root);
  } catch (...) {
    // Memory ran out even now: what is left of the directories the run created stays.
  }
  restore_times(*root);
}

// Sets the modification time of every directory the run added an entry to back to what it was,
// once what the run added is gone; without a new descriptor or allocating. Not once the commit
// has begun to replace files: the tree is then changed for good.
void OutputTree::restore_times(const FileDescriptor& root) {
  if (past_undoing_) return;
  std::lock_guard guard(directories_mutex_);
  for (const DirectoryRecord& record : records_) {
    if (record.created || !record.times_noted.load(std::memory_order_acquire)) continue;
    const struct timespec times[2] = {{0, UTIME_OMIT}, record.modified};
    if (record.key.empty()) {
      ::futimens(root.get(), times);
    } else {
      ::utimensat(root.get(), record.key.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }
}

// Removes the directories the run created, which hold only its files: deepest first, emptied
// and removed; then the root and its parents when the run created them.
void OutputTree::remove_created_directories(const FileDescriptor& root) {
  const std::vector<DirectoryRecord*> directories = records();
  std::vector<const std::string*> created;
  for (const DirectoryRecord* record : directories) {
    if (record->created && !record->key.empty()) created.push_back(&record->key);
  }
  std::stable_sort(created.begin(), created.end(), [](const std::string* a, const std::string* b) {
    return std::count(a->begin(), a->end(), '/') > std::count(b->begin(), b->end(), '/');
  });
  auto empty = [](int dir_fd) {
    std::vector<std::string> files;
    visit_entries(dir_fd, [&](std::string_view name, bool directory) {
      if (!directory) files.emplace_back(name);
    });
    for (const std::string& name : files) ::unlinkat(dir_fd, name.c_str(), 0);
  };
  for (const std::string* key : created) {
    int fd = open_existing(root.get(), *key);
    if (fd < 0) continue;
    {
      FileDescriptor dir(fd);
      empty(dir.get());
    }
    ::unlinkat(root.get(), key->c_str(), AT_REMOVEDIR);
  }
  std::vector<fs::path> created_root;
  {
    std::lock_guard lock(directories_mutex_);
    created_root = created_root_path_;
  }
  if (!created_root.empty()) empty(root.get());
  for (const fs::path& dir : created_root) {
    if (::rmdir(dir.c_str()) != 0) break;
  }
}

}  // namespace kt
