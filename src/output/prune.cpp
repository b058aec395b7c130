#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "base/console.h"
#include "base/text.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "output/tree.h"

namespace kt {

namespace fs = std::filesystem;

namespace {

bool spares(const std::set<std::string>& spared_kinds, std::string_view kind) {
  return spared_kinds.contains(std::string(kind)) || spared_kinds.contains(encode_path_component(kind));
}

// True when `relative` (the components of a layout position below the root) belongs to a
// spared pass.
bool is_spared(const std::vector<std::string>& relative, const std::set<std::string>& spared_kinds) {
  if (spared_kinds.empty()) return false;
  size_t n = relative.size();
  if (n == 3 && spared_kinds.contains(relative[1])) return true;
  if (n == 1) {
    const auto* kind = kind_file_named(kRootFileKinds, relative[0]);
    if (kind && spares(spared_kinds, kind->kind)) return true;
  }
  if (n == 2) {
    const auto* kind = kind_file_named(kSchemaFileKinds, relative[1]);
    if (kind && spares(spared_kinds, kind->kind)) return true;
  }
  if (spared_kinds.contains("globals") && n >= 2 && relative[0] == "globals") {
    if (n == 3 && relative[1] == "roles") return true;
    if (n == 2 && (relative[1] == "role_memberships.sql" || relative[1] == "default_privileges.sql" ||
                   relative[1] == "settings.sql")) {
      return true;
    }
  }
  return false;
}

bool is_kind_directory(std::string_view name) {
  return std::ranges::find(kKindDirectories, name) != std::end(kKindDirectories);
}

// A file name the writer gives an object: an encoded stem (which never begins with ".") and
// ".sql".
bool is_object_file_name(std::string_view name) {
  return name.size() > 4 && !name.starts_with('.') && name.ends_with(".sql");
}

// The file names the writer puts directly in a schema directory (and in globals/).
bool is_schema_file_name(std::string_view schema, std::string_view name) {
  if (kind_file_named(kSchemaFileKinds, name)) return true;
  return schema == "globals" && (name == "role_memberships.sql" || name == "settings.sql");
}

Error os_error(std::string context, int error) {
  Error cause(os_error_message(error));
  cause.add_context(std::move(context));
  return cause;
}

struct Entry {
  std::string name;
  bool directory = false;  // a real directory, never a link to one
};

// What the walk does with a stale file: removes it (prune), or only counts it.
enum class StaleAction { remove, count };

// How many stale files a message names; it tells how many more there are.
constexpr size_t kStaleFilesNamed = 10;

// The stale files the walk met: their number, and the first kStaleFilesNamed of their paths
// relative to the root in byte order, whatever order the directories list them in.
class StaleFiles {
 public:
  void add(const std::vector<std::string>& relative) {
    ++count_;
    std::string path = join(relative, "/");
    if (first_.size() == kStaleFilesNamed && path >= *first_.rbegin()) return;
    first_.insert(std::move(path));
    if (first_.size() > kStaleFilesNamed) first_.erase(std::prev(first_.end()));
  }

  size_t count() const { return count_; }

  // One indented line per file named, then "and N more" for those left unnamed; each line
  // after a line end. A line end in a name is shown escaped, so that each name keeps its line.
  std::string listing() const {
    std::string text;
    for (const std::string& path : first_) {
      std::string shown = path_display(path);
      for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at)) {
        shown.replace(at, 1, "\\x0a");
      }
      text += "\n  " + shown;
    }
    if (count_ > first_.size()) text += fmt::format("\n  and {} more", count_ - first_.size());
    return text;
  }

 private:
  size_t count_ = 0;
  std::set<std::string> first_;
};

// Looks the files of one directory up in the record of written files, by the paths the writers
// give them (see `path_below`), each made in one buffer.
class WrittenIn {
 public:
  // `directory`: the directory's components below `written_root`, the root as the writers made
  // the recorded paths from it.
  WrittenIn(const fs::path& written_root, const PathSet& written, const std::vector<std::string>& directory)
      : written_(written), path_(written_root.native()) {
    for (const std::string& name : directory) append(name);
    directory_length_ = path_.size();
  }

  // True when the run wrote the file `name` of the directory.
  bool contains(std::string_view name) {
    path_.resize(directory_length_);
    append(name);
    return written_.contains(path_);
  }

 private:
  void append(std::string_view name) {
    if (!path_.empty() && path_.back() != '/') path_ += '/';
    path_ += name;
  }

  const PathSet& written_;
  std::string path_;
  size_t directory_length_ = 0;
};

