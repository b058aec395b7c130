#include "catalog/statistics_live.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/text.h"
#include "catalog/mod_live.h"
#include "catalog/query_pieces_live.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// Every statistics object outside the system schemas (its own schema is tested, not its
// table's) that is not itself an extension member, by schema and name (unique together).
// The column names come in the order of the object's key list.
//
// The expressions are the server's own text of the statistics definition, the part of
// pg_get_statisticsobjdef_columns after the key columns (each column there is quote_ident of
// its name, followed by ", "): every expression that is not a bare function call stands in
// parentheses, as CREATE STATISTICS requires and as pg_dump writes it. pg_get_expr of
// stxexprs would give casts and CASE expressions without them, which the server rejects,
// and line breaks inside CASE.
std::string statistics_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"s\".\"stxname\" \"name\",\n"
         "\t\t\t\"c\".\"relname\" \"table_name\",\n"
         "\t\t\t\"tn\".\"nspname\" \"table_schema\",\n"
         "\t\t\t\"array_to_string\" (\"s\".\"stxkind\", ',') \"kinds\",\n"
         "\t\t\t\"s\".\"stxstattarget\"::int4 \"target\",\n"
         "\t\t\tcase\n"
         "\t\t\t\twhen \"s\".\"stxexprs\" is null then null\n"
         "\t\t\t\telse \"substr\" (\n"
         "\t\t\t\t\t\"pg_get_statisticsobjdef_columns\" (\"s\".\"oid\"),\n"
         "\t\t\t\t\t1 + coalesce (\n"
         "\t\t\t\t\t\t(\n"
         "\t\t\t\t\t\t\tselect\t\t\t\"sum\" (\"length\" (\"quote_ident\" (\"a\".\"attname\")) + 2)::int4\n"
         "\t\t\t\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
         "\t\t\t\t\t\t\t\twhere\t\t\"a\".\"attrelid\" = \"s\".\"stxrelid\"\n"
         "\t\t\t\t\t\t\t\t\tand\t\"a\".\"attnum\" = any (\"s\".\"stxkeys\")\n"
         "\t\t\t\t\t\t),\n"
         "\t\t\t\t\t\t0\n"
         "\t\t\t\t\t)\n"
         "\t\t\t\t)\n"
         "\t\t\tend \"expressions\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"array_agg\" (\"a\".\"attname\" order by \"array_position\" "
         "(\"s\".\"stxkeys\"::int2[], \"a\".\"attnum\"::int2))\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
         "\t\t\t\t\twhere\t\t\"a\".\"attrelid\" = \"s\".\"stxrelid\"\n"
         "\t\t\t\t\t\tand\t\"a\".\"attnum\" = any (\"s\".\"stxkeys\")\n"
         "\t\t\t) \"column_names\",\n"
         "\t\t\t\"s\".\"oid\"::int8 \"oid\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"s\".\"stxowner\") \"owner\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_statistic_ext\" \"s\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"s\".\"stxnamespace\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
         "\t\ton\t\"c\".\"oid\" = \"s\".\"stxrelid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"tn\"\n"
         "\t\ton\t\"tn\".\"oid\" = \"c\".\"relnamespace\"\n"
         "\twhere\t\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_statistic_ext", "\"s\".\"oid\"") +
         "\n"
         "\torder by\t1, 2\n";
}

}  // namespace

Result<void> extract_statistics(Client& client, const Settings& settings, const Discoveries& found,
                                OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kStatistics));
  const OidCommentMap comments = KT_TRY(fetch_comments_by_oid(client, "pg_catalog.pg_statistic_ext"));
  const std::vector<Row> rows = KT_TRY(client.query(statistics_query()));
  return write_object_rows(
      settings, found, tree, rows, "schema", kind_name(TreeKind::kStatistics),
      [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
        StatisticsDef statistics;
        statistics.schema = schema;
        statistics.name = KT_TRY(row.text("name"));
        const std::string kind_letters = KT_TRY(row.text("kinds"));
        const std::optional<int32_t> target = KT_TRY(row.opt_int4("target"));
        const int64_t oid = KT_TRY(row.int8("oid"));
        statistics.kinds = statistics_kind_words(kind_letters);
        statistics.table_schema = KT_TRY(row.text("table_schema"));
        statistics.table_name = KT_TRY(row.text("table_name"));
        statistics.column_names =
            KT_TRY(row.opt_text_list("column_names")).value_or(std::vector<std::string>{});
        statistics.expressions = KT_TRY(row.opt_text("expressions"));
        statistics.owner = KT_TRY(row.text("owner"));
        if (target && *target >= 0) statistics.target = target;
        statistics.comment = lookup_comment(comments, oid_key(oid));
        return RenderedObject{statistics.name, render_statistics(settings.render_options(), statistics)};
      });
}

}  // namespace kt
