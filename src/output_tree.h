// One run's output tree, shared by the writing threads: the record of the paths the run claimed
// and the files it wrote, the directory handles (output_dirs.cpp), the files on disk that the
// run's paths reached (output_claims.cpp) and the files staged until the run completes
// (output_stage.cpp). The run makes it and passes it to every step that writes; the writers
// and the run's lifecycle are declared in output.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>

#include <filesystem>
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

// An open directory of the tree, and whether this run created it (then no file in it predates
// the run).
struct OpenedDirectory {
  DirectoryPtr directory;
  bool created = false;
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
    FileId id;              // the temporary's file
    bool target_missing = false;
  };

  // output_dirs.cpp
  Result<DirectoryPtr> directory_locked(const std::vector<std::string>& components, size_t count,
                                        const std::string& key, const std::filesystem::path& target_dir);
  DirectoryPtr cached_locked(const std::string& key);
  void remember_locked(std::string key, DirectoryPtr directory);
  DirectoryPtr root_descriptor();
  std::vector<std::string> created_directories();

  // output_stage.cpp
  Result<void> replace(int dir_fd, const std::string& name, const std::string& path,
                       std::string_view text, std::optional<FileId> old_id, nlink_t old_links);
  Result<void> stage(int dir_fd, const std::string& key, const std::string& name,
                     const std::string& path, std::string_view text, bool target_missing);
  void drop_staged(const std::string& path);
  Error collision_on_commit(int dir_fd, const std::string& name,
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
  std::unordered_set<std::string> created_;
  std::vector<std::filesystem::path> created_root_path_;

  // Claims of files and directories on disk.
  std::mutex claims_mutex_;
  std::unordered_map<FileId, std::string, FileIdHash> file_claims_;
  std::unordered_map<FileId, std::string, FileIdHash> directory_claims_;

  // Staged files by their path. Every change to the disk (a directory or file created, a file
  // staged) happens under a shared hold of `changes_`; `abandon` holds it alone, and after it
  // nothing changes.
  std::shared_mutex changes_;
  bool abandoned_ = false;
  bool committed_ = false;
  std::mutex staged_mutex_;
  std::unordered_map<std::string, StagedFile> staged_;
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
