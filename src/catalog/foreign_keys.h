// Foreign keys: the record of one foreign-key constraint, the per-table group that makes one
// file, and its text (one alter-table statement adding every key of the table, then the checks
// and exclusion constraints the table's own file cannot hold), which the live pass
// (catalog/foreign_keys_live.h) and the dump import both render.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/tables.h"

namespace kt {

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

}  // namespace kt
