// One run's output tree, shared by the writing threads: the record of the paths the run claimed
// and the files it wrote, the directory handles (output_dirs.cpp), the files on disk that the
// run's paths reached (output_claims.cpp) and the files staged until the run completes
// (output_stage.cpp). The run makes it and passes it to every step that writes; the writers
// and the run's lifecycle are declared in output.h.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>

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

#include "error.h"
#include "output.h"
#include "settings.h"

namespace kt {

using DirectoryPtr = std::shared_ptr<const FileDescriptor>;

// What the writer knows of a directory this run created. No file in it predates the run, so
// two of the run's paths can reach one file there only when the file system takes two names in
// it for one, and the second file then finds the first one's name taken: its files are created
// without looking up their identity, until a name is found taken (see
// `OutputTree::claim_created_files`).
struct CreatedDirectory {
  // Set once the files must be claimed as they are created.
  std::atomic<bool> claim_on_create{false};
  // The files created before were claimed (under the tree's scan mutex).
  bool scanned = false;
};

// An open directory of the tree, and whether this run created it.
struct OpenedDirectory {
  DirectoryPtr directory;
  bool created = false;
  CreatedDirectory* created_state = nullptr;  // when `created`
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
// ".", so no object's file can take such a name.
std::string temporary_name();
bool is_temporary_name(std::string_view name);

// Without an `OutputRun`, the first write opens the root, unlocked.
class OutputTree {
 public:
  OutputTree(std::filesystem::path root, WriteMode mode) : root_path_(std::move(root)), mode_(mode) {}
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  const std::filesystem::path& root_path() const { return root_path_; }
  WriteMode mode() const { return mode_; }

  // ---- The run's record (output_claims.cpp): which object claimed each path, and every file
  // written. Prune and the summary read it once the writers have finished.
  WriteTargetsTracker write_targets;
  WrittenFilesTracker written_files;

  // ---- Directories (output_dirs.cpp)

  // Opens the root, creating it and its missing parents; with `lock`, takes the lock that
  // keeps a second run out for as long as this tree is open. `target_dir` is named by errors.
  Result<void> open_root(bool lock, const std::filesystem::path& target_dir);
  // The directory made of `key`'s components ("s/tables"; "" for the root), created when
  // missing. Checked the first time the run meets it; the open ones are shared, up to a bound.
  Result<OpenedDirectory> directory(const std::string& key);
  // Closes every descriptor, the root's (and so the lock) included.
  void close();

  // ---- Files on disk (output_claims.cpp)

  // Claims the file `id` for the run's `path`: the error names both objects when another of
  // the run's paths reached the same file.
  Result<void> claim_file(FileId id, const std::string& path);
  // Forgets a claim on a file that is gone (its inode may be reused).
  void forget_file(FileId id);
  // The path that claimed the file `id`, or the empty text.
  std::string file_claimant(FileId id);
  // Claims, once, every file in the created directory `key` by the path its name gives, and has
  // the files created there from now on claimed as they are: called when the name `taken` there
  // is found taken, so that the file that took it is known by the path that wrote it. The file
  // at `taken` itself is left to the write that found it (it is that path's own when that path
  // wrote it before).
  void claim_created_files(const OpenedDirectory& directory, const std::string& key, std::string_view taken);
  // Claims the directory `id` for `key`: two keys reaching one directory are an error.
  Result<void> claim_directory(FileId id, const std::string& key);

  // ---- Staging (output_stage.cpp)

  // Puts `text` at `name` of the directory `key` (opened as `directory`), `path` being the
  // file's path as the writers carry it. In a staged tree, a changed or new file in a directory
  // that was there before is written under a temporary name beside its target until `commit`.
  Result<void> put(const OpenedDirectory& directory, const std::string& key,
                   const std::string& name, const std::string& path, std::string_view text);
  // Puts every staged file in place, then removes leftovers of the temporary name form.
  Result<void> commit();
  // Undoes what the run did to the tree: the staged files, the files in directories it
  // created, those directories and a root it created. Nothing is put in place afterwards.
  void abandon();

