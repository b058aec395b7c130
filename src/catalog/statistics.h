// Extended statistics: the record of one statistics object and its file text, which the live
// pass (catalog/statistics_live.h) and the dump import both render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace kt {

// One extended statistics object, as the live pass reads it or the dump import builds it.
struct StatisticsDef {
  std::string schema;  // the statistics object's own schema (its file's schema directory)
  std::string name;
  std::string table_schema;
  std::string table_name;
  // The kinds built, as words ("ndistinct", "dependencies", "mcv"); empty: no kind list.
  std::vector<std::string> kinds;
  std::vector<std::string> column_names;  // the plain columns, in key order
  std::string owner;                      // empty: no owner statement
  // The covered expressions as one text, ", " between expressions, as the server writes them
  // in the statistics definition (and pg_dump in its statement): each expression that is not
  // a bare function call in parentheses. Absent when there are none.
  std::optional<std::string> expressions;
  std::optional<std::string> comment;
  std::optional<int32_t> target;  // the statistics target set with ALTER STATISTICS

  bool operator==(const StatisticsDef&) const = default;
};

// The kind words of the server's kind letters (the text of stxkind joined by ","): "d" gives
// "ndistinct", "f" "dependencies", "m" "mcv", always in that order whatever the order of the
// letters; any other letter ("e", expression statistics) adds nothing.
std::vector<std::string> statistics_kind_words(std::string_view kind_letters);

// The text of one statistics file: the create-statistics statement, the set-statistics
// statement when a target is present, the owner statement (kind "statistics") unless
// `options.no_owner`, the comment.
std::string render_statistics(const RenderOptions& options, const StatisticsDef& statistics);

}  // namespace kt
