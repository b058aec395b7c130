// Foreign keys: the record of one foreign-key constraint, the per-table group that makes one
// file, its text (one alter-table statement adding every key of the table, then the checks and
// exclusion constraints the table's own file cannot hold), and the live pass that writes
// <schema>/foreign_keys/<table>.sql for every table outside the system schemas that has
// foreign keys of its own (not the copies partitions inherit) or such checks or exclusion
// constraints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "catalog/selection_live.h"
#include "catalog/tables.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// One foreign-key constraint, as the live pass reads it or the dump import builds it. The
// codes are the catalog's letters; the renderer turns them into words.
struct ForeignKeyDef {
  std::string name;
  std::vector<std::string> columns;  // referencing columns in key order
  std::string ref_schema;
  std::string ref_table;
  std::vector<std::string> ref_columns;  // referenced columns in key order
  std::string match_type;                // "f" full, "p" partial, "s" simple
  std::string update_action;             // "a" no action, "r" restrict, "c" cascade,
  std::string delete_action;             // "n" set null, "d" set default
  // The referenced columns are exactly the referenced table's primary key, in its order.
  bool references_primary_key = false;
  bool is_deferrable = false;
  bool is_deferred = false;   // initially deferred
  bool is_validated = false;  // false for a key added NOT VALID and not validated since
  // false for a NOT ENFORCED key (PostgreSQL 18), which the server never validates either
  bool is_enforced = true;
  // The columns that ON DELETE SET NULL / SET DEFAULT sets; empty for all referencing columns.
  std::vector<std::string> delete_set_columns{};
  bool period = false;  // the last key column is a PERIOD one (a temporal key, PostgreSQL 18)
  std::optional<std::string> comment{};

  bool operator==(const ForeignKeyDef&) const = default;
};

// The foreign keys of one referencing table, the validated checks of the table that call a
// routine needing the table itself (one that takes or returns its row type, for instance): the
// table's file cannot make those, since the routine's file needs the table first; and the
// exclusion constraints of a partitioned table that not every partition's index is attached to
// (added ON ONLY the table): made with the table, they would give every partition made after it
// one, so they are added once the partitions are. One file.
struct TableForeignKeys {
  std::string schema;
  std::string table;                                 // the file stem
  std::vector<ForeignKeyDef> foreign_keys;           // by constraint name
  std::vector<CheckConstraintDef> checks{};          // by constraint name
  std::vector<ExclusionConstraintDef> exclusions{};  // by constraint name

  bool operator==(const TableForeignKeys&) const = default;
};

// The text of one foreign-key file: "alter table" with the qualified table, then one
// "add constraint" clause per key in list order, separated by "," and ended by ";"; then one
// "alter table … add constraint … check …" statement per check, always naming it; then one
// "alter table only … add constraint … exclude …" statement per exclusion constraint; then the
// comment of every key, check and exclusion constraint that has one, and those of the
// exclusion constraints' indexes. A key that references the primary key names no referenced
// columns.
std::string render_foreign_keys(const TableForeignKeys& group);

// The condition, over a check constraint "con" (its table is read from it), that the check
// (valid or not) calls a routine (or names another object) that needs the table, directly or
// through further objects (its row type, an array of it, a type or routine made of those,
// another table whose check needs those): such a check is made by the foreign-key file, not by
// the table's.
std::string check_needs_its_table_condition();

// The condition, over an exclusion constraint "con" of a table's own, that its index is not
// valid: a partitioned table's that not every partition's index is attached to (added ON ONLY
// the table). Such a constraint is made by the foreign-key file, not by the table's.
std::string exclusion_added_apart_condition();

// The query of the foreign-keys pass: the foreign keys that are a table's own (not inherited
// by a partition), of the tables outside the system schemas that are not extension members.
// Columns: "schema", "table_name", "columns" (name[]), "ref_schema", "ref_table",
// "ref_columns" (name[]), "references_primary_key", "match_type", "update_action",
// "delete_action", "is_deferrable", "is_deferred", "is_validated", "constraint_name",
// "delete_set_columns" (name[], NULL for all), "period" and "is_enforced" (always false and
// true before PostgreSQL 18, `pg18_catalog` false) and "comment"; ordered by schema, table and
// constraint name. With given oids in `selection`, only the keys of those tables.
std::string foreign_key_query(bool pg18_catalog, const OidSelection& selection = {});

// The checks of `check_needs_its_table_condition` of the same tables, for their foreign-key
// files. Columns: "schema", "table_name", "constraint_name", "definition" (as
// pg_get_constraintdef prints it) and "comment"; ordered by schema, table and constraint name.
std::string table_checks_query(const OidSelection& selection = {});

// The exclusion constraints of partitioned tables that not every partition's index is attached
// to, of the same tables, for their foreign-key files. Columns: "schema", "table_name",
// "constraint_name", "definition" (as pg_get_constraintdef prints it), "comment" and
// "index_comment"; ordered by schema, table and constraint name.
std::string table_exclusions_query(const OidSelection& selection = {});

// The tables that `foreign_key_query` gives keys of, `table_checks_query` checks of or
// `table_exclusions_query` exclusion constraints of: columns "schema", "table_name", "oid"
// (int4), "has_checks" and "has_exclusions" (the table has checks of `table_checks_query`,
// exclusion constraints of `table_exclusions_query`); ordered by schema and table.
std::string foreign_key_tables_query();

// The live pass "foreign_keys": prints its progress line, lists the tables with foreign keys,
// then, in batches of tables that the connections of a pool share, reads their foreign keys,
// gathers them per (schema, referencing table) and writes one file per table in (schema, table)
// order, skipping a table whose schema is excluded or that is itself excluded
// (`is_object_excluded`); the referenced table is not tested. Returns the first query, column
// or write error.
Result<void> extract_foreign_keys(Client& client, const Settings& settings, const Discoveries& found,
                                  OutputTree& tree);

}  // namespace kt
