#include "catalog/rules.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "catalog/mod_live.h"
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

std::string rule_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table_name\",\n"
         "\t\t\t\"r\".\"rulename\" \"rule_name\",\n"
         "\t\t\t\"pg_get_ruledef\" (\"r\".\"oid\") \"definition\",\n"
         "\t\t\t\"r\".\"oid\"::int8 \"oid\",\n"
         "\t\t\t\"r\".\"ev_enabled\"::text \"enabled\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_rewrite\" \"r\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
         "\t\ton\t\"c\".\"oid\" = \"r\".\"ev_class\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n"
         "\twhere\t\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t(\"r\".\"rulename\" <> '_RETURN' or \"r\".\"ev_type\" <> '1')\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"") +
         "\n"
         "\torder by\t1, 2, 3\n";
}

Result<void> extract_rules(Client& client, const Settings& settings, const Discoveries& found,
                           OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kRules));
  const OidCommentMap comments = KT_TRY(fetch_comments_by_oid(client, "pg_catalog.pg_rewrite"));
  const std::vector<Row> rows = KT_TRY(client.query(rule_query()));
  return write_object_rows(settings, found, tree, rows, "schema", kind_name(TreeKind::kRules),
                           [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
                             RuleDef rule;
                             rule.schema = schema;
                             rule.table = KT_TRY(row.text("table_name"));
                             rule.name = KT_TRY(row.text("rule_name"));
                             if (rule.name == "_RETURN")
                               return fail(misnamed_return_rule_message(schema, rule.table));
                             const int64_t oid = KT_TRY(row.int8("oid"));
                             rule.definition = KT_TRY(row.text("definition"));
                             rule.comment = lookup_comment(comments, oid_key(oid));
                             rule.enabled = KT_TRY(row.text("enabled"));
                             return RenderedObject{rule_file_stem(rule), render_rule(rule)};
                           });
}

}  // namespace kt
