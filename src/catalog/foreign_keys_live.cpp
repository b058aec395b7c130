#include "catalog/foreign_keys_live.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "base/console.h"
#include "base/name_key.h"
#include "base/text.h"
#include "catalog/foreign_keys.h"
#include "catalog/mod_live.h"
#include "catalog/query_pieces_live.h"
#include "catalog/selection_live.h"
#include "catalog/tables.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "server/batches.h"
#include "sql/format.h"

namespace kt {
namespace {

// The names of the columns of `key_column` (conkey or confkey) of the relation `relid_column`
// (conrelid or confrelid), in key order, as a nested select of the foreign-key query. Each name
// is one index lookup: a join would have the server build a hash table for every constraint.
std::string key_names_subquery(std::string_view key_column, std::string_view relid_column,
                               std::string_view alias) {
  return fmt::format(
      "\t\t\t(\n"
      "\t\t\t\tselect\t\t\t\"array_agg\" ((\n"
      "\t\t\t\t\t\t\t\tselect\t\"a\".\"attname\"\n"
      "\t\t\t\t\t\t\t\tfrom\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
      "\t\t\t\t\t\t\t\twhere\t\"a\".\"attrelid\" = \"con\".\"{1}\"\n"
      "\t\t\t\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"k\".\"attnum\"\n"
      "\t\t\t\t\t\t\t) order by \"k\".\"ord\")\n"
      "\t\t\t\t\tfrom\t\t\"unnest\" (\"con\".\"{0}\") with ordinality \"k\" (\"attnum\", \"ord\")\n"
      "\t\t\t) \"{2}\",\n",
      key_column, relid_column, alias);
}

// The constraints with their table "c" and its schema "n". A batch of given tables starts
// from their oids, so that each table's constraints are found by index rather than by reading
// every constraint of the database per batch.
std::string constraints_of_tables(const OidSelection& selection) {
  return (selection.all ? "\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"con\"\n"
                        : "\tfrom\t\t\"unnest\" ($1::oid[]) \"sel\" (\"oid\")\n"
                          "\tjoin\t\t\"pg_catalog\".\"pg_constraint\" \"con\"\n"
                          "\t\ton\t\"con\".\"conrelid\" = \"sel\".\"oid\"\n") +
         std::string("\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
                     "\t\ton\t\"c\".\"oid\" = \"con\".\"conrelid\"\n"
                     "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
                     "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n");
}

// The tail of a where clause keeping the tables "c" of the user's schemas "n" that no
// extension owns.
std::string user_table_condition() {
  return "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"");
}

// What a batch of tables has besides foreign keys, so that only the queries it needs are run.
struct BatchHas {
  bool checks = false;      // checks of `table_checks_query`
  bool exclusions = false;  // exclusion constraints of `table_exclusions_query`
};

// The file of the table a row names in its columns "schema" and "table_name", made empty on
// the first row of the table.
Result<TableForeignKeys*> group_of(std::map<NameKey, TableForeignKeys>& groups, const Row& row) {
  std::string schema = KT_TRY(row.text("schema"));
  std::string table = KT_TRY(row.text("table_name"));
  auto [found, added] = groups.try_emplace(NameKey{schema, table});
  if (added) {
    found->second.schema = std::move(schema);
    found->second.table = std::move(table);
  }
  return &found->second;
}

// Adds to the files of their tables the constraints of `rows` (checks or exclusion constraints)
// to the list `list`: each from the columns "constraint_name", "definition" and "comment", and
// an exclusion constraint's index comment from "index_comment".
template <typename Constraint>
Result<void> add_constraints(std::map<NameKey, TableForeignKeys>& groups, std::span<const Row> rows,
                             std::vector<Constraint> TableForeignKeys::*list) {
  for (const Row& row : rows) {
    TableForeignKeys* group = KT_TRY(group_of(groups, row));
    Constraint constraint;
    constraint.name = KT_TRY(row.text("constraint_name"));
    constraint.definition = KT_TRY(row.text("definition"));
    constraint.comment = KT_TRY(row.opt_text("comment"));
    if constexpr (std::is_same_v<Constraint, ExclusionConstraintDef>)
      constraint.index_comment = KT_TRY(row.opt_text("index_comment"));
    (group->*list).push_back(std::move(constraint));
  }
  return {};
}

// Reads, renders and writes the foreign keys of the tables of one batch; the checks and
// exclusion constraints the files make are read only when a table of the batch has some.
Result<void> write_foreign_keys(Client& client, const Settings& settings, const Discoveries& found,
                                OutputTree& tree, const OidSelection& selection, BatchHas has) {
  const std::vector<Row> rows =
      KT_TRY(selection.query(client, foreign_key_query(client.server_version() >= 180000, selection)));

  // Every row is gathered before any test; each table's lists keep the queries' name order.
  std::map<NameKey, TableForeignKeys> groups;
  for (const Row& row : rows) {
    TableForeignKeys* group = KT_TRY(group_of(groups, row));
    ForeignKeyDef key;
    key.name = KT_TRY(row.text("constraint_name"));
    key.columns = KT_TRY(row.text_list("columns"));
    key.ref_schema = KT_TRY(row.text("ref_schema"));
    key.ref_table = KT_TRY(row.text("ref_table"));
    key.ref_columns = KT_TRY(row.text_list("ref_columns"));
    key.references_primary_key = KT_TRY(row.boolean("references_primary_key"));
    key.match_type = KT_TRY(row.text("match_type"));
    key.update_action = KT_TRY(row.text("update_action"));
    key.delete_action = KT_TRY(row.text("delete_action"));
    key.is_deferrable = KT_TRY(row.boolean("is_deferrable"));
    key.is_deferred = KT_TRY(row.boolean("is_deferred"));
    key.is_validated = KT_TRY(row.boolean("is_validated"));
    key.delete_set_columns =
        KT_TRY(row.opt_text_list("delete_set_columns")).value_or(std::vector<std::string>{});
    key.period = KT_TRY(row.boolean("period"));
    key.is_enforced = KT_TRY(row.boolean("is_enforced"));
    key.comment = KT_TRY(row.opt_text("comment"));
    group->foreign_keys.push_back(std::move(key));
  }
  if (has.checks)
    KT_TRY(add_constraints(groups, KT_TRY(selection.query(client, table_checks_query(selection))),
                           &TableForeignKeys::checks));
  if (has.exclusions)
    KT_TRY(add_constraints(groups, KT_TRY(selection.query(client, table_exclusions_query(selection))),
                           &TableForeignKeys::exclusions));

  for (const auto& [key, group] : groups) {
    const auto& [schema, table] = key;
    if (is_schema_excluded(settings, found, schema) || is_object_excluded(settings, found, schema, table))
      continue;
    KT_TRY(write_object_file(tree, schema, kind_name(TreeKind::kForeignKeys), table,
                             render_foreign_keys(group)));
  }
  return {};
}

}  // namespace

std::string exclusion_added_apart_condition() {
  return "not (\n"
         "\t\t\tselect\t\t\t\"x\".\"indisvalid\"\n"
         "\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_index\" \"x\"\n"
         "\t\t\t\twhere\t\t\"x\".\"indexrelid\" = \"con\".\"conindid\"\n"
         "\t\t)";
}

std::string check_needs_its_table_condition() {
  // What the check needs besides its own table and row type, then what those need in turn,
  // until the table comes back (a table's row type needs the table); a table reached needs its
  // checks too, which its file makes. Valid or not, such a check would make its table's file
  // and those objects' need each other. Objects the server pins have no dependencies recorded,
  // so the walk stays among the database's own objects. The table is named by the constraint
  // alone, so that a query can test its constraints before joining their tables; the row type
  // is looked up only for a check that needs a type.
  return "exists (\n"
         "\t\t\twith recursive\t\"needs\" (\"classid\", \"objid\") as (\n"
         "\t\t\t\tselect\t\t\t\"d\".\"refclassid\", \"d\".\"refobjid\"\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_depend\" \"d\"\n"
         "\t\t\t\t\twhere\t\t\"d\".\"classid\" = 'pg_catalog.pg_constraint'::\"regclass\"\n"
         "\t\t\t\t\t\tand\t\"d\".\"objid\" = \"con\".\"oid\"\n"
         "\t\t\t\t\t\tand\tnot (\"d\".\"refclassid\" = 'pg_catalog.pg_class'::\"regclass\" and "
         "\"d\".\"refobjid\" = \"con\".\"conrelid\")\n"
         "\t\t\t\t\t\tand\tnot (\"d\".\"refclassid\" = 'pg_catalog.pg_type'::\"regclass\" and "
         "\"d\".\"refobjid\" = (\n"
         "\t\t\t\t\t\t\tselect\t\"r\".\"reltype\"\n"
         "\t\t\t\t\t\t\t\tfrom\t\"pg_catalog\".\"pg_class\" \"r\"\n"
         "\t\t\t\t\t\t\t\twhere\t\"r\".\"oid\" = \"con\".\"conrelid\"\n"
         "\t\t\t\t\t\t))\n"
         "\t\t\t\tunion\n"
         "\t\t\t\tselect\t\t\t\"y\".\"classid\", \"y\".\"objid\"\n"
         "\t\t\t\t\tfrom\t\t\"needs\" \"x\"\n"
         "\t\t\t\t\tcross join lateral (\n"
         "\t\t\t\t\t\tselect\t\t\"d\".\"refclassid\", \"d\".\"refobjid\"\n"
         "\t\t\t\t\t\t\tfrom\t\"pg_catalog\".\"pg_depend\" \"d\"\n"
         "\t\t\t\t\t\t\twhere\t\"d\".\"classid\" = \"x\".\"classid\"\n"
         "\t\t\t\t\t\t\t\tand\t\"d\".\"objid\" = \"x\".\"objid\"\n"
         "\t\t\t\t\t\tunion all\n"
         "\t\t\t\t\t\tselect\t\t'pg_catalog.pg_constraint'::\"regclass\", \"k\".\"oid\"\n"
         "\t\t\t\t\t\t\tfrom\t\"pg_catalog\".\"pg_constraint\" \"k\"\n"
         "\t\t\t\t\t\t\twhere\t\"x\".\"classid\" = 'pg_catalog.pg_class'::\"regclass\"\n"
         "\t\t\t\t\t\t\t\tand\t\"k\".\"conrelid\" = \"x\".\"objid\"\n"
         "\t\t\t\t\t\t\t\tand\t\"k\".\"contype\" = 'c'\n"
         "\t\t\t\t\t) \"y\" (\"classid\", \"objid\")\n"
         "\t\t\t)\n"
         "\t\t\tselect\t\t\t1\n"
         "\t\t\t\tfrom\t\t\"needs\" \"x\"\n"
         "\t\t\t\twhere\t\t\"x\".\"classid\" = 'pg_catalog.pg_class'::\"regclass\"\n"
         "\t\t\t\t\tand\t\"x\".\"objid\" = \"con\".\"conrelid\"\n"
         "\t\t)";
}

std::string foreign_key_query(bool pg18_catalog, const OidSelection& selection) {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table_name\",\n" +
         key_names_subquery("conkey", "conrelid", "columns") +
         "\t\t\t\"fn\".\"nspname\" \"ref_schema\",\n"
         "\t\t\t\"fc\".\"relname\" \"ref_table\",\n" +
         key_names_subquery("confkey", "confrelid", "ref_columns") +
         "\t\t\tcoalesce (\n"
         "\t\t\t\t(\n"
         "\t\t\t\t\tselect\t\t\t\"pk\".\"conkey\" = \"con\".\"confkey\"\n"
         "\t\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"pk\"\n"
         "\t\t\t\t\t\twhere\t\t\"pk\".\"conrelid\" = \"con\".\"confrelid\"\n"
         "\t\t\t\t\t\t\tand\t\"pk\".\"contype\" = 'p'\n"
         "\t\t\t\t),\n"
         "\t\t\t\tfalse\n"
         "\t\t\t) \"references_primary_key\",\n"
         "\t\t\t\"con\".\"confmatchtype\"::text \"match_type\",\n"
         "\t\t\t\"con\".\"confupdtype\"::text \"update_action\",\n"
         "\t\t\t\"con\".\"confdeltype\"::text \"delete_action\",\n"
         "\t\t\t\"con\".\"condeferrable\" \"is_deferrable\",\n"
         "\t\t\t\"con\".\"condeferred\" \"is_deferred\",\n"
         "\t\t\t\"con\".\"convalidated\" \"is_validated\",\n"
         "\t\t\t\"con\".\"conname\" \"constraint_name\",\n" +
         key_names_subquery("confdelsetcols", "conrelid", "delete_set_columns") +
         (pg18_catalog ? "\t\t\t\"con\".\"conperiod\" \"period\",\n"
                         "\t\t\t\"con\".\"conenforced\" \"is_enforced\",\n"
                       : "\t\t\tfalse \"period\",\n"
                         "\t\t\ttrue \"is_enforced\",\n") +
         description_column("pg_catalog.pg_constraint", "\"con\".\"oid\"") + " \"comment\"\n" +
         constraints_of_tables(selection) +
         "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"fc\"\n"
         "\t\ton\t\"fc\".\"oid\" = \"con\".\"confrelid\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"fn\"\n"
         "\t\ton\t\"fn\".\"oid\" = \"fc\".\"relnamespace\"\n"
         "\twhere\t\t\"con\".\"contype\" = 'f'\n"
         "\t\tand\t\"con\".\"coninhcount\" = 0\n" +
         user_table_condition() + "\n" +
         selection.condition("\"c\".\"oid\"") + "\torder by\t1, 2, 14\n";
}

std::string foreign_key_query(bool pg18_catalog) {
  return foreign_key_query(pg18_catalog, OidSelection{});
}

std::string table_checks_query(const OidSelection& selection) {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table_name\",\n"
         "\t\t\t\"con\".\"conname\" \"constraint_name\",\n"
         "\t\t\t\"pg_get_constraintdef\" (\"con\".\"oid\") \"definition\",\n" +
         description_column("pg_catalog.pg_constraint", "\"con\".\"oid\"") + " \"comment\"\n" +
         constraints_of_tables(selection) +
         "\twhere\t\t\"con\".\"contype\" = 'c'\n"
         "\t\tand\t" +
         check_needs_its_table_condition() + "\n" + user_table_condition() + "\n" +
         selection.condition("\"c\".\"oid\"") + "\torder by\t1, 2, 3\n";
}

std::string table_checks_query() {
  return table_checks_query(OidSelection{});
}

std::string table_exclusions_query(const OidSelection& selection) {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table_name\",\n"
         "\t\t\t\"con\".\"conname\" \"constraint_name\",\n"
         "\t\t\t\"pg_get_constraintdef\" (\"con\".\"oid\") \"definition\",\n" +
         description_column("pg_catalog.pg_constraint", "\"con\".\"oid\"") + " \"comment\",\n" +
         description_column("pg_catalog.pg_class", "\"con\".\"conindid\"") + " \"index_comment\"\n" +
         constraints_of_tables(selection) +
         "\twhere\t\t\"con\".\"contype\" = 'x'\n"
         "\t\tand\t\"con\".\"conislocal\"\n"
         "\t\tand\t" +
         exclusion_added_apart_condition() + "\n" + user_table_condition() + "\n" +
         selection.condition("\"c\".\"oid\"") + "\torder by\t1, 2, 3\n";
}

std::string table_exclusions_query() {
  return table_exclusions_query(OidSelection{});
}

std::string foreign_key_tables_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table_name\",\n"
         "\t\t\t\"c\".\"oid\"::int4 \"oid\",\n"
         "\t\t\t\"bool_or\" (\"con\".\"contype\" = 'c') \"has_checks\",\n"
         "\t\t\t\"bool_or\" (\"con\".\"contype\" = 'x') \"has_exclusions\"\n" +
         constraints_of_tables(OidSelection{}) +
         "\twhere\t\t(\"con\".\"contype\" = 'f'\n"
         "\t\t\tand\t\"con\".\"coninhcount\" = 0\n"
         "\t\t\tor \"con\".\"contype\" = 'c'\n"
         "\t\t\tand\t" +
         check_needs_its_table_condition() +
         "\n"
         "\t\t\tor \"con\".\"contype\" = 'x'\n"
         "\t\t\tand\t\"con\".\"conislocal\"\n"
         "\t\t\tand\t" +
         exclusion_added_apart_condition() + ")\n" + user_table_condition() +
         "\n"
         "\tgroup by\t\"n\".\"nspname\", \"c\".\"relname\", \"c\".\"oid\"\n"
         "\torder by\t1, 2\n";
}

