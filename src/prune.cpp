#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "console.h"
#include "kinds.h"
#include "output.h"
#include "output_tree.h"
#include "text.h"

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

// The walk of prune over the layout positions, from the descriptor of each directory it
// enters; it never follows a link.
class Pruner {
 public:
  Pruner(const fs::path& root, const std::set<std::string>& kept, const std::set<std::string>& spared_kinds)
      : root_(root), kept_(kept), spared_kinds_(spared_kinds) {}

  size_t removed() const { return removed_; }

  Result<void> prune_root(int root_fd) {
    for (const Entry& entry : KT_TRY(list(root_fd, {}))) {
      if (entry.directory) {
        if (!entry.name.starts_with('.')) KT_TRY(prune_schema(root_fd, entry.name));
      } else if (kind_file_named(kRootFileKinds, entry.name)) {
        KT_TRY(remove_if_stale(root_fd, {entry.name}));
      }
    }
    return {};
  }

 private:
  // <schema>/: its own files, its kind directories (and roles/ of globals/); the directory
  // itself goes when prune emptied it.
  Result<void> prune_schema(int root_fd, const std::string& schema) {
    FileDescriptor fd = KT_TRY(open_directory(root_fd, {schema}));
    bool removed_any = false;
    for (const Entry& entry : KT_TRY(list(fd.get(), {schema}))) {
      if (!entry.directory) {
        if (is_schema_file_name(schema, entry.name)) {
          removed_any |= KT_TRY(remove_if_stale(fd.get(), {schema, entry.name}));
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
    bool removed_any = false;
    for (const Entry& entry : KT_TRY(list(fd.get(), {schema, kind}))) {
      if (!entry.directory && is_object_file_name(entry.name)) {
        removed_any |= KT_TRY(remove_if_stale(fd.get(), {schema, kind, entry.name}));
      }
    }
    return removed_any && remove_if_empty(schema_fd, kind);
  }

  // Removes the entry at the layout position `relative` (its last component a name in
  // `dir_fd`) unless this run wrote it or its pass is spared; a link goes as a link. True when
  // it was removed.
  Result<bool> remove_if_stale(int dir_fd, const std::vector<std::string>& relative) {
    if (kept_.contains(join(relative, "/")) || is_spared(relative, spared_kinds_)) return false;
    if (::unlinkat(dir_fd, relative.back().c_str(), 0) != 0) {
      if (errno == ENOENT) return false;
      return std::unexpected(prune_error_context(Error(os_error_message(errno)), display(relative)));
    }
    ++removed_;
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
  const std::set<std::string>& kept_;
  const std::set<std::string>& spared_kinds_;
  size_t removed_ = 0;
};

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
  std::error_code ec;
  fs::file_status root_status = fs::status(settings.output_dir, ec);
  if (ec || !fs::exists(root_status)) return {};
  fs::path root = fs::canonical(settings.output_dir, ec);
  if (ec) {
    Error error(os_error_message(ec));
    error.add_context(fmt::format("resolving output directory {}", path_display(settings.output_dir)));
    return std::unexpected(std::move(error));
  }
  std::set<std::string> kept;
  {
    std::lock_guard lock(tree.written_files.mutex);
    kept = written_relative_paths(settings.output_dir, tree.written_files.paths);
  }
  int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0)
    return std::unexpected(os_error(fmt::format("reading output directory {}", path_display(root)), errno));
  FileDescriptor root_dir(root_fd);
  Pruner pruner(root, kept, spared_kinds);
  KT_TRY(pruner.prune_root(root_dir.get()));
  if (pruner.removed() > 0) {
    print_line(out, fmt::format("Pruned {} stale file(s) from {}", pruner.removed(), path_display(root)));
  }
  return {};
}

}  // namespace kt
