#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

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

// The root used for file-system calls: an empty root means the current directory.
fs::path effective_root(const fs::path& root) {
  return root.empty() ? fs::path(".") : root;
}

// Creates the output root with its missing parents.
Result<void> create_root(const fs::path& root, const fs::path& target_dir) {
  if (root.empty()) return {};
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec)
    return fail_with(fmt::format("Failed to create directory: {}", path_display(target_dir)),
                     Error(os_error_message(ec)));
  return {};
}

// Canonical form of the (existing) root.
Result<fs::path> canonical_root(const fs::path& root, const fs::path& target_dir) {
  std::error_code ec;
  fs::path canonical = fs::canonical(effective_root(root), ec);
  if (ec)
    return fail_with(fmt::format("Failed to create directory: {}", path_display(target_dir)),
                     Error(os_error_message(ec)));
  return canonical;
}

// Creates root/components... one directory at a time. An existing entry on the way must be a
// directory that resolves inside the canonical root, so that a link planted in the tree cannot
// carry the write (or the creation of further directories) elsewhere. `file_path` names the
// file the directories are for, in the containment error.
Result<void> create_dirs_inside(const fs::path& root, const fs::path& canonical_root,
                                const std::vector<std::string>& components, const fs::path& file_path) {
  fs::path target = root;
  for (const auto& c : components) target /= c;
  auto failed = [&](std::string cause) {
    return fail_with(fmt::format("Failed to create directory: {}", path_display(target)),
                     Error(std::move(cause)));
  };
  fs::path current = root;
  for (const auto& component : components) {
    current /= component;
    if (::mkdir(current.c_str(), 0777) == 0) continue;
    int error = errno;
    if (error != EEXIST) return failed(os_error_message(error));
    std::error_code ec;
    fs::path resolved = fs::canonical(current, ec);
    if (ec) return failed(os_error_message(ec));
    if (!path_starts_with(resolved, canonical_root)) return std::unexpected(outside_root_error(file_path));
    if (!fs::is_directory(resolved, ec)) return failed(os_error_message(EEXIST));
  }
  return {};
}

// Where the link chain starting at `path` ends, with every directory resolved; the final
// name may not exist (a dangling link). ELOOP when the chain does not end.
Result<fs::path> resolve_link_chain(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return fail(os_error_message(ec));
    path = target.is_absolute() ? target : path.parent_path() / target;
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
      path = fs::weakly_canonical(path, ec);
    } else {
      path = fs::weakly_canonical(path.parent_path(), ec) / name;
    }
    if (ec) return fail(os_error_message(ec));
  }
  return fail(os_error_message(ELOOP));
}

// Opens `path` for writing (create or truncate) without following a link at its name. A link
// there is followed only when it ends inside the canonical root; otherwise the containment
// error. Other failures get the context "Failed to write: {}".
Result<int> open_for_write(const fs::path& path, const fs::path& canonical_root) {
  auto failed = [&](int error) {
    return fail_with(fmt::format("Failed to write: {}", path_display(path)), Error(os_error_message(error)));
  };
  constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd >= 0) return fd;
  int error = errno;
  struct stat st;
  if (error != ELOOP || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return failed(error);
  auto target = resolve_link_chain(path);
  if (!target || *target == canonical_root || !path_starts_with(*target, canonical_root)) {
    return std::unexpected(outside_root_error(path));
  }
  // The resolved target has no link in its directories, and one at its name is refused.
  fd = ::open(target->c_str(), flags, 0666);
  if (fd < 0) return failed(errno);
  return fd;
}

// Writes `text` to `path` in one step: create or truncate, write, close.
Result<void> write_whole_file(const fs::path& path, const fs::path& canonical_root, std::string_view text) {
  auto failed = [&](int error) {
    return fail_with(fmt::format("Failed to write: {}", path_display(path)), Error(os_error_message(error)));
  };
  int fd = KT_TRY(open_for_write(path, canonical_root));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return failed(error);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return failed(errno);
  return {};
}

// The shared steps of `write_object_file` and `write_file` after the path is known: directory
// creation, the write and the record. `dirs` are the encoded directory components below the
// root.
Result<void> write_below_root(const Settings& settings, const std::vector<std::string>& dirs,
                              const fs::path& path, std::string_view text) {
  const fs::path& root = settings.output_dir;
  fs::path target_dir = root;
  for (const auto& d : dirs) target_dir /= d;
  KT_TRY(create_root(root, target_dir));
  fs::path canonical = KT_TRY(canonical_root(root, target_dir));
  KT_TRY(create_dirs_inside(root, canonical, dirs, path));
  KT_TRY(write_whole_file(path, canonical, text));
  record_written_file(settings, path);
  return {};
}

