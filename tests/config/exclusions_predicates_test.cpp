/*
 * Table-driven tests for the predicates that decide what a run leaves out: the glob matcher, the
 * schema, object and extension tests, and the two messages about the diff tool's own schema. Most
 * tests build a local Settings and Discoveries, fill in the rules, then compare a predicate's
 * answer with a table. The last one reads its rules from TOML text instead, which ties the
 * parser's result to the same predicates. Schema and object rules are separate tests, so a caller
 * has to ask about the schema first and the object second.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/exclusions.h"
#include "config/settings.h"

namespace kt {
namespace {

using Strings = std::vector<std::string>;

// The whole text has to be used up, so a literal tail after the last star must sit at the very
// end. For "a*bc" against "abcbc" the first "bc" is a false start: two bytes remain, and the star
// has to grow to "bc" before the second "bc" fits.
TEST(Glob, Matches) {
  struct Case {
    std::string glob;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      // Anchored at both ends; no wildcard means equality.
      {"abc", "abc", true},
      {"abc", "abcd", false},
      {"abc", "xabc", false},
      {"abc", "ABC", false},
      {"", "", true},
      {"", "a", false},
      // Stars alone match everything, the empty text included.
      {"*", "", true},
      {"*", "anything", true},
      {"***", "", true},
      {"**", "ab", true},
      // A trailing star: the prefix, bare or extended, in the same case only.
      {"tmp_*", "tmp_", true},
      {"tmp_*", "tmp_orders", true},
      {"tmp_*", "TMP_orders", false},
      {"tmp_*", "tmp", false},
      {"tmp_*", "xtmp_a", false},
      // A leading star: the suffix.
      {"*_old", "orders_old", true},
      {"*_old", "_old", true},
      {"*_old", "orders_old2", false},
      // Leading and trailing star: containment.
      {"*audit*", "audit", true},
      {"*audit*", "pre_audit_log", true},
      {"*audit*", "pre_aud_it", false},
      // Inner stars need backtracking past a false start.
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyyca", false},
      {"a*bc", "abbbc", true},
      {"a*bc", "abcbc", true},
      {"*ab", "aab", true},
      {"*aab", "aaab", true},
      {"a*a*a", "aa", false},
      {"a*a*a", "aaa", true},
      {"*x*y*z", "xxyyzzxyz", true},
      {"*x*y*z", "xxyyzzxy", false},
      // No other special characters.
      {"a?c", "abc", false},
      {"a?c", "a?c", true},
      {"[ab]", "a", false},
      {"[ab]", "[ab]", true},
      {"a\\*", "a\\b", true},
      {"a\\*", "a*", false},
      {"a.b", "axb", false},
      // Bytes, not characters: a star swallows any bytes of a multi-byte character.
      {"caf*", "caf\xC3\xA9", true},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"*\xA9", "caf\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    // Glob and text are both printed because the cases carry no label, and quoted so that an empty
    // one still shows.
    EXPECT_EQ(glob_matches(c.glob, c.text), c.matches) << "glob '" << c.glob << "' text '" << c.text << "'";
  }
}

// No time limit is asserted; a matcher that retried every star would show up as a test that hardly
// ends.
TEST(Glob, LongTextsStayLinearEnough) {
  // Many stars against a near-miss: the single backtrack point keeps this quick.
  std::string text(20000, 'a');
  // The text holds no 'b', so the mismatch appears only once the last star is reached, after all
  // eight 'a' literals have matched. Trying every placement of the earlier stars over 20000 bytes
  // would be hopeless, and none of them could help.
  EXPECT_FALSE(glob_matches("*a*a*a*a*a*a*a*a*b", text));
  // Nearly the same glob without the final 'b' succeeds, so the result above comes from that
  // letter and not from the length.
  EXPECT_TRUE(glob_matches("*a*a*a*a*a*a*a*a*", text));
}

// The four schema-level rule lists in one value, though the code under test reads them from two
// objects. The empty defaults let a case name just the lists it is about.
struct SchemaRules {
  Strings include = {};
  Strings exclude = {};
  Strings dedicated = {};
  Strings shell_only = {};

  // The rules as a run's settings and discoveries hold them.
  void apply(Settings& settings, Discoveries& found) const {
    // Three lists are assigned, replacing what was there.
    settings.include_schemas = include;
    settings.exclude_schemas = exclude;
    // Discovered schemas are inserted into a set and add to what it holds, so each case needs a
    // fresh Discoveries.
    found.dedicated_extension_schemas.insert(dedicated.begin(), dedicated.end());
    settings.exclusions.shell_only_schemas = shell_only;
  }
};

// Pins both the single rules and their precedence. Being in the include list does not save a
// schema that another rule excludes, whether by system name, the "pg_" prefix, the exclude list, a
// dedicated extension or the shell-only list. A non-empty include list also excludes whatever it
// does not name, while an empty one restricts nothing.
TEST(SchemaExclusion, Rules) {
  struct Case {
    const char* what;
    SchemaRules rules;
    std::string schema;
    bool excluded;
  };
  const SchemaRules none;
  const SchemaRules only_public{.include = {"public"}};
  const Case cases[] = {
      {"ordinary schema", none, "public", false},
      {"pg_catalog", none, "pg_catalog", true},
      {"pg_toast", none, "pg_toast", true},
      {"information_schema", none, "information_schema", true},
      {"the diff tool's own schema", none, "brindle", true},
      {"temporary schema", none, "pg_temp_3", true},
      {"toast temporary schema", none, "pg_toast_temp_3", true},
      {"bare reserved prefix", none, "pg_", true},
      {"two-byte pg", none, "pg", false},
      {"pg without underscore", none, "pgcrypto", false},
      {"upper-case system name", none, "PG_CATALOG", false},
      {"upper-case information schema", none, "INFORMATION_SCHEMA", false},
      {"upper-case diff tool schema", none, "Brindle", false},
      {"mixed-case prefix", none, "Pg_x", false},
      {"empty name", none, "", false},
      {"not in the include list", only_public, "sales", true},
      {"in the include list", only_public, "public", false},
      {"include list is case-sensitive", only_public, "Public", true},
      {"included but a system schema", SchemaRules{.include = {"pg_catalog"}}, "pg_catalog", true},
      {"included but reserved prefix", SchemaRules{.include = {"pg_x"}}, "pg_x", true},
      {"included but the diff tool schema", SchemaRules{.include = {"brindle"}}, "brindle", true},
      {"included but excluded", SchemaRules{.include = {"public"}, .exclude = {"public"}}, "public", true},
      {"included but dedicated extension schema", SchemaRules{.include = {"public"}, .dedicated = {"public"}},
       "public", true},
      {"included but shell-only", SchemaRules{.include = {"public"}, .shell_only = {"public"}}, "public",
       true},
      {"exclude list", SchemaRules{.exclude = {"a", "audit"}}, "audit", true},
      {"exclude list is exact", SchemaRules{.exclude = {"audit"}}, "audit ", false},
      {"exclude list is case-sensitive", SchemaRules{.exclude = {"audit"}}, "Audit", false},
      {"dedicated extension schema", SchemaRules{.dedicated = {"postgis"}}, "postgis", true},
      {"other than the dedicated one", SchemaRules{.dedicated = {"postgis"}}, "public", false},
      {"shell-only schema", SchemaRules{.shell_only = {"cron"}}, "cron", true},
      {"shell-only is not a glob", SchemaRules{.shell_only = {"cr*"}}, "cron", false},
      {"empty entry excludes the empty name only", SchemaRules{.exclude = {""}}, "", true},
  };
  for (const auto& c : cases) {
    // Built anew in the loop so that no rule leaks from one case into the next.
    Settings settings;
    Discoveries found;
    c.rules.apply(settings, found);
    EXPECT_EQ(is_schema_excluded(settings, found, c.schema), c.excluded) << c.what << " (" << c.schema << ")";
  }
}

// A database that has the diff tool's schema is warned about, where nothing else the run was told
// would leave that schema out; naming it to --schema is refused.
TEST(SchemaExclusion, TheDiffToolSchemaIsToldAbout) {
  // Compared in full, so a change of wording has to be made here as well.
  const std::string warning =
      "warning: the schema brindle left out: it is the schema-diff tool's own schema, which the tree never "
      "holds";
  struct Case {
    const char* what;
    SchemaRules rules;
    std::set<std::string> schemas;
    bool warned;
  };
  // The database holds the schema next to ordinary ones. A case that expects no warning with this
  // set is therefore silent because of its rules, as with the include list {"app"}, which leaves
  // brindle out anyway.
  const std::set<std::string> with = {"app", "brindle", "pg_catalog", "public"};
  const Case cases[] = {
      {"the database has it", {}, with, true},
      {"the database has none", {}, {"app", "Brindle", "brindle_old", "public"}, false},
      {"excluded by name", SchemaRules{.exclude = {"brindle"}}, with, false},
      {"other names excluded", SchemaRules{.exclude = {"app"}}, with, true},
      {"other schemas named", SchemaRules{.include = {"app"}}, with, false},
      {"a dedicated extension schema", SchemaRules{.dedicated = {"brindle"}}, with, false},
      {"shell-only", SchemaRules{.shell_only = {"brindle"}}, with, false},
  };
  for (const auto& c : cases) {
    Settings settings;
    Discoveries found;
    c.rules.apply(settings, found);
    // Silence is an empty optional, not an empty string.
    EXPECT_EQ(diff_tool_schema_warning(settings, found, c.schemas),
              c.warned ? std::optional<std::string>(warning) : std::nullopt)
        << c.what;
  }

  // The refusal looks at the requested names alone, without settings or the database's schemas.
  // One exact match among several names is enough, and an empty request is accepted.
  EXPECT_EQ(diff_tool_schema_refusal({"app", "brindle"}),
            "--schema names brindle, the schema-diff tool's own schema, which the tree never holds");
  EXPECT_EQ(diff_tool_schema_refusal({"app", "Brindle"}), std::nullopt);
  EXPECT_EQ(diff_tool_schema_refusal({}), std::nullopt);
}

TEST(ObjectExclusion, PatternRules) {
  Settings settings;
  Discoveries found;
  // Each pair is an exact schema and a glob for the name. The empty glob matches the empty name
  // alone, so it must not exclude public.orders, and "*" covers every name in audit but none in
  // Audit.
  settings.exclusions.pattern = {{"public", "tmp_*"}, {"audit", "*"}, {"public", ""}, {"sales", "*_old"}};
  struct Case {
    std::string schema;
    std::string name;
    bool excluded;
  };
  const Case cases[] = {
      {"public", "tmp_orders", true},
      {"public", "tmp_", true},
      {"public", "orders", false},
      {"public", "TMP_orders", false},
      // The rule's schema is compared exactly.
      {"Public", "tmp_orders", false},
      {"audit", "anything", true},
      {"Audit", "anything", false},
      {"sales", "orders_old", true},
      {"sales", "tmp_orders", false},  // rules apply to their own schema only
      {"other", "tmp_orders", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_object_excluded(settings, found, c.schema, c.name), c.excluded) << c.schema << "." << c.name;
  }
}

TEST(ObjectExclusion, RuntimeManagedObjects) {
  Settings settings;
  Discoveries found;
  // Entries are schema and name joined by a dot and compared as one text. Schema "public.sessions"
  // with an empty name joins to "public.sessions." and so misses the first entry.
  found.runtime_managed_objects = {"public.sessions", "a.b.c"};
  struct Case {
    std::string schema;
    std::string name;
    bool excluded;
  };
  const Case cases[] = {
      {"public", "sessions", true},
      {"public", "Sessions", false},
      {"other", "sessions", false},
      {"public.sessions", "", false},
      // The joined text cannot tell these two apart, so one entry excludes both.
      {"a.b", "c", true},
      {"a", "b.c", true},
      {"a", "b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_object_excluded(settings, found, c.schema, c.name), c.excluded) << c.schema << "." << c.name;
  }
}

TEST(ObjectExclusion, IgnoresSchemaRules) {
  // Schema-level rules are the caller's first test; the object test does not repeat them.
  Settings settings;
  Discoveries found;
  // Both schema-level lists name audit, yet the object test still answers false for audit.log, and
  // likewise for a system catalog table.
  settings.exclude_schemas = {"audit"};
  settings.exclusions.shell_only_schemas = {"audit"};
  EXPECT_FALSE(is_object_excluded(settings, found, "audit", "log"));
  EXPECT_FALSE(is_object_excluded(settings, found, "pg_catalog", "pg_class"));
  // The same object is excluded once a pattern names it, so the earlier answer came from the kind
  // of rule.
  settings.exclusions.pattern = {{"audit", "log"}};
  EXPECT_TRUE(is_object_excluded(settings, found, "audit", "log"));
}

// With no rules nothing is excluded, not even the empty schema and name.
TEST(ObjectExclusion, NothingConfigured) {
  Settings settings;
  Discoveries found;
  EXPECT_FALSE(is_object_excluded(settings, found, "public", "orders"));
  EXPECT_FALSE(is_object_excluded(settings, found, "", ""));
}

TEST(ExtensionExclusion, Globs) {
  Settings settings;
  Discoveries found;
  // Asked before any glob is set: no extension is excluded by default, plpgsql included.
  EXPECT_FALSE(is_extension_excluded(settings, "plpgsql"));
  // A prefix, an exact name and a suffix. "*_fdw" takes postgres_fdw but not postgres_fdw2,
  // because the glob is anchored at its end.
  settings.exclusions.exclude_extensions = {"pg_stat_*", "plpgsql", "*_fdw"};
  struct Case {
    std::string name;
    bool excluded;
  };
  const Case cases[] = {
      {"pg_stat_statements", true}, {"pg_stat_", true},     {"pg_trgm", false},       {"plpgsql", true},
      {"PLPGSQL", false},           {"postgres_fdw", true}, {"postgres_fdw2", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_extension_excluded(settings, c.name), c.excluded) << c.name;
}

// The two pattern entries use the two accepted spellings, a pair and a table with named keys, and
// both have to end up as the same kind of rule.
TEST(ExclusionsFile, ReadRulesDriveTheTests) {
  auto config = parse_exclusions_toml(
      "exclude_extensions = [\"timescale*\"]\n"
      "shell_only_schemas = [\"_timescaledb_internal\"]\n"
      "pattern = [[\"public\", \"_hyper_*\"], { schema = \"public\", name_glob = \"*_compressed\" }]\n");
  // Must be an ASSERT: the result is dereferenced below, which needs a successful parse.
  ASSERT_TRUE(config) << config.error().one_line();
  Settings settings;
  Discoveries found;
  settings.exclusions = *config;
  EXPECT_TRUE(is_extension_excluded(settings, "timescaledb"));
  EXPECT_TRUE(is_schema_excluded(settings, found, "_timescaledb_internal"));
  // Only the first pattern covers this name and only the second covers the next one, so each
  // spelling is proved on its own.
  EXPECT_TRUE(is_object_excluded(settings, found, "public", "_hyper_1_2_chunk"));
  EXPECT_TRUE(is_object_excluded(settings, found, "public", "metrics_compressed"));
  EXPECT_FALSE(is_object_excluded(settings, found, "public", "metrics"));
}

}  // namespace
}  // namespace kt
