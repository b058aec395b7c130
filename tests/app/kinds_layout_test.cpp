// The layout of kinds against the trees the program writes: every file of the golden trees
// lies where a kind of the layout (or the globals/ tree) puts its files, so prune and the
// write summary know it; and every kind of the layout has files there, so no row names a
// directory or a file that its pass writes under another name. And what a kind brings through
// its binding in the registry: a live pass, a dump step, the routes of its statements and, for
// every kind a decoration names, the finder of the record; the route table dispatch assembles
// from the bindings lets no route stand in the way of a longer one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dump/dispatch.h"
#include "dump/registry.h"
#include "layout/kinds.h"
#include "live_support.h"
#include "run/extract.h"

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

// The kind of the layout a path of the tree belongs to; "globals" for the globals/ tree; empty for a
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
      EXPECT_FALSE(kind.empty()) << path << " lies where no kind of the layout writes";
      kinds_seen.insert(kind);
    }
  }
  for (const KindLayout& entry : kKinds)
    EXPECT_TRUE(kinds_seen.contains(std::string(entry.name)))
        << "the golden trees hold no file of the kind " << entry.name;
}

TEST(KindsLayout, EveryKindBringsItsPassStepAndFinder) {
  const std::vector<PassEntry> passes = pass_table();
  ASSERT_EQ(passes.size(), kKindCount);
  for (const KindLayout& entry : kKinds) {
    SCOPED_TRACE(entry.name);
    const PassEntry& pass = passes[static_cast<size_t>(entry.id)];
    EXPECT_EQ(pass.name, entry.name);
    EXPECT_TRUE(static_cast<bool>(pass.run));
    const KindBinding& binding = kind_binding(entry.id);
    ASSERT_NE(binding.dump, nullptr);
    EXPECT_NE(binding.dump->write, nullptr);
    EXPECT_NE(binding.dump->release, nullptr);
    // A kind a decoration names finds the record; a kind none names has no finder to reach.
    EXPECT_EQ(binding.dump->find != nullptr, !entry.decorated.empty());
    // A kind whose records take an owner names its roles, for the globals/roles files.
    const bool owned = std::any_of(entry.decorated.begin(), entry.decorated.end(),
                                   [](const DecoratedKind& kind) { return kind.owner; });
    if (owned) EXPECT_NE(binding.dump->roles, nullptr);
    for (const Route& route : binding.dump->routes) {
      EXPECT_EQ(route.action, Action::kParse) << route.words[0] << " " << route.words[1];
      EXPECT_NE(route.parser, nullptr) << route.words[0] << " " << route.words[1];
      EXPECT_TRUE(route.words[0] == "CREATE" || route.words[0] == "ALTER") << route.words[0];
    }
  }
}

// True when `route` matches every statement `other` matches: its words begin `other`'s.
bool covers(const Route& route, const Route& other) {
  if (route.alone) return false;
  for (size_t i = 0; i < kRouteWords && !route.words[i].empty(); ++i)
    if (route.words[i] != other.words[i]) return false;
  return true;
}

TEST(KindsLayout, NoRouteShadowsAnother) {
  const std::vector<const Route*>& routes = dispatch_routes();
  size_t from_kinds = 0;
  for (const KindBinding& entry : kKindBindings) from_kinds += entry.dump->routes.size();
  EXPECT_GT(routes.size(), from_kinds);
  for (size_t later = 0; later < routes.size(); ++later) {
    const Route& route = *routes[later];
    EXPECT_FALSE(route.words[0].empty());
    for (const std::string_view word : route.words)
      for (const char c : word) EXPECT_FALSE(c >= 'a' && c <= 'z') << word << " is not upper case";
    for (size_t earlier = 0; earlier < later; ++earlier)
      EXPECT_FALSE(covers(*routes[earlier], route))
          << "the route of " << routes[earlier]->words[0] << " " << routes[earlier]->words[1] << " "
          << routes[earlier]->words[2] << " stands before " << route.words[0] << " " << route.words[1] << " "
          << route.words[2] << " " << route.words[3];
  }
  // Every route of every kind is in the table once.
  for (const KindBinding& entry : kKindBindings)
    for (const Route& route : entry.dump->routes)
      EXPECT_EQ(std::count(routes.begin(), routes.end(), &route), 1) << route.words[0] << " " << route.words[1];
}

}  // namespace
}  // namespace kt::test
