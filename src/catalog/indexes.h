// Indexes: the record of one stand-alone index, the per-table group that makes one index file,
// and its text, which the live pass (catalog/indexes_live.h) and the dump import both render
// (indexes behind primary-key, unique and exclusion constraints belong to the table's file;
// indexes attached to a partitioned index are written once, with the partitioned table).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/name_key.h"
#include "config/discoveries.h"
#include "config/settings.h"

namespace kt {

// A partition's index that the making of a partitioned table's index takes up: made on the
// whole hierarchy, the index attaches the matching index a partition has rather than make one.
struct TakenIndex {
  std::string parent;  // the partitioned index it is attached to, as SQL (`"schema"."index"`)
  std::string index;   // the partition's index, as SQL
  std::string schema;  // the partition's schema and name
  std::string table;

  bool operator==(const TakenIndex&) const = default;
};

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
  // A partition's index of a name of its own attached to a valid partitioned index, which takes
  // it up by that name: made IF NOT EXISTS, for making the partitioned index makes one of that
  // name where another relation has the name the server would give it first.
  bool if_not_exists = false;
  // The partitions' indexes that the tree makes apart and that making this index, or an index
  // that its making makes on a partition between, takes up: one of a name of its own, or the
  // index of a primary key, unique or exclusion constraint of the partition's own. Each is
  // attached by name after the definitions, so that the file loads only once they exist and the
  // server makes none of them again; by index, then parent.
  std::vector<TakenIndex> takes{};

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
// " ON " unless the index is `only`, IF NOT EXISTS after CREATE [UNIQUE] INDEX where the index is
// made so, trailing white space cut, ";" added when missing), then the
// statements that attach the indexes that are `attached_to` a partitioned index, those that
// attach the indexes the group's indexes take, the statistics targets of the indexes' columns, the statements that make the table's replica identity and its clustering
// index the ones the group names, then the comment statement of every index that has one, one
// item per line.
std::string render_indexes(const TableIndexes& group);

// `render_indexes` of the group as a run writes it: without the indexes it takes on partitions
// that the run excludes, which it does not write.
std::string render_index_file(const Settings& settings, const Discoveries& found, const TableIndexes& group);

// ---- Partitions' indexes --------------------------------------------------------------------
//
// Making an index on a partitioned table makes one on each partition (and `partition of`, or
// the attachment of a partition, copies the parent's), named by the server: such an index of
// the name the server gives it is left to the server, as the index of a constraint the
// partition takes from its parent is; an index of another name is made apart, on its own
// table, and taken up by name by the file that makes its parent; so is the index of a
// partition's own constraint attached to a plain index of the parent.

// Whether making the partitioned index that the index `index` of the table `table` (made by
// `definition`, a CREATE INDEX statement) is attached to makes it as it is: its name is the one
// the server gives it (`server_index_name`).
bool server_names_partition_index(std::string_view table, std::string_view index, std::string_view definition);

// A partition's index that the tree makes apart, attached to a partitioned index: (schema,
// name) of both indexes, and the partition.
struct PartitionIndexLink {
  NameKey index;
  NameKey parent;
  NameKey table;
};

// Gives every index whose making takes up one of `apart` its `TakenIndex`: the index whose file
// makes that one's parent, the parent itself unless `left_to_server` holds it (a partition's
// index the server makes, with its own parent), else the first up from it that it does not
// hold. `find` gives the record of an index by (schema, name), or null for one the tree does
// not write (whose takes are dropped). Each list of takes ends in order.
void add_taken_indexes(const std::map<NameKey, NameKey>& left_to_server, const std::vector<PartitionIndexLink>& apart,
                       const std::function<IndexDef*(const NameKey&)>& find);

}  // namespace kt
