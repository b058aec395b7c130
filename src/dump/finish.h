// Finishing a parsed dump: the facts that only the whole dump tells (privileges as differences
// from the defaults, what a partition inherits, foreign keys that reference a primary key, the
// order of overloads, the columns a CHECK constraint uses), filled in once after the last
// statement so the records match the ones the live passes read from the catalog. This unit
// holds the sequence; each step lives in the unit of its concern (acl, partitions,
// constraints, overloads; expressions for the reading of expressions they share).
#pragma once

#include "dump/model.h"

namespace kt {

// Fills in, in this order: every record's privileges, replayed against the default access list
// of its kind and owner (and those of the implicit schema public against a new database's);
// the default privileges, the dump's grants and revokes replayed into the stored lists, with
// the built-in rows beside them; which partitioned indexes are valid (a partitioned table's
// exclusion constraint that is not goes to its foreign-key file); for partitions, whether the
// primary key is their own and what they declare of their own rather than take from their
// parent (unique constraints, checks, exclusions, NOT NULL, column defaults and settings); for
// foreign keys, whether they reference exactly the referenced table's primary key; a stable
// order for the overloads of functions, procedures and aggregates; the column each CHECK
// constraint is named after by default (the one column it uses; none when it uses none or
// several); whether another constraint of the schema has the name of a check or NOT NULL
// constraint.
void finish_dump_tree(DumpModel& model);

}  // namespace kt
