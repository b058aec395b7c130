// One run's output tree, shared by the writing threads: the record of the paths the run claimed
// and the files it wrote, the directory handles (output/dirs.cpp), the files on disk that the
// run's paths reached (output/claims.cpp) and the files staged until the run completes
// (output/stage.cpp). The run makes it and passes it to every step that writes; the writers
// and the run's lifecycle are declared in output.h.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>

#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/task_pool.h"
#include "config/settings.h"
#include "output/output.h"

namespace kt {

using DirectoryPtr = std::shared_ptr<const FileDescriptor>;

// A file staged in a directory (see `OutputTree::put`): its target's name, by its place in the
// directory's packed names, and the number of the temporary name it is written under.
struct StagedFile {
  static constexpr uint64_t kDropped = UINT64_MAX;
  uint64_t temporary = kDropped;  // `temporary_name(temporary)`; kDropped once dropped
  uint32_t name = 0;              // offset of the name in `StagedFiles::names`
  bool target_missing = false;
};

// The files staged in one directory, held compactly: the names in one buffer, the files in one
// vector and a table of their places by name, rather than a node and strings per file. A name
// keeps its one entry for the run: a file dropped and staged again reuses it.
struct StagedFiles {
  std::string names;               // each name followed by a NUL
  std::vector<StagedFile> files;   // in staging order
  std::vector<uint32_t> slots;     // open addressing by name: place in `files` + 1, 0 for none
  size_t live = 0;                 // files not dropped

  const char* name_of(const StagedFile& file) const { return names.c_str() + file.name; }
  // The entry of `name`, or null.
  StagedFile* find(std::string_view name);
  // The entry of `name`, made when missing.
  StagedFile& entry(std::string_view name);
  void clear() { *this = StagedFiles(); }
};

// What the writer knows of a directory of the tree that the run met: its key ("s/tables", ""
// for the root), whether the run created it, and the files staged in it. One record per
// directory, kept for the tree's life at a fixed address.
//
// No file in a directory the run created predates the run, so two of the run's paths can reach
// one file there only when the file system takes two names in it for one, and the second file
// then finds the first one's name taken: its files are created without looking up their
// identity, until a name is found taken (see `OutputTree::claim_created_files`).
struct DirectoryRecord {
  std::string key;
  uint32_t index = 0;  // its place among the tree's records
  bool created = false;
  // Set once the files of a created directory must be claimed as they are created.
  std::atomic<bool> claim_on_create{false};
  // The files created before were claimed (under the tree's scan mutex).
  bool scanned = false;
  std::mutex mutex;  // guards `staged` and the noting of the times
  StagedFiles staged;
  // The modification time of a directory that was there before the run, as it was before the
  // run first added an entry to it: an abandoned run sets it back once it has removed what it
  // added. Noted once, by `note_times`.
  std::atomic<bool> times_noted{false};
  struct timespec modified {};

  // Notes the modification time of the directory `dir_fd` unless it is noted: called before
  // every change of the entries of a directory the run did not create.
  void note_times(int dir_fd);
};

// An open directory of the tree, and its record.
struct OpenedDirectory {
  DirectoryPtr directory;
  bool created = false;
  DirectoryRecord* record = nullptr;
};

// Where a file lies on disk: its device and inode.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  size_t operator()(const FileId& id) const noexcept {
    return std::hash<uint64_t>{}(static_cast<uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(id.device));
  }
};

// Calls `visit(name, is_directory)` for every entry of the directory `dir_fd` but "." and "..",
// while it reads the directory: `visit` must not change it. A directory that cannot be read has
// no entries.
void visit_entries(int dir_fd, const std::function<void(std::string_view name, bool directory)>& visit);

// The temporary name form of the writer: ".kt-<pid>-<n>.tmp". No encoded component begins with
// ".", so no object's file can take such a name. `next_temporary` gives the run's next n.
uint64_t next_temporary();
std::string temporary_name(uint64_t number);
// The same name, made in place: without allocating, for the steps that must not fail.
class TemporaryName {
 public:
  explicit TemporaryName(uint64_t number);
  const char* c_str() const { return text_; }

 private:
  char text_[48];
};
std::string temporary_name();
bool is_temporary_name(std::string_view name);

class WriteQueues;

// Without an `OutputRun`, the first write opens the root, unlocked.
//
// The tree does its work beside the calling thread (the writing of files handed in under a
// `BackgroundWrites`, the renames of the commit) on the run's task pool, when it is given one;
// without one, on the calling thread.
class OutputTree {
 public:
  OutputTree(std::filesystem::path root, WriteMode mode, TaskPool* pool = nullptr);
  // The view of `tree` that a `BackgroundWrites` hands its writers: the writers called with it
  // claim and write in `tree`, and hand the files to the pool under `writes`. It holds nothing
  // of its own; only the writers (`write_object_file`, `write_file`, `write_extension_manifest`)
  // take it.
  OutputTree(OutputTree& tree, std::shared_ptr<BackgroundWrites::State> writes);
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  const std::filesystem::path& root_path() const { return root_path_; }
  WriteMode mode() const { return mode_; }
  // The run's task pool, or null.
  TaskPool* pool() const { return pool_; }

