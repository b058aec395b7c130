// Rules: the record of one rewrite rule and its file text, which the live pass
// (catalog/rules_live.h) and the dump import both render (not the _RETURN rules that make
// views; another rule of that name is refused).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kt {

// One rule, as the live pass reads it or the dump import builds it.
struct RuleDef {
  std::string schema;  // schema of the relation
  std::string table;   // the relation the rule is on
  std::string name;
  std::string definition;  // the complete CREATE RULE text
  std::optional<std::string> comment;
  // When the rule fires, as the catalog's ev_enabled letter: "O" (the default), "D" disabled,
  // "R" in replica sessions only, "A" always.
  std::string enabled = "O";

  bool operator==(const RuleDef&) const = default;
};

// The file stem of a rule: the relation name, "_" and the rule name, as they are.
std::string rule_file_stem(const RuleDef& rule);

// The text of one rule file: the definition in the house layout ("create rule", then the
// event, the condition and the action each on a line of its own) ending in ";", then an
// alter-table statement that sets its enabled state when that is not the default, then the
// comment statement when the rule has one.
std::string render_rule(const RuleDef& rule);

// The refusal of a rule named "_RETURN" on (schema, table) that is not a view's ON SELECT rule:
// the server lets a rule be renamed so but refuses to create one, so no file could make it.
std::string misnamed_return_rule_message(std::string_view schema, std::string_view table);

}  // namespace kt
