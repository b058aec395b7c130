// Dump inputs through the built binary: an input that is no whole dump fails with a message
// naming what is wrong, before any file is written or pruned; a byte-order mark and CR LF line
// ends change nothing in the tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace kt::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// A small pg_dump file in the layout of pg_dump 17.6 and later.
const std::string kHead =
    "--\n-- PostgreSQL database dump\n--\n\n\\restrict k1\n\n-- Dumped from database version 17.6\n\n"
    "SET statement_timeout = 0;\nSELECT pg_catalog.set_config('search_path', '', false);\n\n";
const std::string kBody =
    "CREATE SCHEMA app;\n\n\nALTER SCHEMA app OWNER TO postgres;\n\n"
    "CREATE TABLE app.\"two\n\nlines\" (\n    id integer,\n    note text DEFAULT 'a;\r\n\r\nb'\n);\n\n\n"
    "ALTER TABLE app.\"two\n\nlines\" OWNER TO postgres;\n\n"
    "COMMENT ON TABLE app.\"two\n\nlines\" IS 'notes\n\nkept';\n\n"
    "COPY app.\"two\n\nlines\" (id, note) FROM stdin;\n1\tx;y\n\\.\n\n";
const std::string kTail = "\n--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict k1\n\n";
// Must stay below its three parts: objects at namespace scope are initialised in the order of
// their definitions within a file.
const std::string kDump = kHead + kBody + kTail;

// The globals of pg_dumpall --globals-only.
const std::string kGlobals =
    "--\n-- PostgreSQL database cluster dump\n--\n\nSET default_transaction_read_only = off;\n\n"
    "CREATE ROLE postgres;\nALTER ROLE postgres WITH SUPERUSER INHERIT CREATEROLE CREATEDB LOGIN REPLICATION "
    "BYPASSRLS;\n\n--\n-- PostgreSQL database cluster dump complete\n--\n\n";

// Starts the tool with a cleared environment, so settings of the machine that runs the tests
// cannot change the result. An empty string as stdin_text is an input of no bytes, and not the
// same as leaving the argument out.
ProcessResult run_clean(const std::vector<std::string>& args, std::optional<std::string> stdin_text = {}) {
  ProcessOptions options;
  options.clear_env = true;
  options.stdin_text = std::move(stdin_text);
  return run_tool(args, options);
}

const std::string kNoDump = "is not part of a pg_dump file";

// The label names the failing case in the test output, as all cases of a test run through one
// loop.
struct BadInput {
  std::string label;
  std::string text;
  std::string error;  // a part of standard error; "{bad}" stands for the path of the bad input
};

// Runs each bad input with --prune over the tree of a good run; the tree stays as it was.
void expect_refused_before_writing(const std::vector<std::string>& good_args, const std::string& input_option,
                                   const std::vector<BadInput>& cases) {
  TempDir dir;
  const fs::path out = dir.path() / "tree";
  fs::path dump = dir.path() / "dump.sql";
  write_file(dump, kDump);
  fs::path globals = dir.path() / "globals.sql";
  write_file(globals, kGlobals);
  std::vector<std::string> args = good_args;
  // "DUMP" and "GLOBALS" stand for paths that are known only once the temporary directory exists.
  // They are replaced only where they are a whole argument.
  for (std::string& arg : args) {
    if (arg == "DUMP") arg = dump.string();
    if (arg == "GLOBALS") arg = globals.string();
  }
  std::vector<std::string> good = args;
  // The output directory goes last and is the same for the good and the bad runs, so a bad run
  // with --prune has files it could delete.
  good.insert(good.end(), {"--prune", out.string()});
  ProcessResult first = run_clean(good);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const std::map<std::string, std::string> tree = files_below(out);
  // An empty tree would make the comparison after each bad run pass without proving anything.
  ASSERT_FALSE(tree.empty());

  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path bad = dir.path() / "bad.sql";
    write_file(bad, c.text);
    std::vector<std::string> bad_args = good;
    // Swaps the value after input_option and leaves the other input good. With `--from-dump <dump>
    // --no-globals --prune <out>`, the match at index 0 replaces the argument at index 1. The
    // bound `i + 1` keeps that write inside the vector.
    for (size_t i = 0; i + 1 < bad_args.size(); ++i) {
      if (bad_args[i] == input_option) bad_args[i + 1] = bad.string();
    }
    ProcessResult run = run_clean(bad_args);
    EXPECT_EQ(run.status, 1) << run.out;
    std::string error = c.error;
    // A message can name the path more than once, as in the cases with a cause, so the search goes
    // on after each replacement. The 5 is the length of "{bad}".
    for (size_t at = error.find("{bad}"); at != std::string::npos; at = error.find("{bad}", at))
      error.replace(at, 5, bad.string());
    EXPECT_THAT(run.err, HasSubstr(error));
    // S3KR1T is the marker that the tests of settings put in as a value. It must show up in
    // neither stream, even when the expected part of the message is found.
    EXPECT_THAT(run.out + run.err, testing::Not(HasSubstr("S3KR1T")));
    // The refusal has to come before the tool reports any progress of the extraction.
    EXPECT_THAT(run.out, testing::Not(HasSubstr("Extracting")));
    // Compares the whole tree with the one of the good run, so a file that was added, changed or
    // pruned fails the case.
    EXPECT_EQ(files_below(out), tree);
  }
}

