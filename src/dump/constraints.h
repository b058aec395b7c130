// Finishing a parsed dump, constraints: the checks whose table file would need objects that
// need the table, foreign keys that reference a primary key, the column a check is named
// after, and the check and NOT NULL names another constraint of the schema shares.
#pragma once

#include "dump/model.h"

namespace kt {

// Moves to its table's foreign-key file every check that needs objects that need its table.
void finish_checks_needing_their_tables(DumpModel& model);

// Marks the foreign keys that reference exactly the referenced table's primary key.
void finish_foreign_keys(DumpModel& model);

// The column each CHECK constraint is named after by default: the one column it uses, none
// when it uses none or several.
void finish_check_columns(DumpModel& model);

// Marks the checks and (in a dump of PostgreSQL 18 or later) the NOT NULL constraints whose
// name another constraint of the schema has too, not counting partitions' copies of their
// parents' constraints.
void finish_shared_constraint_names(DumpModel& model);

}  // namespace kt
