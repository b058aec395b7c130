/*
 * Table-driven checks of parse_exclusions_toml, which turns TOML text into an ExclusionConfig or
 * an error. Accepted documents are flattened by describe into one string and compared with the
 * expected text, so a wrong value, a lost entry or a changed order within a kind shows up as a
 * text difference. Rejected documents are compared with the whole error message, down to the
 * column and the caret line. A last table covers broken syntax and compares just the start of the
 * message. Each test walks its own local table, and the cases share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exclusions.h"

namespace kt {
namespace {

using Strings = std::vector<std::string>;

// The record as one comparable text, so that a table of cases can state what it expects.
std::string describe(const ExclusionConfig& config) {
  // Entries are grouped by kind in a fixed order: queries, patterns, shell-only schemas,
  // extensions. A document that interleaves [[query]] and [[pattern]] therefore still gives all
  // its queries first, and only the order within one kind is tested. Every entry ends with a
  // space, so a non-empty expectation must end with one too, and an empty config gives an empty
  // string. Values are not escaped, so a value holding "|" or "]" would be hard to tell from the
  // separators.
  std::string out;
  for (const auto& q : config.query) out += "query[" + q.name + "|" + q.sql + "] ";
  for (const auto& p : config.pattern) out += "pattern[" + p.schema + "|" + p.name_glob + "] ";
  for (const auto& s : config.shell_only_schemas) out += "shell[" + s + "] ";
  for (const auto& e : config.exclude_extensions) out += "ext[" + e + "] ";
  return out;
}

TEST(ExclusionsFile, AcceptedDocuments) {
  struct Case {
    const char* what;
    std::string toml;
    // The text describe must give. An empty string means that the document is accepted but yields
    // no entries, as for a file in which every root key is unknown.
    std::string expected;
  };
  // In the array form position decides the field: ["s", "a*"] is schema then name_glob, and ["q",
  // "select 1"] is name then sql. In the inline table form the keys decide, so { name_glob = "b",
  // schema = "t" } still gives pattern[t|b]. In the CRLF case the line break right after the
  // opening triple quotes belongs to the delimiter by TOML's rules, so the sql begins at "select".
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
      {"misspelt root keys are skipped",
       "patterns = [1, 2]\nshell_only_schema = \"x\"\nQuery = 5\n[other]\nx = { y = 1 }\n", ""},
      {"unknown rule keys are skipped",
       "[[pattern]]\nschema = \"s\"\nname_glob = \"n\"\nglob = 7\ncomment = { a = [1] }\n", "pattern[s|n] "},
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
    // Has to be an ASSERT, because the next line dereferences the result. A rejected document thus
    // ends the test, and the cases after it do not run.
    ASSERT_TRUE(result) << c.what << ": " << result.error().one_line();
    EXPECT_EQ(describe(*result), c.expected) << c.what;
  }
}

TEST(ExclusionsFile, RejectedDocuments) {
  struct Case {
    const char* what;
    std::string toml;
    // The complete message, with no line break at its end: the location, the source line behind
    // its number, the caret line and the reason. For query = "select 1" the value follows eight
    // characters, so the column is 9 and the caret stands eight spaces after the "| " margin.
    std::string message;
  };
  // A missing field is located at the start of its rule, while a wrong type is located at the
  // offending value. When both occur the wrong type wins: sql = ["select 1"] without a name
  // expects the array error at column 7. With several fields missing, the first one is named, name
  // before sql. Columns count characters and not bytes: in the case with a leading tab, the tab
  // and the two-byte é count as one each, which puts the integer at column 29.
  const Case cases[] = {
      {"pattern table without name_glob", "[[pattern]]\nschema = \"public\"\n",
       "TOML parse error at line 1, column 1\n"
       "1 | [[pattern]]\n"
       "  | ^\n"
       "missing field `name_glob`"},
      {"a misspelt rule key does not stand in for the real one",
       "[[pattern]]\nschema = \"public\"\nglob = \"x*\"\n",
       "TOML parse error at line 1, column 1\n1 | [[pattern]]\n  | ^\nmissing field `name_glob`"},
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
    // Written as a recorded failure and a continue instead of an ASSERT, so that one wrongly
    // accepted document does not hide the results of the later cases. The continue also keeps the
    // checks below from asking a successful result for its error.
    if (result) {
      ADD_FAILURE() << c.what << ": accepted as " << describe(*result);
      continue;
    }
    // The error must be a single link: the location and the reason are one message, not a cause
    // wrapped in outer context.
    EXPECT_EQ(result.error().chain().size(), 1u) << c.what;
    EXPECT_EQ(result.error().message(), c.message) << c.what;
  }
}

TEST(ExclusionsFile, SyntaxErrorsPointAtTheirPlace) {
  // The reader's own messages are not ours to fix; the location and the shown line are.
  struct Case {
    // A std::string because one document holds a zero byte. That case passes the length 7
    // explicitly; built from the bare literal, the string would stop before the zero byte and
    // leave a = 1, a valid document.
    std::string toml;
    // Compared as a prefix, so each case chooses how much it pins down. The unclosed table header
    // stops after "column " and leaves the column open, while the first two cases go on into the
    // shown source line.
    std::string head;
  };
  const Case cases[] = {
      {"a = \"\xFF\"\n", "TOML parse error at line 1, column 5\n1 | a = \"\xEF\xBF\xBD\"\n"},
      {"a = \"\"\"\nx\ny", "TOML parse error at line 3, column 2\n3 | y\n  |  ^\n"},
      {"x = 1\r\n[y\r\n", "TOML parse error at line 2, column "},
      {std::string("a = 1\n\0", 7), "TOML parse error at line 2, column 1\n"},
  };
  for (const auto& c : cases) {
    auto result = parse_exclusions_toml(c.toml);
    // Stops the test on an accepted document, since the next line reads the error. The document
    // itself serves as the label, as these cases have no description.
    ASSERT_FALSE(result) << c.toml;
    // The whole message is printed on failure, because a failed starts_with would otherwise report
    // nothing but false.
    EXPECT_TRUE(result.error().message().starts_with(c.head)) << result.error().message();
  }
}

}  // namespace
}  // namespace kt