TEST(DumpInput, ADumpThatIsNotWholeFailsBeforeAFileIsWrittenOrPruned) {
  std::string latin1 = kDump;
  // The replacement is 5 bytes long like "notes", so nothing after it moves. The byte E9 followed
  // by a plain `s` is no valid UTF-8 sequence.
  latin1.replace(latin1.find("notes"), 5, "caf\xE9s");
  const size_t bad = latin1.find('\xE9');
  const size_t bad_line = 1 + static_cast<size_t>(std::count(latin1.begin(), latin1.begin() + bad, '\n'));
  const std::vector<BadInput> cases = {
      {"empty", "", "Error: {bad} line 1: the input is empty, with no SQL statement\n"},
      {"comments only", "--\n-- nothing\n--\n",
       "Error: {bad} line 3: the input holds no SQL statement, only comments and blank lines\n"},
      {"header only", "--\n-- PostgreSQL database dump\n--\n\n",
       "Error: {bad} line 3: the input ends without the closing line \"-- PostgreSQL database dump "
       "complete\" of "
       "pg_dump: the dump is cut short after this line: --\n"},
      {"cut at a statement boundary",
       kHead + "CREATE SCHEMA app;\n\n\nALTER SCHEMA app OWNER TO postgres;\n\n",
       "Error: {bad} line 15: the input ends without the closing line \"-- PostgreSQL database dump "
       "complete\" "
       "of pg_dump: the dump is cut short after this line: ALTER SCHEMA app OWNER TO postgres;\n"},
      {"cut inside a statement", kDump.substr(0, kDump.find("    note")),
       "Error: {bad} line 20: the input ends without the closing line \"-- PostgreSQL database dump "
       "complete\" "
       "of pg_dump: the dump is cut short after this line: id integer,\n\nCaused by:\n    {bad} line 17: "
       "unterminated statement at end of input: CREATE TABLE app.\"two lines\" ( id integer,\n"},
      {"cut inside the data of a COPY", kDump.substr(0, kDump.find("1\tx;y") + 4),
       "the dump is cut short after this line: 1 x;\n"},
      {"two dumps joined", kDump + kDump,
       "Error: {bad} line 51: another dump begins here (\"-- PostgreSQL database dump\"): the input holds "
       "more "
       "than one dump, whose schemas would be merged; read each dump on its own\n"},
      {"a statement after the closing line", kDump + "DROP TABLE app.t;\n",
       "Error: {bad} line 50: a statement after the closing line of the dump (line 45): the input holds more "
       "than the dump\n"},
      {"\\connect", kHead + kBody + "\\connect other\n" + kBody + kTail,
       "Error: {bad} line 43: the psql meta-command `\\connect other` " + kNoDump},
      {"\\i", kHead + "\\i more.sql\n" + kBody + kTail,
       "Error: {bad} line 12: the psql meta-command `\\i more.sql` "},
      {"invalid UTF-8", latin1,
       "bad.sql\n\nCaused by:\n    {bad} line " + std::to_string(bad_line) +
           ": invalid UTF-8 at byte offset " + std::to_string(bad) +
           " (byte 0xE9): a dump must be UTF-8 text"},
      {"pg_dumpall globals", kGlobals, "Error: the dump is the output of pg_dumpall"},
      {"a statement it cannot read", kHead + "CREATE FOREIGN TABLE app.f (id integer) SERVER s;\n" + kTail,
       "Error: {bad} line 12: cannot read this statement: CREATE FOREIGN TABLE app.f (id integer) SERVER s"},
      {"an operator family with a member",
       kHead +
           "CREATE SCHEMA app;\n\nCREATE OPERATOR FAMILY app.f USING btree;\n\n"
           "ALTER OPERATOR FAMILY app.f USING btree ADD\n    OPERATOR 1 <(integer,integer);\n" +
           kTail,
       "Error: {bad} line 14: cannot read this statement: CREATE OPERATOR FAMILY app.f USING btree\n\nCaused "
       "by:\n    kelpie does not read operator families (CREATE OPERATOR FAMILY)\n"},
      {"a member added to an operator family",
       kHead +
           "CREATE SCHEMA app;\n\nALTER OPERATOR FAMILY app.f USING btree ADD\n    OPERATOR 1 "
           "<(integer,integer);\n" +
           kTail,
       "Error: {bad} line 14: cannot read this statement: ALTER OPERATOR FAMILY app.f USING btree ADD "
       "OPERATOR 1 <(integer,integer)\n\nCaused by:\n    kelpie does not read operator families (ALTER "
       "OPERATOR FAMILY)\n"},
      {"a literal it cannot read",
       kHead + "CREATE SCHEMA app;\nCOMMENT ON SCHEMA app IS E'\\uD800';\n" + kTail,
       "Error: {bad} line 13: cannot read this statement: COMMENT ON SCHEMA app IS E'\\uD800'\n\nCaused by:\n"
       "    invalid Unicode surrogate pair in a string literal"},
  };
  // With --no-globals the dump is the only input, so each refusal comes from it.
  expect_refused_before_writing({"--from-dump", "DUMP", "--no-globals"}, "--from-dump", cases);
}

