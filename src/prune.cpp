#include <mutex>
#include <system_error>

#include "console.h"
#include "output.h"
#include "text.h"

namespace kt {

namespace fs = std::filesystem;

namespace {

// True when a directory entry name has the extension "sql" exactly: the text after its last
// dot, where a name that is only a leading dot and "sql" has none.
bool has_sql_extension(const std::string& name) {
  if (name == "..") return false;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return std::string_view(name).substr(dot + 1) == "sql";
}

bool spares(const std::set<std::string>& spared_kinds, std::string_view kind) {
  return spared_kinds.contains(std::string(kind)) || spared_kinds.contains(encode_path_component(kind));
}

// True when `relative` (the components of a file below the root) belongs to a spared pass.
bool is_spared(const std::vector<std::string>& relative, const std::set<std::string>& spared_kinds) {
  if (spared_kinds.empty()) return false;
  size_t n = relative.size();
  if (n >= 3 && spared_kinds.contains(relative[1])) return true;
  if (n == 1 && relative[0] == "extensions.sql" && spares(spared_kinds, "extensions")) return true;
  if (n == 2 && relative[1] == "schema.sql" && spares(spared_kinds, "schemas")) return true;
  if (n == 2 && relative[1] == "default_privileges.sql" && spares(spared_kinds, "default_privileges")) {
    return true;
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

Error io_error(std::string context, const std::error_code& ec) {
  Error error(os_error_message(ec));
  error.add_context(std::move(context));
  return error;
}

}  // namespace

std::set<fs::path> canonical_written_paths(const std::set<fs::path>& written) {
  std::set<fs::path> canonical;
  for (const auto& path : written) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) canonical.insert(std::move(resolved));
  }
  return canonical;
}

Error prune_error_context(Error removal_error, const fs::path& path) {
  removal_error.add_context(fmt::format("pruning stale file {}", path_display(path)));
  return removal_error;
}

Result<void> walk_output_dir(const fs::path& dir, const fs::path& root, const std::set<fs::path>& kept,
                             const std::set<std::string>& spared_kinds, size_t& removed) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(io_error(fmt::format("reading output directory {}", path_display(dir)), ec));
  const size_t root_depth = path_components(root).size();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_error(fmt::format("reading entry under {}", path_display(dir)), ec));
    const fs::path& path = it->path();
    std::string name = path.filename().native();
    fs::file_status status = it->symlink_status(ec);
    if (ec) return std::unexpected(io_error(fmt::format("stat-ing {}", path_display(path)), ec));

    if (fs::is_directory(status)) {
      // Hidden directories (.git and the like) belong to whoever keeps the tree.
      if (name.starts_with('.')) continue;
      KT_TRY(walk_output_dir(path, root, kept, spared_kinds, removed));
      std::error_code list_ec;
      fs::directory_iterator again(path, list_ec);
      if (!list_ec && again == fs::directory_iterator()) {
        std::error_code remove_ec;
        fs::remove(path, remove_ec);
      }
      continue;
    }

    if (!has_sql_extension(name)) continue;
    auto components = path_components(path);
    std::vector<std::string> relative(components.begin() + static_cast<std::ptrdiff_t>(root_depth),
                                      components.end());
    if (is_spared(relative, spared_kinds)) continue;
    std::error_code canon_ec;
    fs::path resolved = fs::canonical(path, canon_ec);
    if (canon_ec) continue;
    if (!path_starts_with(resolved, root) || kept.contains(resolved)) continue;
    std::error_code remove_ec;
    fs::remove(path, remove_ec);  // a link itself, never its target
    if (remove_ec) return std::unexpected(prune_error_context(Error(os_error_message(remove_ec)), path));
    ++removed;
  }
  if (ec) return std::unexpected(io_error(fmt::format("reading entry under {}", path_display(dir)), ec));
  return {};
}

Result<void> prune_stale_files(const Settings& settings, const std::set<std::string>& spared_kinds,
                               std::FILE* out) {
  if (!settings.prune) return {};
  std::error_code ec;
  fs::file_status root_status = fs::status(settings.output_dir, ec);
  if (ec || !fs::exists(root_status)) return {};
  fs::path root = fs::canonical(settings.output_dir, ec);
  if (ec) {
    return std::unexpected(
        io_error(fmt::format("resolving output directory {}", path_display(settings.output_dir)), ec));
  }
  std::set<fs::path> kept;
  {
    std::lock_guard lock(settings.written_files.mutex);
    kept = canonical_written_paths(settings.written_files.paths);
  }
  size_t removed = 0;
  KT_TRY(walk_output_dir(root, root, kept, spared_kinds, removed));
  if (removed > 0) {
    print_line(out, fmt::format("Pruned {} stale file(s) from {}", removed, path_display(root)));
  }
  return {};
}

}  // namespace kt
