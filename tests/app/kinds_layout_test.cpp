// The registry of kinds against the trees the program writes: every file of the golden trees
// lies where a kind of the registry (or the globals/ tree) puts its files, so prune and the
// write summary know it; and every kind of the registry has files there, so no row names a
// directory or a file that its pass writes under another name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kinds.h"
#include "live_support.h"

namespace kt::test {
namespace {

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// The registry kind a path of the tree belongs to; "globals" for the globals/ tree; empty for a
// path no kind writes.
std::string kind_of(const std::string& path) {
  const std::vector<std::string> parts = split_path(path);
  if (parts.size() == 1) {
    const KindFile* kind = kind_file_named(kRootFileKinds, parts[0]);
    return kind ? std::string(kind->kind) : "";
  }
  if (parts.size() == 2) {
    if (const KindFile* kind = kind_file_named(kSchemaFileKinds, parts[1]); kind && parts[0] != "globals")
      return std::string(kind->kind);
    if (parts[0] == "globals") return "globals";
    return "";
  }
  if (parts.size() == 3) {
    if (parts[0] == "globals") return parts[1] == "roles" ? "globals" : "";
    for (std::string_view directory : kKindDirectories)
      if (parts[1] == directory && parts[2].ends_with(".sql")) return parts[1];
  }
  return "";
}

TEST(KindsLayout, GoldenTreesLieWhereTheRegistryPutsEachKind) {
  std::set<std::string> kinds_seen;
  for (const char* golden : {"pg16", "pg17"}) {
    SCOPED_TRACE(golden);
    const Tree tree = golden_tree(golden);
    ASSERT_FALSE(tree.empty());
    for (const auto& [path, text] : tree) {
      const std::string kind = kind_of(path);
      EXPECT_FALSE(kind.empty()) << path << " lies where no kind of the registry writes";
      kinds_seen.insert(kind);
    }
  }
  for (const KindEntry& entry : kKinds)
    EXPECT_TRUE(kinds_seen.contains(std::string(entry.name)))
        << "the golden trees hold no file of the kind " << entry.name;
}

}  // namespace
}  // namespace kt::test