TEST(DumpInput, AGlobalsDumpThatIsNotWholeFailsBeforeAFileIsWrittenOrPruned) {
  const std::string cut = kGlobals.substr(0, kGlobals.find("\n--\n-- PostgreSQL database cluster dump complete"));
  expect_refused_before_writing(
      {"--from-dump", "DUMP", "--from-globals-dump", "GLOBALS"}, "--from-globals-dump",
      {
          {"empty", "", "Error: {bad} line 1: the input is empty, with no SQL statement\n"},
          {"cut short", cut,
           "Error: {bad} line 8: the input ends without the closing line \"-- PostgreSQL database cluster "
           "dump complete\" of pg_dumpall: the dump is cut short after this line: ALTER ROLE postgres WITH "
           "SUPERUSER"},
          {"a statement it cannot read",
           kGlobals.substr(0, kGlobals.find("CREATE ROLE")) + "COMMENT ON ROLE postgres IS 'x';\n" +
               kGlobals.substr(kGlobals.find("CREATE ROLE")),
           "Error: {bad} line 7: kelpie has no parser for this globals statement: COMMENT ON ROLE postgres"},
          {"a literal it cannot read",
           kGlobals.substr(0, kGlobals.find("\n\n--\n-- PostgreSQL database cluster dump complete")) +
               "\nALTER ROLE postgres SET work_mem TO E'\\u12';" +
               kGlobals.substr(kGlobals.find("\n\n--\n-- PostgreSQL database cluster dump complete")),
           "Error: {bad} line 9: cannot read the value of this setting\n\nCaused by:\n"
           "    invalid Unicode escape \\u12 in a string literal"},
          {"two joined", kGlobals + kGlobals, "Error: {bad} line 15: another dump begins here"},
          {"a pg_dump file", kDump, "Error: the globals dump is the output of pg_dump"},
          {"\\connect", "\\connect template1\n" + kGlobals,
           "Error: {bad} line 1: the psql meta-command `\\connect"},
      });
}

