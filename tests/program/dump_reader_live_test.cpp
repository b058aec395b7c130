// Statement cutting against real servers: a database with objects named begin, routine bodies
// in standard SQL, a multi-action rule, and quoted text holding blank lines and CR bytes. Its
// real pg_dump, read with --from-dump (also with CR LF line ends), gives the live tree; and the
// tree, loaded into a new database, extracts to itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;

// The kinds in the order their files load.
const std::vector<std::string> kLoadOrder = {"schema.sql", "tables/", "functions/", "procedures/", "views/",
                                             "rules/"};

// Objects here are named and written so that a semicolon, an "end" or a closing parenthesis often
// does not end the statement. In pick, the "end" of the case expression comes before the one that
// closes the body, and two inner statements end in semicolons. The rule holds two actions in
// parentheses, one with 'x;y' and one with ')' in quotes. The $$ body has a lone apostrophe inside
// a comment. Tables come first, because the routines, the rule and the view refer to them.
const std::string kFixture =
    "create schema \"begin\";\n"
    "create table \"begin\".\"begin\" (\"begin\" integer, \"end\" text, atomic integer);\n"
    "create table \"begin\".log (a integer, b text);\n"
    "create table \"begin\".\"x\n\n\ny\" (id integer, note text default 'one\r\n\r\nthree');\n"
    "comment on table \"begin\".\"x\n\n\ny\" is 'first\n\nthird';\n"
    "comment on column \"begin\".log.b is 'carriage\r\nreturn';\n"
    "create function \"begin\".\"begin\"() returns integer language sql\n"
    "begin atomic\n  select \"begin\" from \"begin\".\"begin\" limit 1;\nend;\n"
    "create function \"begin\".pick(x integer) returns integer language sql\n"
    "begin atomic\n  select case when x > 0 then 1 else 0 end;\n  select x + 1;\nend;\n"
    "create procedure \"begin\".note(a integer) language sql\n"
    "begin atomic\n  insert into \"begin\".log values (a, 'p;q');\nend;\n"
    "create function \"begin\".body(t text) returns text language plpgsql as $$\n"
    "begin\n  -- it's a comment\r\n\n  return t || ';';\nend\n$$;\n"
    "create rule keep_log as on insert to \"begin\".\"begin\" do also (\n"
    "  insert into \"begin\".log values (new.\"begin\", 'x;y');\n"
    "  insert into \"begin\".log values (2, ')');\n);\n"
    "create view \"begin\".v as select \"begin\", atomic from \"begin\".\"begin\";\n";

// The difference is empty when the trees match. It is dereferenced only in the failure message,
// which gtest evaluates only when the expectation fails. EXPECT rather than ASSERT lets the
// remaining inputs run after a mismatch.
void expect_same_tree(const Tree& expected, const Tree& actual, const std::string& what) {
  auto difference = tree_difference(expected, actual);
  EXPECT_FALSE(difference) << what << ": " << *difference;
}

TEST(DumpReaderLive, BeginNamesRulesAndQuotedTextReadBackToTheLiveTree) {
  const std::vector<std::pair<ServerInfo, std::string>> servers = {{pg17(), "17"}, {pg18(), "18"}};
  for (const auto& [server, pg_dump_major] : servers) {
    SCOPED_TRACE(server.name);
    ScratchDatabase db(server, "kt_reader");
    db.exec(kFixture);
    TempDir dir;
    // The live run, both dump runs and the reloaded run share these options, so a difference
    // between trees comes from the source they were read from.
    const std::vector<std::string> options = {"--no-globals", "--jobs", "1"};

    ProcessResult live = run_extraction(server, db.name(), dir.path() / "live", options);
    ASSERT_EQ(live.status, 0) << live.out << live.err;
    const Tree live_tree = read_tree(dir.path() / "live");
    // Two trees that both lacked the rule or the procedure would still compare equal, so their
    // presence is checked first.
    ASSERT_TRUE(live_tree.contains("begin/rules/begin_keep_log.sql")) << testing::PrintToString(keys(live_tree));
    ASSERT_TRUE(live_tree.contains("begin/procedures/note.sql"));

    const fs::path dump = dir.path() / "schema.sql";
    ProcessResult pg_dump = run_process({(tests_dir() / "tools" / "pg-dump").string(), pg_dump_major,
                                         server.socket.string(), std::to_string(server.port), db.name(),
                                         dump.string(), "-s"});
    ASSERT_EQ(pg_dump.status, 0) << pg_dump.out << pg_dump.err;
    const fs::path crlf_dump = dir.path() / "schema-crlf.sql";
    // The fixture's quoted text already mixes bare newlines with CR LF, and this copy must still
    // give the same live tree as the unchanged dump.
    write_file(crlf_dump, with_crlf(read_file(dump)));

    for (const fs::path& input : {dump, crlf_dump}) {
      // The stems are schema and schema-crlf, so the runs write to from-schema and
      // from-schema-crlf and cannot mix their files.
      const fs::path out = dir.path() / ("from-" + input.stem().string());
      std::vector<std::string> args = options;
      args.insert(args.end(), {"--from-dump", input.string()});
      ProcessResult run = run_extraction(server, db.name(), out, args);
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      expect_same_tree(live_tree, read_tree(out), input.filename().string());
    }

    // Loaded into a database made from template0, the tree extracts to itself.
    ScratchDatabase copy(server, "kt_reader_copy");
    // The database is remade under the same name, so copy.name() stays valid. Both statements go
    // through the postgres database, because PostgreSQL refuses to drop the database a session is
    // connected to.
    exec_sql(server, "postgres", "drop database \"" + copy.name() + "\"");
    exec_sql(server, "postgres", "create database \"" + copy.name() + "\" template template0");
    // The kind is the outer loop, so every table is loaded before the first routine, view or rule
    // that names one. Going through the tree once in its own order would not ensure that.
    for (const std::string& kind : kLoadOrder) {
      for (const auto& [path, text] : live_tree) {
        // Only files below begin/ are replayed. For "schema.sql" the prefix is the whole path
        // begin/schema.sql, while "tables/" matches each file in that directory.
        if (path.starts_with("begin/" + kind)) exec_sql(server, copy.name(), text);
      }
    }
    ProcessResult again = run_extraction(server, copy.name(), dir.path() / "again", options);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    expect_same_tree(live_tree, read_tree(dir.path() / "again"), "the reloaded tree");
  }
}

}  // namespace
}  // namespace kt::test
