#include "catalog/indexes.h"

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>

#include "batches.h"
#include "catalog/mod.h"
#include "exclusions.h"
#include "format.h"
#include "kinds.h"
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
    // A partitioned table's index names its table after ON ONLY; a valid one is made on the
    // whole hierarchy at once, which makes every partition's index too.
    items.push_back(terminated_statement(
        index.only ? index.definition : replace_in_code(index.definition, " ON ONLY ", " ON ", true)));
  }
  for (const IndexDef& index : group.indexes)
    if (!index.attached_to.empty())
      items.push_back(fmt::format("alter index\t\t{}\n\tattach partition\t{};", index.attached_to,
                                  qualified_name(group.schema, index.name)));
  for (const IndexDef& index : group.indexes)
    for (const auto& [column, target] : index.column_statistics)
      items.push_back(fmt::format("alter index\t\t{}\n\talter column\t{} set statistics {};",
                                  qualified_name(group.schema, index.name), column, target));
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

std::string index_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table_name\",\n"
         "\t\t\t\"i\".\"relname\" \"index_name\",\n"
         "\t\t\t\"i\".\"oid\"::int4 \"oid\",\n"
         "\t\t\t\"d\".\"description\" \"comment\",\n"
         "\t\t\tnot \"x\".\"indisvalid\" and \"c\".\"relkind\" = 'p' \"only\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t'\"' || \"replace\" (\"pn\".\"nspname\", '\"', '\"\"') || '\".\"'\n"
         "\t\t\t\t\t\t|| \"replace\" (\"pc\".\"relname\", '\"', '\"\"') || '\"'\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"inh\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_class\" \"pc\"\n"
         "\t\t\t\t\t\ton\t\"pc\".\"oid\" = \"inh\".\"inhparent\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"pn\"\n"
         "\t\t\t\t\t\ton\t\"pn\".\"oid\" = \"pc\".\"relnamespace\"\n"
         "\t\t\t\t\twhere\t\t\"inh\".\"inhrelid\" = \"x\".\"indexrelid\"\n"
         "\t\t\t) \"attached_to\",\n"
         "\t\t\t\"x\".\"indisreplident\" and \"c\".\"relkind\" in ('r', 'p') \"replica_identity\",\n"
         "\t\t\t\"x\".\"indisclustered\" and \"c\".\"relkind\" in ('r', 'p') \"clustered\",\n"
         // only an expression column of an index can be given a statistics target
         "\t\t\tcase when \"x\".\"indexprs\" is not null then (\n"
         "\t\t\t\tselect\t\t\t\"array_agg\" (\"a\".\"attnum\"::text || ' ' || \"a\".\"attstattarget\"::text "
         "order by \"a\".\"attnum\")\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
         "\t\t\t\t\twhere\t\t\"a\".\"attrelid\" = \"i\".\"oid\"\n"
         "\t\t\t\t\t\tand\t\"a\".\"attstattarget\" >= 0\n"
         "\t\t\t) end \"statistics\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_index\" \"x\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
         "\t\ton\t\"c\".\"oid\" = \"x\".\"indrelid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"i\"\n"
         "\t\ton\t\"i\".\"oid\" = \"x\".\"indexrelid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_description\" \"d\"\n"
         "\t\ton\t\"d\".\"objoid\" = \"i\".\"oid\"\n"
         "\t\tand\t\"d\".\"classoid\" = 'pg_catalog.pg_class'::regclass\n"
         "\t\tand\t\"d\".\"objsubid\" = 0\n"
         "\twhere\t\tnot \"x\".\"indisprimary\"\n"
         // the index of a constraint is written with its constraint
         "\t\tand\tnot exists (\n"
         "\t\t\t\tselect\t\t\t1\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"con\"\n"
         "\t\t\t\t\twhere\t\t\"con\".\"conindid\" = \"x\".\"indexrelid\"\n"
         "\t\t\t\t\t\tand\t\"con\".\"contype\" in ('p', 'u', 'x')\n"
         "\t\t\t)\n"
         // an index attached to a valid partitioned index is made with it
         "\t\tand\tnot exists (\n"
         "\t\t\t\tselect\t\t\t1\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"inh\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_index\" \"px\"\n"
         "\t\t\t\t\t\ton\t\"px\".\"indexrelid\" = \"inh\".\"inhparent\"\n"
         "\t\t\t\t\twhere\t\t\"inh\".\"inhrelid\" = \"x\".\"indexrelid\"\n"
         "\t\t\t\t\t\tand\t\"px\".\"indisvalid\"\n"
         "\t\t\t)\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"") +
         "\n"
         "\torder by\t1, 2, \"x\".\"indisunique\", 3\n";
}

