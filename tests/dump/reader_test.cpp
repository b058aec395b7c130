/*
 * Tests how a dump is read, cut into statements and quoted in messages. read_dump_source turns a
 * path or "-" into text, split_dump_statements cuts text into statements with their starting
 * lines, and statement_preview squeezes a statement into one short line. Tables of cases feed
 * shared TEST_P bodies for the splitter and the preview, while plain tests cover behaviour that
 * needs files, loops or several checks. Failures are compared by their messages, outermost first,
 * so wording and line numbers are part of the tested behaviour. The source tests work in temporary
 * directories, and some swap the process's standard input while they run.
 */
#include "dump/reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dump_test_support.h"
#include "test_support.h"

namespace kt {
namespace {

// A successful split: the input and the complete result it must give. An empty expected list still
// demands success, as for an input made of session statements alone, which differs from an input
// with no statement in it at all: that one is an error and belongs in ErrorCase.
struct SplitCase {
  const char* name;
  // A std::string, so that a row can be built from pieces; the line numbers in expected count from
  // 1 at the start of this text.
  std::string input;
  // Pairs of text and line in input order. The text leaves out the closing semicolon and the white
  // space around the statement, but keeps the layout inside it.
  std::vector<DumpStatement> expected;
};

// GoogleTest finds this overload by argument-dependent lookup when it describes a parameter, so it
// must stay in the namespace of SplitCase. Without it a failure would print the struct as raw
// bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

// Holds no state of its own; it ties the rows instantiated below to the test body through
// GetParam.
class SplitStatements : public testing::TestWithParam<SplitCase> {};

// Compares the whole vector at once, so a missing, an extra or a reordered statement fails a case
// just as a changed text or line does.
TEST_P(SplitStatements, CutsTheInputIntoStatementsWithTheirLines) {
  const SplitCase& c = GetParam();
  auto statements = split_dump_statements(c.input);
  // ASSERT rather than EXPECT, because the next line dereferences the result, which holds no
  // vector after an error. The streamed text shows which error came instead.
  ASSERT_TRUE(statements.has_value()) << statements.error().one_line();
  EXPECT_EQ(*statements, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitStatements,
    testing::Values(
        // Layout, lines and trimming.
        SplitCase{
            "OneLineWithSetAndSetConfig",
            "CREATE TABLE public.t (a integer);SET x = 1;SELECT pg_catalog.set_config('search_path', '', "
            "false);",
            {{"CREATE TABLE public.t (a integer)", 1}}},
        // pg_dump grants as the grantor between SET and RESET SESSION AUTHORIZATION.
        SplitCase{"SessionAuthorizationAroundAGrant",
                  "SET SESSION AUTHORIZATION kt_owner;\nGRANT SELECT ON TABLE s.t TO r;\nRESET SESSION "
                  "AUTHORIZATION;\nreset all;",
                  {{"GRANT SELECT ON TABLE s.t TO r", 2}}},
        SplitCase{"MultiLineStatementsKeepInnerLayout",
                  "\n\n  CREATE TABLE a.b (\n    x integer\n);\n\nALTER TABLE a.b OWNER TO x;\n",
                  {{"CREATE TABLE a.b (\n    x integer\n)", 3}, {"ALTER TABLE a.b OWNER TO x", 7}}},
        SplitCase{"EmptyStatementsProduceNothing",
                  "CREATE SCHEMA a;;\n ; CREATE SCHEMA b;",
                  {{"CREATE SCHEMA a", 1}, {"CREATE SCHEMA b", 2}}},
        SplitCase{"LeadingVerticalTabIsCopiedAndStartsTheStatement",
                  "\n\v\nCREATE SCHEMA s;",
                  {{"CREATE SCHEMA s", 2}}},

        // Line comments.
        SplitCase{"StatementRightAfterALineComment", "-- header\nCREATE SCHEMA s;", {{"CREATE SCHEMA s", 2}}},
        SplitCase{"LineCommentInsideAStatementDropsItsLineFeed",
                  "CREATE TABLE s.t ( -- the key\n  id integer\n);",
                  {{"CREATE TABLE s.t (   id integer\n)", 1}}},
        SplitCase{"WordsAroundACommentJoin", "SELECT 1--c\n+2;", {{"SELECT 1+2", 1}}},
        SplitCase{"LineCommentAtTheEndOfInput", "CREATE SCHEMA s; -- done", {{"CREATE SCHEMA s", 1}}},
        SplitCase{
            "SemicolonInALineComment", "CREATE SCHEMA s -- not the end; really\n;", {{"CREATE SCHEMA s", 1}}},

        // Block comments.
        SplitCase{"NestedBlockCommentWithSemicolons",
                  "/* a /* b; */ c; */CREATE SCHEMA s;",
                  {{"CREATE SCHEMA s", 1}}},
        SplitCase{"MultiLineBlockCommentCountsLines",
                  "/* x\n/* y\n*/ ; */\nCREATE SCHEMA s;",
                  {{"CREATE SCHEMA s", 4}}},
        SplitCase{"BlockCommentInsideAStatement", "CREATE/* c */SCHEMA s;", {{"CREATESCHEMA s", 1}}},
        SplitCase{"SlashStarStarSlashIsAWholeComment", "/**/CREATE SCHEMA s;", {{"CREATE SCHEMA s", 1}}},

        // Quoted identifiers.
        SplitCase{"QuotedIdentifierWithSemicolonAndDoubledQuote",
                  "CREATE TABLE \"a;\"\"b\".t (x integer);",
                  {{"CREATE TABLE \"a;\"\"b\".t (x integer)", 1}}},
        SplitCase{"QuotedIdentifierHidesCommentMarks",
                  "CREATE TABLE s.\"b--c/*\" (x integer);",
                  {{"CREATE TABLE s.\"b--c/*\" (x integer)", 1}}},
        SplitCase{"QuotedIdentifierOpensAStatement", "\n\"x\";", {{"\"x\"", 2}}},

        // String literals.
        SplitCase{"LiteralWithDoubledQuoteAndSemicolon",
                  "COMMENT ON SCHEMA s IS 'it''s; fine';",
                  {{"COMMENT ON SCHEMA s IS 'it''s; fine'", 1}}},
        SplitCase{"LiteralHidesCommentMarks",
                  "COMMENT ON SCHEMA s IS '-- /* x';",
                  {{"COMMENT ON SCHEMA s IS '-- /* x'", 1}}},
        SplitCase{"MultiLineLiteralCountsLines",
                  "COMMENT ON SCHEMA s IS 'a\nb';\nCREATE SCHEMA t;",
                  {{"COMMENT ON SCHEMA s IS 'a\nb'", 1}, {"CREATE SCHEMA t", 3}}},
        SplitCase{"EscapeStringWithEscapedQuoteAndSemicolon",
                  "COMMENT ON SCHEMA s IS E'it\\'s; fine';",
                  {{"COMMENT ON SCHEMA s IS E'it\\'s; fine'", 1}}},
        SplitCase{"EscapeStringWithEscapedBackslashBeforeTheClosingQuote",
                  "SELECT e'a\\\\';CREATE SCHEMA s;",
                  {{"SELECT e'a\\\\'", 1}, {"CREATE SCHEMA s", 1}}},
        // As PostgreSQL reads it, the E must touch its quote: apart, it is a word of its own.
        SplitCase{"EscapeStringPrefixSeparatedByWhiteSpaceIsAWord",
                  "SELECT E \n 'a\\';SELECT 1;",
                  {{"SELECT E \n 'a\\'", 1}, {"SELECT 1", 2}}},
        SplitCase{"EscapeStringPrefixAfterPunctuation", "SELECT x,E'a\\';b';", {{"SELECT x,E'a\\';b'", 1}}},
        SplitCase{"BackslashWithoutEscapePrefixIsOrdinary",
                  "COMMENT ON SCHEMA s IS 'a\\';CREATE SCHEMA t;",
                  {{"COMMENT ON SCHEMA s IS 'a\\'", 1}, {"CREATE SCHEMA t", 1}}},
        SplitCase{"WordEndingInEIsNoEscapePrefix",
                  "ALTER TABLE'x\\';CREATE SCHEMA s;",
                  {{"ALTER TABLE'x\\'", 1}, {"CREATE SCHEMA s", 1}}},
        SplitCase{"UnderscoreBeforeEIsNoEscapePrefix",
                  "SELECT _e'x\\';CREATE SCHEMA s;",
                  {{"SELECT _e'x\\'", 1}, {"CREATE SCHEMA s", 1}}},
        SplitCase{"NonAsciiLetterBeforeEIsNoEscapePrefix",
                  "SELECT \xC3\xA9"
                  "e'x\\';CREATE SCHEMA s;",
                  {{"SELECT \xC3\xA9"
                    "e'x\\'",
                    1},
                   {"CREATE SCHEMA s", 1}}},

        // Dollar quoting.
        SplitCase{"DollarBodyWithSemicolons",
                  "CREATE FUNCTION s.f() RETURNS integer AS $$ select 1; select 2; $$ LANGUAGE sql;",
                  {{"CREATE FUNCTION s.f() RETURNS integer AS $$ select 1; select 2; $$ LANGUAGE sql", 1}}},
        SplitCase{
            "NamedTagBodyHoldsDoubleDollar",
            "CREATE FUNCTION s.f() AS $_$\nbegin\n  x := $$a;b$$;\nend\n$_$;\nCREATE SCHEMA s;",
            {{"CREATE FUNCTION s.f() AS $_$\nbegin\n  x := $$a;b$$;\nend\n$_$", 1}, {"CREATE SCHEMA s", 6}}},
        SplitCase{"BodyWithPositionalParameter",
                  "CREATE FUNCTION s.f(integer) AS $f$ select $1; $f$;",
                  {{"CREATE FUNCTION s.f(integer) AS $f$ select $1; $f$", 1}}},
        SplitCase{"PositionalParameterOutsideABodyIsText",
                  "SELECT $1;SELECT 2;",
                  {{"SELECT $1", 1}, {"SELECT 2", 1}}},
        SplitCase{"DollarWithoutAClosingTagIsText", "SELECT $a, b$c ;", {{"SELECT $a, b$c", 1}}},
        // Tags take letters beyond ASCII, as in PostgreSQL.
        SplitCase{"NonAsciiTagIsATag", "SELECT $ä$ x; $ä$;", {{"SELECT $ä$ x; $ä$", 1}}},
        SplitCase{"DollarBodyHidesQuotesAndComments",
                  "CREATE FUNCTION s.f() AS $$ ' \" -- /* $$;",
                  {{"CREATE FUNCTION s.f() AS $$ ' \" -- /* $$", 1}}},
        SplitCase{"ClosingTagMustMatchExactly", "SELECT $a$ x $A$ ; $a$;", {{"SELECT $a$ x $A$ ; $a$", 1}}},
        // As in psql, "$" continues a word, so a tag cannot start inside one.
        SplitCase{"DollarInsideAWordOpensNoBody",
                  "SELECT a$b$c;SELECT x$$, $$;$$;",
                  {{"SELECT a$b$c", 1}, {"SELECT x$$, $$;$$", 1}}},

        // COPY data blocks.
        SplitCase{"CopyDataIsSkippedAndCounted",
                  "COPY public.t (a, b) FROM stdin;\n1\t;'x\n2\t--\"y $$ /*\n\\.\nCREATE SCHEMA s;\n",
                  {{"CREATE SCHEMA s", 5}}},
        SplitCase{"CopyTerminatorWithCarriageReturn",
                  "COPY public.t (a) FROM stdin;\r\n1\r\n\\.\r\nCREATE SCHEMA s;",
                  {{"CREATE SCHEMA s", 4}}},
        SplitCase{"CopyWithoutTerminatorSkipsTheRest",
                  "CREATE SCHEMA a;\nCOPY s.t (a) FROM stdin;\n1;\n2",
                  {{"CREATE SCHEMA a", 1}}},
        SplitCase{"RestOfTheCopyLineIsTheFirstDataLine",
                  "COPY s.t FROM stdin; junk ' ;\n\\.\nCREATE SCHEMA s;",
                  {{"CREATE SCHEMA s", 3}}},
        SplitCase{"OnlyAnExactTerminatorEndsTheData",
                  "COPY s.t FROM stdin;\n \\.\n\\.x\n1\t\\\\.\n\\.\nCREATE SCHEMA s;",
                  {{"CREATE SCHEMA s", 6}}},
        SplitCase{"LowerCaseCopyFromStdin",
                  "copy s.t from stdin;\nx\n\\.\nCREATE SCHEMA s;",
                  {{"CREATE SCHEMA s", 4}}},
        SplitCase{"EmptyCopyBlock",
                  "COPY s.t (a) FROM stdin;\n\\.\n\n\nCREATE SCHEMA s;",
                  {{"CREATE SCHEMA s", 5}}},
        SplitCase{"CopyToStdoutIsAStatement", "COPY s.t TO stdout;", {{"COPY s.t TO stdout", 1}}},
        SplitCase{
            "CopyWithoutFollowingBlankIsAStatement", "COPY\ts.t FROM stdin;", {{"COPY\ts.t FROM stdin", 1}}},

        // Session statements.
        SplitCase{"SetStatementsAreDropped",
                  "SET search_path = public;\nset\n  x to 1;\nSET;\nSETTINGS x;\nſet y = 2;",
                  {{"SETTINGS x", 5}}},
        // An input of session statements alone is a dump, of an empty database.
        SplitCase{"SessionStatementsAloneMakeADump",
                  "SET a = 1;\nSELECT pg_catalog.set_config('search_path', '', false);\n",
                  {}},
        SplitCase{"SetConfigAndSetvalCallsAreDropped",
                  "SELECT pg_catalog.set_config('search_path', '', false);\n"
                  "select set_config('a', 'b', false);\n"
                  "SELECT pg_catalog.setval('s.q', 3, true);\n"
                  "SELECT setval('s.q', 1);\n"
                  "SELECT setvalue(1);\n"
                  "SELECT  setval('s.q', 1);\n"
                  "SELECT 1;",
                  {{"SELECT  setval('s.q', 1)", 6}, {"SELECT 1", 7}}},

        // psql meta-commands.
        SplitCase{"RestrictLinesBetweenStatements",
                  "\\restrict abc\nCREATE SCHEMA s;\n\\unrestrict abc\r\n\n\\restrict\n\\unrestrict\t \n",
                  {{"CREATE SCHEMA s", 2}}},
        // White space that is kept in front of a statement (no-break spaces, vertical tabs)
        // still counts as nothing before a meta-command line, line after line; once the
        // statement has begun, a backslash is its own.
        SplitCase{
            "RestrictLinesBetweenLinesOfWhiteSpace",
            "\u00a0\n\\restrict k\n\v\v\n\\restrict k\n\u3000\v\n\\unrestrict k\nCREATE SCHEMA s\n\\x\n;\n"
            "\v\n\\restrict k\nCREATE SCHEMA t;",
            {{"CREATE SCHEMA s\n\\x", 1}, {"CREATE SCHEMA t", 10}}},
        SplitCase{
            "BackslashInsideAStatementIsCopied", "CREATE SCHEMA s\n\\x;", {{"CREATE SCHEMA s\n\\x", 1}}},
        SplitCase{"BackslashAfterAStatementOnTheSameLineIsCopied",
                  "CREATE SCHEMA a; \\x\n;",
                  {{"CREATE SCHEMA a", 1}, {"\\x", 1}}},
        SplitCase{"PgDumpallFileIsCutLikeAnyOther",
                  "--\n-- PostgreSQL database cluster dump\n--\n\n\\restrict k\nSET "
                  "default_transaction_read_only = "
                  "off;\n\nCREATE ROLE admin;\nALTER ROLE admin WITH SUPERUSER;\n\\unrestrict k\n\n--\n"
                  "-- PostgreSQL database cluster dump complete\n--\n\n",
                  {{"CREATE ROLE admin", 8}, {"ALTER ROLE admin WITH SUPERUSER", 9}}},

        // A ";" inside parentheses ends nothing: the actions of a multi-action rule, as pg_dump
        // writes them, stay in the rule. A stray ")" is text.
        SplitCase{"MultiActionRuleIsOneStatement",
                  "CREATE RULE r AS\n    ON INSERT TO s.t DO ( INSERT INTO s.a (x)\n  VALUES (1);\n"
                  " INSERT INTO s.b (y)\n  VALUES ('(;');\n);\nSELECT 1);SELECT 2;",
                  {{"CREATE RULE r AS\n    ON INSERT TO s.t DO ( INSERT INTO s.a (x)\n  VALUES (1);\n"
                    " INSERT INTO s.b (y)\n  VALUES ('(;');\n)",
                    1},
                   {"SELECT 1)", 7},
                   {"SELECT 2", 7}}},

        // Routine bodies in standard SQL hold statements of their own up to their END.
        SplitCase{"BeginAtomicBodyIsOneStatement",
                  "CREATE FUNCTION s.f(p integer) RETURNS integer\n    LANGUAGE sql\n    BEGIN ATOMIC\n"
                  " SELECT CASE WHEN (p > 0) THEN 1 ELSE 0 END AS c;\n SELECT (p + 1);\nEND;\n"
                  "CREATE OR REPLACE PROCEDURE s.p(\"begin\" integer, \"end\" text)\n    LANGUAGE sql\n"
                  "    BEGIN ATOMIC\n INSERT INTO s.t (a) VALUES (1);\nEND;\nSELECT 1;",
                  {{"CREATE FUNCTION s.f(p integer) RETURNS integer\n    LANGUAGE sql\n    BEGIN ATOMIC\n"
                    " SELECT CASE WHEN (p > 0) THEN 1 ELSE 0 END AS c;\n SELECT (p + 1);\nEND",
                    1},
                   {"CREATE OR REPLACE PROCEDURE s.p(\"begin\" integer, \"end\" text)\n    LANGUAGE sql\n"
                    "    BEGIN ATOMIC\n INSERT INTO s.t (a) VALUES (1);\nEND",
                    7},
                   {"SELECT 1", 12}}},
        // Only BEGIN ATOMIC opens a body: a schema, a function, a column or a parameter named
        // begin opens nothing, in a routine statement or elsewhere.
        SplitCase{"BeginNamesOpenNoBody",
                  "CREATE SCHEMA begin;\nCREATE FUNCTION begin.begin() RETURNS integer\n    LANGUAGE sql\n"
                  "    BEGIN ATOMIC\n SELECT begin.begin\n    FROM begin.begin\n  LIMIT 1;\nEND;\n"
                  "CREATE FUNCTION begin.g(begin integer) RETURNS integer LANGUAGE sql AS 'select 1';\n"
                  "CREATE PROCEDURE s.p() LANGUAGE sql BEGIN /* c */ -- c\n atomic SELECT 1; end;\nSELECT 3;",
                  {{"CREATE SCHEMA begin", 1},
                   {"CREATE FUNCTION begin.begin() RETURNS integer\n    LANGUAGE sql\n    BEGIN ATOMIC\n"
                    " SELECT begin.begin\n    FROM begin.begin\n  LIMIT 1;\nEND",
                    2},
                   {"CREATE FUNCTION begin.g(begin integer) RETURNS integer LANGUAGE sql AS 'select 1'", 9},
                   {"CREATE PROCEDURE s.p() LANGUAGE sql BEGIN   atomic SELECT 1; end", 10},
                   {"SELECT 3", 12}}},
        // BEGIN and END count only in a routine's statement, outside parentheses, as whole words.
        SplitCase{
            "BeginElsewhereEndsAtItsSemicolon",
            "BEGIN;\nCREATE TABLE s.t (begin integer);\nCREATE FUNCTION s.g(begin_at integer) RETURNS int "
            "LANGUAGE sql AS $$ begin; $$;\nCOMMIT;",
            {{"BEGIN", 1},
             {"CREATE TABLE s.t (begin integer)", 2},
             {"CREATE FUNCTION s.g(begin_at integer) RETURNS int LANGUAGE sql AS $$ begin; $$", 3},
             {"COMMIT", 4}}},

        // Quoted text stands byte for byte: blank lines and CR bytes in a quoted name, a literal
        // and a body of a dump whose lines end in LF.
        SplitCase{"QuotedTextKeepsBlankLinesAndCarriageReturns",
                  "CREATE TABLE s.\"x\n\n\ny\" (a text DEFAULT 'p\r\n\r\nq');\n"
                  "CREATE FUNCTION s.f() AS $$ a\r\n\n b $$;\n",
                  {{"CREATE TABLE s.\"x\n\n\ny\" (a text DEFAULT 'p\r\n\r\nq')", 1},
                   {"CREATE FUNCTION s.f() AS $$ a\r\n\n b $$", 7}}},
        // A dump whose first line ends in CR LF reads as its LF form; a CR of a literal came to
        // stand before a CR LF and comes back.
        SplitCase{
            "CrLfInputReadsAsLf",
            "--\r\n-- PostgreSQL database dump\r\n--\r\n\r\nCREATE TABLE s.\"x\r\n\r\ny\" (\r\n"
            "    a text DEFAULT 'p\r\r\nq'\r\n);\r\nCOPY s.t (a) FROM stdin;\r\n1\r\n\\.\r\n"
            "CREATE SCHEMA z;\r\n\r\n--\r\n-- PostgreSQL database dump complete\r\n--\r\n",
            {{"CREATE TABLE s.\"x\n\ny\" (\n    a text DEFAULT 'p\r\nq'\n)", 5}, {"CREATE SCHEMA z", 14}}},
        SplitCase{"ByteOrderMarkIsSkipped",
                  "\xEF\xBB\xBF--\n-- PostgreSQL database dump\n--\nCREATE SCHEMA s;\n"
                  "--\n-- PostgreSQL database dump complete\n--\n",
                  {{"CREATE SCHEMA s", 4}}},
        // pg_dump 17.6 and later close with \unrestrict after the closing comment.
        SplitCase{"ClosingLineFollowedByUnrestrict",
                  "--\n-- PostgreSQL database dump\n--\n\n\\restrict k\n\nCREATE SCHEMA s;\n\n--\n"
                  "-- PostgreSQL database dump complete\n--\n\n\\unrestrict k\n\n",
                  {{"CREATE SCHEMA s", 7}}},

        // Non-ASCII text.
        SplitCase{"NonAsciiEverywhere",
                  "-- données; é\nCOMMENT ON TABLE \"données\".\"Größe\" IS 'naïve – “q”; ok';\n"
                  "/* ü; */ CREATE FUNCTION s.π() AS $_$ ß; $_$;\nSELECT π\u00A0;",
                  {{"COMMENT ON TABLE \"données\".\"Größe\" IS 'naïve – “q”; ok'", 2},
                   {"CREATE FUNCTION s.π() AS $_$ ß; $_$", 3},
                   {"SELECT π", 4}}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// An input that must be refused, with the exact messages. The line inside a message is where the
// broken construct opened, or the last line with text when a dump is cut short, so adding a line
// to an input means correcting the number in its message too.
struct ErrorCase {
  const char* name;
  std::string input;
  // The outermost message, complete with its "dump line N: " prefix.
  std::string message;
  std::string cause = {};  // the message under it, when there is one
};

// Prints the name alone, for the same reason as the overload for SplitCase: the inputs are long
// and hold line feeds.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

// A separate fixture from SplitStatements, since its rows have another type and expect failure.
// Three instantiations feed it, told apart by their prefixes Inputs, Cases and StandardStringsOff,
// which must differ within one fixture.
class SplitErrors : public testing::TestWithParam<ErrorCase> {};

// Checks the chain of messages as a whole. A row without a cause therefore also demands that there
// is none: an unexpected second message makes the chain longer than the expected one and fails the
// case.
TEST_P(SplitErrors, FailWithTheLineWhereTheConstructOpened) {
  const ErrorCase& c = GetParam();
  auto statements = split_dump_statements(c.input);
  ASSERT_FALSE(statements.has_value());
  // The order matters: chain() gives the outer message first and then the one that explains it,
  // for example "the input ends without the closing line" and under it "unterminated string
  // literal".
  std::vector<std::string> chain{c.message};
  if (!c.cause.empty()) chain.push_back(c.cause);
  EXPECT_EQ(statements.error().chain(), chain);
}

// The top and the end of a pg_dump file.
const std::string kHead = "--\n-- PostgreSQL database dump\n--\n\n";
const std::string kTail = "\n--\n-- PostgreSQL database dump complete\n--\n\n";

std::string cut_short(size_t line, std::string_view tool, std::string_view last) {
  // The tool decides which closing line is named: "pg_dump" selects "dump", and any other value
  // selects "cluster dump", which is why the globals cases pass "pg_dumpall".
  return "dump line " + std::to_string(line) + ": the input ends without the closing line \"-- PostgreSQL database " +
         (tool == "pg_dump" ? "dump" : "cluster dump") + " complete\" of " + std::string(tool) +
         ": the dump is cut short after this line: " + std::string(last);
}

// Begins with the backtick that closes the quoted command, so a case opens the quote, writes the
// command as it stands in the input and then appends this constant. The same text ends the refusal
// of a \connect that has no CREATE DATABASE before it.
const std::string kNotPgDump =
    "` is not part of a pg_dump file (its only ones are \\restrict and \\unrestrict): this input is "
    "something else, such as the output of pg_dumpall or a psql script";

// What makes an input no dump: nothing in it, another tool's commands, a dump cut short or
// more than one dump.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SplitErrors,
    testing::Values(
        ErrorCase{"Empty", "", "dump line 1: the input is empty, with no SQL statement"},
        ErrorCase{"WhiteSpaceOnly", " \n\t\r\n", "dump line 1: the input is empty, with no SQL statement"},
        ErrorCase{"OnlyCommentsAndBlankLines", "--\n-- header\n--\n\n/* block\n */\n\n",
                  "dump line 6: the input holds no SQL statement, only comments and blank lines"},
        ErrorCase{"Connect", "CREATE SCHEMA s;\n\\connect db\n", "dump line 2: the psql meta-command `\\connect db" + kNotPgDump},
        ErrorCase{"Include", "\\i other.sql", "dump line 1: the psql meta-command `\\i other.sql" + kNotPgDump},
        ErrorCase{"StrayCopyTerminator", "CREATE SCHEMA s;\n\\.\n", "dump line 2: the psql meta-command `\\." + kNotPgDump},
        ErrorCase{"RestrictIsAWholeWord", "\\restricted k\n", "dump line 1: the psql meta-command `\\restricted k" + kNotPgDump},
        ErrorCase{"HeaderOnly", kHead, cut_short(3, "pg_dump", "--")},
        ErrorCase{"CutAtAStatementBoundary", kHead + "SET a = 1;\nCREATE SCHEMA s;\n\n",
                  cut_short(6, "pg_dump", "CREATE SCHEMA s;")},
        ErrorCase{"CutInsideAStatement", kHead + "CREATE TABLE s.t (\n    a int", cut_short(6, "pg_dump", "a int"),
                  "dump line 5: unterminated statement at end of input: CREATE TABLE s.t ( a int"},
        ErrorCase{"CutInsideALiteral", kHead + "COMMENT ON SCHEMA s IS 'abc\n",
                  cut_short(5, "pg_dump", "COMMENT ON SCHEMA s IS 'abc"), "dump line 5: unterminated string literal"},
        // The closing line is there, inside the literal left open: the dump is whole but broken.
        ErrorCase{"LiteralHoldsTheClosingLine", kHead + "COMMENT ON SCHEMA s IS 'abc;\n" + kTail,
                  "dump line 5: unterminated string literal"},
        ErrorCase{"ClosingLineOfTheOtherTool",
                  kHead + "CREATE SCHEMA s;\n--\n-- PostgreSQL database cluster dump complete\n--\n",
                  cut_short(8, "pg_dump", "--")},
        ErrorCase{"CutGlobalsDump", "--\n-- PostgreSQL database cluster dump\n--\n\nCREATE ROLE a;\n",
                  cut_short(5, "pg_dumpall", "CREATE ROLE a;")},
        // The last line is quoted without the password it holds.
        ErrorCase{"CutGlobalsDumpHidesThePassword",
                  "--\n-- PostgreSQL database cluster dump\n--\n\nCREATE ROLE a;\n"
                  "ALTER ROLE a WITH LOGIN PASSWORD 'SCRAM-SHA-256$4096:c2FsdA==$a2V5:c2Vy';\n",
                  cut_short(6, "pg_dumpall", "ALTER ROLE a WITH LOGIN PASSWORD <redacted>")},
        ErrorCase{"TwoDumpsJoined", kHead + "CREATE SCHEMA a;\n" + kTail + kHead + "CREATE SCHEMA b;\n" + kTail,
                  "dump line 12: another dump begins here (\"-- PostgreSQL database dump\"): the input holds more "
                  "than one dump, whose schemas would be merged; read each dump on its own"},
        ErrorCase{"ADumpAfterOtherStatements", "CREATE SCHEMA a;\n" + kHead + "CREATE SCHEMA b;\n" + kTail,
                  "dump line 3: another dump begins here (\"-- PostgreSQL database dump\"): the input holds more "
                  "than one dump, whose schemas would be merged; read each dump on its own"},
        ErrorCase{"StatementAfterTheClosingLine", kHead + "CREATE SCHEMA a;\n" + kTail + "CREATE SCHEMA b;\n",
                  "dump line 11: a statement after the closing line of the dump (line 8): the input holds more than "
                  "the dump"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitErrors,
    testing::Values(
        ErrorCase{"QuotedIdentifier", "CREATE SCHEMA a;\nCREATE TABLE \"abc\n\n",
                  "dump line 2: unterminated quoted identifier"},
        ErrorCase{"QuotedIdentifierEndingInDoubledQuote", "CREATE TABLE \"a\"\"",
                  "dump line 1: unterminated quoted identifier"},
        ErrorCase{"StringLiteral", "\n\nCOMMENT ON SCHEMA s IS 'abc;\n\n",
                  "dump line 3: unterminated string literal"},
        ErrorCase{"EscapeStringWithEscapedFinalQuote", "SELECT E'abc\\';",
                  "dump line 1: unterminated string literal"},
        ErrorCase{"EscapeStringEndingInBackslash", "SELECT E'abc\\",
                  "dump line 1: unterminated string literal"},
        ErrorCase{"DollarQuotedString", "x;\nCREATE FUNCTION f() AS $body$ x $$;\n",
                  "dump line 2: unterminated dollar-quoted string $body$"},
        ErrorCase{"EmptyDollarTag", "SELECT $$ abc", "dump line 1: unterminated dollar-quoted string $$"},
        ErrorCase{"BlockComment", "x;\n/* a /* b */\n;", "dump line 2: unterminated /* block comment"},
        ErrorCase{"TextAfterTheLastSemicolon", "CREATE SCHEMA a;\n\n  CREATE\n   SCHEMA b\n",
                  "dump line 3: unterminated statement at end of input: CREATE SCHEMA b"},
        ErrorCase{"StatementAfterACommentWithoutSemicolon", "-- c\nCREATE SCHEMA s -- tail",
                  "dump line 2: unterminated statement at end of input: CREATE SCHEMA s"},
        ErrorCase{"LoneDollarAtTheEnd", "SELECT 1 $",
                  "dump line 1: unterminated statement at end of input: SELECT 1 $"},
        ErrorCase{"LongStatementIsPreviewed", "SELECT " + std::string(200, 'x'),
                  "dump line 1: unterminated statement at end of input: SELECT " + std::string(113, 'x') +
                      "\u2026"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A dump taken from a database that sets standard_conforming_strings off says so, and writes
// its literals with backslashes as escapes: the first literal (other than E'…') that holds a
// backslash is refused, with the line of the setting and the way to take the dump again.
std::string standard_strings_off(size_t line, size_t set_line, std::string_view tool = "pg_dump",
                                 std::string_view what = "a string literal holds a backslash") {
  // Two lines are reported: first that of the literal, then in parentheses that of the setting
  // that changed its meaning. The second can lie far above the first in a real dump, so the reader
  // of the message needs both. The tool name completes the command to run again, and the closing
  // ellipsis stands for the user's own arguments.
  return "dump line " + std::to_string(line) + ": " + std::string(what) +
         " while the dump turns standard_conforming_strings off (line " + std::to_string(set_line) +
         "), so that a backslash in its string literals is an escape, which this reader does not take it "
         "for; "
         "take the dump again with it on: PGOPTIONS='-c standard_conforming_strings=on' " +
         std::string(tool) + " \u2026";
}

// Each way of turning it off, then a literal with a backslash.
const std::string kBackslashComment = "\nCOMMENT ON SCHEMA s IS 'a\\\\b';";

INSTANTIATE_TEST_SUITE_P(
    StandardStringsOff, SplitErrors,
    testing::Values(
        ErrorCase{"AsPgDumpWritesIt",
                  kHead +
                      "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = off;\n"
                      "CREATE TABLE t (a text DEFAULT 'a\\\\b');\n" +
                      kTail,
                  standard_strings_off(7, 6)},
        ErrorCase{"GlobalsDump",
                  "--\n-- PostgreSQL database cluster dump\n--\n\nSET standard_conforming_strings = off;\n"
                  "CREATE ROLE r;\nALTER ROLE r SET x.y TO 'C:\\\\data';\n",
                  standard_strings_off(7, 5, "pg_dumpall")},
        ErrorCase{"To", "SET standard_conforming_strings TO off;" + kBackslashComment,
                  standard_strings_off(2, 1)},
        ErrorCase{"QuotedFalse", "set session STANDARD_CONFORMING_STRINGS = 'false';" + kBackslashComment,
                  standard_strings_off(2, 1)},
        ErrorCase{"No", "SET standard_conforming_strings = no;" + kBackslashComment,
                  standard_strings_off(2, 1)},
        ErrorCase{"Zero", "SET standard_conforming_strings = 0;" + kBackslashComment,
                  standard_strings_off(2, 1)},
        ErrorCase{"PrefixOfFalse", "SET standard_conforming_strings = f;" + kBackslashComment,
                  standard_strings_off(2, 1)},
        ErrorCase{
            "SetConfig",
            "CREATE SCHEMA s;\nSELECT pg_catalog.set_config('standard_conforming_strings', 'off', false);" +
                kBackslashComment,
            standard_strings_off(3, 2)},
        // A backslash before a quote there ends nothing: the literal is refused at its start.
        ErrorCase{"EscapedQuote",
                  "SET standard_conforming_strings = off;\nCOMMENT ON SCHEMA s IS\n  'it\\'s';",
                  standard_strings_off(3, 1)},
        ErrorCase{"NationalLiteral", "SET standard_conforming_strings = off;\n\nSELECT N'\\\\';",
                  standard_strings_off(3, 1)},
        ErrorCase{"InTheRowsAfterTheClosingLine",
                  kHead + "CREATE SCHEMA s;\n" + kTail +
                      "SET standard_conforming_strings = off;\nINSERT INTO s.t VALUES ('a\\\\b');\n",
                  standard_strings_off(12, 11)},
        ErrorCase{"UnicodeEscapes", "SET standard_conforming_strings = off;\nCOMMENT ON SCHEMA s IS U&'x';",
                  standard_strings_off(2, 1, "pg_dump", "a U&'…' literal, which PostgreSQL refuses,")}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// pg_dump --create creates its database and connects to it (again after the database's
// settings); the name is written as an SQL identifier, or as a connection string for a name of
// other characters, after an \encoding line. Those lines go; a connection to another database
// is refused, and so is any \connect without a CREATE DATABASE before it.
TEST(SplitStatements, TheConnectionOfPgDumpCreateToItsDatabaseIsDropped) {
  // The two fields spell the same name under different quoting rules, and the splitter has to see
  // that they are equal before it may drop the connection.
  struct Case {
    std::string label;
    std::string database;  // as CREATE DATABASE names it
    std::string connect;   // the lines pg_dump writes to connect to it
  };
  // The last row goes through every layer of quoting. The database is called it's a \"shop". As an
  // SQL identifier it gets its double quotes doubled. In the connection string the apostrophe and
  // the backslash each take a backslash in front, and the double quotes are doubled again because
  // psql's argument is itself in double quotes. Undoing both layers must give the name that CREATE
  // DATABASE gave.
  const std::vector<Case> cases = {
      {"plain name", "shop", "\\connect shop\n"},
      {"quoted name", "\"Shop\"", "\\connect \"Shop\"\n"},
      {"connection string", "\"my shop\"",
       "\\encoding SQL_ASCII\n\\connect -reuse-previous=on \"dbname='my shop'\"\n"},
      {"connection string, quotes and backslashes", "\"it's a \\\"\"shop\"\"\"",
       "\\encoding SQL_ASCII\n\\connect -reuse-previous=on \"dbname='it\\'s a \\\\\"\"shop\"\"'\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The connection lines are written twice, once after CREATE DATABASE and once after the
    // comment on the database. The database has to be remembered beyond the first \connect, or the
    // second would be refused as an unknown meta-command.
    const std::string input = kHead + "CREATE DATABASE " + c.database + " WITH TEMPLATE = template0;\n\n" +
                              c.connect + "\nCOMMENT ON DATABASE " + c.database + " IS 'x';\n" + c.connect +
                              "CREATE SCHEMA s;\n" + kTail;
    Result<std::vector<DumpStatement>> statements = split_dump_statements(input);
    ASSERT_TRUE(statements) << statements.error().one_line();
    // CREATE DATABASE, COMMENT ON DATABASE and CREATE SCHEMA remain. A larger count would mean
    // that an \encoding or \connect line was taken for text of a statement. The check is fatal
    // because the next lines index into the vector.
    ASSERT_EQ(statements->size(), 3u);
    // The database's name keeps the quoting of the input; only the comparison with \connect looks
    // through it.
    EXPECT_EQ((*statements)[0].text, "CREATE DATABASE " + c.database + " WITH TEMPLATE = template0");
    EXPECT_EQ((*statements)[2].text, "CREATE SCHEMA s");
  }

  const std::string created = kHead + "CREATE DATABASE shop;\n\\connect shop\n";
  // The first two inputs connect to a database other than the one created, in the plain form and
  // in the connection string form. The third names shop too, but no CREATE DATABASE came before
  // it, so it gets the general answer for a meta-command that has no place in a pg_dump file.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {created + "CREATE SCHEMA s;\n\\connect other\n" + kTail,
       "dump line 8: `\\connect other` connects to a second database, beside \"shop\" that the dump creates: "
       "the input holds more than one database, as the output of pg_dumpall does; read a pg_dump of one "
       "database"},
      {created + "\\encoding SQL_ASCII\n\\connect -reuse-previous=on \"dbname='other db'\"\n" + kTail,
       "dump line 8: `\\connect -reuse-previous=on \"dbname='other db'\"` connects to a second database, "
       "beside \"shop\" that the dump creates: the input holds more than one database, as the output of "
       "pg_dumpall does; read a pg_dump of one database"},
      {kHead + "CREATE SCHEMA s;\n\\connect shop\n" + kTail,
       "dump line 6: the psql meta-command `\\connect shop" + kNotPgDump},
  };
  for (const auto& [input, message] : refused) {
    // All refused inputs run in one test, so the expected message serves as the label that tells
    // which of them failed.
    SCOPED_TRACE(message);
    Result<std::vector<DumpStatement>> statements = split_dump_statements(input);
    ASSERT_FALSE(statements);
    EXPECT_EQ(statements.error().one_line(), message);
  }
}

// Where no literal's meaning depends on it, a dump that turns standard_conforming_strings off
// (an old Rails structure.sql) is read: its literals without a backslash, E'…' literals,
// dollar-quoted bodies, quoted names and the rows of COPY read the same either way, and so does
// any literal while the setting is on (before it goes off, or once it is back on).
TEST(SplitStatements, StandardStringsOffWithoutBackslashesAreRead) {
  struct Case {
    std::string label;
    std::string input;
    // The complete result, with lines counted from the setting that most of the inputs start with.
    std::vector<DumpStatement> statements;
  };
  const std::string off = "SET standard_conforming_strings = off;\n";
  const std::vector<Case> cases = {
      {"no backslash", off + "COMMENT ON SCHEMA s IS 'it''s';", {{"COMMENT ON SCHEMA s IS 'it''s'", 2}}},
      {"an escape string",
       off + "COMMENT ON SCHEMA s IS E'a\\\\b\\'';",
       {{"COMMENT ON SCHEMA s IS E'a\\\\b\\''", 2}}},
      {"a dollar-quoted body",
       off + "CREATE FUNCTION s.f() RETURNS text LANGUAGE sql AS $$select 'a\\b'$$;",
       {{"CREATE FUNCTION s.f() RETURNS text LANGUAGE sql AS $$select 'a\\b'$$", 2}}},
      {"a quoted name", off + "CREATE SCHEMA \"a\\b\";", {{"CREATE SCHEMA \"a\\b\"", 2}}},
      {"rows of COPY",
       off + "COPY s.t (a) FROM stdin;\na\\\\b\n\\.\nCREATE SCHEMA t;",
       {{"CREATE SCHEMA t", 5}}},
      {"before it goes off",
       "COMMENT ON SCHEMA s IS 'a\\b';\n" + off,
       {{"COMMENT ON SCHEMA s IS 'a\\b'", 1}}},
      {"on again",
       off + "SET standard_conforming_strings = on;\nCOMMENT ON SCHEMA s IS 'a\\b';",
       {{"COMMENT ON SCHEMA s IS 'a\\b'", 3}}},
      {"reset",
       off + "RESET standard_conforming_strings;\nCOMMENT ON SCHEMA s IS 'a\\b';",
       {{"COMMENT ON SCHEMA s IS 'a\\b'", 3}}},
      {"reset all",
       off + "RESET ALL;\nCOMMENT ON SCHEMA s IS 'a\\b';",
       {{"COMMENT ON SCHEMA s IS 'a\\b'", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result<std::vector<DumpStatement>> statements = split_dump_statements(c.input);
    ASSERT_TRUE(statements) << statements.error().one_line();
    EXPECT_EQ(*statements, c.statements);
  }
}

// Turned on, or set to what it starts as, it is dropped like any other setting.
TEST(SplitStatements, StandardStringsOnAreDropped) {
  // The loop variable is a std::string although the list holds C strings, so that the
  // concatenation below compiles. The quotes in 'on' are part of the SQL value, while DEFAULT is a
  // bare keyword.
  for (const std::string value : {"on", "'on'", "true", "1", "yes", "DEFAULT"}) {
    SCOPED_TRACE(value);
    // The statement after the setting is there because something must be left to return, and its
    // line shows that a dropped setting is still counted.
    auto statements = split_dump_statements("SET standard_conforming_strings = " + value + ";\nCREATE SCHEMA s;");
    ASSERT_TRUE(statements) << statements.error().one_line();
    // The parentheses around the vector keep the preprocessor from splitting the macro's arguments
    // at the comma inside the braces.
    EXPECT_EQ(*statements, (std::vector<DumpStatement>{{"CREATE SCHEMA s", 2}}));
  }
}

// The result is either all the statements or an error. Two complete statements come before the
// open literal, and a caller must not get them as if they were the whole dump. A plain TEST can
// share its name with the fixture because the parameterised tests are registered under their own
// prefix, as Cases/SplitStatements.
TEST(SplitStatements, StatementsBeforeAnErrorAreNotReturned) {
  auto statements = split_dump_statements("CREATE SCHEMA a;\nCREATE SCHEMA b;\nSELECT 'x");
  ASSERT_FALSE(statements.has_value());
  // message() is the outermost message alone, which is enough here since the input does not
  // announce itself as a pg_dump file and so gets no message about a missing closing line.
  EXPECT_EQ(statements.error().message(), "dump line 3: unterminated string literal");
}

TEST(SplitStatements, LineNumbersCountEveryConsumedLineFeed) {
  // Line feeds inside comments, literals, identifiers, dollar bodies, meta-commands and COPY
  // data all count.
  std::string input =
      "/*\n*/\n-- c\n\\restrict x\n"                        // lines 1-4
      "CREATE TABLE s.\"a\nb\" (c text DEFAULT 'x\ny');\n"  // lines 5-7
      "COPY s.t FROM stdin;\n1\n2\n\\.\n"                   // lines 8-11
      "CREATE FUNCTION s.f() AS $$\n\n$$;\n"                // lines 12-14
      "CREATE SCHEMA z;";                                   // line 15
  auto statements = split_dump_statements(input);
  ASSERT_TRUE(statements.has_value()) << statements.error().one_line();
  // One CREATE TABLE and two further CREATE statements. The comments, the \restrict line and the
  // COPY block produce nothing and show up only in the line numbers below.
  ASSERT_EQ(statements->size(), 3u);
  EXPECT_EQ((*statements)[0].line, 5u);
  EXPECT_EQ((*statements)[1].line, 12u);
  EXPECT_EQ((*statements)[2], (DumpStatement{"CREATE SCHEMA z", 15}));
}

// A statement's text and the line that messages quote for it. There is no name field, so
// GoogleTest numbers these cases.
struct PreviewCase {
  std::string text;
  std::string preview;
};

// The quotes make leading and trailing white space visible in a failure, which matters because
// several cases differ in nothing else.
void PrintTo(const PreviewCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class StatementPreview : public testing::TestWithParam<PreviewCase> {};

// The limit of 120 counts the characters taken from the text; the ellipsis that marks a cut comes
// on top, as a 121st.
TEST_P(StatementPreview, IsOneTrimmedLineOfAtMost120Characters) {
  EXPECT_EQ(statement_preview(GetParam().text), GetParam().preview);
}

// White space is collapsed and trimmed before the length is judged. 118 x, three spaces and y
// shrink to exactly 120 characters and stay whole, and 120 x with trailing spaces get no ellipsis,
// since nothing visible is lost. The cut itself does not trim again: 119 x, three spaces and yz
// shrink to 122 characters, of which the first 120 are the x and one space, so a space stands
// before the ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatementPreview,
    testing::Values(PreviewCase{"", ""}, PreviewCase{" \n\t ", ""},
                    PreviewCase{"  CREATE\n\tTABLE  s.t (\r\n  a int\n)  ", "CREATE TABLE s.t ( a int )"},
                    // NO-BREAK SPACE, IDEOGRAPHIC SPACE and LINE SEPARATOR are white space too.
                    PreviewCase{"a\u00A0\u3000b\u2028c", "a b c"},
                    // A zero-width space is not.
                    PreviewCase{"a\u200Bb", "a\u200Bb"},
                    PreviewCase{std::string(120, 'x'), std::string(120, 'x')},
                    PreviewCase{std::string(121, 'x'), std::string(120, 'x') + "\u2026"},
                    PreviewCase{std::string(120, 'x') + "   ", std::string(120, 'x')},
                    PreviewCase{std::string(120, 'x') + " y", std::string(120, 'x') + "\u2026"},
                    PreviewCase{std::string(118, 'x') + "   y", std::string(118, 'x') + " y"},
                    PreviewCase{std::string(119, 'x') + "   yz", std::string(119, 'x') + " \u2026"}));

// The letter takes two bytes in UTF-8, so the text is 130 characters but 260 bytes. A limit
// counted in bytes would keep only 60 letters, and with an odd remainder it could cut one in half
// and put invalid UTF-8 into a message.
TEST(StatementPreview, CountsCharactersNotBytes) {
  std::string e_acute = "\xC3\xA9";
  std::string text, expected;
  for (int i = 0; i < 130; ++i) text += e_acute;
  for (int i = 0; i < 120; ++i) expected += e_acute;
  EXPECT_EQ(statement_preview(text), expected + "\u2026");
}

// ---------------------------------------------------------------------------------------------
// Reading the input

TEST(ReadDumpSource, ReadsAFileWhole) {
  test::TempDir dir;
  std::string text = "CREATE SCHEMA \"données\";\n";
  test::write_file(dir.path() / "dump.sql", text);
  auto read = read_dump_source(dir.path() / "dump.sql");
  ASSERT_TRUE(read.has_value()) << read.error().one_line();
  // The text comes back unchanged, with its final line feed and the letter outside ASCII; cutting
  // and trimming are left to split_dump_statements.
  EXPECT_EQ(*read, text);
}

TEST(ReadDumpSource, MissingFileNamesThePathOverTheSystemMessage) {
  test::TempDir dir;
  auto path = dir.path() / "missing.sql";
  auto read = read_dump_source(path);
  ASSERT_FALSE(read.has_value());
  // The path is in the outer message and the system's own text for the failure is below it, so a
  // user sees both which file was meant and why it could not be read.
  EXPECT_EQ(read.error().chain(), (std::vector<std::string>{"reading the dump file: " + path.string(),
                                                            "No such file or directory"}));
}

// The archives of pg_dump's other formats and compressed files are refused from their first
// bytes, with the command that makes a plain-text dump of them; a directory too, as a
// directory-format archive when it holds pg_dump's table of contents.
TEST(ReadDumpSource, AnArchiveOrACompressedFileGetsWhatToDo) {
  // A tar header: the member's name, then "ustar" at byte 257.
  auto tar = [](const std::string& member) {
    // A tar header takes one block of 512 bytes. Both replace calls overwrite as many bytes as
    // they insert, so the length stays 512 and the member's contents start right after it.
    std::string header(512, '\0');
    header.replace(0, member.size(), member);
    // Eight bytes: "ustar" with its NUL, then the version "00". The literal is written in two
    // parts because \000 would be read as one octal escape, and the explicit length keeps the NUL
    // from ending the string.
    header.replace(257, 8,
                   std::string("ustar\0"
                               "00",
                               8));
    // The two tar cases share these contents and differ just in the member's name, so the name
    // toc.dat is what tells an archive of pg_dump from another tar file.
    return header + "PGDMP" + std::string(600, '\0');
  };
  // These bytes are not valid UTF-8, so an input that ends with them would fail the encoding
  // check. That the cases expect advice about the format instead shows that the format is
  // recognised first. The length is given because the first byte is a NUL.
  const std::string binary("\x00\x01\xFE\xFF\x80", 5);
  struct Case {
    std::string name;
    std::string bytes;  // empty: a directory
    // Looked at only when bytes is empty: it puts a toc.dat into the directory, which turns a
    // plain directory into an archive of pg_dump.
    bool toc = false;
    // Passed to read_dump_source, which repeats it in the command it suggests, so that a user who
    // asked for a globals dump is not told to run the command for an ordinary one.
    std::string option = "--from-dump";
    std::string cause;  // FILE stands for the input's path
  };
  // The middle part shared by the messages for pg_dump's own archives. The case adds the format in
  // front of it and the receiving command with its option behind it.
  const std::string restore =
      ", not a plain-text dump: convert it with pg_restore, e.g. `pg_restore -f - FILE | ";
  // The advice depends on what was found: an archive of pg_dump goes through pg_restore, a
  // compressed file through its own decompressor, and a tar file or directory of another kind gets
  // a plain statement with no command to run.
  const Case cases[] = {
      {"custom", "PGDMP\x01\x10\x00\x04\x08\x08\x01" + binary, false, "--from-dump",
       "this is a custom-format archive of pg_dump" + restore + "kelpie_tree --from-dump - OUTPUT_DIR`"},
      {"custom globals", "PGDMP" + binary, false, "--from-globals-dump",
       "this is a custom-format archive of pg_dump" + restore +
           "kelpie_tree --from-globals-dump - OUTPUT_DIR`"},
      {"tar", tar("toc.dat"), false, "--from-dump",
       "this is a tar-format archive of pg_dump" + restore + "kelpie_tree --from-dump - OUTPUT_DIR`"},
      {"other tar", tar("schema.sql"), false, "--from-dump",
       "this is a tar archive, not a plain-text dump: take the dump out of it first"},
      {"gzip", "\x1F\x8B\x08\x00" + binary, false, "--from-dump",
       "this is compressed with gzip, not a plain-text dump: decompress it first, e.g. `gzip -dc FILE | "
       "kelpie_tree --from-dump - OUTPUT_DIR`"},
      {"zstd", "\x28\xB5\x2F\xFD" + binary, false, "--from-globals-dump",
       "this is compressed with zstd, not a plain-text dump: decompress it first, e.g. `zstd -dc FILE | "
       "kelpie_tree --from-globals-dump - OUTPUT_DIR`"},
      {"lz4", "\x04\x22\x4D\x18" + binary, false, "--from-dump",
       "this is compressed with lz4, not a plain-text dump: decompress it first, e.g. `lz4 -dc FILE | "
       "kelpie_tree --from-dump - OUTPUT_DIR`"},
      {"xz", std::string("\xFD\x37\x7A\x58\x5A\x00", 6) + binary, false, "--from-dump",
       "this is compressed with xz, not a plain-text dump: decompress it first, e.g. `xz -dc FILE | "
       "kelpie_tree --from-dump - OUTPUT_DIR`"},
      {"bzip2", "BZh91AY&SY" + binary, false, "--from-dump",
       "this is compressed with bzip2, not a plain-text dump: decompress it first, e.g. `bzip2 -dc FILE | "
       "kelpie_tree --from-dump - OUTPUT_DIR`"},
      {"directory archive", "", true, "--from-dump",
       "this is a directory-format archive of pg_dump" + restore + "kelpie_tree --from-dump - OUTPUT_DIR`"},
      {"directory", "", false, "--from-dump", "this is a directory, not a plain-text dump file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, since the same name "input" is a file in one case and a
    // directory in another.
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "input";
    if (c.bytes.empty()) {
      std::filesystem::create_directory(path);
      // The directory is recognised by the presence of this file, so its contents are just a token
      // start of an archive.
      if (c.toc) test::write_file(path / "toc.dat", "PGDMP");
    } else {
      test::write_file(path, c.bytes);
    }
    std::string cause = c.cause;
    // Only the first FILE is replaced, which is enough because a cause holds at most one. The
    // causes for a foreign tar file and for a plain directory hold none and are compared as they
    // stand; the search is case-sensitive, so the word "file" in them is left alone.
    if (size_t at = cause.find("FILE"); at != std::string::npos) cause.replace(at, 4, path.string());
    auto read = read_dump_source(path, c.option);
    ASSERT_FALSE(read.has_value());
    // The path appears twice for most formats: in the outer message, and inside the suggested
    // command so that it can be pasted as it is.
    EXPECT_EQ(read.error().chain(),
              (std::vector<std::string>{"reading the dump file: " + path.string(), cause}));
  }
}

// Plain text that merely begins like a magic number is read as text.
TEST(ReadDumpSource, TextThatBeginsLikeAMagicNumberIsText) {
  // "PGDM" lacks the last letter of the archive's mark. "BZh9 is no bzip2 file;" shares its first
  // four bytes with the compressed case above and differs after them. "BZh" ends early, so a
  // comparison must also cope with an input shorter than the mark it looks for.
  for (const std::string text : {"PGDM", "BZh9 is no bzip2 file;\n", "BZh"}) {
    test::TempDir dir;
    test::write_file(dir.path() / "dump.sql", text);
    auto read = read_dump_source(dir.path() / "dump.sql");
    ASSERT_TRUE(read.has_value()) << read.error().one_line();
    EXPECT_EQ(*read, text);
  }
}

// Closes the message about invalid UTF-8 for a file and for standard input alike; what comes
// before it names the source, the line and the byte.
const std::string kUtf8Hint =
    "a dump must be UTF-8 text; pg_dump writes the database's encoding unless told --encoding=UTF8";

TEST(ReadDumpSource, FileThatIsNotUtf8IsRefused) {
  test::TempDir dir;
  // Byte E9 is é in Latin-1, but in UTF-8 it opens a sequence of three bytes, and the quote that
  // follows cannot continue one.
  test::write_file(dir.path() / "latin1.sql", "CREATE SCHEMA s;\nCOMMENT ON SCHEMA s IS 'caf\xE9';\n");
  auto read = read_dump_source(dir.path() / "latin1.sql");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(
      read.error().chain(),
      (std::vector<std::string>{"reading the dump file: " + (dir.path() / "latin1.sql").string(),
                                (dir.path() / "latin1.sql").string() +
                                    " line 2: invalid UTF-8 at byte offset 44 (byte 0xE9): " + kUtf8Hint}));
}

// Points standard input at a file for the lifetime of the object.
class StdinFromFile {
 public:
  // Saves the current descriptor, opens the file and makes descriptor 0 refer to it. The reader
  // under test then needs no hook of its own, since it reads standard input as it would in a real
  // run. This changes the whole process, so two of these objects must end in the reverse order of
  // their creation.
  explicit StdinFromFile(const std::filesystem::path& path) {
    // Has to come before dup2, which closes what descriptor 0 referred to; the duplicate keeps the
    // original input open until the destructor puts it back.
    saved_ = ::dup(STDIN_FILENO);
    // A temporary descriptor: once dup2 has copied it onto 0 it can be closed, and the file stays
    // open through descriptor 0.
    int fd = ::open(path.c_str(), O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  // Runs also when an ASSERT leaves the test early, so a failed test does not leave its file as
  // the input of the next one. The saved descriptor is closed last, after it has been copied back.
  ~StdinFromFile() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  // A copy would hold the same saved descriptor, and the second destructor would restore from and
  // close a number that is already closed or belongs to something else by then.
  StdinFromFile(const StdinFromFile&) = delete;
  StdinFromFile& operator=(const StdinFromFile&) = delete;

 private:
  // Duplicate of the original standard input, owned by this object.
  int saved_;
};

TEST(ReadDumpSource, DashReadsStandardInput) {
  test::TempDir dir;
  // About 200,000 bytes, with a statement at each end. A reader that took one buffer of ordinary
  // size and stopped would lose the second statement, and the comparison below would show it.
  std::string text = "CREATE SCHEMA a;\n" + std::string(200000, ' ') + "CREATE SCHEMA b;\n";
  test::write_file(dir.path() / "in.sql", text);
  // Declared after dir, so it is destroyed first: standard input is back in place before the
  // temporary directory goes.
  StdinFromFile redirect(dir.path() / "in.sql");
  auto read = read_dump_source("-");
  ASSERT_TRUE(read.has_value()) << read.error().one_line();
  EXPECT_EQ(*read, text);
}

TEST(ReadDumpSource, ACompressedStandardInputGetsWhatToDo) {
  test::TempDir dir;
  // The length is explicit because the bytes hold NULs, at which a plain C string would end.
  test::write_file(dir.path() / "in.sql.gz", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  StdinFromFile redirect(dir.path() / "in.sql.gz");
  auto read = read_dump_source("-");
  ASSERT_FALSE(read.has_value());
  // There is no path to name here, so the outer message speaks of standard input and the suggested
  // command keeps the word FILE for the user to fill in. The call gave no option, and the command
  // shows --from-dump, the default.
  EXPECT_EQ(
      read.error().chain(),
      (std::vector<std::string>{"reading the dump from standard input",
                                "this is compressed with gzip, not a plain-text dump: decompress it first, "
                                "e.g. `gzip -dc FILE | kelpie_tree --from-dump - OUTPUT_DIR`"}));
}

TEST(ReadDumpSource, StandardInputThatIsNotUtf8IsRefused) {
  test::TempDir dir;
  test::write_file(dir.path() / "in.sql", "SELECT '\xFF';\n");
  StdinFromFile redirect(dir.path() / "in.sql");
  auto read = read_dump_source("-");
  ASSERT_FALSE(read.has_value());
  // "standard input" takes the place of the path in the inner message. The bad byte follows
  // "SELECT" with its space and the opening quote, 8 bytes in all, so its offset counted from 0 is
  // 8.
  EXPECT_EQ(read.error().chain(),
            (std::vector<std::string>{
                "reading the dump from standard input",
                "standard input line 1: invalid UTF-8 at byte offset 8 (byte 0xFF): " + kUtf8Hint}));
}

// A path that merely ends in "-" is an ordinary file name. No such file exists in the new
// directory, so the call must fail with that path in its message, where a check of the last
// component alone would start reading standard input instead.
TEST(ReadDumpSource, OnlyTheExactDashMeansStandardInput) {
  test::TempDir dir;
  auto read = read_dump_source(dir.path() / "-");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "reading the dump file: " + (dir.path() / "-").string());
}

}  // namespace
}  // namespace kt
