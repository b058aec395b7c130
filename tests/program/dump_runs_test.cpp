// Whole runs of the dump road on small dumps that need no parser of a kind: what they print,
// what they warn of, and the errors that stop them before any file.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "output/output.h"
#include "output/tree.h"
#include "run/lib.h"
#include "run/road.h"
#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so each one has its own temporary directory and
// settings. The constructor only names the output directory and does not create it, which lets a
// test prove that a failed run wrote nothing by checking that out() does not exist.
class DumpCoreDriver : public testing::Test {
 protected:
  DumpCoreDriver() { settings.output_dir = dir.path() / "out"; }
  fs::path out() const { return settings.output_dir; }

  test::TempDir dir;
  Settings settings;
};

// ---------------------------------------------------------------------------------------------
// Whole runs of the dump road

struct DumpRun {
  // run_dump fills this struct by position, with the run's result first, so the order of the
  // fields matters.
  Result<void> result;
  std::vector<std::string> lines;      // standard output
  std::vector<std::string> err_lines;  // standard error
  // Taken from the run's own tree, so a test can expect the exact line without counting files
  // itself.
  std::string summary;                 // the summary line of the files the run wrote
};

// The dump road's run into a tree of the test's, its announcement left out.
DumpRun run_dump(const Settings& settings, const fs::path& dump,
                 const std::optional<fs::path>& globals = std::nullopt) {
  // The run works on a copy, so a test can call run_dump again with the same settings and no dump
  // path is left over from the call before.
  Settings run_settings = settings;
  run_settings.from_dump = dump;
  run_settings.from_globals_dump = globals;
  // Both captures start before the tree is made and the run begins, so that nothing either of them
  // prints is missed.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The tree is local to this function and is gone when it returns, so callers look at the output
  // directory only after its lifetime has ended.
  OutputTree tree(run_settings.output_dir, WriteMode::staged);
  // The dump paths must already be in run_settings here, because dump_road picks its road from
  // them.
  DumpRun run{run_road_into(run_settings, *dump_road(run_settings), tree), {}, {}, {}};
  // Fetching the text also ends the capture. Both must end before the function returns, since
  // gtest allows one capture of each stream at a time and some tests call run_dump twice.
  run.err_lines = test::lines_of(testing::internal::GetCapturedStderr());
  run.lines = test::lines_of(testing::internal::GetCapturedStdout());
  run.summary = write_summary_line(tree);
  return run;
}

TEST_F(DumpCoreDriver, ADumpOfOnlyDataWritesNothingAndCompletes) {
  fs::path dump = dir.path() / "data.sql";
  test::write_file(dump,
                   "SET client_encoding = 'UTF8';\n"
                   "INSERT INTO app.t VALUES (1, 'a;b');\n"
                   "insert into app.t values (2, 'c');\n"
                   "COPY app.t (id) FROM stdin;\n1\n2\n\\.\n");
  DumpRun run = run_dump(settings, dump);
  ASSERT_TRUE(run.result) << run.result.error().one_line();
  // The count covers the two INSERT statements alone: neither SET nor the COPY block adds to it.
  // The semicolon inside 'a;b' does not split the first INSERT, which would have raised the
  // number.
  std::vector<std::string> expected = {"Read 2 statements from the dump",
                                       "Skipped the dump's data statements; a schema tree carries no rows",
                                       "Output directory: " + out().string()};
  // The whole output is compared in order: the notices on the dump, the output directory, the
  // fixed progress lines, the summary and the closing line.
  expected.insert(expected.end(), test::kProgressLines.begin(), test::kProgressLines.end());
  expected.push_back(run.summary);
  expected.push_back("Schema extraction complete.");
  EXPECT_EQ(run.lines, expected);
  // What every new database has: the schema public and plpgsql.
  EXPECT_EQ(test::paths_below(out()), (std::set<std::string>{"extensions.sql", "public/schema.sql"}));
}

