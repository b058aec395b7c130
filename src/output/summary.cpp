// The write summary: the line that counts the files a run wrote, by category.
#include <array>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

#include "base/console.h"
#include "base/text.h"
#include "layout/kinds.h"
#include "output/tree.h"

namespace kt {

namespace fs = std::filesystem;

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

// The category of an object file: its kind directory's name, "_" read as a blank, which is
// the summary the layout (layout/kinds.h) gives each kind of a directory, checked where it is
// built.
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
  if (name_count == 1) {
    if (const KindFile* kind = kind_file_named(kRootFileKinds, names[0])) return std::string(kind->summary);
  }
  if (name_count == 2) {
    if (const KindFile* kind = kind_file_named(kSchemaFileKinds, names[1])) return std::string(kind->summary);
  }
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

std::string summary_line_locked(OutputTree& tree) {
  const auto& paths = tree.written_files.paths;
  std::string root = path_display(tree.root_path());
  if (paths.empty()) return fmt::format("Wrote: nothing (0 files under {})", root);
  std::map<std::string, size_t> counts;
  const std::vector<std::string> root_components = path_components(tree.root_path());
  std::vector<std::string_view> scratch;
  // Most files are object files, whose directory decides their category: those are counted by
  // directory, and each directory is looked at once.
  struct DirectoryCount {
    std::optional<std::string> category;
    size_t files = 0;
  };
  std::unordered_map<std::string_view, DirectoryCount> by_directory;
  for (const std::string_view path : paths) {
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

std::string write_summary_line(OutputTree& tree) {
  std::lock_guard lock(tree.written_files.mutex);
  return summary_line_locked(tree);
}

void print_write_summary(OutputTree& tree, std::FILE* out) {
  std::lock_guard lock(tree.written_files.mutex);
  print_line(out, summary_line_locked(tree));
}

}  // namespace kt
