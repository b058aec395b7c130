// CREATE COLLATION statements of a dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/collations.h"
#include "config/settings.h"
#include "dump/kinds/collations.h"
#include "dump/parse/parsers.h"

namespace kt {
namespace {

Result<void> collation(DumpModel& model, std::string text) {
  return parse_create_collation(model, DumpStatement{std::move(text), 1});
}

// Providers are one-letter codes in the model: icu is i, libc c, builtin b and default d. Fields
// not passed here keep the defaults of CollationDef, which the cases without options rely on.
CollationDef collation_def(std::string schema, std::string name, std::string provider) {
  CollationDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.provider = std::move(provider);
  return def;
}

TEST(CreateCollation, ReadsProviderLocalesRulesAndDeterminism) {
  CollationDef icu_ci = collation_def("app", "ty_case_insensitive", "i");
  icu_ci.deterministic = false;
  icu_ci.locale = "und-u-ks-level2";
  CollationDef mixed = collation_def("app", "ty_mixed", "c");
  mixed.lc_collate = "C";
  mixed.lc_ctype = "POSIX";
  // A libc locale is stored as written, in locale; parsing does not split it into the two lc_
  // settings.
  CollationDef posix = collation_def("app", "ty_posix", "c");
  posix.locale = "C";
  CollationDef tailored = collation_def("app", "ty_tailored", "i");
  tailored.locale = "und";
  tailored.rules = "&a < b < c";
  CollationDef quoted = collation_def("données", "ty_français", "i");
  quoted.locale = "fr";
  // The doubled quotes of the statement are undone: `'&''a'' < b'` is stored as `&'a' < b`.
  quoted.rules = "&'a' < b";
  CollationDef builtin = collation_def("s", "b", "b");
  builtin.locale = "C.UTF-8";
  // Option keys match in upper and mixed case, an E'' literal is read like a plain one, and a
  // missing provider means libc.
  CollationDef upper_keys = collation_def("s", "u", "c");
  upper_keys.lc_collate = "de_DE";
  upper_keys.lc_ctype = "de_DE";
  // Of a repeated option the first counts: default beats icu, and 'x' beats y. The unquoted y
  // raises no error although a first locale without quotes would, and the unknown foo is ignored.
  CollationDef first_wins = collation_def("s", "f", "d");
  first_wins.locale = "x";

  struct Case {
    std::string statement;
    CollationDef expected;
  };
  // The last three statements yield the bare defaults: an option without a value counts as not
  // given, and an empty list is accepted.
  const std::vector<Case> cases = {
      {"CREATE COLLATION app.ty_case_insensitive (provider = icu, deterministic = false, "
       "locale = 'und-u-ks-level2')",
       icu_ci},
      {"CREATE COLLATION app.ty_mixed (provider = libc, lc_collate = 'C', lc_ctype = 'POSIX')", mixed},
      {"CREATE COLLATION app.ty_posix (provider = libc, locale = 'C')", posix},
      {"CREATE COLLATION app.ty_tailored (provider = icu, locale = 'und', rules = '&a < b < c')", tailored},
      {"CREATE COLLATION \"données\".\"ty_français\" (provider = icu, locale = 'fr', rules = '&''a'' < b')",
       quoted},
      {"CREATE COLLATION s.b (provider = builtin, locale = 'C.UTF-8')", builtin},
      {"CREATE COLLATION s.u (LC_COLLATE = 'de_DE', Lc_Ctype = E'de_DE', DETERMINISTIC = FALSE)", upper_keys},
      {"CREATE COLLATION s.f (provider = default, provider = icu, locale = 'x', locale = y, foo = bar)",
       first_wins},
      {"CREATE COLLATION s.n (provider, deterministic = true)", collation_def("s", "n", "c")},
      {"CREATE COLLATION s.n (deterministic)", collation_def("s", "n", "c")},
      {"CREATE COLLATION s.n ()", collation_def("s", "n", "c")},
  };
  for (const Case& c : cases) {
    DumpModel model;
    auto result = collation(model, c.statement);
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    // Fatal, since the next lines dereference begin(), which needs an element.
    ASSERT_EQ(model.collations().size(), 1u) << c.statement;
    EXPECT_EQ(model.collations().begin()->first, (DumpKey{c.expected.schema, c.expected.name})) << c.statement;
    EXPECT_EQ(model.collations().begin()->second, c.expected) << c.statement;
  }
}

TEST(CreateCollation, ALibcLocaleRendersAsItsTwoSettings) {
  // pg_dump writes `locale = 'X'` for a libc collation whose two settings are equal; the file
  // must read as the live one, which has both settings and no locale.
  DumpModel model;
  ASSERT_TRUE(collation(model, "CREATE COLLATION app.ty_posix (provider = libc, locale = 'C')").has_value());
  CollationDef live = collation_def("app", "ty_posix", "c");
  live.lc_collate = "C";
  live.lc_ctype = "C";
  Settings settings;
  // The definitions themselves differ, one with locale and the other with lc_collate and lc_ctype,
  // so the rendered results are compared instead.
  EXPECT_EQ(render_collation(settings.render_options(), model.collations().begin()->second),
            render_collation(settings.render_options(), live));
}

// A dump defines a collation once: a second definition is refused and changes nothing.
TEST(CreateCollation, ASecondStatementIsRefused) {
  DumpModel model;
  ASSERT_TRUE(collation(model, "CREATE COLLATION s.c (provider = icu, locale = 'fr')").has_value());
  const DumpModel first = model;
  auto second = collation(model, "CREATE COLLATION s.c (provider = libc)");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "the dump defines the collation \"s\".\"c\" twice: at line 1 and at line 1");
  EXPECT_EQ(model, first);
}

TEST(CreateCollation, RefusesMalformedStatementsAndLeavesTheModelAlone) {
  struct Case {
    std::string statement;
    std::string message;
  };
  // Keys ignore case but provider values do not: ICU and the quoted 'icu' are both unknown. In
  // `rules = '&a)` the open quote swallows the closing parenthesis, hence a message about
  // parentheses and not about a literal.
  const std::vector<Case> cases = {
      {"CREATE COLLATION c (provider = icu)",
       "expected a schema-qualified name, got the bare `c` (a pg_dump stream qualifies every reference)"},
      {"CREATE COLLATION s.c FROM pg_catalog.\"C\"", "expected a parenthesized collation option list"},
      {"CREATE COLLATION s.c (provider = icu", "unbalanced parentheses"},
      {"CREATE COLLATION s.c (provider = ICU)", "unknown collation provider `ICU`"},
      {"CREATE COLLATION s.c (provider = 'icu')", "unknown collation provider `'icu'`"},
      // The provider is read before the locales.
      {"CREATE COLLATION s.c (locale = fr, provider = nope)", "unknown collation provider `nope`"},
      {"CREATE COLLATION s.c (provider = icu, locale = fr)", "expected a quoted string literal, got: fr"},
      {"CREATE COLLATION s.c (lc_collate = C)", "expected a quoted string literal, got: C"},
      {"CREATE COLLATION s.c (lc_ctype = \"C\")", "expected a quoted string literal, got: \"C\""},
      {"CREATE COLLATION s.c (provider = icu, rules = '&a)", "unbalanced parentheses"},
      {"CREATE COLLATION s.c (provider = icu, locale = 'x', rules = &a)",
       "expected a quoted string literal, got: &a"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    // The seeded entry sits under the key that most of the statements name, with a provider none
    // of them yields, so an overwrite would show. As that key is already taken, the expected
    // messages also show that malformed text is reported ahead of a duplicate.
    model.collations()[{"s", "c"}] = collation_def("s", "c", "kept");
    auto result = collation(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    ASSERT_EQ(model.collations().size(), 1u);
    EXPECT_EQ(model.collations().begin()->second, collation_def("s", "c", "kept"));
  }
}

}  // namespace
}  // namespace kt