// The kinds the tree does not hold give one warning per kind with the number of objects
// skipped, never their statements' text (a user mapping or a subscription may hold a password); the tree
// is the one the dump gives without them.
TEST_F(DumpCoreDriver, KindsTheTreeDoesNotHoldAreWarnedAboutByCount) {
  const std::string schema = "CREATE SCHEMA app;\nCREATE TABLE app.t (\n    id integer\n);\n";
  fs::path plain = dir.path() / "plain.sql";
  test::write_file(plain, schema);
  fs::path dump = dir.path() / "kinds.sql";
  // The same schema text opens both dumps, so whatever differs between the two trees can only come
  // from the statements added here.
  test::write_file(dump, schema +
                             "CREATE FOREIGN DATA WRAPPER w;\n"
                             "CREATE SERVER srv FOREIGN DATA WRAPPER w OPTIONS (host 'h');\n"
                             "ALTER SERVER srv OWNER TO postgres;\n"
                             "CREATE USER MAPPING FOR postgres SERVER srv OPTIONS (password 'topsecret');\n"
                             "CREATE SUBSCRIPTION sub CONNECTION 'password=topsecret' PUBLICATION p;\n"
                             "CREATE PUBLICATION p;\n"
                             "ALTER PUBLICATION p ADD TABLE ONLY app.t;\n"
                             "CREATE EVENT TRIGGER e ON ddl_command_start EXECUTE FUNCTION app.f();\n"
                             "COMMENT ON EVENT TRIGGER e IS 'topsecret';\n"
                             "SECURITY LABEL FOR selinux ON TABLE app.t IS 'topsecret';\n");
  DumpRun run = run_dump(settings, dump);
  ASSERT_TRUE(run.result) << run.result.error().one_line();
  // Objects are counted, not statements: ALTER SERVER, ALTER PUBLICATION and COMMENT ON EVENT
  // TRIGGER add nothing, so their kinds stay at 1. The order of the warnings does not follow the
  // dump, where the wrapper comes first and the event trigger near the end.
  EXPECT_EQ(run.err_lines,
            (std::vector<std::string>{
                "warning: 1 event trigger left out: the tree does not hold them",
                "warning: 1 publication left out: the tree does not hold them",
                "warning: 1 subscription left out: the tree does not hold them",
                "warning: 1 foreign-data wrapper left out: the tree does not hold them",
                "warning: 1 foreign server left out: the tree does not hold them",
                "warning: 1 user mapping left out: the tree does not hold them",
                "warning: 1 security label left out: the tree does not hold them",
            }));
  // Only standard output needs this search. Standard error was compared line by line above, which
  // leaves no room for the secret text.
  for (const std::string& line : run.lines) EXPECT_EQ(line.find("topsecret"), std::string::npos) << line;
  const auto tree = test::files_below(out());

  // The second run gets its own output directory, so files of the first cannot hide a difference.
  Settings plain_settings;
  plain_settings.output_dir = dir.path() / "plain";
  DumpRun plain_run = run_dump(plain_settings, plain);
  ASSERT_TRUE(plain_run.result) << plain_run.result.error().one_line();
  EXPECT_TRUE(plain_run.err_lines.empty());
  EXPECT_EQ(tree, test::files_below(plain_settings.output_dir));
}

// The dump of an empty database: its session statements alone.
TEST_F(DumpCoreDriver, AnEmptyDumpHasNoDataNotice) {
  fs::path dump = dir.path() / "empty.sql";
  test::write_file(dump, "--\n-- nothing here\n--\nSET client_encoding = 'UTF8';\n");
  DumpRun run = run_dump(settings, dump);
  ASSERT_TRUE(run.result) << run.result.error().one_line();
  // Stops the test before the indexing below could reach past the end of a short output.
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], "Read 0 statements from the dump");
  // The output directory follows the count directly, which shows that the notice about skipped
  // data statements is absent. SET again counts as no statement, hence the 0 above.
  EXPECT_EQ(run.lines[1], "Output directory: " + out().string());
  EXPECT_EQ(run.lines.back(), "Schema extraction complete.");
}

