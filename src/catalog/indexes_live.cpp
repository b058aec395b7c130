#include "catalog/indexes_live.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>
#include <span>
#include <unordered_map>
#include <utility>

#include "base/console.h"
#include "base/name_key.h"
#include "base/text.h"
#include "catalog/index_names.h"
#include "catalog/query_pieces_live.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "server/batches.h"
#include "sql/format.h"

namespace kt {
namespace {

// The select items of an index row: its table's schema and name, its own name, oid, uniqueness
// and comment.
constexpr std::string_view kIndexColumns =
    "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
    "\t\t\t\"c\".\"relname\" \"table_name\",\n"
    "\t\t\t\"i\".\"relname\" \"index_name\",\n"
    "\t\t\t\"i\".\"oid\"::int4 \"oid\",\n"
    "\t\t\t\"x\".\"indisunique\" \"unique\",\n"
    "\t\t\t\"d\".\"description\" \"comment\",\n";

// The last select items of an index row: whether it is its table's replica identity or
// clustering index, and its columns' statistics targets.
constexpr std::string_view kIndexSettingColumns =
    "\t\t\t\"x\".\"indisreplident\" and \"c\".\"relkind\" in ('r', 'p') \"replica_identity\",\n"
    "\t\t\t\"x\".\"indisclustered\" and \"c\".\"relkind\" in ('r', 'p') \"clustered\",\n"
    // only an expression column of an index can be given a statistics target
    "\t\t\tcase when \"x\".\"indexprs\" is not null then (\n"
    "\t\t\t\tselect\t\t\t\"array_agg\" (\"a\".\"attnum\"::text || ' ' || \"a\".\"attstattarget\"::text "
    "order by \"a\".\"attnum\")\n"
    "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
    "\t\t\t\t\twhere\t\t\"a\".\"attrelid\" = \"i\".\"oid\"\n"
    "\t\t\t\t\t\tand\t\"a\".\"attstattarget\" >= 0\n"
    "\t\t\t) end \"statistics\"\n";

// The index "x" (pg_index), its relation "i", its table "c" with the table's namespace "n",
// and its comment "d".
constexpr std::string_view kJoinIndexRelations =
    "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
    "\t\ton\t\"c\".\"oid\" = \"x\".\"indrelid\"\n"
    "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"i\"\n"
    "\t\ton\t\"i\".\"oid\" = \"x\".\"indexrelid\"\n"
    "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
    "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n"
    "\tleft join\t\"pg_catalog\".\"pg_description\" \"d\"\n"
    "\t\ton\t\"d\".\"objoid\" = \"i\".\"oid\"\n"
    "\t\tand\t\"d\".\"classoid\" = 'pg_catalog.pg_class'::regclass\n"
    "\t\tand\t\"d\".\"objsubid\" = 0\n";

// The last conditions of an index query: tables outside the system schemas that are not
// extension members.
std::string index_table_conditions() {
  return "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"") + "\n";
}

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

// One index file to write: its group, and the oid and uniqueness of each of its indexes in
// list order.
struct IndexGroup {
  TableIndexes indexes;
  std::vector<int32_t> oids;
  std::vector<bool> unique;
};

using IndexGroups = std::map<NameKey, IndexGroup>;

// Reads the columns that every index row has into a record appended to its table's group.
Result<IndexDef*> add_index_row(IndexGroups& gathered, const Row& row) {
  std::string schema = KT_TRY(row.text("schema"));
  std::string table = KT_TRY(row.text("table_name"));
  IndexDef index;
  index.name = KT_TRY(row.text("index_name"));
  index.comment = KT_TRY(row.opt_text("comment"));
  index.column_statistics = KT_TRY(column_statistics(row));
  IndexGroup& group = gathered[NameKey{schema, table}];
  group.indexes.schema = std::move(schema);
  group.indexes.table = std::move(table);
  if (KT_TRY(row.boolean("replica_identity"))) group.indexes.replica_identity_index = index.name;
  if (KT_TRY(row.boolean("clustered"))) group.indexes.cluster_index = index.name;
  group.oids.push_back(KT_TRY(row.int4("oid")));
  group.unique.push_back(KT_TRY(row.boolean("unique")));
  return &group.indexes.indexes.emplace_back(std::move(index));
}

// The group's lists in the order of the main query: the non-unique indexes, then the unique
// ones, each by name.
void sort_index_group(IndexGroup& group) {
  std::vector<size_t> order(group.oids.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::vector<IndexDef>& indexes = group.indexes.indexes;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const bool unique_a = group.unique[a];
    const bool unique_b = group.unique[b];
    return std::tie(unique_a, indexes[a].name) < std::tie(unique_b, indexes[b].name);
  });
  IndexGroup sorted;
  sorted.indexes.schema = std::move(group.indexes.schema);
  sorted.indexes.table = std::move(group.indexes.table);
  sorted.indexes.replica_identity_index = std::move(group.indexes.replica_identity_index);
  sorted.indexes.cluster_index = std::move(group.indexes.cluster_index);
  for (size_t i : order) {
    sorted.indexes.indexes.push_back(std::move(group.indexes.indexes[i]));
    sorted.oids.push_back(group.oids[i]);
    sorted.unique.push_back(group.unique[i]);
  }
  group = std::move(sorted);
}

// The partitions' indexes attached to partitioned indexes (`partition_index_query`): a plain
// one of the name the server gives it is left to it; one of another name joins its table's
// group, and the index whose file makes its parent takes it up, as it takes up the index of a
// constraint of the partition's own.
Result<void> add_partition_indexes(Client& client, IndexGroups& gathered) {
  const std::vector<Row> rows = KT_TRY(client.query(partition_index_query()));
  if (rows.empty()) return {};
  std::map<NameKey, NameKey> left_to_server;
  std::vector<PartitionIndexLink> apart;
  std::set<NameKey> joined;
  for (const Row& row : rows) {
    const std::string schema = KT_TRY(row.text("schema"));
    const std::string table = KT_TRY(row.text("table_name"));
    const std::string name = KT_TRY(row.text("index_name"));
    NameKey parent{KT_TRY(row.text("parent_schema")), KT_TRY(row.text("parent_name"))};
    if (!KT_TRY(row.boolean("constraint"))) {
      if (server_names_partition_index(table, name, KT_TRY(row.text("definition")))) {
        left_to_server.emplace(NameKey{schema, name}, std::move(parent));
        continue;
      }
      KT_TRY(add_index_row(gathered, row))->if_not_exists = true;
      joined.emplace(schema, table);
    }
    apart.push_back(PartitionIndexLink{NameKey{schema, name}, std::move(parent), NameKey{schema, table}});
  }
  for (const NameKey& table : joined) sort_index_group(gathered.at(table));
  std::map<NameKey, IndexDef*> written;
  for (auto& [key, group] : gathered)
    for (IndexDef& index : group.indexes.indexes) written.emplace(NameKey{key.first, index.name}, &index);
  add_taken_indexes(left_to_server, apart, [&](const NameKey& index) -> IndexDef* {
    auto found = written.find(index);
    return found == written.end() ? nullptr : found->second;
  });
  return {};
}

// Reads the definitions of the indexes of `groups`, then renders and writes their files in
// list order.
Result<void> write_index_groups(Client& client, const Settings& settings, const Discoveries& found,
                                OutputTree& tree, std::span<IndexGroup> groups) {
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
    KT_TRY(write_object_file(tree, indexes.schema, kind_name(TreeKind::kIndexes), indexes.table,
                             render_index_file(settings, found, indexes)));
    group = IndexGroup{};  // its text is written: free it
  }
  return {};
}

}  // namespace

