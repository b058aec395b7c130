#include "catalog/tables_live.h"

#include <fmt/format.h>

#include <initializer_list>

#include "base/console.h"
#include "catalog/foreign_keys_live.h"
#include "catalog/index_names.h"
#include "catalog/mod_live.h"
#include "catalog/privileges_live.h"
#include "catalog/query_pieces_live.h"
#include "catalog/selection_live.h"
#include "catalog/sequences.h"
#include "catalog/tables.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "server/batches.h"

namespace kt {
namespace {

// ---- Catalog queries ------------------------------------------------------------------------

// The where clause of a detail query: the shared table filter, then the query's own
// conditions, each on an "and" line.
std::string detail_where(const OidSelection& selection, std::initializer_list<std::string_view> conditions) {
  std::string sql = "\twhere\t\t" + tables_query_filter() + "\n" + selection.condition("\"c\".\"oid\"");
  for (std::string_view condition : conditions) sql += fmt::format("\t\tand\t{}\n", condition);
  return sql;
}

constexpr std::string_view kJoinNamespace =
    "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
    "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n";

// The constraints of the tables: "con" joined to its table "c" and that table's namespace.
constexpr std::string_view kFromConstraints =
    "\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"con\"\n"
    "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
    "\t\ton\t\"c\".\"oid\" = \"con\".\"conrelid\"\n";

// The names of the unique constraint's columns joined with "_" in the order of its column list
// (the default name is made of them); NULL for a constraint of another kind.
constexpr std::string_view kKeyColsColumn =
    "\t\t\tcase when \"con\".\"contype\" = 'u' then (\n"
    "\t\t\t\tselect\t\t\t\"string_agg\" (\"a\".\"attname\", '_' order by \"array_position\" "
    "(\"con\".\"conkey\", \"a\".\"attnum\"))\n"
    "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
    "\t\t\t\t\twhere\t\t\"a\".\"attrelid\" = \"con\".\"conrelid\"\n"
    "\t\t\t\t\t\tand\t\"a\".\"attnum\" = any (\"con\".\"conkey\")\n"
    "\t\t\t) end \"key_cols\"";

// The column a check is named after by default: the one column of its expression (a
// constraint's column list holds each column once); NULL for a check of no column, of the
// whole row or of several columns.
constexpr std::string_view kCheckColumnColumn =
    "\t\t\t(\n"
    "\t\t\t\tselect\t\t\t\"a\".\"attname\"\n"
    "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
    "\t\t\t\t\twhere\t\t\"a\".\"attrelid\" = \"con\".\"conrelid\"\n"
    "\t\t\t\t\t\tand\t\"cardinality\" (\"con\".\"conkey\") = 1\n"
    "\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"con\".\"conkey\"[1]\n"
    "\t\t\t) \"key_cols\"";

std::string column_rows_query(const OidSelection& selection) {
  return std::string(
             "\n"
             "select\t\t\t\"a\".\"attname\",\n"
             "\t\t\t\"format_type\" (\"a\".\"atttypid\", \"a\".\"atttypmod\") \"type\",\n"
             "\t\t\t\"a\".\"attnotnull\",\n"
             "\t\t\t\"pg_get_expr\" (\"d\".\"adbin\", \"d\".\"adrelid\") \"default_expr\",\n"
             "\t\t\t\"a\".\"attidentity\"::text,\n"
             "\t\t\t\"a\".\"attgenerated\"::text,\n"
             "\t\t\t\"a\".\"attstorage\"::text,\n"
             "\t\t\t\"t\".\"typstorage\"::text,\n"
             "\t\t\t\"a\".\"attcompression\"::text,\n"
             "\t\t\t\"a\".\"attstattarget\"::int4,\n"
             "\t\t\t\"a\".\"attoptions\",\n"
             "\t\t\t\"c\".\"oid\"::int4 \"relid\",\n"
             "\t\t\t(\n"
             "\t\t\t\tselect\t\t\t\"pg_get_expr\" (\"pd\".\"adbin\", \"pd\".\"adrelid\")\n"
             "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"i\"\n"
             "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"pa\"\n"
             "\t\t\t\t\t\ton\t\"pa\".\"attrelid\" = \"i\".\"inhparent\"\n"
             "\t\t\t\t\t\tand\t\"pa\".\"attname\" = \"a\".\"attname\"\n"
             "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attrdef\" \"pd\"\n"
             "\t\t\t\t\t\ton\t\"pd\".\"adrelid\" = \"pa\".\"attrelid\"\n"
             "\t\t\t\t\t\tand\t\"pd\".\"adnum\" = \"pa\".\"attnum\"\n"
             "\t\t\t\t\twhere\t\t\"i\".\"inhrelid\" = \"c\".\"oid\"\n"
             "\t\t\t\t\t\tand\t\"c\".\"relispartition\"\n"
             "\t\t\t\t\t\tand\t\"pa\".\"attgenerated\" = ''\n"
             "\t\t\t) \"parent_default\",\n"
             "\t\t\t\"pa\".\"attstorage\"::text \"parent_storage\",\n"
             "\t\t\t\"pa\".\"attcompression\"::text \"parent_compression\",\n"
             "\t\t\t\"pa\".\"attnotnull\" \"parent_not_null\",\n"
             "\t\t\t\"pa\".\"attidentity\"::text \"parent_identity\",\n"
             "\t\t\tnullif (\"a\".\"attcollation\", \"t\".\"typcollation\")::regcollation::text "
             "\"collation\",\n"
             "\t\t\t\"sn\".\"nspname\" \"identity_schema\",\n"
             "\t\t\t\"sc\".\"relname\" \"identity_name\",\n"
             "\t\t\t\"seq\".\"seqtypid\"::regtype::text \"identity_type\",\n"
             "\t\t\t\"seq\".\"seqstart\" \"identity_start\",\n"
             "\t\t\t\"seq\".\"seqincrement\" \"identity_increment\",\n"
             "\t\t\t\"seq\".\"seqmin\" \"identity_min\",\n"
             "\t\t\t\"seq\".\"seqmax\" \"identity_max\",\n"
             "\t\t\t\"seq\".\"seqcache\" \"identity_cache\",\n"
             "\t\t\t\"seq\".\"seqcycle\" \"identity_cycle\",\n"
             "\t\t\t\"sc\".\"relpersistence\" = 'u' \"identity_unlogged\",\n"
             "\t\t\t\"obj_description\" (\"sc\".\"oid\", 'pg_class') \"identity_comment\",\n"
             "\t\t\t\"os\".\"names\" \"owned_sequences\",\n" +
             description_column("pg_catalog.pg_class", "\"a\".\"attrelid\"", "\"a\".\"attnum\"") +
             " \"comment\"\n"
             "\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
             "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
             "\t\ton\t\"c\".\"oid\" = \"a\".\"attrelid\"\n") +
         std::string(kJoinNamespace) +
         "\tjoin\t\t\"pg_catalog\".\"pg_type\" \"t\"\n"
         "\t\ton\t\"t\".\"oid\" = \"a\".\"atttypid\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_attrdef\" \"d\"\n"
         "\t\ton\t\"d\".\"adrelid\" = \"a\".\"attrelid\"\n"
         "\t\tand\t\"d\".\"adnum\" = \"a\".\"attnum\"\n"
         // a partition has exactly one parent
         "\tleft join\t\"pg_catalog\".\"pg_inherits\" \"pi\"\n"
         "\t\ton\t\"pi\".\"inhrelid\" = \"c\".\"oid\"\n"
         "\t\tand\t\"c\".\"relispartition\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_attribute\" \"pa\"\n"
         "\t\ton\t\"pa\".\"attrelid\" = \"pi\".\"inhparent\"\n"
         "\t\tand\t\"pa\".\"attname\" = \"a\".\"attname\"\n"
         // the sequence of an identity column depends on the column internally
         "\tleft join\t(\n"
         "\t\t\"pg_catalog\".\"pg_depend\" \"sd\"\n"
         "\t\tjoin\t\"pg_catalog\".\"pg_sequence\" \"seq\"\n"
         "\t\t\ton\t\"seq\".\"seqrelid\" = \"sd\".\"objid\"\n"
         "\t\tjoin\t\"pg_catalog\".\"pg_class\" \"sc\"\n"
         "\t\t\ton\t\"sc\".\"oid\" = \"seq\".\"seqrelid\"\n"
         "\t\tjoin\t\"pg_catalog\".\"pg_namespace\" \"sn\"\n"
         "\t\t\ton\t\"sn\".\"oid\" = \"sc\".\"relnamespace\"\n"
         "\t)\n"
         "\t\ton\t\"sd\".\"classid\" = 'pg_catalog.pg_class'::regclass\n"
         "\t\tand\t\"sd\".\"refclassid\" = 'pg_catalog.pg_class'::regclass\n"
         "\t\tand\t\"sd\".\"refobjid\" = \"a\".\"attrelid\"\n"
         "\t\tand\t\"sd\".\"refobjsubid\" = \"a\".\"attnum\"\n"
         "\t\tand\t\"sd\".\"deptype\" = 'i'\n"
         // the sequences a column owns, by column: from the few sequences to their columns
         "\tleft join\t(\n"
         "\t\tselect\t\t\t\"od\".\"refobjid\",\n"
         "\t\t\t\t\"od\".\"refobjsubid\",\n"
         "\t\t\t\t\"array_agg\" (\"oc\".\"relname\" order by \"oc\".\"relname\") \"names\"\n"
         "\t\t\tfrom\t\t\"pg_catalog\".\"pg_sequence\" \"sq\"\n"
         "\t\t\tjoin\t\t\"pg_catalog\".\"pg_class\" \"oc\"\n"
         "\t\t\t\ton\t\"oc\".\"oid\" = \"sq\".\"seqrelid\"\n"
         "\t\t\tjoin\t\t\"pg_catalog\".\"pg_depend\" \"od\"\n"
         "\t\t\t\ton\t\"od\".\"classid\" = 'pg_catalog.pg_class'::regclass\n"
         "\t\t\t\tand\t\"od\".\"objid\" = \"sq\".\"seqrelid\"\n"
         "\t\t\t\tand\t\"od\".\"refclassid\" = 'pg_catalog.pg_class'::regclass\n"
         "\t\t\t\tand\t\"od\".\"deptype\" = 'a'\n"
         "\t\t\twhere\t\t\"oc\".\"relkind\" = 'S'\n"
         "\t\t\tgroup by\t\"od\".\"refobjid\", \"od\".\"refobjsubid\"\n"
         "\t) \"os\"\n"
         "\t\ton\t\"os\".\"refobjid\" = \"a\".\"attrelid\"\n"
         "\t\tand\t\"os\".\"refobjsubid\" = \"a\".\"attnum\"\n" +
         detail_where(selection, {"\"a\".\"attnum\" > 0", "not \"a\".\"attisdropped\""}) +
         "\torder by\t\"c\".\"oid\", \"a\".\"attnum\"\n";
}

// The INCLUDE columns of the index "i", in index order; NULL when it has none.
constexpr std::string_view kIncludeColumn =
    "\t\t\tcase when \"i\".\"indnatts\" > \"i\".\"indnkeyatts\" then (\n"
    "\t\t\t\tselect\t\t\t\"array_agg\" (\"a\".\"attname\" order by \"x\".\"ord\")\n"
    "\t\t\t\t\tfrom\t\t\"unnest\" (\"i\".\"indkey\"::int2[]) with ordinality \"x\" (\"attnum\", \"ord\")\n"
    "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
    "\t\t\t\t\t\ton\t\"a\".\"attrelid\" = \"i\".\"indrelid\"\n"
    "\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"x\".\"attnum\"\n"
    "\t\t\t\t\twhere\t\t\"x\".\"ord\" > \"i\".\"indnkeyatts\"\n"
    "\t\t\t) end \"include\"";

// The index "i" of the constraint "con" and that index's relation "ci".
constexpr std::string_view kJoinConstraintIndex =
    "\tjoin\t\t\"pg_catalog\".\"pg_index\" \"i\"\n"
    "\t\ton\t\"i\".\"indexrelid\" = \"con\".\"conindid\"\n"
    "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"ci\"\n"
    "\t\ton\t\"ci\".\"oid\" = \"con\".\"conindid\"\n";

// The flag of a temporal key (PostgreSQL 18: WITHOUT OVERLAPS, PERIOD) of the constraint "con",
// as the select item "without_overlaps"; false before.
std::string period_column(bool has_periods) {
  return has_periods ? "\t\t\t\"con\".\"conperiod\" \"without_overlaps\""
                     : "\t\t\tfalse \"without_overlaps\"";
}

// The comment on the constraint "con", as the select item "comment".
std::string constraint_comment_column() {
  return description_column("pg_catalog.pg_constraint", "\"con\".\"oid\"") + " \"comment\"";
}

// The comment on the index of the constraint "con" (none for a check), as the select item
// "index_comment".
std::string constraint_index_comment_column() {
  return description_column("pg_catalog.pg_class", "\"con\".\"conindid\"") + " \"index_comment\"";
}

// The primary key and the local unique constraints (and those a partition takes from its
// parent), told apart by "contype" ('p' or 'u'), with their columns in key order and their
// indexes' parameters.
std::string key_constraints_query(bool has_periods, const OidSelection& selection) {
  return std::string(
             "\n"
             "select\t\t\t\"c\".\"oid\"::int4 \"relid\",\n"
             "\t\t\t\"con\".\"contype\"::text,\n"
             "\t\t\t\"con\".\"conname\",\n") +
         std::string(kKeyColsColumn) +
         ",\n"
         // each name one index lookup, not a hash join per constraint
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"array_agg\" ((\n"
         "\t\t\t\t\t\t\t\tselect\t\"a\".\"attname\"\n"
         "\t\t\t\t\t\t\t\tfrom\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
         "\t\t\t\t\t\t\t\twhere\t\"a\".\"attrelid\" = \"con\".\"conrelid\"\n"
         "\t\t\t\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"x\".\"attnum\"\n"
         "\t\t\t\t\t\t\t) order by \"x\".\"ord\")\n"
         "\t\t\t\t\tfrom\t\t\"unnest\" (\"con\".\"conkey\") with ordinality \"x\" (\"attnum\", \"ord\")\n"
         "\t\t\t) \"columns\",\n"
         "\t\t\t\"con\".\"condeferrable\",\n"
         "\t\t\t\"con\".\"condeferred\",\n"
         "\t\t\t\"con\".\"conislocal\",\n" +
         std::string(kIncludeColumn) +
         ",\n"
         "\t\t\t\"i\".\"indnullsnotdistinct\",\n"
         "\t\t\t\"ci\".\"reloptions\" \"options\",\n" +
         period_column(has_periods) + ",\n" + constraint_comment_column() + ",\n" +
         constraint_index_comment_column() + "\n" +
         std::string(kFromConstraints) + std::string(kJoinNamespace) + std::string(kJoinConstraintIndex) +
         detail_where(
             selection,
             {"(\"con\".\"contype\" = 'p' or \"con\".\"contype\" = 'u' and (\"con\".\"conislocal\" or "
              "\"c\".\"relispartition\"))"}) +
         "\torder by\t\"c\".\"oid\", \"con\".\"conname\"\n";
}

// Whether another constraint of the schema has the name of the constraint "con", as the select
// item "name_shared": the server gives a constraint a name that no constraint of its schema
// has, so a file names it even where the name is the one the server would choose. The copies
// that partitions take of their parents' constraints do not count (those of a name of their
// parent's, and the keys, checks and exclusions that are not their own): no file makes one
// before its parent's file made the parent's. The copies of a table that inherits do: its file
// makes them, as constraints of its own, in any order.
constexpr std::string_view kNameSharedColumn =
    "\t\t\texists (\n"
    "\t\t\t\tselect\t\t\t1\n"
    "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"o\"\n"
    "\t\t\t\t\twhere\t\t\"o\".\"conname\" = \"con\".\"conname\"\n"
    "\t\t\t\t\t\tand\t\"o\".\"connamespace\" = \"con\".\"connamespace\"\n"
    "\t\t\t\t\t\tand\t\"o\".\"oid\" <> \"con\".\"oid\"\n"
    "\t\t\t\t\t\tand\tnot exists (\n"
    "\t\t\t\t\t\t\tselect\t\t\t1\n"
    "\t\t\t\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"i\"\n"
    "\t\t\t\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_class\" \"oc\"\n"
    "\t\t\t\t\t\t\t\t\ton\t\"oc\".\"oid\" = \"i\".\"inhrelid\"\n"
    "\t\t\t\t\t\t\t\twhere\t\t\"i\".\"inhrelid\" = \"o\".\"conrelid\"\n"
    "\t\t\t\t\t\t\t\t\tand\t\"oc\".\"relispartition\"\n"
    "\t\t\t\t\t\t\t\t\tand\t(not \"o\".\"conislocal\" and \"o\".\"contype\" <> 'n' or exists (\n"
    "\t\t\t\t\t\t\t\t\t\tselect\t\t\t1\n"
    "\t\t\t\t\t\t\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"p\"\n"
    "\t\t\t\t\t\t\t\t\t\t\twhere\t\t\"p\".\"conrelid\" = \"i\".\"inhparent\"\n"
    "\t\t\t\t\t\t\t\t\t\t\t\tand\t\"p\".\"conname\" = \"o\".\"conname\"\n"
    "\t\t\t\t\t\t\t\t\t))\n"
    "\t\t\t\t\t\t)\n"
    "\t\t\t) \"name_shared\"";

// The check constraints and the local exclusion constraints (and those a partition takes from
// its parent), told apart by "contype" ('c' or 'x'): both come with their definitions. Those
// that the foreign-key file makes are left out.
std::string check_and_exclusion_constraints_query(const OidSelection& selection) {
  return std::string(
             "\n"
             "select\t\t\t\"c\".\"oid\"::int4 \"relid\",\n"
             "\t\t\t\"con\".\"contype\"::text,\n"
             "\t\t\t\"con\".\"conname\",\n"
             "\t\t\t\"pg_get_constraintdef\" (\"con\".\"oid\") \"def\",\n") +
         std::string(kCheckColumnColumn) +
         ",\n"
         "\t\t\t\"con\".\"conislocal\",\n"
         // of a partition's exclusion constraint taken from its parent's: whether the
         // parent's is not valid, which the parent's foreign-key file adds
         "\t\t\texists (\n"
         "\t\t\t\tselect\t\t\t1\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"pc\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_index\" \"px\"\n"
         "\t\t\t\t\t\ton\t\"px\".\"indexrelid\" = \"pc\".\"conindid\"\n"
         "\t\t\t\t\twhere\t\t\"pc\".\"oid\" = \"con\".\"conparentid\"\n"
         "\t\t\t\t\t\tand\t\"con\".\"contype\" = 'x'\n"
         "\t\t\t\t\t\tand\tnot \"px\".\"indisvalid\"\n"
         "\t\t\t) \"parent_added_apart\",\n" +
         std::string(kNameSharedColumn) + ",\n" + constraint_comment_column() + ",\n" +
         constraint_index_comment_column() + "\n" + std::string(kFromConstraints) +
         std::string(kJoinNamespace) +
         // the checks that need routines which need the table, and the exclusion constraints
         // not every partition has, are the foreign-key file's
         detail_where(selection, {"(\"con\".\"contype\" = 'c' and not (" + check_needs_its_table_condition() +
                                  ") or \"con\".\"contype\" = 'x' and (\"con\".\"conislocal\" or "
                                  "\"c\".\"relispartition\") and not " +
                                  exclusion_added_apart_condition() + ")"}) +
         "\torder by\t\"c\".\"oid\", \"con\".\"conname\"\n";
}

// PostgreSQL 18 keeps a column's NOT NULL as a constraint (contype 'n') on that one column;
// earlier servers have no such rows.
std::string not_null_constraints_query(const OidSelection& selection) {
  return std::string(
             "\n"
             "select\t\t\t\"c\".\"oid\"::int4 \"relid\",\n"
             "\t\t\t\"a\".\"attname\",\n"
             "\t\t\t\"con\".\"conname\",\n"
             "\t\t\t\"con\".\"convalidated\",\n"
             "\t\t\t\"con\".\"connoinherit\",\n"
             "\t\t\t\"con\".\"conislocal\" and \"con\".\"coninhcount\" > 0 \"own_too\",\n"
             // a partition's not valid one that is its parent's only: the parent's name
             "\t\t\tcase when \"c\".\"relispartition\" and not \"con\".\"conislocal\"\n"
             "\t\t\t\t\tand not \"con\".\"convalidated\" then (\n"
             "\t\t\t\tselect\t\t\t\"pn\".\"conname\"\n"
             "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"i\"\n"
             "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"pa\"\n"
             "\t\t\t\t\t\ton\t\"pa\".\"attrelid\" = \"i\".\"inhparent\"\n"
             "\t\t\t\t\t\tand\t\"pa\".\"attname\" = \"a\".\"attname\"\n"
             "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_constraint\" \"pn\"\n"
             "\t\t\t\t\t\ton\t\"pn\".\"conrelid\" = \"i\".\"inhparent\"\n"
             "\t\t\t\t\t\tand\t\"pn\".\"contype\" = 'n'\n"
             "\t\t\t\t\t\tand\t\"pn\".\"conkey\"[1] = \"pa\".\"attnum\"\n"
             "\t\t\t\t\twhere\t\t\"i\".\"inhrelid\" = \"c\".\"oid\"\n"
             "\t\t\t) end \"parent_name\",\n") +
         std::string(kNameSharedColumn) + ",\n" + constraint_comment_column() + "\n" +
         std::string(kFromConstraints) + std::string(kJoinNamespace) +
         "\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
         "\t\ton\t\"a\".\"attrelid\" = \"con\".\"conrelid\"\n"
         "\t\tand\t\"a\".\"attnum\" = \"con\".\"conkey\"[1]\n" +
         detail_where(selection, {"\"con\".\"contype\" = 'n'"});
}

// ---- Row folds ------------------------------------------------------------------------------

std::optional<std::string> storage_word(std::string_view code) {
  if (code == "p") return "plain";
  if (code == "m") return "main";
  if (code == "e") return "external";
  if (code == "x") return "extended";
  return std::nullopt;
}

std::optional<std::string> compression_word(std::string_view code) {
  if (code == "p") return "pglz";
  if (code == "l") return "lz4";
  return std::nullopt;
}

// The storage word of a column whose storage `code` differs from its type's (`type_code`);
// absent for the type's own.
std::optional<std::string> storage_setting(std::string_view code, std::string_view type_code) {
  if (code == type_code) return std::nullopt;
  return storage_word(code);
}

// A partition's column as the partition has it of its own: the default, storage and
// compression where they differ from the parent's, and NOT NULL where the parent's column has
// none (`partition of` gives it the parent's), from the columns "parent_default",
// "parent_storage", "parent_compression" and "parent_not_null" of its row.
Result<void> keep_own_partition_settings(ColumnDef& column, const Row& row) {
  if (std::holds_alternative<generation::None>(column.generation))
    column.default_expr =
        partition_column_default(column.default_expr, KT_TRY(row.opt_text("parent_default")));
  if (std::optional<std::string> parent = KT_TRY(row.opt_text("parent_storage")))
    column.storage = partition_column_setting(column.storage, storage_setting(*parent, KT_TRY(row.text("typstorage"))));
  if (std::optional<std::string> parent = KT_TRY(row.opt_text("parent_compression")))
    column.compression = partition_column_setting(column.compression, compression_word(*parent));
  if (KT_TRY(row.opt_boolean("parent_not_null")).value_or(false)) column.not_null = false;
  return {};
}

// What a column's row tells beyond `column_from_row`: its collation, the sequence of an identity
// column (with the sequence's comment) and the sequences the column owns, from the columns
// "collation", "identity_*" and "owned_sequences" of its row.
Result<void> read_column_ties(ColumnDef& column, const Row& row) {
  column.collation = KT_TRY(row.opt_text("collation"));
  if (column.collation && *column.collation == "-") column.collation.reset();
  auto* identity = std::get_if<generation::Identity>(&column.generation);
  if (identity) {
    if (std::optional<std::string> schema = KT_TRY(row.opt_text("identity_schema"))) {
      SequenceDef sequence;
      sequence.schema = std::move(*schema);
      sequence.name = KT_TRY(row.text("identity_name"));
      sequence.data_type = KT_TRY(row.text("identity_type"));
      sequence.start_value = KT_TRY(row.int8("identity_start"));
      sequence.increment = KT_TRY(row.int8("identity_increment"));
      sequence.min_value = KT_TRY(row.int8("identity_min"));
      sequence.max_value = KT_TRY(row.int8("identity_max"));
      sequence.cache_size = KT_TRY(row.int8("identity_cache"));
      sequence.is_cycle = KT_TRY(row.boolean("identity_cycle"));
      sequence.unlogged = KT_TRY(row.boolean("identity_unlogged"));
      sequence.comment = KT_TRY(row.opt_text("identity_comment"));
      identity->sequence = std::move(sequence);
    }
  }
  column.owned_sequences = KT_TRY(row.opt_text_list("owned_sequences")).value_or(std::vector<std::string>{});
  return {};
}

}  // namespace

// ---- Catalog rows ---------------------------------------------------------------------------

std::string tables_query_filter() {
  return "\"c\".\"relkind\" in ('r', 'p')\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"");
}

namespace {

// PostgreSQL 18: a partition with a NOT NULL constraint that `partition of` would not give it,
// on a column whose parent's column has one: `partition of` gives the partition's column the
// parent's constraint, by the parent's name and valid.
constexpr std::string_view kOwnNotNullOfPartition =
    "\t\t\t\tor exists (\n"
    "\t\t\t\t\tselect\t\t\t1\n"
    "\t\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"cn\"\n"
    "\t\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_inherits\" \"i\"\n"
    "\t\t\t\t\t\t\ton\t\"i\".\"inhrelid\" = \"cn\".\"conrelid\"\n"
    "\t\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
    "\t\t\t\t\t\t\ton\t\"a\".\"attrelid\" = \"cn\".\"conrelid\"\n"
    "\t\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"cn\".\"conkey\"[1]\n"
    "\t\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"pa\"\n"
    "\t\t\t\t\t\t\ton\t\"pa\".\"attrelid\" = \"i\".\"inhparent\"\n"
    "\t\t\t\t\t\t\tand\t\"pa\".\"attname\" = \"a\".\"attname\"\n"
    "\t\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_constraint\" \"pn\"\n"
    "\t\t\t\t\t\t\ton\t\"pn\".\"conrelid\" = \"i\".\"inhparent\"\n"
    "\t\t\t\t\t\t\tand\t\"pn\".\"contype\" = 'n'\n"
    "\t\t\t\t\t\t\tand\t\"pn\".\"conkey\"[1] = \"pa\".\"attnum\"\n"
    "\t\t\t\t\t\twhere\t\t\"cn\".\"conrelid\" = \"c\".\"oid\"\n"
    "\t\t\t\t\t\t\tand\t\"cn\".\"contype\" = 'n'\n"
    "\t\t\t\t\t\t\tand\t(\"cn\".\"conname\" <> \"pn\".\"conname\" or not \"cn\".\"convalidated\")\n"
    "\t\t\t\t)\n";

}  // namespace

std::string tables_query(const OidSelection& selection, bool not_null_constraints) {
  // With several parents (plain inheritance) the first declared one is named, so the record
  // is the same on every run.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table\",\n"
         "\t\t\t\"c\".\"oid\"::int4 \"oid\",\n"
         "\t\t\t\"c\".\"relispartition\" \"is_partition\",\n"
         "\t\t\t\"c\".\"relkind\" = 'p' \"is_partitioned\",\n"
         "\t\t\t\"pg_get_partkeydef\" (\"c\".\"oid\") \"partition_key\",\n"
         "\t\t\t\"pg_get_expr\" (\"c\".\"relpartbound\", \"c\".\"oid\") \"partition_bound\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t'\"' || \"replace\" (\"pn\".\"nspname\", '\"', '\"\"') || '\".\"'\n"
         "\t\t\t\t\t\t|| \"replace\" (\"pc\".\"relname\", '\"', '\"\"') || '\"'\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"i\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_class\" \"pc\"\n"
         "\t\t\t\t\t\ton\t\"pc\".\"oid\" = \"i\".\"inhparent\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"pn\"\n"
         "\t\t\t\t\t\ton\t\"pn\".\"oid\" = \"pc\".\"relnamespace\"\n"
         "\t\t\t\t\twhere\t\t\"i\".\"inhrelid\" = \"c\".\"oid\"\n"
         "\t\t\t\t\torder by\t\"i\".\"inhseqno\"\n"
         "\t\t\t\t\tlimit\t\t1\n"
         "\t\t\t) \"parent_table\",\n"
         "\t\t\t\"c\".\"relrowsecurity\" \"row_security\",\n"
         "\t\t\t\"c\".\"relforcerowsecurity\" \"force_row_security\",\n"
         "\t\t\t\"c\".\"reloptions\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"t\".\"reloptions\"\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_class\" \"t\"\n"
         "\t\t\t\t\twhere\t\t\"t\".\"oid\" = \"c\".\"reltoastrelid\"\n"
         "\t\t\t) \"toast_reloptions\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"c\".\"relowner\") \"owner\",\n"
         "\t\t\t\"c\".\"relreplident\"::text \"replica_identity\",\n"
         "\t\t\tcase when \"c\".\"relreplident\" = 'i' then (\n"
         "\t\t\t\tselect\t\t\t\"ic\".\"relname\"\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_index\" \"i\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_class\" \"ic\"\n"
         "\t\t\t\t\t\ton\t\"ic\".\"oid\" = \"i\".\"indexrelid\"\n"
         "\t\t\t\t\twhere\t\t\"i\".\"indrelid\" = \"c\".\"oid\"\n"
         "\t\t\t\t\t\tand\t\"i\".\"indisreplident\"\n"
         "\t\t\t) end \"replica_identity_index\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"ic\".\"relname\"\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_index\" \"i\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_class\" \"ic\"\n"
         "\t\t\t\t\t\ton\t\"ic\".\"oid\" = \"i\".\"indexrelid\"\n"
         "\t\t\t\t\twhere\t\t\"i\".\"indrelid\" = \"c\".\"oid\"\n"
         "\t\t\t\t\t\tand\t\"i\".\"indisclustered\"\n"
         "\t\t\t) \"cluster_index\",\n"
         "\t\t\t\"c\".\"relpersistence\" = 'u' and \"c\".\"relkind\" <> 'p' \"unlogged\",\n"
         // a partition whose columns stand in another order than its parent's
         "\t\t\tcase when \"c\".\"relispartition\" then (\n"
         "\t\t\t\tselect\t\t\t\"array_agg\" (\"a\".\"attname\" order by \"a\".\"attnum\")\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
         "\t\t\t\t\twhere\t\t\"a\".\"attrelid\" = \"c\".\"oid\"\n"
         "\t\t\t\t\t\tand\t\"a\".\"attnum\" > 0\n"
         "\t\t\t\t\t\tand\tnot \"a\".\"attisdropped\"\n"
         "\t\t\t) is distinct from (\n"
         "\t\t\t\tselect\t\t\t\"array_agg\" (\"a\".\"attname\" order by \"a\".\"attnum\")\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"i\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
         "\t\t\t\t\t\ton\t\"a\".\"attrelid\" = \"i\".\"inhparent\"\n"
         "\t\t\t\t\twhere\t\t\"i\".\"inhrelid\" = \"c\".\"oid\"\n"
         "\t\t\t\t\t\tand\t\"a\".\"attnum\" > 0\n"
         "\t\t\t\t\t\tand\tnot \"a\".\"attisdropped\"\n"
         "\t\t\t)\n" +
         std::string(not_null_constraints ? kOwnNotNullOfPartition : "") +
         "\t\t\telse false end \"attached_apart\",\n" +
         description_column("pg_catalog.pg_class", "\"c\".\"oid\"") +
         " \"comment\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"c\"\n" +
         std::string(kJoinNamespace) + "\twhere\t\t" + tables_query_filter() + "\n" +
         selection.condition("\"c\".\"oid\"") + "\torder by\t1, 2\n";
}

std::string tables_query() {
  return tables_query(OidSelection{});
}

Result<ColumnDef> column_from_row(const Row& row) {
  ColumnDef column;
  column.name = KT_TRY(row.text("attname"));
  column.data_type = KT_TRY(row.text("type"));
  column.not_null = KT_TRY(row.boolean("attnotnull"));
  std::optional<std::string> default_expr = KT_TRY(row.opt_text("default_expr"));
  const std::string identity = KT_TRY(row.text("attidentity"));
  const std::string generated = KT_TRY(row.text("attgenerated"));
  if (!identity.empty()) {
    column.generation = generation::Identity{identity == "a"};
  } else if ((generated == "s" || generated == "v") && default_expr) {
    column.generation = generation::Generated{std::move(*default_expr), generated == "v"};
  } else {
    column.default_expr = std::move(default_expr);
  }
  column.storage = storage_setting(KT_TRY(row.text("attstorage")), KT_TRY(row.text("typstorage")));
  column.compression = compression_word(KT_TRY(row.text("attcompression")));
  const std::optional<int32_t> statistics = KT_TRY(row.opt_int4("attstattarget"));
  if (statistics && *statistics >= 0) column.statistics = statistics;
  std::optional<std::vector<std::string>> options = KT_TRY(row.opt_text_list("attoptions"));
  if (options) column.options = std::move(*options);
  return column;
}

Result<KeyDeferrability> key_deferrability(const Row& row) {
  return KeyDeferrability{KT_TRY(row.boolean("condeferrable")), KT_TRY(row.boolean("condeferred"))};
}

Result<void> decode_pk_deferrability_rows(std::span<const Row> rows, PkDeferrabilityMap& map) {
  for (const Row& row : rows) {
    const int32_t relid = KT_TRY(row.int4("relid"));
    map.insert_or_assign(relid, KT_TRY(key_deferrability(row)));
  }
  return {};
}

// ---- Loading --------------------------------------------------------------------------------

TableDef& TableRecords::add(int32_t oid, TableDef table) {
  index_.emplace(oid, tables_.size());
  return tables_.emplace_back(std::move(table));
}

TableDef* TableRecords::find(int32_t oid) {
  auto found = index_.find(oid);
  return found == index_.end() ? nullptr : &tables_[found->second];
}

const TableDef* TableRecords::find(int32_t oid) const {
  auto found = index_.find(oid);
  return found == index_.end() ? nullptr : &tables_[found->second];
}

namespace {

// A table record from its row of the table query, without its details.
Result<TableDef> table_from_row(const Row& row, std::string schema, std::string name) {
  TableDef table;
  table.schema = std::move(schema);
  table.name = std::move(name);
  table.is_partition = KT_TRY(row.boolean("is_partition"));
  table.is_partitioned = KT_TRY(row.boolean("is_partitioned"));
  table.partition_key = KT_TRY(row.opt_text("partition_key"));
  table.partition_bound = KT_TRY(row.opt_text("partition_bound"));
  table.parent_table = KT_TRY(row.opt_text("parent_table"));
  table.row_security = KT_TRY(row.boolean("row_security"));
  table.force_row_security = KT_TRY(row.boolean("force_row_security"));
  table.reloptions = KT_TRY(row.opt_text_list("reloptions")).value_or(std::vector<std::string>{});
  table.toast_reloptions = KT_TRY(row.opt_text_list("toast_reloptions")).value_or(std::vector<std::string>{});
  table.owner = KT_TRY(row.text("owner"));
  const std::string replica_identity = KT_TRY(row.text("replica_identity"));
  if (replica_identity == "f")
    table.replica_identity = ReplicaIdentity::Full;
  else if (replica_identity == "n")
    table.replica_identity = ReplicaIdentity::Nothing;
  else if (replica_identity == "i")
    table.replica_identity = ReplicaIdentity::Index;
  if (table.replica_identity == ReplicaIdentity::Index)
    table.replica_identity_index = KT_TRY(row.opt_text("replica_identity_index")).value_or("");
  table.cluster_index = KT_TRY(row.opt_text("cluster_index")).value_or("");
  table.unlogged = KT_TRY(row.boolean("unlogged"));
  table.attached_apart = KT_TRY(row.boolean("attached_apart"));
  table.comment = KT_TRY(row.opt_text("comment"));
  return table;
}

// Each row's column, appended to its table's columns (the rows come in column-number order).
Result<void> add_columns(TableRecords& records, std::span<const Row> rows) {
  for (const Row& row : rows) {
    TableDef* table = records.find(KT_TRY(row.int4("relid")));
    if (!table) continue;
    ColumnDef column = KT_TRY(column_from_row(row));
    KT_TRY(read_column_ties(column, row));
    if (std::optional<std::string> comment = KT_TRY(row.opt_text("comment")))
      table->column_comments.emplace_back(column.name, std::move(*comment));
    // A partition's column is an identity column through its parent's (PostgreSQL 17 and later
    // mark it one): the identity is its parent's, which a table being attached must not have.
    if (table->is_partition && !KT_TRY(row.opt_text("parent_identity")).value_or("").empty())
      column.generation = generation::None{};
    if (table->is_partition && !table->attached_apart) KT_TRY(keep_own_partition_settings(column, row));
    table->columns.push_back(std::move(column));
  }
  return {};
}

// The primary key (own or taken from a partitioned parent) and the table's own unique
// constraints; of those a partition takes from its parent, the names of their own.
Result<void> add_key_constraints(TableRecords& records, std::span<const Row> rows) {
  for (const Row& row : rows) {
    TableDef* table = records.find(KT_TRY(row.int4("relid")));
    if (!table) continue;
    const KeyDeferrability flags = KT_TRY(key_deferrability(row));
    if (KT_TRY(row.text("contype")) == "p") {
      table->primary_key = KT_TRY(row.text_list("columns"));
      table->pk_name = KT_TRY(row.text("conname"));
      table->pk_deferrable = flags.deferrable;
      table->pk_deferred = flags.deferred;
      table->has_local_primary_key = KT_TRY(row.boolean("conislocal"));
      table->pk_without_overlaps = KT_TRY(row.boolean("without_overlaps"));
      table->pk_comment = KT_TRY(row.opt_text("comment"));
      table->pk_index_comment = KT_TRY(row.opt_text("index_comment"));
      table->pk_include = KT_TRY(row.opt_text_list("include")).value_or(std::vector<std::string>{});
      table->pk_options = KT_TRY(row.opt_text_list("options")).value_or(std::vector<std::string>{});
      continue;
    }
    UniqueConstraintDef unique;
    unique.name = KT_TRY(row.text("conname"));
    unique.key_cols = KT_TRY(row.opt_text("key_cols"));
    unique.columns = KT_TRY(row.text_list("columns"));
    if (!KT_TRY(row.boolean("conislocal"))) {
      const std::vector<std::string> include =
          KT_TRY(row.opt_text_list("include")).value_or(std::vector<std::string>{});
      add_taken_constraint_name(*table, server_unique_name(table->name, unique.columns, include),
                                std::move(unique.name));
      continue;
    }
    unique.deferrable = flags.deferrable;
    unique.deferred = flags.deferred;
    unique.include = KT_TRY(row.opt_text_list("include")).value_or(std::vector<std::string>{});
    unique.nulls_not_distinct = KT_TRY(row.boolean("indnullsnotdistinct"));
    unique.options = KT_TRY(row.opt_text_list("options")).value_or(std::vector<std::string>{});
    unique.without_overlaps = KT_TRY(row.boolean("without_overlaps"));
    unique.comment = KT_TRY(row.opt_text("comment"));
    unique.index_comment = KT_TRY(row.opt_text("index_comment"));
    table->unique_constraints.push_back(std::move(unique));
  }
  return {};
}

// The check constraints, own and inherited (a partition takes its parent's with `partition of`,
// so its record keeps only its own; a child of plain inheritance is written without its parent
// and keeps them all, as does a partition attached apart, which must have them to be attached),
// and the table's own exclusion constraints; of those a partition takes from its parent, the
// names of their own, and the names of those it takes from a parent's that is not valid.
Result<void> add_check_and_exclusion_constraints(TableRecords& records, std::span<const Row> rows) {
  for (const Row& row : rows) {
    TableDef* table = records.find(KT_TRY(row.int4("relid")));
    if (!table) continue;
    if (KT_TRY(row.text("contype")) == "x") {
      ExclusionConstraintDef exclusion;
      exclusion.name = KT_TRY(row.text("conname"));
      exclusion.definition = KT_TRY(row.text("def"));
      if (!KT_TRY(row.boolean("conislocal"))) {
        add_taken_exclusion(*table, exclusion, KT_TRY(row.boolean("parent_added_apart")));
        continue;
      }
      exclusion.comment = KT_TRY(row.opt_text("comment"));
      exclusion.index_comment = KT_TRY(row.opt_text("index_comment"));
      table->exclusion_constraints.push_back(std::move(exclusion));
      continue;
    }
    if (table->is_partition && !table->attached_apart && !KT_TRY(row.boolean("conislocal"))) continue;
    CheckConstraintDef check;
    check.name = KT_TRY(row.text("conname"));
    check.definition = KT_TRY(row.text("def"));
    check.key_cols = KT_TRY(row.opt_text("key_cols"));
    check.name_shared = KT_TRY(row.boolean("name_shared"));
    check.comment = KT_TRY(row.opt_text("comment"));
    table->check_constraints.push_back(std::move(check));
  }
  return {};
}

// The column `name` of the table, looked for from `hint` on (the rows name the columns in
// column order), then from the start; null for none.
ColumnDef* find_column(TableDef& table, std::string_view name, size_t& hint) {
  const size_t count = table.columns.size();
  for (size_t step = 0; step < count; ++step) {
    const size_t at = (hint + step) % count;
    if (table.columns[at].name == name) {
      hint = at + 1;
      return &table.columns[at];
    }
  }
  return nullptr;
}

// The NOT NULL constraints (PostgreSQL 18), each on the column that has one of its record: a
// partition's column keeps none where its parent's column has one.
Result<void> add_not_null_constraints(TableRecords& records, std::span<const Row> rows) {
  int32_t last_relid = 0;
  size_t hint = 0;
  for (const Row& row : rows) {
    const int32_t relid = KT_TRY(row.int4("relid"));
    if (relid != last_relid) hint = 0;
    last_relid = relid;
    TableDef* table = records.find(relid);
    if (!table) continue;
    ColumnDef* column = find_column(*table, KT_TRY(row.text("attname")), hint);
    if (!column || !column->not_null) continue;
    std::string name = KT_TRY(row.text("conname"));
    // A partition's NOT NULL not valid that is its parent's only (the partition had one of its
    // own name when it was attached) goes by its parent's name, which its parent has too:
    // pg_dump writes none for the partition, whose parent's ADD CONSTRAINT gives it the parent's.
    std::optional<std::string> parent_name = KT_TRY(row.opt_text("parent_name"));
    column->not_null_name_shared = parent_name.has_value() || KT_TRY(row.boolean("name_shared"));
    if (parent_name) name = std::move(*parent_name);
    column->not_null_valid = KT_TRY(row.boolean("convalidated"));
    column->not_null_no_inherit = KT_TRY(row.boolean("connoinherit"));
    column->not_null_own_too =
        table->is_partition && !column->not_null_valid && KT_TRY(row.boolean("own_too"));
    column->not_null_comment = KT_TRY(row.opt_text("comment"));
    if (name != default_not_null_name(table->name, column->name)) column->not_null_name = std::move(name);
  }
  return {};
}

}  // namespace

Result<TableRecords> load_tables(Client& client, const Settings& settings, const Discoveries& found,
                                 const OidSelection& selection) {
  TableRecords records;
  // Only PostgreSQL 18 and later keep NOT NULL constraints in pg_constraint.
  const bool not_null_constraints = client.server_version() >= 180000;
  {
    // The access lists are done with once each table has its privileges: they go before the
    // columns are read, the largest part of a batch.
    const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kTablePrivileges, selection));
    for (const Row& row : KT_TRY(selection.query(client, tables_query(selection, not_null_constraints)))) {
      std::string schema = KT_TRY(row.text("schema"));
      if (is_schema_excluded(settings, found, schema)) continue;
      std::string name = KT_TRY(row.text("table"));
      if (is_object_excluded(settings, found, schema, name)) continue;
      const int32_t oid = KT_TRY(row.int4("oid"));
      TableDef& table = records.add(oid, KT_TRY(table_from_row(row, std::move(schema), std::move(name))));
      table.privileges = object_privileges(privileges, oid);
    }
  }

  KT_TRY(add_columns(records, KT_TRY(selection.query(client, column_rows_query(selection)))));
  const bool has_periods = client.server_version() >= 180000;
  KT_TRY(add_key_constraints(records,
                             KT_TRY(selection.query(client, key_constraints_query(has_periods, selection)))));
  KT_TRY(add_check_and_exclusion_constraints(
      records, KT_TRY(selection.query(client, check_and_exclusion_constraints_query(selection)))));
  if (not_null_constraints)
    KT_TRY(add_not_null_constraints(records,
                                    KT_TRY(selection.query(client, not_null_constraints_query(selection)))));
  return records;
}

