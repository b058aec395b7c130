// The tree a live run writes for the fixture database: the golden trees of PostgreSQL 16 and
// 17, determinism, and what the filter and switch options change in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "live_support.h"
#include "base/task_pool.h"
#include "output/tree.h"
#include "run/extract.h"
#include "server/connection.h"
#include "server/snapshot.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// The text without the one-line statements for which `drop` holds, blank lines set again as
// the writer sets them: one between the statements left, none at either end.
template <class Drop>
std::string drop_statements(const std::string& text, Drop drop) {
  std::vector<std::string> kept;
  for (const auto& line : lines_of(text)) {
    if (drop(line)) continue;
    if (line.empty() && (kept.empty() || kept.back().empty())) continue;
    kept.push_back(line);
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  std::string result;
  for (const auto& line : kept) result += line + "\n";
  return result;
}

bool is_owner_statement(const std::string& statement) {
  return statement.starts_with("alter ") && statement.find(" owner to ") != std::string::npos;
}

bool is_privilege_statement(const std::string& statement) {
  return statement.starts_with("grant ") || statement.starts_with("revoke ");
}

// What --no-owner makes of a tree: no ownership statements, no authorization clauses.
Tree without_owners(const Tree& tree) {
  Tree result;
  for (const auto& [path, text] : tree) {
    std::string stripped = drop_statements(text, is_owner_statement);
    size_t clause = stripped.find("\n\tauthorization\t");
    if (stripped.starts_with("create schema\t\t") && clause != std::string::npos) {
      stripped.erase(clause, stripped.find(";\n", clause) - clause);
    }
    result[path] = stripped;
  }
  return result;
}

// What --no-privileges makes of a tree: no grant or revoke statements, no default-privilege
// files.
Tree without_privileges(const Tree& tree) {
  Tree result;
  for (const auto& [path, text] : tree) {
    if (path.ends_with("/default_privileges.sql")) continue;
    result[path] = drop_statements(text, is_privilege_statement);
  }
  return result;
}

void expect_lines_in(const std::string& out, const std::vector<std::string>& wanted) {
  std::vector<std::string> lines = lines_of(out);
  for (const auto& line : wanted) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "no line \"" << line << "\" in:\n"
                                                                        << out;
  }
}

TEST(LiveTree, MatchesTheGoldenTreeOfEachServer) {
  for (const auto& [server, golden, pg_dump_major] : golden_servers()) {
    SCOPED_TRACE(golden);
    FixtureDatabase db(server);
    TempDir dir;
    fs::path out = dir.path() / "tree";
    std::vector<std::string> args = golden_options();
    args.insert(args.end(), {"--jobs", "1"});
    ProcessResult run = run_extraction(server, db.name(), out, args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, fixture_warnings());
    expect_golden(golden, out, run.out, db.name());
  }
}

TEST(LiveTree, IsByteIdenticalAcrossRunsAndPoolSizes) {
  FixtureDatabase db(pg17());
  TempDir dir;
  std::vector<std::string> serial = golden_options();
  serial.insert(serial.end(), {"--jobs", "1"});
  std::vector<std::string> pooled = golden_options();
  pooled.insert(pooled.end(), {"--jobs", "4"});

  ProcessResult first = run_extraction(db.server(), db.name(), dir.path() / "serial", serial);
  ASSERT_EQ(first.status, 0) << first.err;
  Tree first_tree = read_tree(dir.path() / "serial");
  ASSERT_FALSE(first_tree.empty());

  // Again into the same directory: every file is rewritten with the same bytes.
  ProcessResult second = run_extraction(db.server(), db.name(), dir.path() / "serial", serial);
  ASSERT_EQ(second.status, 0) << second.err;
  auto difference = tree_difference(first_tree, read_tree(dir.path() / "serial"));
  EXPECT_FALSE(difference) << "second run: " << *difference;

  ProcessResult pool = run_extraction(db.server(), db.name(), dir.path() / "pooled", pooled);
  ASSERT_EQ(pool.status, 0) << pool.err;
  expect_lines_in(pool.out, {"Extracting with 4 parallel connections (shared snapshot)"});
  difference = tree_difference(first_tree, read_tree(dir.path() / "pooled"));
  EXPECT_FALSE(difference) << "--jobs 4: " << *difference;
}