std::string index_query() {
  return "\n" + std::string(kIndexColumns) +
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
         "\t\t\t) \"attached_to\",\n" +
         std::string(kIndexSettingColumns) + "\tfrom\t\t\"pg_catalog\".\"pg_index\" \"x\"\n" +
         std::string(kJoinIndexRelations) +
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
         "\t\t\t)\n" +
         index_table_conditions() + "\torder by\t1, 2, \"x\".\"indisunique\", 3\n";
}

std::string partition_index_query() {
  return "\n" + std::string(kIndexColumns) +
         "\t\t\t\"pn\".\"nspname\" \"parent_schema\",\n"
         "\t\t\t\"pc\".\"relname\" \"parent_name\",\n"
         "\t\t\t\"con\".\"oid\" is not null \"constraint\",\n"
         "\t\t\tcase when \"con\".\"oid\" is null then \"pg_get_indexdef\" (\"i\".\"oid\") end \"definition\",\n" +
         std::string(kIndexSettingColumns) +
         "\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"inh\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_index\" \"x\"\n"
         "\t\ton\t\"x\".\"indexrelid\" = \"inh\".\"inhrelid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_index\" \"px\"\n"
         "\t\ton\t\"px\".\"indexrelid\" = \"inh\".\"inhparent\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"pc\"\n"
         "\t\ton\t\"pc\".\"oid\" = \"inh\".\"inhparent\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"pn\"\n"
         "\t\ton\t\"pn\".\"oid\" = \"pc\".\"relnamespace\"\n" +
         std::string(kJoinIndexRelations) +
         "\tleft join\t\"pg_catalog\".\"pg_constraint\" \"con\"\n"
         "\t\ton\t\"con\".\"conindid\" = \"x\".\"indexrelid\"\n"
         "\t\tand\t\"con\".\"conrelid\" = \"x\".\"indrelid\"\n"
         "\t\tand\t\"con\".\"contype\" in ('p', 'u', 'x')\n"
         // a plain index attached to a valid partitioned index, or the index of a constraint of
         // the partition's own
         "\twhere\t\t(\"con\".\"oid\" is null and \"px\".\"indisvalid\" or \"con\".\"conparentid\" = 0)\n" +
         index_table_conditions() + "\torder by\t1, 2, 3\n";
}