Result<void> extract_foreign_keys(Client& client, const Settings& settings, const Discoveries& found,
                                  OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kForeignKeys));
  const std::vector<Row> tables = KT_TRY(client.query(foreign_key_tables_query()));
  const std::vector<int32_t> oids = KT_TRY(included_oids(settings, found, tables, "table_name", true));
  // Few tables, if any, have checks that call a routine needing them or exclusion constraints
  // added apart: a batch without such a table reads none.
  std::unordered_set<int32_t> with_checks;
  std::unordered_set<int32_t> with_exclusions;
  for (const Row& row : tables) {
    if (KT_TRY(row.boolean("has_checks"))) with_checks.insert(KT_TRY(row.int4("oid")));
    if (KT_TRY(row.boolean("has_exclusions"))) with_exclusions.insert(KT_TRY(row.int4("oid")));
  }
  return run_batches(client, oids.size(), {200, 2000}, [&](Client& batch_client, size_t begin, size_t end) {
    auto any_in_batch = [&](const std::unordered_set<int32_t>& set) {
      return std::any_of(oids.begin() + static_cast<ptrdiff_t>(begin),
                         oids.begin() + static_cast<ptrdiff_t>(end),
                         [&](int32_t oid) { return set.contains(oid); });
    };
    return write_foreign_keys(batch_client, settings, found, tree, OidSelection::batch(oids, begin, end),
                              BatchHas{any_in_batch(with_checks), any_in_batch(with_exclusions)});
  });
}

}  // namespace kt