// A dump that defines an object twice would lose one of the two (or write a file that never
// loads): it is refused, naming the line of each definition. The body starts at line 12.
TEST(DumpInput, ADumpThatDefinesAnObjectTwiceIsRefusedNamingBothLines) {
  const std::string schema = "CREATE SCHEMA app;\n";  // line 12
  const std::string table = "CREATE TABLE app.t (\n    id integer\n);\n";
  const std::string view = "CREATE VIEW app.v AS\n SELECT 1 AS one;\n";
  const std::string function = "CREATE FUNCTION app.f(a integer) RETURNS integer\n    LANGUAGE sql\n    AS $$select 1$$;\n";
  // The statement that is refused is the second definition, so its line appears twice in a
  // message: at the front and as the last line of the cause.
  const std::string cause = "\n\nCaused by:\n    the dump defines ";
  // What counts as the same object differs by kind. Tables and views share their names, and so do
  // types and domains, so a clash across kinds names both kinds. Functions clash by name and
  // argument types, without the argument name: `f(a integer)` is reported as `"f"(integer)`.
  // Indexes clash within a schema even on different tables, rules and policies within their table,
  // and extensions by name alone, whatever schema they are put in.
  const std::vector<BadInput> cases = {
      {"two tables", kHead + schema + table + table + kTail,
       "Error: {bad} line 16: cannot read this statement: CREATE TABLE app.t ( id integer )" + cause +
           "the table \"app\".\"t\" twice: at line 13 and at line 16\n"},
      {"two views", kHead + schema + view + view + kTail,
       "Error: {bad} line 15: cannot read this statement: CREATE VIEW app.v AS SELECT 1 AS one" + cause +
           "the view \"app\".\"v\" twice: at line 13 and at line 15\n"},
      {"a view over a table of its name", kHead + schema + table + "CREATE OR REPLACE VIEW app.t AS\n SELECT 1 AS id;\n" + kTail,
       cause + "\"app\".\"t\" twice: as a table at line 13 and as a view at line 16\n"},
      {"two functions of one signature", kHead + schema + function + "\n" + function + kTail,
       "Error: {bad} line 17: cannot read this statement: CREATE FUNCTION app.f(a integer) RETURNS integer LANGUAGE "
       "sql AS $$select 1$$" + cause + "the function \"app\".\"f\"(integer) twice: at line 13 and at line 17\n"},
      {"two indexes of one name in a schema",
       kHead + schema + table + "CREATE TABLE app.u (\n    id integer\n);\n" +
           "CREATE INDEX i ON app.t USING btree (id);\nCREATE INDEX i ON app.u USING btree (id);\n" + kTail,
       cause + "the index \"app\".\"i\" twice: at line 19 and at line 20\n"},
      {"a type and a domain of one name",
       kHead + schema + "CREATE TYPE app.d AS ENUM (\n    'a'\n);\n" + "CREATE DOMAIN app.d AS integer;\n" + kTail,
       cause + "\"app\".\"d\" twice: as a type at line 13 and as a domain at line 16\n"},
      {"two sequences", kHead + schema + "CREATE SEQUENCE app.s\n    START WITH 1;\nCREATE SEQUENCE app.s\n    START WITH 2;\n" + kTail,
       cause + "the sequence \"app\".\"s\" twice: at line 13 and at line 15\n"},
      {"two schemas", kHead + schema + schema + kTail,
       "Error: {bad} line 13: cannot read this statement: CREATE SCHEMA app" + cause +
           "the schema \"app\" twice: at line 12 and at line 13\n"},
      {"two rules of one name on a table",
       kHead + schema + table + "CREATE RULE r AS\n    ON INSERT TO app.t DO INSTEAD NOTHING;\n" +
           "CREATE RULE r AS\n    ON UPDATE TO app.t DO INSTEAD NOTHING;\n" + kTail,
       "Error: {bad} line 18: cannot read this statement: CREATE RULE r AS ON UPDATE TO app.t DO INSTEAD NOTHING" +
           cause + "the rule \"r\" on \"app\".\"t\" twice: at line 16 and at line 18\n"},
      {"two policies of one name on a table",
       kHead + schema + table + "CREATE POLICY p ON app.t USING (true);\n" +
           "CREATE POLICY p ON app.t\n    USING (false);\n" + kTail,
       cause + "the policy \"p\" on \"app\".\"t\" twice: at line 16 and at line 17\n"},
      {"two extensions of one name in two schemas",
       kHead + schema + "CREATE EXTENSION hstore WITH SCHEMA public;\n" +
           "CREATE EXTENSION hstore WITH SCHEMA app;\n" + kTail,
       "Error: {bad} line 14: cannot read this statement: CREATE EXTENSION hstore WITH SCHEMA app" + cause +
           "the extension \"hstore\" twice: at line 13 and at line 14\n"},
  };
  expect_refused_before_writing({"--from-dump", "DUMP", "--no-globals"}, "--from-dump", cases);
}

