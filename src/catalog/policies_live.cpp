/*
 * Reads the row-level security policies of a live PostgreSQL server with one catalog query and
 * turns each row into a policy record, then into a file stem and file text. The query text is
 * built first and the client returns the whole list of rows; write_object_rows then takes the rows
 * together with a callback that decodes and renders a single one. A failing query ends the pass
 * before anything is handed to the writer, while a failing column comes back as the callback's
 * error.
 */
#include "catalog/policies_live.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/text.h"
#include "catalog/mod_live.h"
#include "catalog/query_pieces_live.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// Every policy on a table outside the system schemas whose table is not an extension
// member, by schema, table and policy name (unique together). The roles come in name order;
// PUBLIC (role 0) has no pg_roles row, so a policy for PUBLIC alone gives NULL.
std::string policies_query() {
  // The sort keys 1, 2, 3 are positions in the select list, so schema, table and policy name must
  // stay its first three items; the callback below reads its columns by name. The extension test
  // is given the table's oid in pg_class, not the policy's own oid.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table_name\",\n"
         "\t\t\t\"p\".\"polname\" \"policy_name\",\n"
         "\t\t\t\"p\".\"polcmd\"::text \"command\",\n"
         "\t\t\t\"p\".\"polpermissive\" \"permissive\",\n"
         "\t\t\t\"pg_get_expr\" (\"p\".\"polqual\", \"p\".\"polrelid\") \"using_expr\",\n"
         "\t\t\t\"pg_get_expr\" (\"p\".\"polwithcheck\", \"p\".\"polrelid\") \"check_expr\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"array_agg\" (\"r\".\"rolname\" order by \"r\".\"rolname\")\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_roles\" \"r\"\n"
         "\t\t\t\t\twhere\t\t\"r\".\"oid\" = any (\"p\".\"polroles\")\n"
         "\t\t\t) \"roles\",\n"
         "\t\t\t\"obj_description\" (\"p\".\"oid\", 'pg_policy') \"comment\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_policy\" \"p\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
         "\t\ton\t\"c\".\"oid\" = \"p\".\"polrelid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n"
         "\twhere\t\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"") +
         "\n"
         "\torder by\t1, 2, 3\n";
}

}  // namespace

Result<void> extract_policies(Client& client, const Settings& settings, const Discoveries& found,
                              OutputTree& tree) {
  // Printed before the query is sent, so the line is already out while the server works.
  print_progress(kind_progress(TreeKind::kPolicies));
  const std::vector<Row> rows = KT_TRY(client.query(policies_query()));
  return write_object_rows(settings, found, tree, rows, "schema", kind_name(TreeKind::kPolicies),
                           [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
                             PolicyDef policy;
                             policy.schema = schema;
                             policy.table = KT_TRY(row.text("table_name"));
                             policy.name = KT_TRY(row.text("policy_name"));
                             policy.command = KT_TRY(row.text("command"));
                             policy.permissive = KT_TRY(row.boolean("permissive"));
                             // pg_get_expr gives NULL for a NULL expression, so a policy without a
                             // USING or WITH CHECK clause leaves that field unset instead of
                             // failing; an INSERT policy, for instance, can only have the check.
                             policy.using_expr = KT_TRY(row.opt_text("using_expr"));
                             policy.check_expr = KT_TRY(row.opt_text("check_expr"));
                             // The NULL that array_agg gives over no rows becomes an empty list
                             // here, so polroles {0} ends as a policy without role names, and the
                             // empty list is the record's only sign of PUBLIC.
                             policy.roles =
                                 KT_TRY(row.opt_text_list("roles")).value_or(std::vector<std::string>{});
                             policy.comment = KT_TRY(row.opt_text("comment"));
                             return RenderedObject{policy_file_stem(policy), render_policy(policy)};
                           });
}

}  // namespace kt
