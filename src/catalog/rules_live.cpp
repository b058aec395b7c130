/*
 * Reads the rewrite rules of a live server and turns each into one file of the output tree. The
 * comments are loaded first, into a map by oid; then the query's rows go through a callback that
 * fills a RuleDef, looks up its comment and renders it. The query and the callback share column
 * names as plain strings, so a renamed column must change in both.
 */
#include "catalog/rules_live.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/console.h"
#include "catalog/mod_live.h"
#include "catalog/query_pieces_live.h"
#include "catalog/triggers.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {

std::string rule_query() {
  // The extension test looks at the oid of the relation, not of the rule, so a rule is left out
  // along with the extension table it sits on. The order by counts select positions: the first
  // three columns must keep their places.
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
  // Two relations may each have a rule of the same name, so comments are matched by the oid of the
  // pg_rewrite row.
  const OidCommentMap comments = KT_TRY(fetch_comments_by_oid(client, "pg_catalog.pg_rewrite"));
  const std::vector<Row> rows = KT_TRY(client.query(rule_query()));
  return write_object_rows(settings, found, tree, rows, "schema", kind_name(TreeKind::kRules),
                           [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
                             RuleDef rule;
                             rule.schema = schema;
                             rule.table = KT_TRY(row.text("table_name"));
                             rule.name = KT_TRY(row.text("rule_name"));
                             // The query drops this name only for ev_type '1' (select), so a row
                             // that gets here is a rule for another event.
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
