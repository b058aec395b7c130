// Sequences: the record of one sequence and its file text, which the live pass
// (catalog/sequences_live.h) and the dump import both render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "sql/privileges.h"

namespace kt {

// One sequence, as the live pass reads it or the dump import builds it.
struct SequenceDef {
  std::string schema;
  std::string name;
  // The data type as named by the server ("smallint", "integer", "bigint") or by the dump.
  std::string data_type;
  std::string owner;                 // empty: no owner statement
  std::vector<AclEntry> privileges;  // non-default privileges, in statement order
  std::optional<std::string> comment;
  int64_t start_value = 0;
  int64_t increment = 0;
  int64_t min_value = 0;
  int64_t max_value = 0;
  int64_t cache_size = 0;
  bool is_cycle = false;
  bool unlogged = false;  // CREATE UNLOGGED SEQUENCE

  bool operator==(const SequenceDef&) const = default;
};

// The limits a sequence takes when it names none.
struct SequenceLimits {
  int64_t min_value;
  int64_t max_value;
};

// The default limits of a sequence of `data_type` ("smallint", "integer", exactly so; any other
// name counts as bigint) with `increment`: 1 and the type's highest value ascending, the type's
// lowest value and -1 descending.
SequenceLimits default_sequence_limits(std::string_view data_type, int64_t increment);

// The text of one sequence file: the create statement (unlogged when so) with every option
// spelled out (a
// limit equal to the default of the type and direction is written "no minvalue" /
// "no maxvalue"), the owner statement unless `options.no_owner`, the grant and revoke
// statements, the comment.
std::string render_sequence(const RenderOptions& options, const SequenceDef& sequence);

}  // namespace kt
