// The layout of kinds against the trees the program writes: every file of the golden trees
// lies where a kind of the layout (or the globals/ tree) puts its files, so prune and the
// write summary know it; and every kind of the layout has files there, so no row names a
// directory or a file that its pass writes under another name. And what a kind brings through
// its binding in the registry: a live pass, a dump step, the routes of its statements and, for
// every kind a decoration names, the finder of the record; the route table dispatch assembles
// from the bindings lets no route stand in the way of a longer one. And every kind's live pass,
// run on its own against each server: on a database that holds none of the tree's objects it
// writes nothing, and on a connection whose transaction failed it fails before it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/discoveries.h"
#include "config/settings.h"
#include "dump/dispatch.h"
#include "dump/registry.h"
#include "layout/kinds.h"
#include "live_support.h"
#include "output/tree.h"
#include "server/connection.h"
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

// ---------------------------------------------------------------------------------------------
// Every kind's live pass, on its own

// What one pass left behind.
struct PassOutcome {
  Result<void> result;
  std::string progress;         // its standard output
  std::set<std::string> files;  // the paths below the output directory
  bool wrote_root = false;      // the output directory exists
};

// Runs the live pass of `kind` on `client` into settings.output_dir, standard output captured.
PassOutcome run_kind_pass(const KindLayout& kind, Client& client, const Settings& settings,
                          const Discoveries& found = {}) {
  ::testing::internal::CaptureStdout();
  OutputTree tree(settings.output_dir, WriteMode::direct);
  PassOutcome outcome{pass_table()[static_cast<size_t>(kind.id)].run(client, settings, found, tree), {}, {}, false};
  outcome.progress = ::testing::internal::GetCapturedStdout();
  outcome.wrote_root = std::filesystem::exists(settings.output_dir);
  if (outcome.wrote_root) outcome.files = paths_below(settings.output_dir);
  return outcome;
}

class KindsLive : public ::testing::TestWithParam<const char*> {
 protected:
  ServerInfo server() const { return test::server(GetParam()); }

  // A connection with `settings`, or a test failure and null.
  std::shared_ptr<Client> client_for(const Settings& settings) {
    auto client = connect(settings);
    if (!client) ADD_FAILURE() << client.error().one_line();
    return client ? *client : nullptr;
  }
};

// A database whose only objects are an extension's members: every pass prints its progress line
// and succeeds, writing nothing but what every database has, the schema public's file, and the
// extension manifest, which names the extension; so too with exclusions that name a schema,
// objects by pattern and a runtime-managed table.
TEST_P(KindsLive, EveryPassOnADatabaseOfNoTreeObjectsWritesNothing) {
  ScratchDatabase db(server(), "kt_kinds_empty");
  db.exec("create extension citext");
  for (const bool excluding : {false, true}) {
    SCOPED_TRACE(excluding ? "with exclusions" : "without exclusions");
    TempDir dir;
    std::shared_ptr<Settings> settings = server_settings(server(), db.name());
    Discoveries found;
    if (excluding) {
      settings->exclude_schemas = {"skipme"};
      settings->exclusions.pattern = {{"app", "tmp_*"}};
      found.runtime_managed_objects = {"app.managed"};
    }
    std::shared_ptr<Client> client = client_for(*settings);
    ASSERT_TRUE(client);
    for (const KindLayout& kind : kKinds) {
      SCOPED_TRACE(kind.name);
      settings->output_dir = dir.path() / kind.name;
      PassOutcome outcome = run_kind_pass(kind, *client, *settings, found);
      ASSERT_TRUE(outcome.result) << outcome.result.error().one_line();
      EXPECT_EQ(outcome.progress, std::string(kind.progress) + "\n");
      std::set<std::string> expected;
      if (kind.id == TreeKind::kExtensions) expected = {std::string(kind.file)};
      if (kind.id == TreeKind::kSchemas) expected = {"public/" + std::string(kind.file)};
      EXPECT_EQ(outcome.files, expected);
      if (kind.id == TreeKind::kExtensions)
        EXPECT_NE(read_file(settings->output_dir / kind.file).find("\"citext\""), std::string::npos);
    }
  }
}

// A connection whose transaction has failed: every pass fails at its first query, before it
// writes anything.
TEST_P(KindsLive, EveryPassFailsAtAFailedQueryBeforeItWrites) {
  ScratchDatabase db(server(), "kt_kinds_fail");
  db.exec("create schema app; create table app.t (x int); create view app.v as select 1 as one;");
  TempDir dir;
  std::shared_ptr<Settings> settings = server_settings(server(), db.name());
  for (const KindLayout& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::shared_ptr<Client> client = client_for(*settings);
    ASSERT_TRUE(client);
    ASSERT_FALSE(client->batch_execute("begin; select 1/0"));
    settings->output_dir = dir.path() / kind.name;
    PassOutcome outcome = run_kind_pass(kind, *client, *settings);
    ASSERT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.result.error().one_line().empty());
    EXPECT_FALSE(outcome.wrote_root);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, KindsLive, ::testing::ValuesIn(kVersionServers),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kt::test
