/*
 * Reads collations from a live server and writes one file for each in a schema that is not
 * excluded. The server's version number is fetched before the main query, because it decides which
 * catalog columns that query may name. The rows then go to write_object_rows with a callback that
 * builds a CollationDef and renders it.
 */
#include "catalog/collations_live.h"

#include <fmt/format.h>

#include "base/console.h"
#include "catalog/mod_live.h"
#include "catalog/query_pieces_live.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {

const char* collation_locale_column(int32_t server_version_num) {
  // The number is the major version times 10000 plus the minor, so 16.4 is 160004 and gets the
  // older column name.
  return server_version_num >= 170000 ? "colllocale" : "colliculocale";
}

const char* collation_rules_expression(int32_t server_version_num) {
  // The typed null keeps a "rules" column in the result on older servers, so the pass reads the
  // same columns from each version.
  return server_version_num >= 160000 ? "\"c\".\"collicurules\"" : "null::text";
}

std::string collations_query(std::string_view locale_column, std::string_view rules_expression) {
  // The locale column is a bare name that gets its alias and quotes here, while the rules text
  // goes in as it stands and must be a complete expression. Position 9 in the sort is the oid, so
  // a column added before it changes the order.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"collname\" \"name\",\n"
         "\t\t\t\"c\".\"collprovider\"::text \"provider\",\n"
         "\t\t\t\"c\".\"collisdeterministic\" \"deterministic\",\n"
         "\t\t\t\"c\".\"collcollate\" \"lc_collate\",\n"
         "\t\t\t\"c\".\"collctype\" \"lc_ctype\",\n" +
         fmt::format("\t\t\t\"c\".\"{}\" \"locale\",\n", locale_column) +
         fmt::format("\t\t\t{} \"rules\",\n", rules_expression) +
         "\t\t\t\"c\".\"oid\"::int8 \"oid\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"c\".\"collowner\") \"owner\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_collation\" \"c\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"c\".\"collnamespace\"\n"
         "\twhere\t\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t\"n\".\"nspname\" <> 'information_schema'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_collation", "\"c\".\"oid\"") +
         "\n"
         "\torder by\t1, 2, 9\n";
}

Result<void> extract_collations(Client& client, const Settings& settings, const Discoveries& found,
                                OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kCollations));
  const OidCommentMap comments = KT_TRY(fetch_comments_by_oid(client, "pg_catalog.pg_collation"));
  const Row version = KT_TRY(client.query_one(kServerVersionQuery));
  const int32_t server_version_num = KT_TRY(version.int4(0));
  // Naming a column the server lacks would fail the whole query, so both pieces are chosen from
  // the version just read.
  const std::vector<Row> rows =
      KT_TRY(client.query(collations_query(collation_locale_column(server_version_num),
                                           collation_rules_expression(server_version_num))));
  const RenderOptions options = settings.render_options();
  // The return type is spelled out because the callback returns either an error, through KT_TRY,
  // or a RenderedObject, and both must convert to one Result.
  return write_object_rows(settings, found, tree, rows, "schema", kind_name(TreeKind::kCollations),
                           [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
                             CollationDef collation;
                             collation.schema = schema;
                             collation.name = KT_TRY(row.text("name"));
                             const int64_t oid = KT_TRY(row.int8("oid"));
                             collation.provider = KT_TRY(row.text("provider"));
                             collation.deterministic = KT_TRY(row.boolean("deterministic"));
                             collation.lc_collate = KT_TRY(row.opt_text("lc_collate"));
                             collation.lc_ctype = KT_TRY(row.opt_text("lc_ctype"));
                             collation.locale = KT_TRY(row.opt_text("locale"));
                             collation.rules = KT_TRY(row.opt_text("rules"));
                             collation.owner = KT_TRY(row.text("owner"));
                             collation.comment = lookup_comment(comments, oid_key(oid));
                             return RenderedObject{collation.name, render_collation(options, collation)};
                           });
}

}  // namespace kt