std::string index_definitions_query() {
  return "\n"
         "select\t\t\t\"i\".\"oid\"::int4 \"oid\",\n"
         "\t\t\t\"pg_get_indexdef\" (\"i\".\"oid\") \"definition\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"i\"\n"
         "\twhere\t\t\"i\".\"oid\" = any ($1::oid[])\n";
}

namespace {

// The column "statistics" of an index row: "number target" texts, as the query makes them.
Result<std::vector<std::pair<int32_t, int32_t>>> column_statistics(const Row& row) {
  std::vector<std::pair<int32_t, int32_t>> targets;
  for (const std::string& item :
       KT_TRY(row.opt_text_list("statistics")).value_or(std::vector<std::string>{})) {
    int32_t column = 0;
    int32_t target = 0;
    const char* end = item.data() + item.size();
    const std::from_chars_result first = std::from_chars(item.data(), end, column);
    bool read = first.ec == std::errc() && first.ptr != end && *first.ptr == ' ';
    if (read) {
      const std::from_chars_result second = std::from_chars(first.ptr + 1, end, target);
      read = second.ec == std::errc() && second.ptr == end;
    }
    if (!read) return failf("internal error: an index column's statistics target reads `{}`", item);
    targets.emplace_back(column, target);
  }
  return targets;
}

// One index file to write: its group, and the oid of each of its indexes in list order.
struct IndexGroup {
  TableIndexes indexes;
  std::vector<int32_t> oids;
};

// Reads the definitions of the indexes of `groups`, then renders and writes their files in
// list order.
Result<void> write_index_groups(Client& client, OutputTree& tree, std::span<IndexGroup> groups) {
  std::vector<int32_t> oids;
  for (const IndexGroup& group : groups) oids.insert(oids.end(), group.oids.begin(), group.oids.end());
  std::unordered_map<int32_t, std::string> definitions;
  definitions.reserve(oids.size());
  for (const Row& row : KT_TRY(client.query(index_definitions_query(), oids)))
    definitions.insert_or_assign(KT_TRY(row.int4("oid")), KT_TRY(row.text("definition")));
  for (IndexGroup& group : groups) {
    TableIndexes& indexes = group.indexes;
    for (size_t i = 0; i < indexes.indexes.size(); ++i) {
      auto found = definitions.find(group.oids[i]);
      if (found == definitions.end())
        return failf("internal error: no definition came back for the index \"{}\".\"{}\"", indexes.schema,
                     indexes.indexes[i].name);
      indexes.indexes[i].definition = std::move(found->second);
    }
    KT_TRY(write_object_file(tree, indexes.schema, "indexes", indexes.table, render_indexes(indexes)));
    group = IndexGroup{};  // its text is written: free it
  }
  return {};
}

}  // namespace

Result<void> extract_indexes(Client& client, const Settings& settings, OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kIndexes));
  const std::vector<Row> rows = KT_TRY(client.query(index_query()));

  // Every row is gathered before any test: a table's list holds its non-unique indexes, then
  // its unique ones, each part in the query's name order.
  std::map<NameKey, IndexGroup> gathered;
  for (const Row& row : rows) {
    std::string schema = KT_TRY(row.text("schema"));
    std::string table = KT_TRY(row.text("table_name"));
    IndexDef index;
    index.name = KT_TRY(row.text("index_name"));
    index.comment = KT_TRY(row.opt_text("comment"));
    index.only = KT_TRY(row.boolean("only"));
    index.attached_to = KT_TRY(row.opt_text("attached_to")).value_or("");
    index.column_statistics = KT_TRY(column_statistics(row));
    IndexGroup& group = gathered[NameKey{schema, table}];
    group.indexes.schema = std::move(schema);
    group.indexes.table = std::move(table);
    if (KT_TRY(row.boolean("replica_identity"))) group.indexes.replica_identity_index = index.name;
    if (KT_TRY(row.boolean("clustered"))) group.indexes.cluster_index = index.name;
    group.indexes.indexes.push_back(std::move(index));
    group.oids.push_back(KT_TRY(row.int4("oid")));
  }

  std::vector<IndexGroup> groups;
  groups.reserve(gathered.size());
  for (auto& [key, group] : gathered) {
    const auto& [schema, table] = key;
    if (is_schema_excluded(settings, schema) || is_object_excluded(settings, schema, table)) continue;
    groups.push_back(std::move(group));
  }
  gathered.clear();
  return run_batches(client, groups.size(), {200, 1000}, [&](Client& batch_client, size_t begin, size_t end) {
    return write_index_groups(batch_client, tree, std::span(groups).subspan(begin, end - begin));
  });
}

}  // namespace kt
