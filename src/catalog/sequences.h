// Sequences: the record of one sequence, its file text, and the live pass that writes
// <schema>/sequences/<name>.sql for every sequence outside the system schemas (identity
// sequences excluded: they belong to their table's file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "catalog/privileges_live.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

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

// The live pass "sequences": prints its progress line, loads the sequence comments and (unless
// `no_privileges`) the privileges, then renders and writes one file per sequence of a schema
// that is not excluded, in schema and name order. Returns the first query, column or write
// error.
Result<void> extract_sequences(Client& client, const Settings& settings, const Discoveries& found,
                               OutputTree& tree);

}  // namespace kt
