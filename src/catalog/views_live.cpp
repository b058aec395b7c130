/*
 * Reads the relations of one relkind, described by a ViewPass, and writes a file for each.
 * extract_view_relations lists the names and oids first, drops the excluded ones, and passes the
 * remaining oids to run_batches. For each batch write_view_relations loads comments, column
 * comments and privileges for the selected oids, then runs the main query and joins its rows with
 * those maps. The ViewPass supplies the relkind, directory, privilege query and render function,
 * so the same path can serve other kinds of relation; extract_views is the pass for plain views.
 */
#include "catalog/views_live.h"

#include <fmt/format.h>

#include "base/console.h"
#include "catalog/mod_live.h"
#include "catalog/privileges_live.h"
#include "catalog/query_pieces_live.h"
#include "catalog/selection_live.h"
#include "layout/kinds.h"
#include "server/batches.h"
#include "sql/format.h"

namespace kt {
namespace {

// One list column of the view query: `value` for every column of the relation that has a
// default, in column-number order.
std::string column_default_column(std::string_view value, std::string_view alias) {
  // The value and alias are the only parts that vary. The names and the expressions are fetched by
  // two calls, and since both use the same joins and order, equal positions in the two arrays
  // belong to the same column.
  return fmt::format(
      "\t\t\tarray (\n"
      "\t\t\t\tselect\t\t\t{}\n"
      "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attrdef\" \"d\"\n"
      "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
      "\t\t\t\t\t\ton\t\"a\".\"attrelid\" = \"d\".\"adrelid\"\n"
      "\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"d\".\"adnum\"\n"
      "\t\t\t\t\twhere\t\t\"d\".\"adrelid\" = \"c\".\"oid\"\n"
      "\t\t\t\t\torder by\t\"d\".\"adnum\"\n"
      "\t\t\t) \"{}\"",
      value, alias);
}
// The relations of kind `relkind` of the pass, in schema and name order: columns "schema",
// "name", "oid".
std::string view_list_query(char relkind) {
  // Only names and oids are read here, so that exclusion and batching can be settled before any
  // definition is fetched. The conditions match those of view_query.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"name\",\n"
         "\t\t\t\"c\".\"oid\"::int4 \"oid\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n" +
         fmt::format("\twhere\t\t\"c\".\"relkind\" = '{}'\n", relkind) +
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"") +
         "\n"
         "\torder by\t1, 2\n";
}

// Loads, renders and writes the relations of one batch.
Result<void> write_view_relations(Client& client, const Settings& settings, const Discoveries& found,
                                  OutputTree& tree, const ViewPass& pass, const OidSelection& selection) {
  // The comment loaders take the relkinds as SQL text, so the letter is quoted here: v becomes
  // 'v'.
  const std::string relkinds = fmt::format("'{}'", pass.relkind);
  const NameCommentMap comments = KT_TRY(fetch_relation_comments(client, relkinds, selection));
  const ColumnCommentMap column_comments = KT_TRY(fetch_column_comments(client, relkinds, selection));
  const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, pass.privileges, selection));
  // The main query is built and run with the same selection as the three loads above, so the maps
  // cover the relations it returns.
  const std::vector<Row> rows = KT_TRY(selection.query(client, view_query(pass.relkind, selection)));
  const RenderOptions options = settings.render_options();
  return write_object_rows(
      settings, found, tree, rows, "schema", pass.directory,
      [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
        ViewDef view;
        view.schema = schema;
        view.name = KT_TRY(row.text("name"));
        const int32_t oid = KT_TRY(row.int4("oid"));
        view.definition = KT_TRY(row.text("definition"));
        view.owner = KT_TRY(row.text("owner"));
        // Schema and name must be set by now, as the error message of this call prints them.
        KT_TRY(read_view_options(row, view));
        // Comments are matched by schema and name, privileges by oid, as in the maps they come
        // from.
        view.column_comments = lookup_column_comments(column_comments, schema, view.name);
        view.privileges = object_privileges(privileges, oid);
        view.comment = lookup_comment(comments, schema, view.name);
        return RenderedObject{view.name, pass.render(options, view)};
      });
}

}  // namespace