TEST_F(DumpCoreDriver, ErrorsBeforeTheStepsWriteNothing) {
  std::string many_inserts;
  for (int i = 0; i < 1000; ++i) many_inserts += fmt::format("INSERT INTO app.t VALUES ({});\n", i);
  struct Case {
    std::string name;
    std::string dump;
    std::string error;  // the whole error on one line, after the dump's path
  };
  const std::vector<Case> cases = {
      {"unreadable statement",
       "INSERT INTO app.t VALUES (1);\n\nCREATE FOREIGN TABLE app.t (id integer) SERVER x;\n",
       "line 3: cannot read this statement: CREATE FOREIGN TABLE app.t (id integer) SERVER x: kelpie "
       "has "
       "no parser for this statement kind"},
      {"pg_dumpall", "CREATE ROLE admin;\n",
       "line 1: cannot read this statement: CREATE ROLE admin: this looks like a pg_dumpall file — "
       "kelpie "
       "reads a single database's schema, and cluster roles are not part of one. Use `pg_dump -s "
       "<database>`"},
      {"unterminated", "INSERT INTO app.t VALUES (1)",
       "line 1: unterminated statement at end of input: "
       "INSERT INTO app.t VALUES (1)"},
      // the statements are read while the rest is still being cut: a fault of the cutting
      // further on is still the one reported
      {"unreadable, then unterminated",
       "CREATE FOREIGN TABLE app.t (id integer) SERVER x;\nINSERT INTO app.t VALUES (1)",
       "line 2: unterminated statement at end of input: INSERT INTO app.t VALUES (1)"},
      {"unreadable after many statements",
       many_inserts + "CREATE FOREIGN TABLE app.t (id integer) SERVER x;\n",
       "line 1001: cannot read this statement: CREATE FOREIGN TABLE app.t (id integer) SERVER x: kelpie "
       "has no parser for this statement kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dump = dir.path() / (c.name + ".sql");
    test::write_file(dump, c.dump);
    DumpRun run = run_dump(settings, dump);
    ASSERT_FALSE(run.result);
    // The expected text is put together from the dump's path, a space and the case's error, so the
    // path must open the message.
    EXPECT_EQ(run.result.error().one_line(), dump.string() + " " + c.error);
    EXPECT_FALSE(fs::exists(out()));
    // Output printed before the failure is allowed, but no extraction step may have been
    // announced.
    for (const auto& line : run.lines) EXPECT_FALSE(line.starts_with("Extracting")) << line;
  }
}

TEST_F(DumpCoreDriver, AMissingDumpFileIsNamed) {
  DumpRun run = run_dump(settings, dir.path() / "missing.sql");
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().message(), "reading the dump file: " + (dir.path() / "missing.sql").string());
  // Not even the count of statements is printed, because the run fails before it has read any.
  EXPECT_EQ(run.lines, std::vector<std::string>{});
}

TEST_F(DumpCoreDriver, AGlobalsDumpThatCannotBeReadStopsTheRunBeforeAnyFile) {
  fs::path dump = dir.path() / "data.sql";
  test::write_file(dump, "INSERT INTO app.t VALUES (1);\n");
  fs::path globals = dir.path() / "globals.sql";
  // DROP TABLE is a statement the reader of the globals dump refuses, while the main dump beside
  // it is readable.
  test::write_file(globals, "DROP TABLE app.t;\n");
  DumpRun run = run_dump(settings, dump, globals);
  ASSERT_FALSE(run.result);
  EXPECT_FALSE(fs::exists(out()));
  // The main dump is read first, so its two notices appear before the globals dump fails. The
  // output directory line is missing, as the run stops ahead of it.
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{"Read 1 statements from the dump",
                                      "Skipped the dump's data statements; a schema tree carries no rows"}));

  // A globals file that does not exist gives the same wording as a missing main dump, with the
  // path telling the two apart.
  DumpRun missing = run_dump(settings, dump, dir.path() / "no-globals.sql");
  ASSERT_FALSE(missing.result);
  EXPECT_EQ(missing.result.error().message(),
            "reading the dump file: " + (dir.path() / "no-globals.sql").string());
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(DumpCoreDriver, PruneRemovesFilesOfEarlierRuns) {
  settings.prune = true;
  // The old file is put in place before the run. A dump of data alone writes just extensions.sql
  // and public/schema.sql, so this path is not written again and pruning has to remove it.
  test::write_file(out() / "app" / "tables" / "old.sql", "create table old;\n");
  fs::path dump = dir.path() / "data.sql";
  test::write_file(dump, "INSERT INTO app.t VALUES (1);\n");
  DumpRun run = run_dump(settings, dump);
  ASSERT_TRUE(run.result) << run.result.error().one_line();
  EXPECT_FALSE(fs::exists(out() / "app" / "tables" / "old.sql"));
}

}  // namespace
}  // namespace kt
