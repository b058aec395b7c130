// The dump road's part of the extended statistics: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the parsers and routes of its statements and the lookup of
// the record a decoration names (dump/steps.h).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/statistics.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct StatisticsStore {
  std::map<DumpKey, StatisticsDef> statistics;

  bool operator==(const StatisticsStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_statistics(DumpModel& model, const DumpStatement& statement);
Result<void> parse_alter_statistics(DumpModel& model, const DumpStatement& statement);

// The keys of a CREATE STATISTICS (the list between ON and FROM) as the record holds them.
struct StatisticsKeys {
  std::vector<std::string> column_names;  // the keys that are a single column name, unquoted
  // The other keys (expressions), each as written, joined with ", "; absent when none.
  std::optional<std::string> expressions;
  size_t key_count = 0;  // the number of non-empty keys

  bool operator==(const StatisticsKeys&) const = default;
};

// Sorts the keys of a statistics object into plain columns and expressions. A key is a column
// when it is exactly one identifier (quoted or not); anything else, a parenthesised expression
// or a bare function call such as lower(region), is an expression and is kept as written.
StatisticsKeys statistics_keys(const std::vector<std::string_view>& keys);

extern const DumpStep kDumpStatistics;

}  // namespace kt