  // The tree a view shows, or this tree; and the background writes of a view, or null.
  OutputTree& owner() { return viewed_ != nullptr ? *viewed_ : *this; }
  BackgroundWrites::State* background() const { return background_.get(); }
  // The queues of the files handed to the pool: none without a pool that has a worker.
  WriteQueues* write_queues() const { return write_queues_.get(); }

  // ---- The run's record (output/claims.cpp): which object claimed each path, and every file
  // written. Prune and the summary read it once the writers have finished.
  WriteTargetsTracker write_targets;
  WrittenFilesTracker written_files;

  // ---- Directories (output/dirs.cpp)

  // Opens the root, creating it and its missing parents; with `lock`, takes the lock that
  // keeps a second run out for as long as this tree is open. `target_dir` is named by errors.
  Result<void> open_root(bool lock, const std::filesystem::path& target_dir);
  // The directory made of `key`'s components ("s/tables"; "" for the root), created when
  // missing. Checked the first time the run meets it; the open ones are shared, up to a bound.
  Result<OpenedDirectory> directory(const std::string& key);
  // Closes every descriptor, the root's (and so the lock) included.
  void close();

  // ---- Files on disk (output/claims.cpp)

  // Claims the file `id` for the run's file `name` in `directory`: the error names both objects
  // when another of the run's paths reached the same file.
  Result<void> claim_file(FileId id, const DirectoryRecord& directory, std::string_view name);
  // Forgets a claim on a file that is gone (its inode may be reused).
  void forget_file(FileId id);
  // The path that claimed the file `id`, or the empty text.
  std::string file_claimant(FileId id);
  // The path of the file `name` in `directory`, as the writers make it.
  std::string path_of(const DirectoryRecord& directory, std::string_view name) const;
  // Claims, once, every file in the created directory `key` by the path its name gives, and has
  // the files created there from now on claimed as they are: called when the name `taken` there
  // is found taken, so that the file that took it is known by the path that wrote it. The file
  // at `taken` itself is left to the write that found it (it is that path's own when that path
  // wrote it before).
  void claim_created_files(const OpenedDirectory& directory, std::string_view taken);
  // Claims the directory `id` for `key`: two keys reaching one directory are an error.
  Result<void> claim_directory(FileId id, const std::string& key);

  // ---- Staging (output/stage.cpp)

  // Puts `text` at `name` of `directory`, `path` being the file's path as the writers carry it.
  // In a staged tree, a changed or new file in a directory that was there before is written
  // under a temporary name beside its target until `commit`.
  Result<void> put(const OpenedDirectory& directory, const std::string& name, const std::string& path,
                   std::string_view text);
  // Puts every staged file in place, then removes leftovers of the temporary name form.
  Result<void> commit();
  // Whether the last commit failed and undid itself: the tree is as it was before the run.
  bool commit_undone() const { return undone_; }
  // Has the commit call `pause` once, on the thread that did it, right after its first rename:
  // for tests that act while the files are being put in place.
  void pause_after_first_rename(std::function<void()> pause) { after_first_rename_ = std::move(pause); }
  // Undoes what the run did to the tree: the staged files, the files in directories it
  // created, those directories and a root it created. Nothing is put in place afterwards.
  void abandon();

 private:

  // output/dirs.cpp
  Result<DirectoryPtr> directory_locked(const std::vector<std::string>& components, size_t count,
                                        const std::string& key, const std::filesystem::path& target_dir);
  DirectoryPtr cached_locked(const std::string& key);
  OpenedDirectory opened_root_locked();
  OpenedDirectory opened_locked(const std::string& key, DirectoryPtr directory);
  DirectoryRecord& record_locked(const std::string& key, bool created);
  void remember_locked(std::string key, DirectoryPtr directory);
  // Closes the directories kept open below the root: the descriptors go back to the process.
  void release_directories_locked();
  DirectoryPtr root_descriptor();
  // The records of the directories met so far.
  std::vector<DirectoryRecord*> records();

  // output/stage.cpp
  Result<void> replace(int dir_fd, const DirectoryRecord& directory, const std::string& name,
                       const std::string& path, std::string_view text, std::optional<FileId> old_id,
                       nlink_t old_links);
  Result<void> stage(int dir_fd, DirectoryRecord& directory, const std::string& name, const std::string& path,
                     std::string_view text, bool target_missing);
  void drop_staged(DirectoryRecord& directory, const std::string& name);
  void remove_created_directories(const FileDescriptor& root);
  void restore_times(const FileDescriptor& root);
  Error collision_on_commit(int dir_fd, DirectoryRecord& directory, const StagedFile& file);
  void remove_leftovers();

