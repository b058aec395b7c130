/*
 * Checks parse_exclusions_toml against tables of TOML text, some of which must be read and some
 * refused. What was read is flattened by describe into one string and compared whole. A refusal is
 * judged by its message: in full for mistakes in keys, types and fields, but by its start, end or
 * length where the input is huge or the wording comes from the parser underneath. Each test builds
 * its own table and loops over it, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "config/exclusions.h"
#include "test_support.h"

namespace kt {
namespace {

using Strings = std::vector<std::string>;

// The record as one comparable text, so that a table of cases can state what it expects.
std::string describe(const ExclusionConfig& config) {
  // The kinds come out in a fixed order (queries, patterns, schemas, extensions) wherever they
  // stood in the file, while entries of one kind keep the order of their vector. An empty record
  // gives an empty string.
  std::string out;
  // Every entry ends in a space, the last one too, so expected texts need that trailing space:
  // name "partitions" with sql "select 1" gives "query[partitions|select 1] ".
  for (const auto& q : config.query) out += "query[" + q.name + "|" + q.sql + "] ";
  for (const auto& p : config.pattern) out += "pattern[" + p.schema + "|" + p.name_glob + "] ";
  for (const auto& s : config.shell_only_schemas) out += "shell[" + s + "] ";
  for (const auto& e : config.exclude_extensions) out += "ext[" + e + "] ";
  return out;
}

// Each document must be read without error and yield exactly the expected record. The table fixes
// the freedoms a user has: file order across kinds, inline or header form, rules as tables or as
// two-element arrays, and empty lists or strings.
TEST(ExclusionsFile, AcceptedDocuments) {
  struct Case {
    // Streamed into each failure, since one loop runs all the cases and the line of the assertion
    // alone would not tell which failed.
    const char* what;
    std::string toml;
    std::string expected;
  };
  // The dotted strings hold 19 and 18 parts, above the 16 a key may have, so they pass only if
  // dots inside strings and comments go uncounted. The third one ends in an escaped quote directly
  // before the closing three, which tests that the end of the string is found correctly. In the
  // CRLF case the line break right after the opening quotes is dropped, as TOML demands, the basic
  // string decodes its escape to é, and the single-quoted name keeps its backslash.
  const Case cases[] = {
      {"empty file", "", ""},
      {"comments and blank lines only", "# nothing here\n\n   # still nothing\n", ""},
      {"all four kinds, in file order",
       "shell_only_schemas = [\"cron\", \"audit\"]\n"
       "exclude_extensions = [\"pg_*\", \"plpgsql\"]\n"
       "[[query]]\nname = \"partitions\"\nsql = \"select 1\"\n"
       "[[pattern]]\nschema = \"public\"\nname_glob = \"tmp_*\"\n"
       "[[query]]\nname = \"second\"\nsql = \"select 2\"\n"
       "[[pattern]]\nschema = \"Public\"\nname_glob = \"*_old\"\n",
       "query[partitions|select 1] query[second|select 2] pattern[public|tmp_*] pattern[Public|*_old] "
       "shell[cron] shell[audit] ext[pg_*] ext[plpgsql] "},
      {"dots in strings and comments are no key parts",
       "# a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s\n"
       "shell_only_schemas = [\"a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s\", "
       "'a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r',\n"
       "  \"\"\"a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r\\\"\"\"\"]\n",
       "shell[a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s] shell[a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r] "
       "shell[a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r\"] "},
      {"inline array of inline tables",
       "pattern = [{ schema = \"s\", name_glob = \"a*\" }, { name_glob = \"b\", schema = \"t\" }]\n",
       "pattern[s|a*] pattern[t|b] "},
      {"two-element arrays read by position",
       "pattern = [[\"s\", \"a*\"]]\nquery = [[\"q\", \"select 1\"]]\n", "query[q|select 1] pattern[s|a*] "},
      {"elements after the second are not read", "pattern = [[\"s\", \"a*\", 3, { x = 1 }]]\n",
       "pattern[s|a*] "},
      {"table and array forms mixed", "pattern = [{ schema = \"s\", name_glob = \"a\" }, [\"t\", \"b\"]]\n",
       "pattern[s|a] pattern[t|b] "},
      {"empty strings accepted everywhere",
       "shell_only_schemas = [\"\"]\nexclude_extensions = [\"\"]\n"
       "[[query]]\nname = \"\"\nsql = \"\"\n[[pattern]]\nschema = \"\"\nname_glob = \"\"\n",
       "query[|] pattern[|] shell[] ext[] "},
      {"empty lists", "shell_only_schemas = []\nexclude_extensions = []\nquery = []\npattern = []\n", ""},
      {"literal and multi-line strings, escapes and CRLF line ends",
       "[[query]]\r\nname = 'a\\b'\r\nsql = \"\"\"\r\nselect '\\u00e9'\"\"\"\r\n", "query[a\\b|select 'é'] "},
      {"byte-order mark", "\xEF\xBB\xBFshell_only_schemas = [\"a\"]\n", "shell[a] "},
  };
  for (const auto& c : cases) {
    auto result = parse_exclusions_toml(c.toml);
    // The streamed text is evaluated only on failure, so error() is not asked of a successful
    // result. ASSERT leaves the whole test here, because the next line dereferences the result;
    // the cases after a refused one then do not run.
    ASSERT_TRUE(result) << c.what << ": " << result.error().one_line();
    EXPECT_EQ(describe(*result), c.expected) << c.what;
  }
}

// Each document must be refused with exactly the given message, which pins the line, the column,
// the quoted source line, the caret and the reason. Changing the wording or the position of an
// error therefore means changing this table too.
TEST(ExclusionsFile, RejectedDocuments) {
  struct Case {
    const char* what;
    std::string toml;
    // The full text, with no line break at its end. An unknown key inside a rule gets one of two
    // reasons: a name that is valid at top level, such as `pattern` inside [[query]], brings the
    // hint to move it above the first table, while any other, such as `SQL`, brings the rule's two
    // field names.
    std::string message;
  };
  // The position depends on the kind of mistake. An unknown key is marked at the key, so
  // [[patern]] gives column 3. A wrong type is marked at the value: `query = ` takes 8 characters,
  // so the string after it is at column 9. A missing field has no place of its own, so the rule
  // that lacks it is marked: column 1 for a [[query]] header, column 10 for the brace in `query =
  // [{`. Columns count characters, not bytes: é is two bytes but moves the 1 after it by one, to
  // column 29.
  const Case cases[] = {
      {"pattern table without name_glob", "[[pattern]]\nschema = \"public\"\n",
       "TOML parse error at line 1, column 1\n"
       "1 | [[pattern]]\n"
       "  | ^\n"
       "missing field `name_glob`"},
      // A misspelt key would exclude nothing without a word.
      {"a misspelt rule key", "[[pattern]]\nschema = \"public\"\nglob = \"x*\"\n",
       "TOML parse error at line 3, column 1\n3 | glob = \"x*\"\n  | ^\n"
       "unknown field `glob`, expected `schema` or `name_glob`"},
      // TOML gives a key after a [[…]] header to that table: lists written below the rules.
      {"a top-level list below a rule",
       "[[pattern]]\nschema = \"public\"\nname_glob = \"tmp_*\"\n\nshell_only_schemas = [\"audit\"]\n",
       "TOML parse error at line 5, column 1\n5 | shell_only_schemas = [\"audit\"]\n  | ^\n"
       "unknown field `shell_only_schemas` in a [[pattern]] rule: top-level keys go before the first [[...]] "
       "table"},
      {"a top-level list below a query rule",
       "[[query]]\nname = \"q\"\nsql = \"select 1\"\nexclude_extensions = []\n",
       "TOML parse error at line 4, column 1\n4 | exclude_extensions = []\n  | ^\n"
       "unknown field `exclude_extensions` in a [[query]] rule: top-level keys go before the first [[...]] "
       "table"},
      {"the rules' own list below a rule", "[[query]]\nname = \"q\"\nsql = \"select 1\"\npattern = []\n",
       "TOML parse error at line 4, column 1\n4 | pattern = []\n  | ^\n"
       "unknown field `pattern` in a [[query]] rule: top-level keys go before the first [[...]] table"},
      {"a misspelt rule key after both real ones",
       "[[query]]\nname = \"q\"\nsql = \"select 1\"\nSQL = \"select 2\"\n",
       "TOML parse error at line 4, column 1\n4 | SQL = \"select 2\"\n  | ^\n"
       "unknown field `SQL`, expected `name` or `sql`"},
      {"a misspelt table", "[[patern]]\nschema = \"public\"\nname_glob = \"x*\"\n",
       "TOML parse error at line 1, column 3\n1 | [[patern]]\n  |   ^\n"
       "unknown key `patern`, expected one of `query`, `pattern`, `shell_only_schemas`, "
       "`exclude_extensions`"},
      {"a misspelt list", "shell_only_schema = [\"audit\"]\n",
       "TOML parse error at line 1, column 1\n1 | shell_only_schema = [\"audit\"]\n  | ^\n"
       "unknown key `shell_only_schema`, expected one of `query`, `pattern`, `shell_only_schemas`, "
       "`exclude_extensions`"},
      {"a key in another case", "exclude_extensions = []\nQuery = 5\n",
       "TOML parse error at line 2, column 1\n2 | Query = 5\n  | ^\n"
       "unknown key `Query`, expected one of `query`, `pattern`, `shell_only_schemas`, `exclude_extensions`"},
      {"a table of its own", "[other]\nx = { y = 1 }\n",
       "TOML parse error at line 1, column 2\n1 | [other]\n  |  ^\n"
       "unknown key `other`, expected one of `query`, `pattern`, `shell_only_schemas`, `exclude_extensions`"},
      {"empty query table names the first field", "[[query]]\n",
       "TOML parse error at line 1, column 1\n1 | [[query]]\n  | ^\nmissing field `name`"},
      {"query without sql", "[[query]]\nname = \"n\"\n",
       "TOML parse error at line 1, column 1\n1 | [[query]]\n  | ^\nmissing field `sql`"},
      {"pattern without schema, glob given", "[[pattern]]\nname_glob = \"n\"\n",
       "TOML parse error at line 1, column 1\n1 | [[pattern]]\n  | ^\nmissing field `schema`"},
      {"the failing rule is the one shown",
       "[[pattern]]\nschema = \"a\"\nname_glob = \"b\"\n\n[[pattern]]\nschema = \"c\"\n",
       "TOML parse error at line 5, column 1\n5 | [[pattern]]\n  | ^\nmissing field `name_glob`"},
      {"inline table missing a field", "query = [{ sql = \"select 1\" }]\n",
       "TOML parse error at line 1, column 10\n"
       "1 | query = [{ sql = \"select 1\" }]\n"
       "  |          ^\n"
       "missing field `name`"},
      {"single table instead of an array of tables", "[pattern]\nschema = \"a\"\nname_glob = \"b\"\n",
       "TOML parse error at line 1, column 1\n1 | [pattern]\n  | ^\ninvalid type: table, expected a "
       "sequence"},
      {"query as a string", "query = \"select 1\"\n",
       "TOML parse error at line 1, column 9\n"
       "1 | query = \"select 1\"\n"
       "  |         ^\n"
       "invalid type: string \"select 1\", expected a sequence"},
      {"one-element inner array", "pattern = [[\"public\"]]\n",
       "TOML parse error at line 1, column 12\n"
       "1 | pattern = [[\"public\"]]\n"
       "  |            ^\n"
       "invalid length 1, expected struct ExclusionPattern with 2 elements"},
      {"empty inner array for a query", "query = [[]]\n",
       "TOML parse error at line 1, column 10\n"
       "1 | query = [[]]\n"
       "  |          ^\n"
       "invalid length 0, expected struct ExclusionQuery with 2 elements"},
      {"string as a pattern rule", "pattern = [\"public.*\"]\n",
       "TOML parse error at line 1, column 12\n"
       "1 | pattern = [\"public.*\"]\n"
       "  |            ^\n"
       "invalid type: string \"public.*\", expected struct ExclusionPattern"},
      {"integer as a query rule", "query = [42]\n",
       "TOML parse error at line 1, column 10\n1 | query = [42]\n  |          ^\n"
       "invalid type: integer `42`, expected struct ExclusionQuery"},
      {"boolean as a pattern rule", "pattern = [true]\n",
       "TOML parse error at line 1, column 12\n1 | pattern = [true]\n  |            ^\n"
       "invalid type: boolean `true`, expected struct ExclusionPattern"},
      {"float as a query rule", "query = [1.0]\n",
       "TOML parse error at line 1, column 10\n1 | query = [1.0]\n  |          ^\n"
       "invalid type: floating point `1.0`, expected struct ExclusionQuery"},
      {"rule key that is not a string", "[[pattern]]\nschema = \"s\"\nname_glob = 5\n",
       "TOML parse error at line 3, column 13\n3 | name_glob = 5\n  |             ^\n"
       "invalid type: integer `5`, expected a string"},
      {"wrong type reported before a missing field", "[[query]]\nsql = [\"select 1\"]\n",
       "TOML parse error at line 2, column 7\n2 | sql = [\"select 1\"]\n  |       ^\n"
       "invalid type: array, expected a string"},
      {"inner array element that is not a string", "pattern = [[\"s\", 1]]\n",
       "TOML parse error at line 1, column 18\n1 | pattern = [[\"s\", 1]]\n  |                  ^\n"
       "invalid type: integer `1`, expected a string"},
      {"string list given as a string", "shell_only_schemas = \"cron\"\n",
       "TOML parse error at line 1, column 22\n"
       "1 | shell_only_schemas = \"cron\"\n"
       "  |                      ^\n"
       "invalid type: string \"cron\", expected a sequence"},
      {"string list with a non-string element", "exclude_extensions = [\"a\", { b = 1 }]\n",
       "TOML parse error at line 1, column 28\n"
       "1 | exclude_extensions = [\"a\", { b = 1 }]\n"
       "  |                            ^\n"
       "invalid type: table, expected a string"},
      {"date as a string list element", "shell_only_schemas = [1979-05-27]\n",
       "TOML parse error at line 1, column 23\n"
       "1 | shell_only_schemas = [1979-05-27]\n"
       "  |                       ^\n"
       "invalid type: date `1979-05-27`, expected a string"},
      {"the first error in the file is reported, whatever the key order",
       "shell_only_schemas = 1\nexclude_extensions = 2\n",
       "TOML parse error at line 1, column 22\n1 | shell_only_schemas = 1\n  |                      ^\n"
       "invalid type: integer `1`, expected a sequence"},
      {"key order within a rule is the file's", "[[query]]\nsql = 1\nname = 2\n",
       "TOML parse error at line 2, column 7\n2 | sql = 1\n  |       ^\ninvalid type: integer `1`, expected "
       "a string"},
      {"string values are shown escaped", "query = [\"a\\\"b\\\\c\\n\\u0001\"]\n",
       "TOML parse error at line 1, column 10\n"
       "1 | query = [\"a\\\"b\\\\c\\n\\u0001\"]\n"
       "  |          ^\n"
       "invalid type: string \"a\\\"b\\\\c\\n\\u{1}\", expected struct ExclusionQuery"},
      {"caret counts characters and keeps tabs", "\tshell_only_schemas = [\"é\", 1]\n",
       "TOML parse error at line 1, column 29\n"
       "1 | \tshell_only_schemas = [\"é\", 1]\n"
       "  | \t                           ^\n"
       "invalid type: integer `1`, expected a string"},
      {"key defined twice", "shell_only_schemas = []\nshell_only_schemas = []\n",
       "TOML parse error at line 2, column 22\n"
       "2 | shell_only_schemas = []\n"
       "  |                      ^\n"
       "Error while parsing key-value pair: cannot redefine existing array 'shell_only_schemas'"},
      {"table defined twice", "[x]\n[x]\n",
       "TOML parse error at line 2, column 1\n2 | [x]\n  | ^\n"
       "Error while parsing table header: cannot redefine existing table 'x'"},
      {"syntax error", "[[pattern]]\nschema = public\n",
       "TOML parse error at line 2, column 10\n2 | schema = public\n  |          ^\n"
       "Error while parsing value: could not determine value type"},
  };
  for (const auto& c : cases) {
    auto result = parse_exclusions_toml(c.toml);
    // An accepted document has no error to look at, so the case ends here. Unlike an ASSERT, this
    // lets the remaining cases run, and it prints what was read.
    if (result) {
      ADD_FAILURE() << c.what << ": accepted as " << describe(*result);
      continue;
    }
    // The error must be a single link, with no context wrapped around it, so that message() below
    // holds all there is to report.
    EXPECT_EQ(result.error().chain().size(), 1u) << c.what;
    EXPECT_EQ(result.error().message(), c.message) << c.what;
  }
}

// The example of README.md, as a user copies it, reads as it says.
TEST(ExclusionsFile, TheReadmeExampleReads) {
  // The text comes from the README itself, not from a copy kept here, so an edit to that example
  // which changes its meaning fails this test until the expected record is changed as well.
  const std::string example = test::readme_example("toml");
  auto result = parse_exclusions_toml(example);
  // The example is printed along with the error because its text cannot be seen in this test.
  ASSERT_TRUE(result) << result.error().one_line() << "\n" << example;
  EXPECT_EQ(describe(*result),
            "query[queue tables|select 'jobs', tablename from pg_tables where schemaname = 'jobs'] "
            "pattern[public|tmp_*] shell[audit] ext[pg_stat_*] ");
}

// Covers documents whose shape, not their meaning, is the problem: keys of more than 16 dotted
// parts, nesting deeper than 16, and more than 1 MiB of text. Inputs with 50000 levels would
// exhaust the stack of a reader that recursed once per level, so the limits have to take effect
// before such depth is reached.
TEST(ExclusionsFile, ShapesTheReaderCannotTakeAreRefusedBeforeParsing) {
  // Joins the piece to itself the given number of times: repeated("{a=", 3) is "{a={a={a=". Zero
  // times gives an empty string.
  auto repeated = [](std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* what;
    std::string toml;
    // Runs through the line break after the column where the column is fixed. The header with
    // blanks and quotes leaves the number open, and the oversized document has no position at all.
    std::string head;    // the start of the message
    std::string reason;  // its last line
  };
  // The columns mark the first thing over the limit. In "a.a.a" the nth dot is at column 2n, so
  // the 16th, which would start part 17, is at column 32; a leading "[" makes it 33. In `query =
  // [[[` the nth bracket is at column 8 + n, so the 17th is at 25. With "{a=" each level takes
  // three characters, and the 17th brace is at 5 + 16 * 3 = 53. The oversized document is 2 +
  // 1048576 + 1 = 1048579 bytes long.
  const Case cases[] = {
      {"a 100 KB dotted key", "a" + repeated(".a", 50000) + " = 1\n",
       "TOML parse error at line 1, column 32\n", "a dotted key of more than 16 parts"},
      {"a dotted key of 17 parts", "a" + repeated(".a", 16) + " = 1\n",
       "TOML parse error at line 1, column 32\n", "a dotted key of more than 16 parts"},
      {"a dotted table header", "x = 1\n[" + repeated("a.", 50000) + "a]\n",
       "TOML parse error at line 2, column 33\n", "a dotted key of more than 16 parts"},
      {"an array-of-tables header with blanks and quotes", "[[" + repeated("\"a\" . 'b'. ", 20) + "c]]\n",
       "TOML parse error at line 1, column ", "a dotted key of more than 16 parts"},
      {"a dotted key inside an inline table", "pattern = [{ " + repeated("a.", 20) + "b = 1 }]\n",
       "TOML parse error at line 1, column 45\n", "a dotted key of more than 16 parts"},
      {"nested arrays", "query = " + repeated("[", 50000) + repeated("]", 50000) + "\n",
       "TOML parse error at line 1, column 25\n", "tables and arrays nested more than 16 deep"},
      {"nested inline tables", "a = " + repeated("{a=", 50000) + "1" + repeated("}", 50000) + "\n",
       "TOML parse error at line 1, column 53\n", "tables and arrays nested more than 16 deep"},
      {"a document of more than 1 MiB", "# " + std::string(size_t{1} << 20, 'x') + "\n", "TOML parse error\n",
       "the document holds 1048579 bytes, more than the 1048576 an exclusions file may hold"},
  };
  for (const auto& c : cases) {
    auto result = parse_exclusions_toml(c.toml);
    if (result) {
      ADD_FAILURE() << c.what << ": accepted";
      continue;
    }
    const std::string& message = result.error().message();
    // The output is cut to 300 bytes so that a message which wrongly quotes the whole input does
    // not flood the log.
    EXPECT_TRUE(message.starts_with(c.head)) << c.what << ": " << message.substr(0, 300);
    // The line break in front makes the reason a whole last line, so extra words before it on that
    // line fail the check.
    EXPECT_TRUE(message.ends_with("\n" + c.reason)) << c.what << ": " << message.substr(0, 300);
    // The line shown is a stretch of it, not the whole.
    EXPECT_LT(message.size(), 600u) << c.what;
  }
}

// When the faulty line is some 20000 characters long, the message must show a short stretch of it,
// marked with an ellipsis, and the caret must still stand under the faulty character. The cases
// put the spot near the end, near the start, and behind leading tabs.
TEST(ExclusionsFile, LongLinesAreShownAroundTheSpot) {
  struct Case {
    const char* what;
    std::string toml;
    char at;  // the character the caret must stand under
  };
  const std::string word(20000, 'w');
  const Case cases[] = {
      {"spot far into the line", "shell_only_schemas = [\"" + word + "\", 1]\n", '1'},
      {"spot near the start", "shell_only_schemas = 5 # " + word + "\n", '5'},
      {"spot near the start of a long line of tabs", "\t\tquery = 7 # " + word + "\n", '7'},
  };
  for (const auto& c : cases) {
    auto result = parse_exclusions_toml(c.toml);
    ASSERT_FALSE(result) << c.what;
    const std::vector<std::string> lines = split(result.error().message(), '\n');
    // Position, source and caret take a line each; the indexing of lines[1] and lines[2] below
    // relies on this check.
    ASSERT_GE(lines.size(), 3u) << c.what;
    // Drops the line number and the bar. The caret line is cut in the same way, so that both
    // strings start at the same column.
    const std::string shown = lines[1].substr(lines[1].find(" | ") + 3);
    const std::string caret = lines[2].substr(lines[2].find(" | ") + 3);
    EXPECT_LT(shown.size(), 140u) << c.what;
    EXPECT_NE(shown.find("\u2026"), std::string::npos) << c.what;
    // Also guarantees that caret is not empty, without which caret.size() - 1 below would wrap
    // around.
    ASSERT_TRUE(caret.ends_with("^")) << c.what;
    // The caret's column counts characters: the ellipsis is one.
    size_t column = 0;
    // A byte offset into shown, which runs ahead of column: the ellipsis is one character but
    // three bytes in UTF-8. With an ellipsis in front and the caret in column 10, the loop ends at
    // byte 12. The rest of these lines is ASCII, one byte per character.
    size_t at = 0;
    for (; at < shown.size() && column < caret.size() - 1; ++column)
      at += shown.compare(at, 3, "\u2026") == 0 ? 3 : 1;
    // If the caret stood beyond the text, the loop would stop at shown.size(), where a string
    // yields a null character, so the comparison fails without reading out of bounds.
    EXPECT_EQ(shown[at], c.at) << c.what << "\n" << shown << "\n" << caret;
  }
}

TEST(ExclusionsFile, SyntaxErrorsPointAtTheirPlace) {
  // The reader's own messages are not ours to fix; the location and the shown line are.
  struct Case {
    std::string toml;
    // Ends where the parser's own wording could begin, and for the unclosed header even before the
    // column number.
    std::string head;
  };
  // The byte FF is not valid UTF-8, so the quoted line must show the replacement character EF BF
  // BD in its place. The unclosed string is reported where the input ends, one column past the y.
  // The last text is built with an explicit length of 7, because construction from a plain literal
  // would stop at the null byte that the case is about.
  const Case cases[] = {
      {"a = \"\xFF\"\n", "TOML parse error at line 1, column 5\n1 | a = \"\xEF\xBF\xBD\"\n"},
      {"a = \"\"\"\nx\ny", "TOML parse error at line 3, column 2\n3 | y\n  |  ^\n"},
      {"x = 1\r\n[y\r\n", "TOML parse error at line 2, column "},
      {std::string("a = 1\n\0", 7), "TOML parse error at line 2, column 1\n"},
  };
  for (const auto& c : cases) {
    auto result = parse_exclusions_toml(c.toml);
    ASSERT_FALSE(result) << c.toml;
    EXPECT_TRUE(result.error().message().starts_with(c.head)) << result.error().message();
  }
}

}  // namespace
}  // namespace kt
