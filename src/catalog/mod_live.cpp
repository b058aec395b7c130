/*
 * Holds the steps that live passes share between a query and its files. Query builders make the
 * catalog SQL, loaders run it and decoders turn the rows into maps keyed by oid or by schema and
 * name, which the lookups then read without going back to the server. Other helpers drop rows of
 * excluded schemas or objects and write one file per remaining row. No state is kept between
 * calls, and the first failed query, column read or write ends the function with that error.
 */
#include "catalog/mod_live.h"

#include <fmt/format.h>

#include "catalog/selection_live.h"
#include "config/exclusions.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

// ---- Batches of objects ---------------------------------------------------------------------

Result<std::vector<int32_t>> included_oids(const Settings& settings, const Discoveries& found,
                                           std::span<const Row> rows, std::string_view name_column,
                                           bool object_test) {
  // The oids keep the order of the rows, and the row count is only an upper bound for the
  // reservation.
  std::vector<int32_t> oids;
  oids.reserve(rows.size());
  for (const Row& row : rows) {
    const std::string schema = KT_TRY(row.text("schema"));
    if (is_schema_excluded(settings, found, schema)) continue;
    // The name column is read only when `object_test` is set, so a query without that column can
    // pass false. The schema test comes first and spares excluded schemas this one.
    if (object_test && is_object_excluded(settings, found, schema, KT_TRY(row.text(name_column)))) continue;
    oids.push_back(KT_TRY(row.int4("oid")));
  }
  return oids;
}

// ---- The loaders' queries -------------------------------------------------------------------

std::string comments_by_oid_query(std::string_view catalog) {
  // `objsubid` 0 selects the comment on the object itself, not on one of its columns. The cast to
  // int4 turns oids above 2147483647 negative, 3000000000 into -1294967296 for example, so the oid
  // given to a lookup must come from the same cast.
  return fmt::format(
      "\n"
      "select\t\t\t\"d\".\"objoid\"::int4,\n"
      "\t\t\t\"d\".\"description\"\n"
      "\tfrom\t\t\"pg_catalog\".\"pg_description\" \"d\"\n"
      "\twhere\t\t\"d\".\"classoid\" = {}::regclass\n"
      "\t\tand\t\"d\".\"objsubid\" = 0\n",
      quote_literal(catalog));
}

// `proargtypes` lists input arguments only, so f(a integer, out b text) yields {integer}. The
// ordinality keeps the types in declared order. A routine without arguments aggregates no rows,
// which gives NULL, and the coalesce makes that an empty array for the decoder.
std::string proc_arg_types_query() {
  return "\n"
         "select\t\t\t\"p\".\"oid\"::int4,\n"
         "\t\t\tcoalesce (\n"
         "\t\t\t\t(\n"
         "\t\t\t\t\tselect\t\t\t\"array_agg\" (\"format_type\" (\"x\".\"typeoid\", null) order by "
         "\"x\".\"ord\")\n"
         "\t\t\t\t\t\tfrom\t\t\"unnest\" (\"p\".\"proargtypes\") with ordinality \"x\" (\"typeoid\", "
         "\"ord\")\n"
         "\t\t\t\t),\n"
         "\t\t\t\t'{}'::text[]\n"
         "\t\t\t)\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_proc\" \"p\"\n"
         // the routines of the passes: none in the system schemas
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"p\".\"pronamespace\"\n"
         "\twhere\t\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n";
}

std::string column_comments_query(std::string_view relkinds, const OidSelection& selection) {
  // From the comments to their columns: far fewer comments than columns.
  std::string sql =
      "\n"
      "select\t\t\t\"n\".\"nspname\",\n"
      "\t\t\t\"c\".\"relname\",\n"
      "\t\t\t\"a\".\"attname\",\n"
      "\t\t\t\"d\".\"description\"\n"
      "\tfrom\t\t\"pg_catalog\".\"pg_description\" \"d\"\n"
      "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
      "\t\ton\t\"c\".\"oid\" = \"d\".\"objoid\"\n"
      "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
      "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n"
      "\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
      "\t\ton\t\"a\".\"attrelid\" = \"d\".\"objoid\"\n"
      "\t\tand\t\"a\".\"attnum\" = \"d\".\"objsubid\"\n"
      "\twhere\t\t\"d\".\"classoid\" = 'pg_catalog.pg_class'::regclass\n"
      "\t\tand\t\"d\".\"objsubid\" > 0\n"
      "\t\tand\tnot \"a\".\"attisdropped\"\n";
  // `relkinds` goes into the SQL as it stands, so it must already be a list of quoted literals
  // such as 'v', 'm'. When it is empty, relations of every kind are read.
  if (!relkinds.empty()) sql += fmt::format("\t\tand\t\"c\".\"relkind\" in ({})\n", relkinds);
  sql += selection.condition("\"c\".\"oid\"");
  // The order by `attnum` matters: the decoder appends in row order, so each relation's comments
  // end up in column order.
  sql += "\torder by\t\"n\".\"nspname\", \"c\".\"relname\", \"a\".\"attnum\"\n";
  return sql;
}