std::string view_query(char relkind, const OidSelection& selection) {
  // The check option is stored among the reloptions, so the first list filters it out and a column
  // of its own picks it up. "check_option=" is 13 characters long, so substr from 14 turns
  // "check_option=local" into "local"; without such an option the subquery gives NULL. The "C"
  // collation sorts by bytes, so the order does not depend on the database's locale. A relation
  // without a TOAST table has a zero reltoastrelid, which matches no pg_class row and gives an
  // empty array.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"name\",\n"
         "\t\t\t\"pg_get_viewdef\" (\"c\".\"oid\") \"definition\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"c\".\"relowner\") \"owner\",\n"
         "\t\t\t\"c\".\"oid\"::int4 \"oid\",\n"
         "\t\t\tarray (\n"
         "\t\t\t\tselect\t\t\t\"o\".\"option\"\n"
         "\t\t\t\t\tfrom\t\t\"unnest\" (\"c\".\"reloptions\") \"o\" (\"option\")\n"
         "\t\t\t\t\twhere\t\t\"o\".\"option\" !~ '^check_option='\n"
         "\t\t\t\t\torder by\t\"o\".\"option\" collate \"C\"\n"
         "\t\t\t) \"reloptions\",\n"
         "\t\t\tarray (\n"
         "\t\t\t\tselect\t\t\t\"o\".\"option\"\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_class\" \"t\"\n"
         "\t\t\t\t\tcross join\t\"unnest\" (\"t\".\"reloptions\") \"o\" (\"option\")\n"
         "\t\t\t\t\twhere\t\t\"t\".\"oid\" = \"c\".\"reltoastrelid\"\n"
         "\t\t\t\t\torder by\t\"o\".\"option\" collate \"C\"\n"
         "\t\t\t) \"toast_reloptions\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"lower\" (\"substr\" (\"o\".\"option\", 14))\n"
         "\t\t\t\t\tfrom\t\t\"unnest\" (\"c\".\"reloptions\") \"o\" (\"option\")\n"
         "\t\t\t\t\twhere\t\t\"o\".\"option\" ~ '^check_option='\n"
         "\t\t\t) \"check_option\",\n" +
         column_default_column("\"a\".\"attname\"", "default_columns") + ",\n" +
         column_default_column("\"pg_get_expr\" (\"d\".\"adbin\", \"d\".\"adrelid\")",
                               "default_expressions") +
         "\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n" +
         fmt::format("\twhere\t\t\"c\".\"relkind\" = '{}'\n", relkind) +
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"") + "\n" + selection.condition("\"c\".\"oid\"") +
         "\torder by\t1, 2\n";
}

std::string view_query(char relkind) {
  // A default-constructed selection stands for a query that is not tied to a batch.
  return view_query(relkind, OidSelection{});
}

Result<void> read_view_options(const Row& row, ViewDef& view) {
  view.reloptions = KT_TRY(row.text_list("reloptions"));
  view.toast_reloptions = KT_TRY(row.text_list("toast_reloptions"));
  view.check_option = KT_TRY(row.opt_text("check_option"));
  const std::vector<std::string> columns = KT_TRY(row.text_list("default_columns"));
  const std::vector<std::string> expressions = KT_TRY(row.text_list("default_expressions"));
  // The two lists are paired by position below, so a difference in length is an error and not cut
  // to the shorter one: 2 columns with 1 expression fail here.
  if (columns.size() != expressions.size())
    return failf("internal error: view {}.{} has {} columns with a default but {} default expressions",
                 view.schema, view.name, columns.size(), expressions.size());
  // Clearing first lets a record that already holds defaults be filled again without keeping the
  // old ones.
  view.column_defaults.clear();
  for (size_t i = 0; i < columns.size(); ++i) view.column_defaults.emplace_back(columns[i], expressions[i]);
  return {};
}

Result<void> extract_view_relations(Client& client, const Settings& settings, const Discoveries& found,
                                    OutputTree& tree, const ViewPass& pass) {
  print_progress(pass.progress);
  // The list is read on the caller's connection, and an error in it or in the exclusion step ends
  // the pass before any file is written.
  const std::vector<Row> list = KT_TRY(client.query(view_list_query(pass.relkind)));
  const std::vector<int32_t> oids = KT_TRY(included_oids(settings, found, list, "name", false));
  // The callback must use the client it is handed and not the outer one. Each call turns its begin
  // and end positions in oids into a selection; oids is captured by reference and outlives the
  // calls, because the result is returned only after run_batches is done.
  return run_batches(client, oids.size(), {200, 2000}, [&](Client& batch_client, size_t begin, size_t end) {
    return write_view_relations(batch_client, settings, found, tree, pass,
                                OidSelection::batch(oids, begin, end));
  });
}

Result<void> extract_views(Client& client, const Settings& settings, const Discoveries& found,
                           OutputTree& tree) {
  // The braces fill the ViewPass by position, so their order must follow the order of its fields.
  return extract_view_relations(client, settings, found, tree,
                                {'v', kind_progress(TreeKind::kViews), kind_name(TreeKind::kViews), kViewPrivileges,
                                 render_view});
}

}  // namespace kt
