// Foreign keys read from a live server: the conditions that send a check or an exclusion
// constraint to the foreign-key file, the queries of the pass, and the pass that writes
// <schema>/foreign_keys/<table>.sql for every table outside the system schemas that has foreign
// keys of its own (not the copies partitions inherit) or such checks or exclusion constraints
// (the records and the file text are catalog/foreign_keys.h).
#pragma once

#include <string>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;
struct OidSelection;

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
// constraint name. With given oids in `selection`, only the keys of those tables; without, those
// of all of them.
std::string foreign_key_query(bool pg18_catalog);
std::string foreign_key_query(bool pg18_catalog, const OidSelection& selection);

// The checks of `check_needs_its_table_condition` of the same tables, for their foreign-key
// files. Columns: "schema", "table_name", "constraint_name", "definition" (as
// pg_get_constraintdef prints it) and "comment"; ordered by schema, table and constraint name.
std::string table_checks_query();
std::string table_checks_query(const OidSelection& selection);

// The exclusion constraints of partitioned tables that not every partition's index is attached
// to, of the same tables, for their foreign-key files. Columns: "schema", "table_name",
// "constraint_name", "definition" (as pg_get_constraintdef prints it), "comment" and
// "index_comment"; ordered by schema, table and constraint name.
std::string table_exclusions_query();
std::string table_exclusions_query(const OidSelection& selection);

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
