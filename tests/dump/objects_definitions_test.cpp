// Definition lists: the "key = value" lists of CREATE AGGREGATE, OPERATOR, TYPE … AS RANGE,
// COLLATION and the text search statements.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dump/parse/definitions.h"
#include "dump/sql.h"

namespace kt {
namespace {

using Options = std::vector<DefinitionOption>;

// Checks the reading of option lists in three steps: definition_option splits one piece into a key
// and an optional value, definition_list cuts a text, or the span between two parentheses of a
// scanned statement, into such pieces, and find_option and option_value look a key up in the
// result. Options keep their order and repeated keys stay in the list, so the lookup needs a rule
// for duplicates.
TEST(DefinitionOption, SplitsAtTheFirstEqualsLowerCasingOnlyTheKey) {
  struct Case {
    std::string piece;
    DefinitionOption expected;
  };
  // Without an equals sign the value is nullopt, while `key =` gives an empty string. Lower-casing
  // leaves É alone: `LÉGER` becomes `lÉger`.
  const std::vector<Case> cases = {
      {"SFUNC = int4pl", {"sfunc", "int4pl"}},
      {"  Sfunc=Int4PL  ", {"sfunc", "Int4PL"}},
      {"initcond = '='", {"initcond", "'='"}},
      {"sortop = OPERATOR(pg_catalog.>=)", {"sortop", "OPERATOR(pg_catalog.>=)"}},
      {"HYPOTHETICAL", {"hypothetical", std::nullopt}},
      {"  Hashes ", {"hashes", std::nullopt}},
      {"locale = ''", {"locale", "''"}},
      {"key =", {"key", ""}},
      {"= value", {"", "value"}},
      {"LÉGER = x", {"lÉger", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(definition_option(c.piece), c.expected) << c.piece;
}

TEST(DefinitionList, CutsOnlyAtTopLevelCommasAndDropsEmptyPieces) {
  // Commas inside either kind of quote do not cut, even after a doubled quote as in `it''s`. A
  // quoted key is lower-cased too and keeps its quotes.
  const std::string text =
      "TEMPLATE = pg_catalog.thesaurus,\n    dictfile = 'a,b', dictionary = 'app.\"it''s, odd\"',"
      " sortop = OPERATOR(pg_catalog.<), , \"Key,Q\" = 1,";
  const Options expected = {
      {"template", "pg_catalog.thesaurus"}, {"dictfile", "'a,b'"}, {"dictionary", "'app.\"it''s, odd\"'"},
      {"sortop", "OPERATOR(pg_catalog.<)"}, {"\"key,q\"", "1"},
  };
  EXPECT_EQ(definition_list(text), expected);
  EXPECT_EQ(definition_list(""), Options{});
  EXPECT_EQ(definition_list("  ,  "), Options{});
}

TEST(DefinitionList, ReadsTheListBetweenParenthesesOfAStatement) {
  const std::string statement =
      "CREATE COLLATION s.c (provider = icu, locale = 'und(x)', deterministic = false)";
  const StatementScan scan = scan_statement(statement);
  const size_t open = *find_open_paren(scan);
  // The parenthesis inside 'und(x)' must not match, or the list would end before deterministic.
  const size_t close = *matching_paren(scan, open);
  const Options expected = {{"provider", "icu"}, {"locale", "'und(x)'"}, {"deterministic", "false"}};
  EXPECT_EQ(definition_list(scan, open, close), expected);
}

TEST(DefinitionList, LookupTakesTheFirstOptionWithTheKey) {
  const Options options = definition_list("sfunc, SFUNC = second, stype = int4, stype = text");
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(find_option(options, "sfunc"), nullptr);
  EXPECT_EQ(find_option(options, "sfunc")->value, std::nullopt);
  // The first sfunc has no value, so there is no value even though a later one has.
  EXPECT_EQ(option_value(options, "sfunc"), std::nullopt);
  EXPECT_EQ(option_value(options, "stype"), "int4");
  EXPECT_EQ(find_option(options, "missing"), nullptr);
  // option_value gives nullopt for a missing key as well as for one without a value; only
  // find_option tells the two apart.
  EXPECT_EQ(option_value(options, "missing"), std::nullopt);
  // Keys are stored lower-cased, so a lookup by an upper-case key finds nothing.
  EXPECT_EQ(find_option(options, "STYPE"), nullptr);
}

}  // namespace
}  // namespace kt
