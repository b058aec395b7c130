// Pieces of the parsers of sequences, views, indexes, triggers, rules, policies and extended
// statistics that are useful on their own: the option reader of CREATE SEQUENCE, the clause
// readers of CREATE POLICY and the key reader of CREATE STATISTICS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "catalog/sequences.h"
#include "dump/sql.h"

namespace kt {

// The options of a CREATE SEQUENCE, read from the text after the sequence's name (or from the
// option list of an identity column); every option the text leaves out (or gives without a
// readable number) takes the default of the type (the AS type, else `data_type`) and the
// direction of the increment. Owner, privileges and comment stay empty. Never fails.
SequenceDef sequence_options(std::string_view text, const std::string& schema, const std::string& name,
                             std::string_view data_type = "bigint");

// The number after the keyword that stands at `keyword_pos` with `keyword_length` bytes: an
// optional WITH or BY (any case) is skipped, then the longest run of "-" and digits is read as a
// 64-bit signed integer. None when the run is empty, malformed or out of range.
std::optional<int64_t> sequence_number(std::string_view text, size_t keyword_pos, size_t keyword_length);

// The expression in the parentheses after `keyword` in the scanned clauses of a CREATE POLICY,
// trimmed and without those parentheses; absent when the keyword does not occur. Fails when no
// "(" follows the keyword or it is never closed.
Result<std::optional<std::string>> policy_expression(const StatementScan& clauses, std::string_view keyword);

// One element of a policy's role list, unquoted; none for an empty element or for PUBLIC
// (unquoted in any letter case, or "public" in double quotes).
std::optional<std::string> policy_role(std::string_view piece);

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

}  // namespace kt
