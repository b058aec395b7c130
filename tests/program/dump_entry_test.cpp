// The entry of the dump-sourced runs, through the built binary: what the dump run says before
// the dump import takes over, its refusal of SQL exclusion rules, and the `globals` run that
// reads its roles from the two dumps instead of a server.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "live_support.h"
#include "output/tree.h"
#include "run/lib.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// A schema dump whose one table belongs to a group role, and the globals dump of that role.
constexpr char kSchemaDump[] =
    "CREATE SCHEMA app;\n"
    "ALTER SCHEMA app OWNER TO app_owner;\n"
    "CREATE TABLE app.t (a integer);\n"
    "ALTER TABLE app.t OWNER TO app_owner;\n";
constexpr char kGlobalsDump[] =
    "CREATE ROLE app_owner;\n"
    "ALTER ROLE app_owner WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB NOLOGIN NOREPLICATION "
    "NOBYPASSRLS;\n";

// The two dumps, written to files.
struct Dumps {
  TempDir dir;
  fs::path schema = dir.path() / "schema.sql";
  fs::path globals = dir.path() / "globals.sql";
  Dumps() {
    write_file(schema, kSchemaDump);
    write_file(globals, kGlobalsDump);
  }
};

// Runs the binary with nothing from the environment steering it.
ProcessResult run_clean(const std::vector<std::string>& args, std::optional<std::string> stdin_text = {}) {
  ProcessOptions options;
  options.clear_env = true;
  options.stdin_text = std::move(stdin_text);
  return run_tool(args, options);
}

// The lines this entry prints before the dump import prints its own.
std::vector<std::string> entry_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(out)) {
    if (!line.starts_with("Reading the ") && !line.starts_with("No globals/ tree")) break;
    lines.push_back(line);
  }
  return lines;
}

TEST(DumpEntry, SaysWhatItReadsBeforeTheImport) {
  Dumps dumps;
  const std::string schema = dumps.schema.string();
  const std::string globals = dumps.globals.string();
  const std::string no_globals_line = "No globals/ tree: a pg_dump file carries no cluster globals";
  struct Case {
    std::string label;
    std::vector<std::string> args;  // before the output directory
    std::vector<std::string> lines;
    bool from_stdin = false;
  };
  const std::vector<Case> cases = {
      {"a file", {"--from-dump", schema}, {"Reading the dump: " + schema, no_globals_line}},
      {"standard input",
       {"--from-dump", "-"},
       {"Reading the dump from standard input...", no_globals_line},
       true},
      {"--no-globals without a globals dump",
       {"--from-dump", schema, "--no-globals"},
       {"Reading the dump: " + schema}},
      {"a globals dump",
       {"--from-dump", schema, "--from-globals-dump", globals},
       {"Reading the dump: " + schema, "Reading the cluster globals: " + globals}},
      // The globals dump is still read, and its tree written.
      {"a globals dump and --no-globals",
       {"--from-dump", schema, "--from-globals-dump", globals, "--no-globals"},
       {"Reading the dump: " + schema, "Reading the cluster globals: " + globals}},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path out = dir.path() / ("tree" + std::to_string(n++));
    std::vector<std::string> args = c.args;
    args.push_back(out.string());
    std::optional<std::string> input;
    if (c.from_stdin) input = kSchemaDump;
    ProcessResult run = run_clean(args, input);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(entry_lines(run.out), c.lines) << run.out;
    EXPECT_EQ(lines_of(run.out).back(), "Schema extraction complete.");
    bool with_globals = std::find(c.args.begin(), c.args.end(), "--from-globals-dump") != c.args.end();
    EXPECT_EQ(fs::exists(out / "globals"), with_globals);
  }
}

TEST(DumpEntry, RefusesExclusionRulesThatRunSql) {
  Dumps dumps;
  const fs::path& dir = dumps.dir.path();
  struct Case {
    std::string label;
    std::string sql;  // as a TOML basic string
    bool refused;
  };
  const Case cases[] = {
      {"empty SQL", "", false},
      {"a blank line", "\\n", true},
      {"a query", "select 'public', 'x'", true},
  };
  const std::string refusal =
      "Error: the exclusions config declares a `[[query]]` rule, which selects objects by running SQL "
      "against the database — there is none on the --from-dump path. Use a `[[pattern]]` rule, which "
      "matches by name.\n";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path toml = dir / ("exclusions" + std::to_string(n) + ".toml");
    write_file(toml, "[[query]]\nname = \"rule\"\nsql = \"" + c.sql + "\"\n");
    fs::path out = dir / ("tree" + std::to_string(n++));
    ProcessResult run =
        run_clean({"--from-dump", dumps.schema.string(), "--exclusions", toml.string(), out.string()});
    if (c.refused) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, refusal);
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(fs::exists(out));
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
    }
  }
}

// With both dumps the `globals` subcommand writes, without a server, exactly the globals/ tree
// that the dump run writes beside the schema.
TEST(DumpEntry, GlobalsFromTheTwoDumpsWritesTheDumpRunsGlobalsTree) {
  Dumps dumps;
  const std::string schema = dumps.schema.string();
  const std::string globals = dumps.globals.string();
  const fs::path& dir = dumps.dir.path();
  fs::path full = dir / "full";
  ProcessResult dump_run = run_clean({"--from-dump", schema, "--from-globals-dump", globals, full.string()});
  ASSERT_EQ(dump_run.status, 0) << dump_run.err;
  const Tree expected = subtree(read_tree(full), {"globals/"});
  ASSERT_EQ(expected.size(), 1u) << "the group role's file";

  fs::path out = dir / "globals-only";
  // The subcommand's own directory wins over the top-level one, which stays untouched.
  fs::path unused = dir / "unused";
  ProcessResult run = run_clean(
      {"--from-dump", schema, "--from-globals-dump", globals, unused.string(), "globals", out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(lines_of(run.out), (std::vector<std::string>{
                                   "Reading the dump: " + schema, "Reading the cluster globals: " + globals,
                                   "Output directory: " + out.string(), "Extracting globals...",
                                   "Globals extraction complete."}));
  auto difference = tree_difference(expected, read_tree(out));
  EXPECT_FALSE(difference) << *difference;
  EXPECT_FALSE(fs::exists(unused));

  // A dump that cannot be read ends the run before anything is written.
  fs::path failed = dir / "failed";
  run = run_clean({"--from-dump", "/nonexistent/kt-schema.sql", "--from-globals-dump", globals, "globals",
                   failed.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("Error: reading the dump file: /nonexistent/kt-schema.sql\n")) << run.err;
  EXPECT_FALSE(fs::exists(failed));
}

}  // namespace
}  // namespace kt::test
