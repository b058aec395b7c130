// The exclusions configuration (a TOML file) and the exclusion tests.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/discoveries.h"

namespace kt {

// A [[query]] rule: SQL whose rows (schema, object name) name runtime-managed objects.
struct ExclusionQuery {
  std::string name;
  std::string sql;
};

// A [[pattern]] rule: objects of `schema` whose names match `name_glob` ('*' wildcard).
struct ExclusionPattern {
  std::string schema;
  std::string name_glob;
};

struct ExclusionConfig {
  std::vector<ExclusionQuery> query;
  std::vector<ExclusionPattern> pattern;
  std::vector<std::string> shell_only_schemas;
  std::vector<std::string> exclude_extensions;
};

// What the exclusion tests below read of a run's settings: the schemas the command line names and
// the exclusions file. The settings (config/settings.h) hold it as their base, so the tests take
// the settings themselves and this unit needs nothing else of them.
struct ExclusionRules {
  std::vector<std::string> include_schemas;  // --schema
  std::vector<std::string> exclude_schemas;  // --exclude
  ExclusionConfig exclusions;                // --exclusions
};

// The largest exclusions file read, in bytes.
inline constexpr size_t kMaxExclusionsFileBytes = size_t{1} << 20;

// Reads the whole exclusions file text into its record, or the TOML reader's error. The
// error's message starts with "TOML parse error at line L, column C", then shows the line
// (or the stretch of a long line around the spot) with a caret under the offending spot,
// then says what was wrong. A key other than the four lists at the root, or other than a
// rule's two fields in a rule, is an error naming it. A document larger than
// kMaxExclusionsFileBytes, or with values nested or keys dotted deeper than any exclusions
// file needs, is refused before it is parsed.
Result<ExclusionConfig> parse_exclusions_toml(std::string_view text);

// True when `glob` matches the whole of `text`. '*' matches any run of bytes (the empty
// run included); every other byte matches only itself. Byte-wise and case-sensitive.
bool glob_matches(std::string_view glob, std::string_view text);

// The schema of the schema-diff tool that reads the tree (it keeps its own state there): never
// extracted, like a system schema.
inline constexpr std::string_view kDiffToolSchema = "brindle";

// The usage error's text for a `--schema` list that names the diff tool's schema; none for
// any other list.
std::optional<std::string> diff_tool_schema_refusal(const std::vector<std::string>& include_schemas);

// The warning line for a database (its schemas `schemas`) that has a schema named as the diff
// tool's, which the run leaves out: none when it has none, or when the run would leave it out
// all the same (not among the `--schema` names, excluded on the command line, a dedicated
// extension schema the run found, or a shell-only schema). The same on both roads.
std::optional<std::string> diff_tool_schema_warning(const ExclusionRules& rules, const Discoveries& found,
                                                    const std::set<std::string>& schemas);

// True when the schema is to be skipped: not among the `--schema` names (when any were
// given), a system or reserved name (the diff tool's schema among them), excluded on the
// command line, a dedicated extension schema the run found, or a shell-only schema.
bool is_schema_excluded(const ExclusionRules& rules, const Discoveries& found, std::string_view schema);

// True when the object (a table, or the table whose indexes, triggers or foreign keys are
// written) is runtime-managed (an exclusion query of the run named it) or matches a pattern
// rule. The schema itself is not tested: callers test the schema first.
bool is_object_excluded(const ExclusionRules& rules, const Discoveries& found, std::string_view schema,
                        std::string_view name);

// "{option} names a schema that {where} does not have: {names} (schema names are
// case-sensitive)" ("names N schemas") for the `names` that `schemas` lacks, each told once, in
// the order given; none when every name is a schema's.
std::optional<std::string> unknown_schemas_message(const std::set<std::string>& schemas,
                                                   const std::vector<std::string>& names, std::string_view option,
                                                   std::string_view where);

// The warning line for the --exclude names that name no schema of `schemas` (the database's):
// an exclusion that excludes nothing is most likely not what was meant (a misspelling, another
// case). The same on both roads, which name the database alike.
std::optional<std::string> unknown_excluded_schemas_warning(const ExclusionRules& rules,
                                                            const std::set<std::string>& schemas);

// True when the extension is left out of the extension manifest.
bool is_extension_excluded(const ExclusionRules& rules, std::string_view name);

}  // namespace kt
