#include "catalog/rules.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "catalog/triggers.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// The server's rule text laid out in the house style, in this order, outside quotes (string
// literals and quoted names keep their text). The server breaks a rule after AS with four
// blanks of indentation; those breaks are undone first, so that every clause keyword stands
// between single blanks.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kRuleLayout{{
    {"\n    ", " "},
    {"  ", " "},
    {"CREATE RULE", "create rule"},
    {" AS ON INSERT TO ", " as\n\ton\t\tinsert to "},
    {" AS ON UPDATE TO ", " as\n\ton\t\tupdate to "},
    {" AS ON DELETE TO ", " as\n\ton\t\tdelete to "},
    {" AS ON SELECT TO ", " as\n\ton\t\tselect to "},
    {" DO INSTEAD ", "\n\tdo instead\t"},
    {" DO ALSO ", "\n\tdo also\t"},
    {" DO NOTHING", "\n\tdo\t\tnothing"},
    {" DO ", "\n\tdo\t\t"},
    {" WHERE ", "\n\twhere\t\t"},
}};

}  // namespace

std::string rule_file_stem(const RuleDef& rule) {
  return rule.table + "_" + rule.name;
}

std::string render_rule(const RuleDef& rule) {
  std::string text = rule.definition;
  for (const auto& [from, to] : kRuleLayout) {
    if (text.find(from) != std::string::npos) text = replace_in_code(text, from, to);
  }
  while (text.ends_with(';')) text.pop_back();
  text += ";\n";
  if (rule.enabled != "O")
    text += fmt::format("\nalter table\t\t{}\n\t{}\t{};\n", qualified_name(rule.schema, rule.table),
                        enabled_state_clause(rule.enabled, "rule"), quote_ident(rule.name));
  if (rule.comment)
    text += fmt::format("\ncomment on rule\t\t{}\n\ton\t\t{}\n\tis\t\t{};\n", quote_ident(rule.name),
                        qualified_name(rule.schema, rule.table), quote_literal(*rule.comment));
  return text;
}

std::string misnamed_return_rule_message(std::string_view schema, std::string_view table) {
  const std::string relation = qualified_name(schema, table);
  return fmt::format(
      "the rule \"_RETURN\" on {0} is not a view's ON SELECT rule, yet has the name the server keeps for "
      "those: the server refuses to create it, so the tree cannot hold it (rename it: alter rule "
      "\"_RETURN\" on {0} rename to …)",
      relation);
}

}  // namespace kt
