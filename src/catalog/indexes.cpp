#include "catalog/indexes.h"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "catalog/mod.h"
#include "exclusions.h"
#include "format.h"
#include "output.h"
#include "text.h"

namespace kt {

std::string terminated_statement(std::string_view definition) {
  const std::string_view trimmed = trim_unicode(definition);
  // Only the end is cut: leading white space stays.
  const size_t end =
      trimmed.empty() ? 0 : static_cast<size_t>(trimmed.data() + trimmed.size() - definition.data());
  std::string out(definition.substr(0, end));
  if (!out.ends_with(';')) out += ';';
  return out;
}

std::string render_indexes(const TableIndexes& group) {
  std::vector<std::string> items;
  items.reserve(group.indexes.size() * 2);
  for (const IndexDef& index : group.indexes) {
    // A partitioned table's index names its table after ON ONLY; the file reads the same
    // whether the index was created on the whole hierarchy or not.
    items.push_back(terminated_statement(replace_in_code(index.definition, " ON ONLY ", " ON ", true)));
  }
  const std::string table = qualified_name(group.schema, group.table);
  if (!group.replica_identity_index.empty())
    items.push_back(fmt::format("alter table\t\t{}\n\treplica identity\tusing index {};", table,
                                quote_ident(group.replica_identity_index)));
  if (!group.cluster_index.empty())
    items.push_back(
        fmt::format("alter table\t\t{}\n\tcluster on\t{};", table, quote_ident(group.cluster_index)));
  for (const IndexDef& index : group.indexes)
    if (index.comment)
      items.push_back(fmt::format("comment on index\t{}\n\tis\t\t{};",
                                  qualified_name(group.schema, index.name), quote_literal(*index.comment)));
  return join(items, "\n") + "\n";
}

std::string index_query(bool unique) {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table_name\",\n"
         "\t\t\t\"i\".\"relname\" \"index_name\",\n"
         "\t\t\t\"pg_get_indexdef\" (\"i\".\"oid\") \"definition\",\n"
         "\t\t\t\"obj_description\" (\"i\".\"oid\", 'pg_class') \"comment\",\n"
         "\t\t\t\"x\".\"indisreplident\" and \"c\".\"relkind\" in ('r', 'p') \"replica_identity\",\n"
         "\t\t\t\"x\".\"indisclustered\" and \"c\".\"relkind\" in ('r', 'p') \"clustered\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_index\" \"x\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
         "\t\ton\t\"c\".\"oid\" = \"x\".\"indrelid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"i\"\n"
         "\t\ton\t\"i\".\"oid\" = \"x\".\"indexrelid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_constraint\" \"con\"\n"
         "\t\ton\t\"con\".\"conindid\" = \"i\".\"oid\"\n"
         "\t\tand\t\"con\".\"contype\" in ('p', 'u', 'x')\n"
         "\twhere\t\tnot \"x\".\"indisprimary\"\n" +
         std::string(unique ? "\t\tand\t\"x\".\"indisunique\"\n" : "\t\tand\tnot \"x\".\"indisunique\"\n") +
         "\t\tand\t\"con\".\"oid\" is null\n"
         "\t\tand\tnot exists (\n"
         "\t\t\t\tselect\t\t\t1\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"inh\"\n"
         "\t\t\t\t\twhere\t\t\"inh\".\"inhrelid\" = \"i\".\"oid\"\n"
         "\t\t\t)\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"") +
         "\n"
         "\torder by\t1, 2, 3\n";
}

Result<void> extract_indexes(Client& client, const Settings& settings) {
  print_progress("Extracting indexes...");
  const std::vector<Row> plain_rows = KT_TRY(client.query(index_query(false)));
  const std::vector<Row> unique_rows = KT_TRY(client.query(index_query(true)));

  // Every row is gathered before any test: a table's list holds its non-unique indexes, then
  // its unique ones, each part in the query's name order.
  std::map<NameKey, TableIndexes> groups;
  for (const std::vector<Row>* rows : {&plain_rows, &unique_rows}) {
    for (const Row& row : *rows) {
      std::string schema = KT_TRY(row.text(0));
      std::string table = KT_TRY(row.text(1));
      IndexDef index;
      index.name = KT_TRY(row.text(2));
      index.definition = KT_TRY(row.text(3));
      index.comment = KT_TRY(row.opt_text(4));
      TableIndexes& group = groups[NameKey{schema, table}];
      group.schema = std::move(schema);
      group.table = std::move(table);
      if (KT_TRY(row.boolean("replica_identity"))) group.replica_identity_index = index.name;
      if (KT_TRY(row.boolean("clustered"))) group.cluster_index = index.name;
      group.indexes.push_back(std::move(index));
    }
  }

  for (const auto& [key, group] : groups) {
    const auto& [schema, table] = key;
    if (is_schema_excluded(settings, schema) || is_object_excluded(settings, schema, table)) continue;
    KT_TRY(write_object_file(settings, schema, "indexes", table, render_indexes(group)));
  }
  return {};
}

}  // namespace kt