  const std::filesystem::path root_path_;
  const WriteMode mode_;
  TaskPool* const pool_;
  OutputTree* const viewed_ = nullptr;
  const std::shared_ptr<BackgroundWrites::State> background_;
  std::unique_ptr<WriteQueues> write_queues_;

  // Directories: the root, the most recently used below it by key, the record of every
  // directory met (the root's first) and the directories of the root's path that this run
  // created (deepest first).
  std::mutex directories_mutex_;
  DirectoryPtr root_;
  std::list<std::pair<std::string, DirectoryPtr>> recent_;
  std::unordered_map<std::string, std::list<std::pair<std::string, DirectoryPtr>>::iterator> by_key_;
  std::deque<DirectoryRecord> records_;
  std::unordered_map<std::string_view, DirectoryRecord*> record_of_;  // by key
  std::vector<std::filesystem::path> created_root_path_;
  // How many directories below the root stay open: set from the limit on open files when the
  // root is opened.
  size_t open_directory_limit_ = 0;

  // Claims of files on disk, in shards by identity so that the writing threads seldom wait for
  // each other, and of directories. A claim is one entry of an open-addressing table: the
  // file's identity, the claimant's directory record by its index and its name among the
  // shard's packed names; no node or path per file.
  static constexpr size_t kShards = 16;
  struct Claim {
    static constexpr uint32_t kFree = UINT32_MAX;
    FileId id;
    uint32_t directory = kFree;  // the record's index, kFree for an empty slot
    uint32_t name = 0;           // offset of the name in `ClaimShard::names`
  };
  struct alignas(64) ClaimShard {
    std::mutex mutex;
    std::vector<Claim> slots;  // a power of two in size, at most three quarters full
    size_t count = 0;
    std::string names;  // each name followed by a NUL
    // Claims `id` for `name` of the directory `directory` unless it is claimed: the claim that
    // holds it.
    const Claim& claim(FileId id, uint32_t directory, std::string_view name);
    const Claim* find(FileId id) const;
    void erase(FileId id);
  };
  ClaimShard& claim_shard(FileId id) { return claim_shards_[FileIdHash{}(id) >> 60 & (kShards - 1)]; }
  std::array<ClaimShard, kShards> claim_shards_;
  std::mutex claims_mutex_;
  std::unordered_map<FileId, std::string, FileIdHash> directory_claims_;
  std::mutex scan_mutex_;

  // The staged files lie in the records of their directories. Every change to the disk (a
  // directory or file created, a file staged) happens under a shared hold of `changes_`;
  // `abandon` holds it alone, and after it nothing changes.
  std::shared_mutex changes_;
  bool abandoned_ = false;
  bool committed_ = false;
  bool undone_ = false;
  bool past_undoing_ = false;  // the commit has begun to replace files: it is undone no more
  std::atomic<bool> any_staged_{false};
  std::function<void()> after_first_rename_;
  std::atomic<bool> first_renamed_{false};
};

// The collision of two of the run's paths that reached one file, naming both objects.
Error same_file_error(OutputTree& tree, const std::string& first, const std::string& second);

// Writes the file `name` of the directory `key` below the root (its path as the writers carry
// it), now or, under `writes`, on the tree's pool (see `BackgroundWrites`), and records it.
Result<void> write_below_root(OutputTree& tree, BackgroundWrites::State* writes, std::string key,
                              std::string name, std::string path, std::string text, bool group);

// ---- Paths (output/paths.cpp)

// The components of `text` as `path_components` gives them, as views of the text, into `out`.
void component_views(std::string_view text, std::vector<std::string_view>& out);
// `root` / `names...`, as the path's own text: what `std::filesystem::path`'s `/` makes of
// names that hold no separator, without splitting it into components.
std::string path_below(const std::filesystem::path& root, std::initializer_list<std::string_view> names);
// Checks that `path`, made by `path_below` of `names`, stays inside `root`. Encoded names are
// plain names by construction, so the lexical check runs only for a name that is not.
Result<void> check_below_root(const std::filesystem::path& root, const std::string& path,
                              std::initializer_list<std::string_view> names);
// Refuses a path one of whose `names` is empty.
Result<void> refuse_empty_component(const std::string& path, std::initializer_list<std::string_view> names);

// The operating system's error `error` under the writer's contexts.
Error directory_error(const std::filesystem::path& target_dir, int error);
Error write_error(const std::string& path, int error);

}  // namespace kt