// The walk of prune over the layout positions, from the descriptor of each directory it
// enters; it never follows a link. Counting, it meets the very files that prune removes and
// changes nothing.
class Pruner {
 public:
  // `root`: the canonical root the walk starts from; `written_root`: the root as the writers
  // made the paths of `written` from it.
  Pruner(const fs::path& root, const fs::path& written_root, const PathSet& written,
         const std::set<std::string>& spared_kinds, StaleAction action)
      : root_(root), written_root_(written_root), written_(written), spared_kinds_(spared_kinds), action_(action) {}

  // The stale files met: removed, or counted.
  const StaleFiles& stale() const { return stale_; }

  // The whole tree, or only the directory `only` of the root (globals/).
  Result<void> prune_root(int root_fd, std::optional<std::string_view> only) {
    WrittenIn written(written_root_, written_, {});
    for (const Entry& entry : KT_TRY(list(root_fd, {}))) {
      if (only && entry.name != *only) continue;
      if (entry.directory) {
        if (!entry.name.starts_with('.')) KT_TRY(prune_schema(root_fd, entry.name));
      } else if (kind_file_named(kRootFileKinds, entry.name)) {
        KT_TRY(remove_if_stale(root_fd, written, {}, entry.name));
      }
    }
    return {};
  }

 private:
  // <schema>/: its own files, its kind directories (and roles/ of globals/); the directory
  // itself goes when prune emptied it.
  Result<void> prune_schema(int root_fd, const std::string& schema) {
    FileDescriptor fd = KT_TRY(open_directory(root_fd, {schema}));
    WrittenIn written(written_root_, written_, {schema});
    bool removed_any = false;
    for (const Entry& entry : KT_TRY(list(fd.get(), {schema}))) {
      if (!entry.directory) {
        if (is_schema_file_name(schema, entry.name)) {
          removed_any |= KT_TRY(remove_if_stale(fd.get(), written, {schema}, entry.name));
        }
      } else if (is_kind_directory(entry.name) || (schema == "globals" && entry.name == "roles")) {
        removed_any |= KT_TRY(prune_kind(fd.get(), schema, entry.name));
      }
    }
    if (removed_any) remove_if_empty(root_fd, schema);
    return {};
  }

  // <schema>/<kind>/: its object files; true when prune emptied and removed it.
  Result<bool> prune_kind(int schema_fd, const std::string& schema, const std::string& kind) {
    FileDescriptor fd = KT_TRY(open_directory(schema_fd, {schema, kind}));
    const std::vector<std::string> directory = {schema, kind};
    WrittenIn written(written_root_, written_, directory);
    bool removed_any = false;
    for (const Entry& entry : KT_TRY(list(fd.get(), directory))) {
      if (!entry.directory && is_object_file_name(entry.name)) {
        removed_any |= KT_TRY(remove_if_stale(fd.get(), written, directory, entry.name));
      }
    }
    return removed_any && remove_if_empty(schema_fd, kind);
  }

  // Removes the entry `name` of the directory `dir_fd` (at `directory`), a layout position,
  // unless this run wrote it or its pass is spared; a link goes as a link. True when it was
  // removed; counting, the entry stays.
  Result<bool> remove_if_stale(int dir_fd, WrittenIn& written, const std::vector<std::string>& directory,
                               const std::string& name) {
    if (written.contains(name)) return false;
    std::vector<std::string> relative = directory;
    relative.push_back(name);
    if (is_spared(relative, spared_kinds_)) return false;
    if (action_ == StaleAction::count) {
      stale_.add(relative);
      return false;
    }
    if (::unlinkat(dir_fd, relative.back().c_str(), 0) != 0) {
      if (errno == ENOENT) return false;
      return std::unexpected(prune_error_context(Error(os_error_message(errno)), display(relative)));
    }
    stale_.add(relative);
    return true;
  }

  // Removes the directory `name` of `parent_fd` when it is empty; any failure leaves it.
  static bool remove_if_empty(int parent_fd, const std::string& name) {
    return ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0;
  }

  Result<FileDescriptor> open_directory(int parent_fd, const std::vector<std::string>& relative) {
    int fd = ::openat(parent_fd, relative.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      return std::unexpected(
          os_error(fmt::format("reading output directory {}", path_display(display(relative))), errno));
    }
    return FileDescriptor(fd);
  }

