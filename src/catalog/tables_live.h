// Tables read from a live server: the catalog queries of the tables pass, the reading of their
// rows into one whole `TableDef` per table, and the pass that writes <schema>/tables/<table>.sql
// for every ordinary and partitioned table (partitions included) outside the system schemas.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;
struct ColumnDef;
struct OidSelection;
struct TableDef;

// ---- Catalog rows ---------------------------------------------------------------------------

// The condition shared by the table query and every detail query: ordinary and partitioned
// tables (alias "c", namespace alias "n") outside the system schemas that no extension owns.
// It follows "\twhere\t\t"; no trailing newline.
std::string tables_query_filter();

// The table query of the pass: one row per table, ordered by schema and name. Columns:
// "schema", "table", "oid" (int4), "is_partition", "is_partitioned", "partition_key",
// "partition_bound", "parent_table" (as `TableDef::parent_table` holds it), "row_security",
// "force_row_security", "reloptions", "toast_reloptions", "owner", "replica_identity" (relreplident),
// "replica_identity_index" (read for an index replica identity only) and "cluster_index" (index
// names, NULL for none), "unlogged" (never for a partitioned table), "attached_apart" (a
// partition whose columns stand in another order than its parent's, or, with
// `not_null_constraints` (PostgreSQL 18), that has a NOT NULL constraint of another name than
// its parent's or not valid on a column whose parent's column has one), "comment" (NULL for
// none). With given oids in `selection`, only those tables; without, all of them.
std::string tables_query();
std::string tables_query(const OidSelection& selection, bool not_null_constraints = false);

// One row of the column query as a column record, from the columns "attname", "type",
// "attnotnull", "default_expr", "attidentity", "attgenerated", "attstorage", "typstorage",
// "attcompression", "attstattarget" and "attoptions". A column that cannot be read as declared
// is an error naming the column.
Result<ColumnDef> column_from_row(const Row& row);

// The flags of a key constraint.
struct KeyDeferrability {
  bool deferrable = false;
  bool deferred = false;

  bool operator==(const KeyDeferrability&) const = default;
};

using PkDeferrabilityMap = std::unordered_map<int32_t, KeyDeferrability>;

// The flags of a key constraint from the columns "condeferrable" and "condeferred" of its row.
Result<KeyDeferrability> key_deferrability(const Row& row);

// Folds rows with the columns "relid" (int4), "condeferrable" and "condeferred" (booleans)
// into the map; a later row for the same relid replaces the earlier one.
Result<void> decode_pk_deferrability_rows(std::span<const Row> rows, PkDeferrabilityMap& map);

// ---- Loading --------------------------------------------------------------------------------

// The tables of one batch, each record whole (columns, keys, constraints, comments,
// privileges), in the table query's order (schema, then name).
class TableRecords {
 public:
  // Adds a record for the table `oid`; the caller adds each oid once.
  TableDef& add(int32_t oid, TableDef table);
  // The record of the table `oid`; null for a table the batch does not write.
  TableDef* find(int32_t oid);
  const TableDef* find(int32_t oid) const;
  const std::vector<TableDef>& tables() const { return tables_; }

 private:
  std::vector<TableDef> tables_;
  std::unordered_map<int32_t, size_t> index_;
};

// Loads the tables of `tables_query_filter` (or those of `selection`) that the exclusion tests
// keep, with their privileges (unless `no_privileges`) and every detail, in one query per
// aspect, one after the other; each query's rows go straight into the records of their tables.
// The first query or column error is returned unchanged.
Result<TableRecords> load_tables(Client& client, const Settings& settings, const Discoveries& found);
Result<TableRecords> load_tables(Client& client, const Settings& settings, const Discoveries& found,
                                 const OidSelection& selection);

// ---- The pass -------------------------------------------------------------------------------

// The live pass "tables": prints its progress line and lists the tables whose schema is not
// excluded and which no exclusion rule names; then, in batches of tables that the connections
// of a pool share, loads them and writes one file per table, in schema and name order. Returns
// the first query, column or write error.
Result<void> extract_tables(Client& client, const Settings& settings, const Discoveries& found,
                            OutputTree& tree);

}  // namespace kt