Result<void> refuse_empty_component(const fs::path& path, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    if (name.empty()) {
      return failf("refusing to write {}: an empty name cannot be a path component", path_display(path));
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

std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string> components;
  const std::string& text = path.native();
  size_t pos = 0;
  if (text.starts_with('/')) components.emplace_back("/");
  while (pos < text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view name = std::string_view(text).substr(pos, end - pos);
    bool leading = components.empty();
    if (!name.empty() && (name != "." || leading)) components.emplace_back(name);
    pos = end + 1;
  }
  return components;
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

// ---------------------------------------------------------------------------------------
// Trackers

Result<void> claim_write_target(const Settings& settings, const fs::path& path, std::string_view description,
                                std::string_view text) {
  std::lock_guard lock(settings.write_targets.mutex);
  auto& targets = settings.write_targets.targets;
  auto it = targets.find(path);
  if (it == targets.end()) {
    targets.emplace(path, WriteTarget{std::string(description), std::string(text)});
    return {};
  }
  if (it->second.content == text) return {};
  return failf(
      "filename collision: {} and {} both map to {} — their filenames are derived from a lossy mapping and "
      "are not unique; the second object would silently overwrite the first",
      it->second.description, description, path_display(path));
}

void record_written_file(const Settings& settings, const fs::path& path) {
  std::lock_guard lock(settings.written_files.mutex);
  settings.written_files.paths.insert(path);
}

// ---------------------------------------------------------------------------------------
// Writers

Result<void> write_object_file(const Settings& settings, std::string_view dir1, std::string_view dir2,
                               std::string_view name, std::string_view text) {
  std::vector<std::string> dirs = {encode_path_component(dir1), encode_path_component(dir2)};
  fs::path path = settings.output_dir / dirs[0] / dirs[1] / (encode_path_component(name) + ".sql");
  KT_TRY(refuse_empty_component(path, {dir1, dir2, name}));
  KT_TRY(check_inside_root(settings.output_dir, path));
  KT_TRY(claim_write_target(settings, path, describe(dir2, text), text));
  return write_below_root(settings, dirs, path, group_statements(text));
}

Result<void> write_file(const Settings& settings, std::string_view dir, std::string_view file_name,
                        std::string_view text) {
  std::vector<std::string> dirs = {encode_path_component(dir)};
  fs::path path = settings.output_dir / dirs[0] / encode_path_component(file_name);
  KT_TRY(refuse_empty_component(path, {dir, file_name}));
  KT_TRY(check_inside_root(settings.output_dir, path));
  KT_TRY(claim_write_target(settings, path, describe(file_name, text), text));
  return write_below_root(settings, dirs, path, text);
}

Result<void> write_extension_manifest(const Settings& settings, std::string_view text) {
  const fs::path& root = settings.output_dir;
  fs::path path = root / "extensions.sql";
  KT_TRY(create_root(root, root));
  fs::path canonical = KT_TRY(canonical_root(root, root));
  KT_TRY(write_whole_file(path, canonical, group_statements(text)));
  record_written_file(settings, path);
  return {};
}

// ---------------------------------------------------------------------------------------
// Write summary

std::string write_category(const fs::path& root, const fs::path& path) {
  auto components = path_components(path);
  auto root_components = path_components(root);
  std::vector<std::string> relative;
  size_t start = path_starts_with(path, root) ? root_components.size() : 0;
  relative.assign(components.begin() + static_cast<std::ptrdiff_t>(start), components.end());

  std::vector<std::string> names;
  for (const auto& c : relative) {
    if (c != "/" && c != "." && c != ".." && is_valid_utf8(c)) names.push_back(c);
  }
  if (names.size() == 1 && names[0] == "extensions.sql") return "extensions manifest";
  if (names.size() == 2 && names[1] == "default_privileges.sql") return "default-privilege files";
  if (names.size() == 2 && names[1] == "schema.sql") return "schemas";
  if (names.size() == 2 && names[0] == "globals") return "globals files";
  if (names.size() == 3) {
    std::string kind = names[1];
    for (char& c : kind) {
      if (c == '_') c = ' ';
    }
    return kind;
  }
  // The stem of the relative path's last name: without its final extension, a leading dot
  // not counting as one.
  if (relative.empty()) return "other";
  const std::string& last = relative.back();
  if (last == "/" || last == "." || last == "..") return "other";
  std::string stem = last;
  size_t dot = last.rfind('.');
  if (dot != std::string::npos && dot > 0) stem = last.substr(0, dot);
  if (!is_valid_utf8(stem)) return "other";
  return stem;
}

namespace {

std::string summary_line_locked(const Settings& settings) {
  const auto& paths = settings.written_files.paths;
  std::string root = path_display(settings.output_dir);
  if (paths.empty()) return fmt::format("Wrote: nothing (0 files under {})", root);
  std::map<std::string, size_t> counts;
  for (const auto& path : paths) ++counts[write_category(settings.output_dir, path)];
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
