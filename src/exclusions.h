// The exclusions configuration (a TOML file) and the exclusion tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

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

// Reads the whole exclusions file text into its record, or the TOML reader's error.
Result<ExclusionConfig> parse_exclusions_toml(std::string_view text);

}  // namespace kt