 private:
  struct CachedDirectory;
  struct StagedFile {
    std::string key;        // its directory
    std::string temporary;  // the name it is written under
    std::string name;       // its target's name
    bool target_missing = false;
  };

  // output_dirs.cpp
  Result<DirectoryPtr> directory_locked(const std::vector<std::string>& components, size_t count,
                                        const std::string& key, const std::filesystem::path& target_dir);
  DirectoryPtr cached_locked(const std::string& key);
  OpenedDirectory opened_root_locked();
  OpenedDirectory opened_locked(const std::string& key, DirectoryPtr directory);
  void remember_locked(std::string key, DirectoryPtr directory);
  DirectoryPtr root_descriptor();
  std::vector<std::string> created_directories();

  // output_stage.cpp
  Result<void> replace(int dir_fd, const std::string& name, const std::string& path,
                       std::string_view text, std::optional<FileId> old_id, nlink_t old_links);
  Result<void> stage(int dir_fd, const std::string& key, const std::string& name, const std::string& path,
                     std::string_view text, bool target_missing);
  void drop_staged(const std::string& path);
  Error collision_on_commit(int dir_fd, const std::string& key, const std::string& name,
                            const std::string& path);
  void remove_leftovers();

  const std::filesystem::path root_path_;
  const WriteMode mode_;

  // Directories: the root, the most recently used below it by key, the keys this run created,
  // and the directories of the root's path that this run created (deepest first).
  std::mutex directories_mutex_;
  DirectoryPtr root_;
  std::list<std::pair<std::string, DirectoryPtr>> recent_;
  std::unordered_map<std::string, std::list<std::pair<std::string, DirectoryPtr>>::iterator> by_key_;
  std::unordered_map<std::string, CreatedDirectory> created_;
  std::vector<std::filesystem::path> created_root_path_;
  CreatedDirectory root_created_;  // when the run created the root

  // Claims of files on disk, in shards by identity so that the writing threads seldom wait for
  // each other, and of directories.
  static constexpr size_t kShards = 16;
  struct alignas(64) ClaimShard {
    std::mutex mutex;
    std::unordered_map<FileId, std::string_view, FileIdHash> files;  // the paths lie in `blocks`
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free_at = nullptr;  // the unused end of the last block
    size_t free_bytes = 0;
    // A copy of `path` that lasts as long as the shard, made in blocks rather than one by one.
    std::string_view keep(std::string_view path);
    // Claims `id` for `path` unless it is claimed: the path that holds it.
    std::string_view claim(FileId id, std::string_view path);
  };
  ClaimShard& claim_shard(FileId id) { return claim_shards_[FileIdHash{}(id) >> 60 & (kShards - 1)]; }
  std::array<ClaimShard, kShards> claim_shards_;
  std::mutex claims_mutex_;
  std::unordered_map<FileId, std::string, FileIdHash> directory_claims_;
  std::mutex scan_mutex_;

  // Staged files by their path. Every change to the disk (a directory or file created, a file
  // staged) happens under a shared hold of `changes_`; `abandon` holds it alone, and after it
  // nothing changes.
  std::shared_mutex changes_;
  bool abandoned_ = false;
  bool committed_ = false;
  struct alignas(64) StagedShard {
    std::mutex mutex;
    std::unordered_map<std::string, StagedFile> files;
  };
  StagedShard& staged_shard(const std::string& path) {
    return staged_shards_[std::hash<std::string>{}(path) % kShards];
  }
  std::array<StagedShard, kShards> staged_shards_;
  std::atomic<bool> any_staged_{false};
};

// The collision of two of the run's paths that reached one file, naming both objects.
Error same_file_error(OutputTree& tree, const std::string& first, const std::string& second);

// Writes the file `name` of the directory `key` below the root (its path as the writers carry
// it), now or on the writing threads (see `BackgroundWrites`), and records it.
Result<void> write_below_root(OutputTree& tree, std::string key, std::string name, std::string path,
                              std::string text, bool group);

// ---- Paths (output_paths.cpp)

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
