// Runs given what a user gets wrong: an exclusions file the run cannot use, an --exclude name
// that names no schema, [[query]] rules that would leave the snapshot or change the session,
// huge words quoted in errors, and a reader of standard output that goes away.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "live_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// A schema with a table and a view on it: the view's text names the table with its schema only
// while the search path is empty, so a run whose session setting changed would write it
// differently.
constexpr char kSchema[] =
    "create schema \"app\";"
    "create table \"app\".\"t\" (\"id\" int4);"
    "create view \"app\".\"v\" as select \"id\" from \"app\".\"t\";"
    "create schema \"App\";";

constexpr char kDump[] =
    "CREATE SCHEMA app;\n"
    "CREATE TABLE app.t (\n    id integer\n);\n"
    "CREATE VIEW app.v AS\n SELECT id\n   FROM app.t;\n";

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(MistakenInput, AnExclusionsFileTheRunCannotUseStopsIt) {
  struct Case {
    std::string label;
    std::string toml;
    std::string reason;  // in the report
  };
  const std::vector<Case> cases = {
      {"misspelt table", "[[patern]]\nschema = \"app\"\nname_glob = \"t*\"\n", "unknown key `patern`"},
      {"misspelt list", "shell_only_schema = [\"app\"]\n", "unknown key `shell_only_schema`"},
      {"misspelt rule field", "[[pattern]]\nschema = \"app\"\nglob = \"t*\"\n", "unknown field `glob`"},
      {"a 100 KB dotted key", "a" + repeated(".a", 50000) + " = 1\n", "a dotted key of more than 16 parts"},
      {"a 100 KB dotted table header", "[" + repeated("a.", 50000) + "a]\n",
       "a dotted key of more than 16 parts"},
      {"a file of 2 MB", "# " + std::string(size_t{2} << 20, 'x') + "\n",
       "the file holds more than the 1048576 bytes it may hold"},
  };
  TempDir dir;
  write_file(dir.path() / "schema.sql", kDump);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path toml = dir.path() / "exclusions.toml";
    write_file(toml, c.toml);
    ProcessResult run = run_tool({"--from-dump", (dir.path() / "schema.sql").string(), "--no-globals",
                                  "--exclusions", toml.string(), (dir.path() / "tree").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("exclusions config"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err.substr(0, 1000);
    EXPECT_LT(run.err.size(), 1000u);
    EXPECT_FALSE(fs::exists(dir.path() / "tree"));
  }
}

// The same warning on both roads, byte for byte: the dump's database has the schemas the dump
// declares, and those every database has.
TEST(MistakenInput, AnExcludedSchemaTheDatabaseDoesNotHaveIsWarnedAbout) {
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string warning;  // the whole of standard error
  };
  ScratchDatabase db(pg17(), "kt_exclude");
  db.exec(kSchema);
  TempDir dir;
  const fs::path dump = dir.path() / "schema.sql";
  write_file(dump, std::string(kDump) + "CREATE SCHEMA \"App\";\n");
  const std::string has_not = "does not have: ";
  const std::vector<Case> cases = {
      {"every name a schema's", {"-x", "App"}, {}, ""},
      {"schemas every database has", {"-x", "public,pg_catalog,information_schema,pg_toast"}, {}, ""},
      {"one name in another case",
       {"--exclude", "App,APP"},
       {},
       "warning: --exclude names a schema that the database " + has_not + "APP (schema names are case-sensitive)\n"},
      {"names from the environment, one of them twice",
       {},
       {{"SCHEMA_EXCLUDE", "nope, App, nope,gone"}},
       "warning: --exclude names 2 schemas that the database " + has_not +
           "nope, gone (schema names are case-sensitive)\n"},
  };
  for (const Case& c : cases) {
    for (const bool dump_road : {false, true}) {
      SCOPED_TRACE(c.label + (dump_road ? ", dump road" : ", live"));
      ProcessOptions options = extraction_options(db.server(), db.name());
      for (const auto& [name, value] : c.env) options.env[name] = value;
      std::vector<std::string> args = c.args;
      if (dump_road) args.insert(args.end(), {"--from-dump", dump.string()});
      const fs::path out = dir.path() / (c.label + (dump_road ? " (dump)" : ""));
      args.insert(args.end(), {"--no-globals", out.string()});
      ProcessResult run = run_tool(args, options);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, c.warning);
      EXPECT_TRUE(fs::exists(out / "app" / "tables" / "t.sql"));
    }
  }
}

