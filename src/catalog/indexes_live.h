// Indexes read from a live server: the queries of the pass and the pass that writes
// <schema>/indexes/<table>.sql for every relation outside the system schemas that has indexes
// of its own (the records, the file text and the partitions' indexes that a partitioned
// index takes up are catalog/indexes.h).
#pragma once

#include <string>

#include "base/error.h"
#include "catalog/indexes.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The query of the indexes pass: the indexes that are not primary keys, back no primary-key,
// unique or exclusion constraint and are not attached to a valid partitioned parent index, of
// the relations outside the system schemas that are not extension members. Columns: "schema",
// "table_name", "index_name", "oid" (the index's, int4), "unique", "comment" (NULL when none),
// "only" (an index of a partitioned table that is not valid), "attached_to" (the partitioned index it
// is attached to, as `IndexDef::attached_to` holds it; NULL for none),
// "replica_identity" and "clustered" (the index is the replica identity, or the clustering
// index, of a table; false for a materialized view's) and "statistics" (the columns' statistics
// targets as "number target" texts, NULL for none); ordered by schema and table, then the
// non-unique indexes before the unique ones, each by name.
std::string index_query();

// The query of the partitions' indexes: the plain ones attached to a valid partitioned index,
// and those of the primary-key, unique and exclusion constraints of a partition's own attached
// to a partitioned index, of the same relations. The columns of `index_query` but "only" and
// "attached_to", and "parent_schema" and "parent_name" (the partitioned index), "constraint"
// (the index is a constraint's) and "definition" (the CREATE INDEX text of a plain one, NULL
// for a constraint's); ordered by schema, table and name.
std::string partition_index_query();

// The CREATE INDEX text of each index of the oid[] parameter: columns "oid" (int4) and
// "definition".
std::string index_definitions_query();

// The live pass "indexes": prints its progress line, reads the indexes, gathers them per
// (schema, table), leaves out a relation whose schema is excluded or that is itself excluded
// (`is_object_excluded`), then reads the definitions and writes one file per relation, in
// batches of relations that the connections of a pool share. Returns the first query, column
// or write error.
Result<void> extract_indexes(Client& client, const Settings& settings, const Discoveries& found,
                             OutputTree& tree);

}  // namespace kt
