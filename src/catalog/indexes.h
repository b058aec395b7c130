// Indexes: the record of one stand-alone index, the per-table group that makes one index file,
// its text, and the live pass that writes <schema>/indexes/<table>.sql for every relation
// outside the system schemas that has indexes of its own (indexes behind primary-key, unique
// and exclusion constraints belong to the table's file; indexes attached to a partitioned
// index are written once, with the partitioned table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection.h"
#include "error.h"
#include "settings.h"

namespace kt {

class OutputTree;

// One index, as the live pass reads it or the dump import builds it.
struct IndexDef {
  std::string name;        // unqualified
  std::string definition;  // the complete CREATE INDEX text, with or without a final ";"
  std::optional<std::string> comment;
  // The statistics targets set on its columns (ALTER INDEX … ALTER COLUMN n SET STATISTICS t):
  // (column number, target), by column number.
  std::vector<std::pair<int32_t, int32_t>> column_statistics{};
  // An index of a partitioned table that stays on that table alone (CREATE INDEX … ON ONLY): it
  // is not valid, for some partition has no index attached to it. Its file keeps ON ONLY, and
  // the partitions' indexes that are attached to it are written with their own tables.
  bool only = false;
  // For a partition's index attached to such an index: the partitioned index, as SQL
  // (`"schema"."index"`); empty otherwise.
  std::string attached_to{};

  bool operator==(const IndexDef&) const = default;
};

// The indexes of one relation (a table, partitioned table or materialized view): one file.
struct TableIndexes {
  std::string schema;  // schema of the relation and of its indexes
  std::string table;   // relation name; the file stem
  // Live: the non-unique indexes by name, then the unique ones by name. Dump: statement order.
  std::vector<IndexDef> indexes;
  // The index of the list that is the table's replica identity (REPLICA IDENTITY USING INDEX)
  // and the one the table is clustered on; empty for none. The file that makes the index names
  // it so (the table's file names only the indexes it makes itself); never for a materialized
  // view.
  std::string replica_identity_index{};
  std::string cluster_index{};

  bool operator==(const TableIndexes&) const = default;
};

// A definition as one statement of an index or trigger file: trailing white space cut, then
// ";" appended unless the text already ends with one.
std::string terminated_statement(std::string_view definition);

// The text of one index file: every definition in list order (the first " ON ONLY " made
// " ON " unless the index is `only`, trailing white space cut, ";" added when missing), then the
// statements that attach the indexes that are `attached_to` a partitioned index, the statistics targets of the
// indexes' columns, the statements that make the table's replica identity and its clustering
// index the ones the group names, then the comment statement of every index that has one, one
// item per line.
std::string render_indexes(const TableIndexes& group);

// The query of the indexes pass: the indexes that are not primary keys, back no primary-key,
// unique or exclusion constraint and are not attached to a valid partitioned parent index, of
// the relations outside the system schemas that are not extension members. Columns: "schema",
// "table_name", "index_name", "oid" (the index's, int4), "comment" (NULL when none), "only"
// (an index of a partitioned table that is not valid), "attached_to" (the partitioned index it
// is attached to, as `IndexDef::attached_to` holds it; NULL for none),
// "replica_identity" and "clustered" (the index is the replica identity, or the clustering
// index, of a table; false for a materialized view's) and "statistics" (the columns' statistics
// targets as "number target" texts, NULL for none); ordered by schema and table, then the
// non-unique indexes before the unique ones, each by name.
std::string index_query();

// The CREATE INDEX text of each index of the oid[] parameter: columns "oid" (int4) and
// "definition".
std::string index_definitions_query();

// The live pass "indexes": prints its progress line, reads the indexes, gathers them per
// (schema, table), leaves out a relation whose schema is excluded or that is itself excluded
// (`is_object_excluded`), then reads the definitions and writes one file per relation, in
// batches of relations that the connections of a pool share. Returns the first query, column
// or write error.
Result<void> extract_indexes(Client& client, const Settings& settings, OutputTree& tree);

}  // namespace kt
