// Definition lists: the parenthesised "key = value" lists of CREATE AGGREGATE, CREATE OPERATOR,
// CREATE TYPE … AS RANGE, CREATE COLLATION and the text search statements.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump/sql.h"

namespace kt {

// One element of a definition list: the key lower-cased (ASCII only), and the value trimmed and
// kept as written (case and quotes), absent when the element has no "=".
struct DefinitionOption {
  std::string key;
  std::optional<std::string> value;

  bool operator==(const DefinitionOption&) const = default;
};

// Reads one element: the key is the text before the first "=", trimmed and ASCII lower-cased;
// the value is the text after it, trimmed. Without "=" the whole trimmed, lower-cased text is
// the key and there is no value.
DefinitionOption definition_option(std::string_view piece);

// The options of a definition list, in written order: the text between the parentheses at
// `open` and `close` (positions in the scanned text) cut at its top-level commas; empty pieces
// are dropped.
std::vector<DefinitionOption> definition_list(const StatementScan& scan, size_t open, size_t close);

// The same for a list text on its own (the inside of the parentheses, without them).
std::vector<DefinitionOption> definition_list(std::string_view inside);

// The first option with `key` (lower case), or none.
const DefinitionOption* find_option(const std::vector<DefinitionOption>& options, std::string_view key);

// The value of the first option with `key`; none when the key is missing or that first option
// has no value.
std::optional<std::string> option_value(const std::vector<DefinitionOption>& options, std::string_view key);

}  // namespace kt