std::string column_comments_query(std::string_view relkinds) {
  return column_comments_query(relkinds, OidSelection{});
}

namespace {

// The relation comment query up to its where clause.
constexpr std::string_view kRelationComments =
    "\n"
    "select\t\t\t\"n\".\"nspname\",\n"
    "\t\t\t\"c\".\"relname\",\n"
    "\t\t\t\"d\".\"description\"\n"
    "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
    "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
    "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n"
    "\tjoin\t\t\"pg_catalog\".\"pg_description\" \"d\"\n"
    "\t\ton\t\"d\".\"objoid\" = \"c\".\"oid\"\n"
    "\t\tand\t\"d\".\"classoid\" = 'pg_catalog.pg_class'::regclass\n"
    "\t\tand\t\"d\".\"objsubid\" = 0\n";

}  // namespace

std::string relation_comments_query(std::optional<char> relkind) {
  // The inner join to `pg_description` means that a relation without a comment gives no row.
  std::string sql(kRelationComments);
  // Without a kind the statement has no where clause and covers all commented relations.
  if (relkind)
    sql += fmt::format("\twhere\t\t\"c\".\"relkind\" = {}\n", quote_literal(std::string(1, *relkind)));
  return sql;
}

std::string relation_comments_query(std::string_view relkinds, const OidSelection& selection) {
  std::string sql(kRelationComments);
  // Unlike in the column query, the kind list is always written, so it must not be empty: "in ()"
  // is a syntax error. It also opens the where clause that the selection's condition continues.
  sql += fmt::format("\twhere\t\t\"c\".\"relkind\" in ({})\n", relkinds);
  sql += selection.condition("\"c\".\"oid\"");
  return sql;
}

// ---- Row decoders ---------------------------------------------------------------------------

Result<void> decode_oid_comment_rows(std::span<const Row> rows, OidCommentMap& map) {
  // Columns are read by position, oid first and comment second, as `comments_by_oid_query` selects
  // them. After an error the map keeps the rows decoded so far.
  for (const Row& row : rows) {
    int32_t oid = KT_TRY(row.int4(0));
    std::string comment = KT_TRY(row.text(1));
    map.insert_or_assign(oid, std::move(comment));
  }
  return {};
}

Result<void> decode_proc_arg_type_rows(std::span<const Row> rows, ArgTypeMap& map) {
  for (const Row& row : rows) {
    int32_t oid = KT_TRY(row.int4(0));
    std::vector<std::string> types = KT_TRY(row.text_list(1));
    // A later row for the same oid replaces the earlier one, so decoding the same rows again
    // changes nothing.
    map.insert_or_assign(oid, std::move(types));
  }
  return {};
}

Result<void> decode_name_comment_rows(std::span<const Row> rows, NameCommentMap& map) {
  for (const Row& row : rows) {
    std::string schema = KT_TRY(row.text(0));
    std::string name = KT_TRY(row.text(1));
    std::string comment = KT_TRY(row.text(2));
    map.insert_or_assign(NameKey{std::move(schema), std::move(name)}, std::move(comment));
  }
  return {};
}

Result<NameCommentMap> decode_relation_comment_rows(std::span<const Row> rows) {
  NameCommentMap map;
  KT_TRY(decode_name_comment_rows(rows, map));
  return map;
}

// Columns are read by name here, so the names must stay those that `column_comments_query`
// returns.
Result<void> decode_column_comment_rows(std::span<const Row> rows, ColumnCommentMap& map) {
  for (const Row& row : rows) {
    std::string schema = KT_TRY(row.text("nspname"));
    std::string relation = KT_TRY(row.text("relname"));
    std::string column = KT_TRY(row.text("attname"));
    std::string comment = KT_TRY(row.text("description"));
    // The first comment of a relation creates its list and later ones are appended. Decoding the
    // same rows twice into one map would therefore double the entries, unlike in the other
    // decoders.
    map[NameKey{std::move(schema), std::move(relation)}].emplace_back(std::move(column), std::move(comment));
  }
  return {};
}

