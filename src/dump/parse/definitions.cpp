/*
 * Turns the text of a parenthesised option list into key and value pairs that own their strings,
 * and looks them up by key; the overload for bare text only wraps and scans it, then takes the
 * same path as the other.
 */
#include "dump/parse/definitions.h"

#include "base/text.h"

namespace kt {

DefinitionOption definition_option(std::string_view piece) {
  // Only the first "=" divides the piece, so `Commutator = OPERATOR(s.=)` gives the key
  // `commutator` and the value `OPERATOR(s.=)`.
  size_t eq = piece.find('=');
  if (eq == std::string_view::npos) return {ascii_lower_text(trim_unicode(piece)), std::nullopt};
  return {ascii_lower_text(trim_unicode(piece.substr(0, eq))),
          std::string(trim_unicode(piece.substr(eq + 1)))};
}

std::vector<DefinitionOption> definition_list(const StatementScan& scan, size_t open, size_t close) {
  std::vector<DefinitionOption> options;
  for (std::string_view piece : split_top_level(scan, open + 1, close)) {
    if (piece.empty()) continue;
    options.push_back(definition_option(piece));
  }
  return options;
}

std::vector<DefinitionOption> definition_list(std::string_view inside) {
  // Scanned inside a pair of parentheses so that the commas of the list stand at depth 1, as
  // they do in a statement.
  std::string wrapped = "(" + std::string(inside) + ")";
  StatementScan scan = scan_statement(wrapped);
  return definition_list(scan, 0, wrapped.size() - 1);
}

// The pointer leads into `options` and is valid only while that vector lives unchanged.
const DefinitionOption* find_option(const std::vector<DefinitionOption>& options, std::string_view key) {
  for (const DefinitionOption& option : options) {
    if (option.key == key) return &option;
  }
  return nullptr;
}

std::optional<std::string> option_value(const std::vector<DefinitionOption>& options, std::string_view key) {
  const DefinitionOption* option = find_option(options, key);
  if (option == nullptr) return std::nullopt;
  return option->value;
}

}  // namespace kt