  // The entries of the directory `dir_fd` (at `relative`), each with its type taken without
  // following a link.
  Result<std::vector<Entry>> list(int dir_fd, const std::vector<std::string>& relative) {
    fs::path shown = display(relative);
    int copy = ::dup(dir_fd);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (dir == nullptr) {
      int error = errno;
      if (copy >= 0) ::close(copy);
      return std::unexpected(
          os_error(fmt::format("reading output directory {}", path_display(shown)), error));
    }
    ::rewinddir(dir);
    std::vector<Entry> entries;
    Result<std::vector<Entry>> result;
    while (true) {
      errno = 0;
      const dirent* item = ::readdir(dir);
      if (item == nullptr) {
        if (errno != 0) {
          result =
              std::unexpected(os_error(fmt::format("reading entry under {}", path_display(shown)), errno));
        }
        break;
      }
      std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      bool directory = item->d_type == DT_DIR;
      if (item->d_type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          result = std::unexpected(os_error(fmt::format("stat-ing {}", path_display(shown / name)), errno));
          break;
        }
        directory = S_ISDIR(st.st_mode);
      }
      entries.push_back({std::move(name), directory});
    }
    ::closedir(dir);
    if (!result) return result;
    return entries;
  }

  fs::path display(const std::vector<std::string>& relative) const {
    fs::path path = root_;
    for (const auto& c : relative) path /= c;
    return path;
  }

  const fs::path& root_;
  const fs::path& written_root_;
  const PathSet& written_;
  const std::set<std::string>& spared_kinds_;
  const StaleAction action_;
  StaleFiles stale_;
};

// The stale files of the tree below `output_dir` (all of it, or its directory `only`): removed
// or counted, their number and first names; none when the root does not exist. `canonical_root`
// receives the root the walk started from.
Result<StaleFiles> walk_stale_files(const fs::path& output_dir, OutputTree& tree,
                                    const std::set<std::string>& spared_kinds, StaleAction action,
                                    std::optional<std::string_view> only, fs::path& canonical_root) {
  std::error_code ec;
  fs::file_status root_status = fs::status(output_dir, ec);
  if (ec || !fs::exists(root_status)) return StaleFiles();
  fs::path root = fs::canonical(output_dir, ec);
  if (ec) {
    Error error(os_error_message(ec));
    error.add_context(fmt::format("resolving output directory {}", path_display(output_dir)));
    return std::unexpected(std::move(error));
  }
  int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0)
    return std::unexpected(os_error(fmt::format("reading output directory {}", path_display(root)), errno));
  FileDescriptor root_dir(root_fd);
  // The writers have finished: the record is read in place, each file found on disk looked up
  // by the path the writers give a file at its position.
  std::lock_guard lock(tree.written_files.mutex);
  Pruner pruner(root, tree.root_path(), tree.written_files.paths, spared_kinds, action);
  KT_TRY(pruner.prune_root(root_dir.get(), only));
  canonical_root = std::move(root);
  return pruner.stale();
}

}  // namespace

std::set<std::string> written_relative_paths(const fs::path& root, const PathSet& written) {
  const size_t root_depth = path_components(root).size();
  std::set<std::string> relative;
  for (const auto& path : written) {
    if (!path_starts_with(path, root)) continue;
    auto components = path_components(path);
    relative.insert(join(std::vector<std::string>(
                             components.begin() + static_cast<std::ptrdiff_t>(root_depth), components.end()),
                         "/"));
  }
  return relative;
}

Error prune_error_context(Error removal_error, const fs::path& path) {
  removal_error.add_context(fmt::format("pruning stale file {}", path_display(path)));
  return removal_error;
}

Result<void> prune_stale_files(const Settings& settings, OutputTree& tree,
                               const std::set<std::string>& spared_kinds, std::FILE* out) {
  if (!settings.prune) return {};
  fs::path root;
  const StaleFiles removed = KT_TRY(
      walk_stale_files(settings.output_dir, tree, spared_kinds, StaleAction::remove, std::nullopt, root));
  if (removed.count() > 0) {
    print_line(out, fmt::format("Pruned {} stale file(s) from {}{}", removed.count(), path_display(root),
                                removed.listing()));
  }
  return {};
}

void warn_of_stale_files(const Settings& settings, OutputTree& tree, const std::set<std::string>& spared_kinds,
                         StaleScope scope, std::FILE* err) {
  const bool globals = scope == StaleScope::globals;
  const fs::path shown = globals ? settings.output_dir / "globals" : settings.output_dir;
  fs::path root;
  Result<StaleFiles> stale =
      walk_stale_files(settings.output_dir, tree, spared_kinds, StaleAction::count,
                       globals ? std::optional<std::string_view>("globals") : std::nullopt, root);
  if (!stale) {
    // The tree is written; what could not be looked at is told, and the run stands.
    print_line(err, fmt::format("warning: could not look for files in {} that this run did not write: {}",
                                path_display(shown), stale.error().one_line()));
    return;
  }
  if (stale->count() == 0) return;
  const bool one = stale->count() == 1;
  print_line(
      err, fmt::format(
               "warning: {} {} in {} {} not written by this run ({}?); {} {}{}", stale->count(),
               one ? "file" : "files", path_display(shown), one ? "was" : "were",
               globals ? (one ? "a role the database no longer names" : "roles the database no longer names")
                       : (one ? "an object no longer in the database" : "objects no longer in the database"),
               globals ? "a run of the whole tree with --prune removes" : "--prune removes",
               one ? "it" : "them", stale->listing()));
}

}  // namespace kt