// The tree that the pass table writes for `db` over `connections` connections sharing one
// snapshot, every batch cut at `batch_limit` items (0: the sizes the passes ask for).
Tree tree_in_batches(const FixtureDatabase& db, const fs::path& out, size_t connections, size_t batch_limit) {
  Tree tree;
  CapturedRun run = capture_run([&]() -> Result<void> {
    std::shared_ptr<const Settings> settings =
        KT_TRY(resolve_settings(live_cli(db.server(), db.name(), out)));
    std::vector<std::shared_ptr<Client>> pool{KT_TRY(connect(*settings))};
    std::vector<PassOutcome> outcomes;
    if (connections == 1) {
      KT_TRY(begin_snapshot(*pool[0]));
      TaskPool workers(1 + writing_workers());
      OutputTree output_tree(settings->output_dir, WriteMode::direct, &workers);
      outcomes = run_passes_serially(pass_table(), *pool[0], *settings, Discoveries{}, output_tree, false,
                                     batch_limit);
    } else {
      const std::string snapshot = KT_TRY(export_snapshot(*pool[0]));
      while (pool.size() < connections) {
        pool.push_back(KT_TRY(connect(*settings)));
        KT_TRY(adopt_snapshot(*pool.back(), snapshot));
      }
      TaskPool workers(pool.size() + writing_workers());
      OutputTree output_tree(settings->output_dir, WriteMode::direct, &workers);
      outcomes = run_passes_in_pool(pass_table(), pool, *settings, Discoveries{}, output_tree, false, batch_limit);
    }
    KT_TRY(collect_pass_results(std::move(outcomes), false));
    for (auto& client : pool) KT_TRY(commit_snapshot(*client));
    return {};
  });
  EXPECT_TRUE(run.result) << run.result.error().one_line() << "\n" << run.err;
  return read_tree(out);
}

TEST(LiveTree, IsByteIdenticalWhateverTheBatches) {
  FixtureDatabase db(pg17());
  TempDir dir;
  const Tree whole = tree_in_batches(db, dir.path() / "whole", 1, 0);
  ASSERT_FALSE(whole.empty());
  struct Case {
    size_t connections, batch_limit;
  };
  // One item per batch makes every restricted query of every batched pass run; a pool shares
  // them between its connections.
  for (const Case& c : {Case{1, 1}, Case{1, 2}, Case{4, 1}, Case{3, 2}}) {
    const std::string label = fmt::format("{} connection(s), batches of {}", c.connections, c.batch_limit);
    SCOPED_TRACE(label);
    const Tree batched = tree_in_batches(db, dir.path() / label, c.connections, c.batch_limit);
    auto difference = tree_difference(whole, batched);
    EXPECT_FALSE(difference) << *difference;
  }
}

// The golden tree less what the [[pattern]] rules below name: every table of "app" and the
// tables of "Sales/EU" whose names begin with "Order", each with its per-table files.
Tree without_pattern_tables(const Tree& tree) {
  Tree result;
  for (const auto& [path, text] : tree) {
    const bool per_table = [&] {
      for (const char* kind : {"/tables/", "/indexes/", "/triggers/", "/foreign_keys/"}) {
        if (path.starts_with(std::string("app") + kind)) return true;
        if (path.starts_with(std::string("Sales%2FEU") + kind + "Order")) return true;
      }
      return false;
    }();
    if (!per_table) result[path] = text;
  }
  return result;
}

