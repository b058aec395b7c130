// The writers: each object's text to its file below the output root, claimed first.
#include "base/console.h"
#include "base/text.h"
#include "output/tree.h"

namespace kt {

namespace fs = std::filesystem;

namespace {

// The first non-blank line of `text`, trimmed, or the empty text.
std::string_view first_non_blank_line(std::string_view text) {
  size_t pos = 0;
  // The bound includes text.size() so that substr stays valid for an empty text or one that ends
  // in a newline. On the last line end is text.size(), so pos becomes one more and the loop stops:
  // for "" it runs once, then pos is 1.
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

// Gives the name a collision error shows for an object: label "tables" and text "\n  CREATE TABLE
// a" make "tables: CREATE TABLE a", and a blank text leaves the label alone.
std::string describe(std::string_view label, std::string_view text) {
  std::string_view line = first_non_blank_line(text);
  if (line.empty()) return std::string(label);
  return fmt::format("{}: {}", label, line);
}

}  // namespace

PreparedText prepare_object_text(std::string_view dir2, std::string text) {
  PreparedText prepared;
  // The digest and the description both read the text, so they must be taken before it is moved
  // into the result.
  prepared.digest = content_digest(text);
  prepared.description = describe(dir2, text);
  prepared.text = std::move(text);
  return prepared;
}

Result<void> write_object_file(OutputTree& tree, std::string_view dir1, std::string_view dir2,
                               std::string_view name, std::string text) {
  return write_object_file(tree, dir1, dir2, name, prepare_object_text(dir2, std::move(text)));
}

Result<void> write_object_file(OutputTree& target, std::string_view dir1, std::string_view dir2,
                               std::string_view name, PreparedText prepared) {
  OutputTree& tree = target.owner();
  const std::string encoded1 = encode_path_component(dir1);
  const std::string encoded2 = encode_path_component(dir2);
  std::string file_name = encode_path_component(name);
  file_name += ".sql";
  std::string path = path_below(tree.root_path(), {encoded1, encoded2, file_name});
  // This takes the names as given, not their encoded forms. Both checks come before the claim, so
  // a refused path leaves no claim behind.
  KT_TRY(refuse_empty_component(path, {dir1, dir2, name}));
  KT_TRY(check_below_root(tree.root_path(), path, {encoded1, encoded2, file_name}));
  // A path already claimed with an equal digest passes and is written again; a different digest
  // returns the collision error before this call writes anything.
  KT_TRY(claim_write_target(tree, path, std::move(prepared.description), prepared.digest));
  return write_below_root(tree, target.background(), encoded1 + '/' + encoded2, std::move(file_name), std::move(path),
                          std::move(prepared.text), true);
}

// Unlike an object file, the name gets no ".sql" suffix and also serves as the label in the
// claim's description.
Result<void> write_file(OutputTree& target, std::string_view dir, std::string_view file_name,
                        std::string_view text) {
  OutputTree& tree = target.owner();
  std::string encoded_dir = encode_path_component(dir);
  std::string encoded_name = encode_path_component(file_name);
  std::string path = path_below(tree.root_path(), {encoded_dir, encoded_name});
  KT_TRY(refuse_empty_component(path, {dir, file_name}));
  KT_TRY(check_below_root(tree.root_path(), path, {encoded_dir, encoded_name}));
  KT_TRY(claim_write_target(tree, path, describe(file_name, text), text));
  return write_below_root(tree, target.background(), std::move(encoded_dir), std::move(encoded_name), std::move(path),
                          std::string(text), false);
}

Result<void> write_extension_manifest(OutputTree& target, std::string_view text) {
  OutputTree& tree = target.owner();
  // The empty key stands for the root itself. No claim is made: the other writers here refuse an
  // empty directory name, so their paths lie at least one level deeper.
  return write_below_root(tree, target.background(), "", "extensions.sql", path_below(tree.root_path(), {"extensions.sql"}),
                          std::string(text), true);
}

}  // namespace kt