// The value of a role's or a database's setting may be a secret: no message quotes it, whether
// the statement is refused whole, a clause of it cannot be read or the input ends inside it.
TEST(DumpInput, NoMessageQuotesTheValueOfASetting) {
  const std::vector<BadInput> dumps = {
      {"a role's setting in a database", kHead + "ALTER ROLE app IN DATABASE db SET app.secret TO 'S3KR1T';\n" + kTail,
       "Error: {bad} line 12: cannot read this statement: ALTER ROLE app IN DATABASE db SET app.secret TO <redacted>\n"},
      {"a database's setting", kHead + "ALTER DATABASE db SET app.secret = 'S3KR1T';\n" + kTail,
       "Error: {bad} line 12: cannot read this statement: ALTER DATABASE db SET app.secret = <redacted>\n"},
      {"cut short on the line of the value", kHead + "ALTER DATABASE db\n    SET app.key TO\n    'S3KR1T'",
       "the dump is cut short after this line: <redacted>\n\nCaused by:\n    {bad} line 12: unterminated statement at "
       "end of input: ALTER DATABASE db SET app.key TO <redacted>\n"},
  };
  expect_refused_before_writing({"--from-dump", "DUMP", "--no-globals"}, "--from-dump", dumps);
  const std::string head = "--\n-- PostgreSQL database cluster dump\n--\n\nCREATE ROLE app;\n";  // line 5
  const std::string tail = "\n--\n-- PostgreSQL database cluster dump complete\n--\n\n";
  // The first case lacks the TO, so the value has to be hidden even where the clause does not
  // parse. The second is a statement that is refused as a whole, and the third ends inside the
  // statement, before its semicolon.
  const std::vector<BadInput> globals = {
      {"a setting without TO", head + "ALTER ROLE app SET app.secret 'S3KR1T';\n" + tail,
       "Error: {bad} line 6: expected `SET <name> TO <value>`: ALTER ROLE app SET app.secret <redacted>\n"},
      {"a database's setting", head + "ALTER DATABASE db SET app.secret TO 'S3KR1T';\n" + tail,
       "Error: {bad} line 6: kelpie has no parser for this globals statement: ALTER DATABASE db SET app.secret TO "
       "<redacted>\n"},
      {"unterminated", head + "ALTER ROLE app IN DATABASE db SET app.secret TO 'S3KR1T'",
       "Caused by:\n    {bad} line 6: unterminated statement at end of input: ALTER ROLE app IN DATABASE db SET "
       "app.secret TO <redacted>\n"},
  };
  expect_refused_before_writing({"--from-dump", "DUMP", "--from-globals-dump", "GLOBALS"}, "--from-globals-dump",
                                globals);
}

// The privileges on configuration parameters in a globals dump (pg_dumpall of PostgreSQL 15 and
// later) are left out with a warning, once for all of them; the tree is that of the dump without.
TEST(DumpInput, PrivilegesOnParametersInAGlobalsDumpAreLeftOutWithAWarning) {
  TempDir dir;
  const fs::path dump = dir.path() / "dump.sql";
  write_file(dump, kDump);
  // Stops before the two line breaks that lead to the closing comment, so `roles` and `tail`
  // together are exactly kGlobals and a section can be put between them.
  const std::string roles =
      kGlobals.substr(0, kGlobals.find("\n\n--\n-- PostgreSQL database cluster dump complete"));
  const std::string tail = kGlobals.substr(roles.size());
  const fs::path plain = dir.path() / "plain.sql";
  write_file(plain, kGlobals);
  const fs::path granted = dir.path() / "granted.sql";
  // Three grants on two parameters: work_mem is named twice, so the warning below counts 2. The
  // forms differ on purpose, with SET, ALTER SYSTEM with a grant option, and ALL on a quoted name.
  write_file(granted, roles +
                          "\n\n--\n-- Role privileges on configuration parameters\n--\n\n"
                          "GRANT SET ON PARAMETER work_mem TO postgres;\n"
                          "GRANT ALTER SYSTEM ON PARAMETER work_mem TO postgres WITH GRANT OPTION;\n"
                          "GRANT ALL ON PARAMETER \"app.tenant\" TO postgres;\n" +
                          tail);
  ProcessResult without = run_clean(
      {"--from-dump", dump.string(), "--from-globals-dump", plain.string(), (dir.path() / "plain").string()});
  ASSERT_EQ(without.status, 0) << without.err;
  // Standard error is empty without the grants, so the warning in the next run can only come from
  // them.
  EXPECT_EQ(without.err, "");
  ProcessResult with = run_clean({"--from-dump", dump.string(), "--from-globals-dump", granted.string(),
                                  (dir.path() / "granted").string()});
  ASSERT_EQ(with.status, 0) << with.err;
  // Compared as a whole and not by a part, which proves that the warning is printed once and
  // nothing else with it.
  EXPECT_EQ(with.err,
            "warning: the privileges on 2 configuration parameters left out: the tree does not hold them\n");
  EXPECT_EQ(files_below(dir.path() / "granted"), files_below(dir.path() / "plain"));
  // The globals subcommand reads the same dumps, with the same warning.
  ProcessResult globals = run_clean({"--from-dump", dump.string(), "--from-globals-dump", granted.string(),
                                     "globals", (dir.path() / "globals").string()});
  // The subcommand stands after the input options and before the output directory.
  ASSERT_EQ(globals.status, 0) << globals.err;
  EXPECT_EQ(globals.err, with.err);
}