std::string index_definitions_query() {
  return "\n"
         "select\t\t\t\"i\".\"oid\"::int4 \"oid\",\n"
         "\t\t\t\"pg_get_indexdef\" (\"i\".\"oid\") \"definition\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"i\"\n"
         "\twhere\t\t\"i\".\"oid\" = any ($1::oid[])\n";
}

Result<void> extract_indexes(Client& client, const Settings& settings, const Discoveries& found,
                             OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kIndexes));
  const std::vector<Row> rows = KT_TRY(client.query(index_query()));

  // Every row is gathered before any test: a table's list holds its non-unique indexes, then
  // its unique ones, each part in the query's name order.
  IndexGroups gathered;
  for (const Row& row : rows) {
    IndexDef& index = *KT_TRY(add_index_row(gathered, row));
    index.only = KT_TRY(row.boolean("only"));
    index.attached_to = KT_TRY(row.opt_text("attached_to")).value_or("");
  }
  KT_TRY(add_partition_indexes(client, gathered));

  std::vector<IndexGroup> groups;
  groups.reserve(gathered.size());
  for (auto& [key, group] : gathered) {
    const auto& [schema, table] = key;
    if (is_schema_excluded(settings, found, schema) || is_object_excluded(settings, found, schema, table))
      continue;
    groups.push_back(std::move(group));
  }
  gathered.clear();
  return run_batches(client, groups.size(), {200, 1000}, [&](Client& batch_client, size_t begin, size_t end) {
    return write_index_groups(batch_client, settings, found, tree,
                              std::span(groups).subspan(begin, end - begin));
  });
}

}  // namespace kt