TEST(LiveTree, FiltersAndSwitchesChangeTheGoldenTreeAsDocumented) {
  // The globals tree is left out here (--no-globals): its own tests cover it.
  const Tree golden = without(golden_tree("pg17"), {"globals/"});
  // Object rules reach tables and the per-table files of their indexes, triggers and foreign
  // keys; the [[query]] rules name a view and a sequence, which are only ever tested by their
  // schema, so those stay, while the [[query]] rows are still counted (once each; a third
  // column is ignored).
  const std::string rules_toml =
      "shell_only_schemas = [\"shell\"]\n"
      "exclude_extensions = [\"pg_tr*\"]\n"
      "[[pattern]]\nschema = \"app\"\nname_glob = \"*\"\n"
      "[[pattern]]\nschema = \"Sales/EU\"\nname_glob = \"Order*\"\n"
      "[[query]]\nname = \"views and sequences\"\n"
      "sql = \"select 'app', 'active_items', 'a third column' union all select 'app', 'seq_options', null\"\n"
      "[[query]]\nname = \"again\"\n"
      "sql = \"select 'app', 'active_items' union all select 'données', 'résumé'\"\n";

  struct Case {
    std::string label;
    std::vector<std::string> args;  // besides --exclude and --exclusions
    Tree expected;
    std::vector<std::string> lines;  // expected among the standard output lines
    std::string exclude = "scratch";
    std::string exclusions = "";  // an exclusions file replacing the golden one
  };
  const std::vector<Case> cases = {
      {"--no-owner", {"--no-owner"}, without_owners(golden), {"Found 10 schemas to extract"}},
      {"--no-privileges", {"--no-privileges"}, without_privileges(golden), {}},
      {"--schema",
       {"--schema", "app", "--schema", "Sales/EU"},
       subtree(golden, {"extensions.sql", "app/", "Sales%2FEU/", "shell/"}),
       {"Found 2 schemas to extract"}},
      {"--exclude list",
       {},
       without(golden, {"app/", "données/"}),
       {"Found 8 schemas to extract"},
       "scratch, app,données,shell"},
      {"--filter-extension-schemas",
       {"--filter-extension-schemas"},
       without(golden, {"Ext_Trgm/", "ext_hstore/"}),
       {"Filtering 2 dedicated extension schema(s): Ext_Trgm, ext_hstore", "Found 8 schemas to extract"}},
      {"[[pattern]] and [[query]] rules",
       {},
       without_pattern_tables(golden),
       {"Exclusions: 3 runtime-managed objects will be skipped", "Found 10 schemas to extract"},
       "scratch",
       rules_toml},
  };

  FixtureDatabase db(pg17());
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path out = dir.path() / ("run" + std::to_string(n++));
    fs::path toml = fixture_path("live_exclusions.toml");
    if (!c.exclusions.empty()) {
      toml = dir.path() / ("exclusions" + std::to_string(n) + ".toml");
      write_file(toml, c.exclusions);
    }
    std::vector<std::string> args = {"--exclude", c.exclude, "--exclusions", toml.string(), "--no-globals"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult run = run_extraction(db.server(), db.name(), out, args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto difference = tree_difference(c.expected, read_tree(out));
    EXPECT_FALSE(difference) << *difference;
    expect_lines_in(run.out, c.lines);
    if (c.exclusions.empty()) {
      EXPECT_EQ(run.out.find("Exclusions:"), std::string::npos) << run.out;
    }
    if (c.label != "--filter-extension-schemas") {
      EXPECT_EQ(run.out.find("Filtering"), std::string::npos) << run.out;
    }
  }
}

// The exclusions example of README.md, copied as it stands, runs and does what it says: its
// query leaves out the queue tables, its pattern the tmp_ tables, and the shell-only schema
// gets its own file alone.
TEST(LiveTree, TheReadmeExclusionsExampleRuns) {
  ScratchDatabase db(pg17(), "kt_readme");
  db.exec(
      "create schema \"jobs\";"
      "create table \"jobs\".\"queue\" (\"id\" int4);"
      "create schema \"audit\";"
      "create table \"audit\".\"log\" (\"id\" int4);"
      "create table \"public\".\"tmp_load\" (\"id\" int4);"
      "create table \"public\".\"orders\" (\"id\" int4 primary key);"
      "create index \"tmp_load_id\" on \"public\".\"tmp_load\" (\"id\");");
  TempDir dir;
  const fs::path toml = dir.path() / "exclusions.toml";
  write_file(toml, readme_example("toml"));
  const fs::path out = dir.path() / "tree";
  ProcessResult run =
      run_extraction(db.server(), db.name(), out, {"--exclusions", toml.string(), "--no-globals"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  expect_lines_in(run.out, {"Exclusions: 1 runtime-managed objects will be skipped"});
  EXPECT_EQ(paths_below(out), (std::set<std::string>{"extensions.sql", "audit/schema.sql", "jobs/schema.sql",
                                                     "public/schema.sql", "public/tables/orders.sql"}));
}

TEST(LiveTree, ExclusionQueryThatCannotBeReadStopsTheRun) {
  struct Case {
    std::string label;
    std::string sql;
    std::string cause;  // the start of the cause line
  };
  const std::vector<Case> cases = {
      {"one column", "select 'public'::text", "error retrieving column 1: "},
      {"NULL object name", "select 'public'::text, null::text", "error retrieving column 1: "},
      {"NULL schema", "select null::text, 'x'::text", "error retrieving column 0: "},
      {"failing SQL", "select * from \\\"no_such_table\\\"",
       "ERROR: relation \"no_such_table\" does not exist"},
  };
  ScratchDatabase db(pg17(), "kt_e2e");
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path toml = dir.path() / "exclusions.toml";
    write_file(toml,
               "[[query]]\nname = \"fine\"\nsql = \"select 'public', 'x'\"\n"
               "[[query]]\nname = \"broken\"\nsql = \"" +
                   c.sql + "\"\n");
    fs::path out = dir.path() / "tree";
    ProcessResult run = run_extraction(db.server(), db.name(), out, {"--exclusions", toml.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Connecting to database '" + db.name() + "' as 'postgres'...\n");
    std::string head = "Error: running exclusion query 'broken'\n\nCaused by:\n    ";
    EXPECT_EQ(run.err.substr(0, head.size() + c.cause.size()), head + c.cause) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace kt::test
