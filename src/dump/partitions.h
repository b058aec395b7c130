// Finishing a parsed dump, partitions: which partitioned indexes are valid (and what that
// makes of the partitions' indexes and of a partitioned table's exclusion constraints), and
// what each partition declares of its own rather than takes from its parent.
#pragma once

#include <string>

#include "catalog/tables.h"
#include "dump/model.h"

namespace kt {

// The name of a column's NOT NULL constraint: its own, else the one the server gives it.
std::string not_null_name_of(const TableDef& table, const ColumnDef& column);

// The partitioned indexes that are valid, made on the whole hierarchy (the partitions' indexes
// of the names the server gives them left out, the others taken up by their parents' files),
// and those that are not, left ON ONLY with the partitions' indexes attached to them; a
// partitioned table's exclusion constraint that is not valid goes to its foreign-key file.
void finish_partitioned_indexes(DumpModel& model);

// For every partition whose parent the dump makes: the NOT NULL constraints not valid that it
// takes from its parent, whether its primary key is its own, and only what it declares of its
// own (unique constraints, checks, exclusions, NOT NULL, column defaults and settings), or,
// for one attached apart, its columns as they stand.
void finish_partitions(DumpModel& model);

}  // namespace kt