// A failed pg_dump in a pipe leaves standard input empty.
TEST(DumpInput, AnEmptyStandardInputPrunesNothing) {
  TempDir dir;
  const fs::path out = dir.path() / "tree";
  // The first run reads a whole dump from standard input, which the argument `-` selects, and
  // fills the tree that the second run could prune.
  ProcessResult first = run_clean({"--from-dump", "-", "--no-globals", "--prune", out.string()}, kDump);
  ASSERT_EQ(first.status, 0) << first.err;
  const auto tree = files_below(out);
  // Same arguments as before, so the only difference is the input of no bytes.
  ProcessResult empty = run_clean({"--from-dump", "-", "--no-globals", "--prune", out.string()}, "");
  EXPECT_EQ(empty.status, 1);
  // There is no path to name here, so the message says "standard input" in its place.
  EXPECT_EQ(empty.err, "Error: standard input line 1: the input is empty, with no SQL statement\n");
  EXPECT_EQ(files_below(out), tree);
}

// A byte-order mark and CR LF line ends (with a CR inside a literal, which became CR CR LF)
// give the tree of the plain dump; quoted text keeps its blank lines and CR bytes.
TEST(DumpInput, AByteOrderMarkAndCrLfLineEndsGiveTheSameTree) {
  TempDir dir;
  // The label names both the dump file and the output directory, so each variant writes a tree of
  // its own and no run sees files of another.
  auto tree_of = [&](const std::string& label, const std::string& text) {
    fs::path dump = dir.path() / (label + ".sql");
    write_file(dump, text);
    fs::path out = dir.path() / label;
    ProcessResult run = run_clean({"--from-dump", dump.string(), "--no-globals", out.string()});
    // EXPECT and not ASSERT: the lambda returns a value, and ASSERT leaves a function with a plain
    // return.
    EXPECT_EQ(run.status, 0) << label << ": " << run.err;
    return files_below(out);
  };
  const auto plain = tree_of("plain", kDump);
  // Line breaks in a table name are percent-encoded in the file name, each as %0A. The check stops
  // the test before at(), which would throw on a missing key, and prints the paths that do exist.
  ASSERT_TRUE(plain.contains("app/tables/two%0A%0Alines.sql")) << testing::PrintToString(keys(plain));
  const std::string& table = plain.at("app/tables/two%0A%0Alines.sql");
  EXPECT_THAT(table, HasSubstr("\"two\n\nlines\""));
  // The CR bytes belong to the literal and must survive, although a CR at the end of a line
  // outside quotes is dropped.
  EXPECT_THAT(table, HasSubstr("'a;\r\n\r\nb'"));
  EXPECT_THAT(table, HasSubstr("'notes\n\nkept'"));
  EXPECT_EQ(tree_of("bom", "\xEF\xBB\xBF" + kDump), plain);
  // Every LF gains a CR, so the `\r\n` inside the literal becomes `\r\r\n`. Taking off one CR per
  // line end gives `\r\n` back, whereas dropping every CR would change the default of the column.
  EXPECT_EQ(tree_of("crlf", with_crlf(kDump)), plain);
  // The mark comes before the first line, so both have to be handled in one input without one
  // hiding the other.
  EXPECT_EQ(tree_of("bom-crlf", "\xEF\xBB\xBF" + with_crlf(kDump)), plain);
}

}  // namespace
}  // namespace kt::test