// ---- Loaders --------------------------------------------------------------------------------

Result<OidCommentMap> fetch_comments_by_oid(Client& client, std::string_view catalog) {
  std::vector<Row> rows = KT_TRY(client.query(comments_by_oid_query(catalog)));
  OidCommentMap map;
  KT_TRY(decode_oid_comment_rows(rows, map));
  return map;
}

Result<ArgTypeMap> fetch_proc_arg_types(Client& client) {
  std::vector<Row> rows = KT_TRY(client.query(proc_arg_types_query()));
  ArgTypeMap map;
  KT_TRY(decode_proc_arg_type_rows(rows, map));
  return map;
}

Result<ColumnCommentMap> fetch_column_comments(Client& client, std::string_view relkinds,
                                               const OidSelection& selection) {
  // The same selection both writes its condition into the text and runs the query, so the two uses
  // must not be given different selections.
  std::vector<Row> rows = KT_TRY(selection.query(client, column_comments_query(relkinds, selection)));
  ColumnCommentMap map;
  KT_TRY(decode_column_comment_rows(rows, map));
  return map;
}

Result<ColumnCommentMap> fetch_column_comments(Client& client, std::string_view relkinds) {
  return fetch_column_comments(client, relkinds, OidSelection{});
}

Result<NameCommentMap> fetch_relation_comments(Client& client, std::optional<char> relkind) {
  std::vector<Row> rows = KT_TRY(client.query(relation_comments_query(relkind)));
  return decode_relation_comment_rows(rows);
}

Result<NameCommentMap> fetch_relation_comments(Client& client, std::string_view relkinds,
                                               const OidSelection& selection) {
  std::vector<Row> rows = KT_TRY(selection.query(client, relation_comments_query(relkinds, selection)));
  return decode_relation_comment_rows(rows);
}

// ---- Lookups --------------------------------------------------------------------------------

std::optional<std::string> lookup_comment(const OidCommentMap& map, int32_t oid) {
  // A missing oid means that the object has no comment, and nullopt keeps that apart from a text.
  auto found = map.find(oid);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> lookup_comment(const NameCommentMap& map, std::string_view schema,
                                          std::string_view name) {
  // The key type owns its strings, so each lookup builds a pair from the two views.
  auto found = map.find(NameKey{std::string(schema), std::string(name)});
  if (found == map.end()) return std::nullopt;
  return found->second;
}

std::vector<ColumnComment> lookup_column_comments(const ColumnCommentMap& map, std::string_view schema,
                                                  std::string_view relation) {
  auto found = map.find(NameKey{std::string(schema), std::string(relation)});
  if (found == map.end()) return {};
  return found->second;
}

// An oid that is not in the map and a routine without arguments both give an empty list, so the
// caller cannot tell them apart.
std::vector<std::string> lookup_arg_types(const ArgTypeMap& map, int32_t oid) {
  auto found = map.find(oid);
  if (found == map.end()) return {};
  return found->second;
}

// ---- The row loop ---------------------------------------------------------------------------

Result<void> write_object_rows(const Settings& settings, const Discoveries& found, OutputTree& tree,
                               std::span<const Row> rows, const ColumnRef& schema_column,
                               std::string_view kind_dir, const RowRenderer& render) {
  for (const Row& row : rows) {
    std::string schema = KT_TRY(row.text(schema_column));
    // The test comes before `render`, so the renderer never runs for a row of an excluded schema.
    if (is_schema_excluded(settings, found, schema)) continue;
    RowOutput output = KT_TRY(render(row, schema));
    // The renderer can decline a row by returning an empty output, and then no file is written.
    if (!output) continue;
    // A failed write ends the loop, and files written for earlier rows stay in the tree.
    KT_TRY(write_object_file(tree, schema, kind_dir, output->stem, std::move(output->text)));
  }
  return {};
}

Result<std::vector<std::pair<std::string, Row>>> rows_in_included_schemas(const Settings& settings,
                                                                          const Discoveries& found,
                                                                          std::span<const Row> rows,
                                                                          const ColumnRef& schema_column) {
  std::vector<std::pair<std::string, Row>> kept;
  for (const Row& row : rows) {
    std::string schema = KT_TRY(row.text(schema_column));
    if (is_schema_excluded(settings, found, schema)) continue;
    // The schema is moved only after the exclusion test has read it, while the row is copied
    // because the span is const. Kept rows stay in query order.
    kept.emplace_back(std::move(schema), row);
  }
  return kept;
}

}  // namespace kt