TEST(MistakenInput, AQueryRuleOnlyReadsInsideTheSnapshot) {
  ScratchDatabase db(pg17(), "kt_rules");
  db.exec(kSchema);
  TempDir dir;
  ProcessResult plain = run_extraction(db.server(), db.name(), dir.path() / "plain", {"--no-globals"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Tree expected = read_tree(dir.path() / "plain");
  ASSERT_TRUE(expected.contains("app/views/v.sql"));

  struct Case {
    std::string label;
    std::string sql;
    std::string jobs;
    std::string cause;  // in the report of a refused rule; empty when the run succeeds
  };
  const std::string not_a_query = "a [[query]] rule is one query that returns rows";
  const std::vector<Case> cases = {
      {"commit", "commit", "1", not_a_query},
      {"rollback", "rollback", "1", not_a_query},
      {"end", "end", "2", not_a_query},
      {"set transaction", "set transaction isolation level serializable", "1", not_a_query},
      {"set a setting", "set search_path = app", "1", not_a_query},
      {"a query, then commit", "select 'app', 't'; commit", "1", not_a_query},
      {"a text that closes the subquery", "select 'app', 't') as \\\"x\\\"; commit; select * from (select 1",
       "1", not_a_query},
      {"release the savepoint", "release savepoint \\\"kelpie_exclusion_rule\\\"", "1", not_a_query},
      {"a data-modifying WITH",
       "with \\\"d\\\" as (delete from \\\"app\\\".\\\"t\\\" returning 1) select 'app', 't'", "1",
       "WITH clause containing a data-modifying statement must be at the top level"},
      // A function may change a setting of the session: that does not outlive the rule.
      {"session setting changed by a function",
       "select 'app', pg_catalog.set_config('search_path', 'app', false)", "1", ""},
      {"session setting changed by a function, with a pool",
       "select 'app', set_config('search_path', 'app', false)", "3", ""},
      {"ends with semicolons and comments", "values ('app', 'a;b') ; ;\\n-- done;\\n/* ; */ -- '\\n", "1",
       ""},
      {"no SQL at all", " ; /* nothing */\\n-- to run\\n", "1", ""},
      {"a semicolon in a comment within", "select 'app', 'x' -- ;\\n union all select 'app', 'y'", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path toml = dir.path() / "rules.toml";
    write_file(toml, "[[query]]\nname = \"rule\"\nsql = \"" + c.sql + "\"\n");
    const fs::path out = dir.path() / "tree";
    fs::remove_all(out);
    ProcessResult run = run_extraction(db.server(), db.name(), out,
                                       {"--no-globals", "-j", c.jobs, "--exclusions", toml.string()});
    if (c.cause.empty()) {
      ASSERT_EQ(run.status, 0) << run.err;
      auto difference = tree_difference(expected, read_tree(out));
      EXPECT_FALSE(difference) << *difference;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: running exclusion query 'rule'\n")) << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(MistakenInput, HugeWordsAreQuotedInPart) {
  const std::string word(2'000'000, 'w');
  struct Case {
    std::string label;
    std::string dump;
  };
  const std::vector<Case> cases = {
      {"an unknown word", std::string(kDump) + "ALTER TABLE ONLY app.t REPLICA IDENTITY " + word + ";\n"},
      {"a column the table lacks",
       std::string(kDump) + "ALTER TABLE ONLY app.t ALTER COLUMN " + word + " SET STATISTICS 5;\n"},
      {"a statement without its end", std::string(kDump) + "CREATE TABLE app.u (id integer) " + word},
      {"a meta-command line", std::string(kDump) + "\\" + word + "\n"},
      {"a dollar-quote tag",
       std::string(kDump) + "CREATE FUNCTION app.f() RETURNS integer AS $" + word + "$ x"},
      {"a column without a type", std::string(kDump) + "CREATE TABLE app.u (\n    " + word + "\n);\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(dir.path() / "schema.sql", c.dump);
    ProcessResult run = run_tool({"--from-dump", (dir.path() / "schema.sql").string(), "--no-globals",
                                  (dir.path() / "tree").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: " + (dir.path() / "schema.sql").string() + " line "))
        << run.err.substr(0, 500);
    EXPECT_NE(run.err.find("www\u2026"), std::string::npos) << run.err.substr(0, 500);
    EXPECT_LT(run.err.size(), 1500u) << run.err.substr(0, 500);
  }
}

// The runs behind `kelpie_tree … | head`: the tree is written whole and the status says how the
// extraction went, whenever the reader of standard output goes away.
TEST(MistakenInput, AReaderOfStandardOutputThatGoesAwayDoesNotStopTheRun) {
  ScratchDatabase db(pg17(), "kt_pipe");
  db.exec(kSchema);
  TempDir dir;
  write_file(dir.path() / "schema.sql", kDump);
  write_file(dir.path() / "broken.sql", std::string(kDump) + "CREATE TABLE app.u (id integer) junk");
  const std::vector<std::string> dump_road = {"--from-dump", (dir.path() / "schema.sql").string()};

  struct Case {
    std::string label;
    std::vector<std::string> args;  // besides --no-globals and the output directory
    size_t stdout_bytes;            // read before the pipe is closed
    int status;
  };
  const std::vector<Case> cases = {
      {"dump road, closed from the start", dump_road, 0, 0},
      {"dump road, closed after the first line", dump_road, 10, 0},
      {"live road, closed from the start", {}, 0, 0},
      {"live road with a pool, closed after the first line", {"-j", "3"}, 10, 0},
      {"a run that fails still says so", {"--from-dump", (dir.path() / "broken.sql").string()}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.args;
    args.push_back("--no-globals");
    const fs::path whole = dir.path() / "whole";
    const fs::path cut = dir.path() / "cut";
    fs::remove_all(whole);
    fs::remove_all(cut);
    ProcessResult reference = run_extraction(db.server(), db.name(), whole, args);
    ASSERT_EQ(reference.status, c.status) << reference.err;

    ProcessOptions options = extraction_options(db.server(), db.name());
    options.stdout_limit = c.stdout_bytes;
    args.push_back(cut.string());
    ProcessResult run = run_tool(args, options);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, reference.err);
    EXPECT_EQ(run.out, reference.out.substr(0, c.stdout_bytes));
    auto difference = tree_difference(read_tree(whole), read_tree(cut));
    EXPECT_FALSE(difference) << *difference;
  }
}

// With neither -h nor PGHOST the run looks for the server's socket in /tmp; a server that a
// distribution packages has it in /var/run/postgresql, where that distribution's psql and
// pg_dump look: the error says where it is and how to name it. A host given is taken as given.
// The socket there is a link to a test server's, under its port, made only where nothing is.
TEST(MistakenInput, AServerSocketWhereDistributionsPutItIsPointedTo) {
  ScratchDatabase db(pg17(), "kt_socket");
  const std::string name = ".s.PGSQL." + std::to_string(db.server().port);
  const fs::path directory = "/var/run/postgresql";
  const fs::path link = directory / name;
  std::error_code error;
  if (fs::exists(fs::symlink_status(fs::path("/tmp") / name)) || fs::exists(fs::symlink_status(link)))
    GTEST_SKIP() << "a socket of port " << db.server().port << " is there already";
  fs::create_symlink(db.server().socket / name, link, error);
  if (error) GTEST_SKIP() << "cannot make " << link << ": " << error.message();
  struct RemovedAtEnd {
    fs::path path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } removed{link};

  struct Case {
    std::string label;
    std::vector<std::string> args;  // besides --no-globals and the output directory
    std::optional<std::string> pghost;
    int status;
    std::string error;  // the whole of standard error
  };
  const std::string no_socket_in_tmp =
      "Error: Failed to connect to database\n\nCaused by:\n    connection to server on socket \"/tmp/" + name +
      "\" failed: No such file or directory\n    \tIs the server running locally and accepting connections on "
      "that socket?\n";
  const std::vector<Case> cases = {
      {"host defaulted", {}, std::nullopt, 1,
       "Error: Failed to connect to database\n\nCaused by:\n    no server socket in /tmp, where the run looks "
       "when neither -h nor PGHOST names the host; one is at " + link.string() + ": use -h " + directory.string() +
           "\n"},
      {"as the error says", {"-h", directory.string()}, std::nullopt, 0, ""},
      {"-h names /tmp", {"-h", "/tmp"}, std::nullopt, 1, no_socket_in_tmp},
      {"PGHOST names /tmp", {}, "/tmp", 1, no_socket_in_tmp},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProcessOptions options = extraction_options(db.server(), db.name());
    options.env["PGHOST"] = c.pghost;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--no-globals", (dir.path() / c.label).string()});
    ProcessResult run = run_tool(args, options);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(fs::exists(dir.path() / c.label), c.status == 0);
  }
}

}  // namespace
}  // namespace kt::test
