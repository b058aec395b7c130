// Path encoding and containment: how object names become path components below the output
// root, and the checks that keep every path inside it.
#include "base/console.h"
#include "base/text.h"
#include "output/tree.h"

namespace kt {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Path mapping and containment

std::string encode_path_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool segment_start = true;
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative, pass the test against 0x20 and
    // be encoded; the cast keeps non-ASCII text as it is.
    auto c = static_cast<unsigned char>(ch);
    // Only ASCII code points are ever encoded, and the flag ends false after every other code
    // point, so walking bytes gives the same result as walking code points.
    if (c == '%' || c == '/' || c == '\\' || c < 0x20) {
      // Encoding "%" itself keeps names apart: "a/b" becomes "a%2Fb", while a name that is already
      // "a%2Fb" becomes "a%252Fb".
      out += fmt::format("%{:02X}", static_cast<unsigned>(c));
      segment_start = (c == '/' || c == '\\');
    } else if (c == '.' && segment_start) {
      // One encoded dot is enough to defuse "..", which becomes "%2E.".
      out += "%2E";
      segment_start = false;
    } else {
      out += ch;
      segment_start = false;
    }
  }
  return out;
}

// Replaces the contents of `out` with views into `text`, so they last only as long as its bytes
// do. ".." is kept as a component, not resolved.
void component_views(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  if (text.starts_with('/')) out.push_back(text.substr(0, 1));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view name = text.substr(pos, end - pos);
    // Only a "." that comes first is kept: "./a/./b" gives ".", "a", "b", whereas "/./a" gives
    // "/", "a".
    bool leading = out.empty();
    if (!name.empty() && (name != "." || leading)) out.push_back(name);
    pos = end + 1;
  }
}

std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string_view> views;
  component_views(path.native(), views);
  return {views.begin(), views.end()};
}

// Whole components are compared, so "/out2/a" does not start with "/out". An empty prefix matches
// every path.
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
  // The root's own components are skipped, so a root such as "../out" is accepted. Beyond it ".."
  // is refused even where it would resolve to a place inside, as in "out/a/../b". "/" can turn up
  // here only when the root is empty and the path absolute.
  for (size_t i = root_components.size(); i < components.size(); ++i) {
    const std::string& c = components[i];
    if (c == "/" || c == "." || c == "..") {
      return failf("refusing to write outside the output directory: {} (path component {} escapes {})",
                   path_display(path), c, path_display(root));
    }
  }
  return {};
}

Result<void> check_schema_directory(std::string_view schema,
                                    std::optional<std::string_view> globals_opt_out) {
  std::string directory = encode_path_component(schema);
  if (directory == "globals" && globals_opt_out) {
    return failf(
        "schema \"globals\" collides with the cluster globals: both would be written to the directory "
        "globals/ of the output tree. Leave the cluster globals out ({}) or the schema (--exclude globals)",
        *globals_opt_out);
  }
  if (directory == "extensions.sql") {
    return fail(
        "schema \"extensions.sql\" collides with the extension manifest: its directory would take the "
        "place of the file extensions.sql of the output tree. Leave the schema out (--exclude "
        "extensions.sql)");
  }
  return {};
}

// Joins `names` to the root as they stand, so they must be encoded already.
std::string path_below(const fs::path& root, std::initializer_list<std::string_view> names) {
  size_t size = root.native().size();
  for (std::string_view name : names) size += name.size() + 1;
  std::string path;
  path.reserve(size);
  path = root.native();
  for (std::string_view name : names) {
    // A root of "/" gets no second slash, and an empty root gives a relative path.
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
  }
  return path;
}

// `path` must be `root` joined with `names`. Plain names cannot lead out of the root, so the path
// is split and compared only when one of them is not plain.
Result<void> check_below_root(const fs::path& root, const std::string& path,
                              std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
      return check_inside_root(root, fs::path(path));
    }
  }
  return {};
}


// The containment check drops empty components and so accepts them: "out", "" and "t.sql" join to
// "out/t.sql", one directory too high. This check catches that case.
Result<void> refuse_empty_component(const std::string& path, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    if (name.empty()) {
      return failf("refusing to write {}: an empty name cannot be a path component", path_display(fs::path(path)));
    }
  }
  return {};
}


}  // namespace kt
