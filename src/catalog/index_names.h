// The names the server gives the indexes it makes without being told one (and the primary-key,
// unique and exclusion constraints behind them, which take their index's name): an index that
// a partitioned table's index makes on a partition, or that `partition of` and the attachment
// of a partition copy from the parent's. A partition's index of another name than the one the
// server would give it again is written by the tree; one of that name is left to the server.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kt {

// The name the server makes of a table's name, the names of an index's columns (`columns`,
// none for a primary key) and a label ("pkey", "key", "excl", "idx"), as the first it tries
// for an index or constraint: "{name}_{columns}_{label}". Where that is longer than it keeps,
// the longer of the two names is cut first, a byte at a time and then back to a whole UTF-8
// character, so that the label stays whole. (The server adds a number to the label when another
// relation, or another constraint, of the schema has the name already.)
std::string server_object_name(std::string_view name, std::optional<std::string_view> columns,
                               std::string_view label);

// The names of an index's columns joined with "_", as the server joins them into the index's
// name: it stops after the name that brings the text to 64 bytes or more.
std::string index_name_addition(std::span<const std::string> columns);

// The names the server gives the columns of an index made from `definition`: a CREATE INDEX
// statement, or an exclusion constraint (EXCLUDE USING …), as the server prints either. A plain
// column gives its own name; an expression the name its outermost function call, column,
// field, subscripted column, cast, CASE or ARRAY gives it, or "expr" for an operator, a literal
// or a test. Numbers are added where names repeat (lower, lower1), then the INCLUDE columns
// follow. None when the text holds no column list, or an expression whose name cannot be told
// from its text.
std::optional<std::vector<std::string>> index_column_names(std::string_view definition);

// The name the server gives an index that `definition` (a CREATE INDEX statement) makes on
// `table`: "{table}_{columns}_idx"; none where its columns' names cannot be told.
std::optional<std::string> server_index_name(std::string_view table, std::string_view definition);

// The name the server gives the exclusion constraint `definition` (EXCLUDE USING …) of `table`:
// "{table}_{columns}_excl"; none where its columns' names cannot be told.
std::optional<std::string> server_exclusion_name(std::string_view table, std::string_view definition);

// The name the server gives a unique constraint of `table` on `columns` with the INCLUDE
// columns `include`: "{table}_{columns}_key".
std::string server_unique_name(std::string_view table, std::span<const std::string> columns,
                               std::span<const std::string> include);

// The name the server gives the primary key of `table`: "{table}_pkey".
std::string server_primary_key_name(std::string_view table);

}  // namespace kt