Result<TableRecords> load_tables(Client& client, const Settings& settings, const Discoveries& found) {
  return load_tables(client, settings, found, OidSelection{});
}

// ---- The pass -------------------------------------------------------------------------------

namespace {

// The tables the pass writes, in schema and name order: columns "schema", "table", "oid".
std::string table_list_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table\",\n"
         "\t\t\t\"c\".\"oid\"::int4 \"oid\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"c\"\n" +
         std::string(kJoinNamespace) + "\twhere\t\t" + tables_query_filter() +
         "\n"
         "\torder by\t1, 2\n";
}

// Loads, renders and writes the tables of one batch.
Result<void> write_tables(Client& client, const Settings& settings, const Discoveries& found,
                          OutputTree& tree, const OidSelection& selection) {
  const TableRecords records = KT_TRY(load_tables(client, settings, found, selection));
  for (const TableDef& table : records.tables())
    KT_TRY(write_object_file(tree, table.schema, kind_name(TreeKind::kTables), table.name,
                             render_table(settings.render_options(), table)));
  return {};
}

}  // namespace

Result<void> extract_tables(Client& client, const Settings& settings, const Discoveries& found,
                            OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kTables));
  const std::vector<Row> list = KT_TRY(client.query(table_list_query()));
  const std::vector<int32_t> oids = KT_TRY(included_oids(settings, found, list, "table", true));
  return run_batches(client, oids.size(), {200, 2000}, [&](Client& batch_client, size_t begin, size_t end) {
    return write_tables(batch_client, settings, found, tree, OidSelection::batch(oids, begin, end));
  });
}

}  // namespace kt
