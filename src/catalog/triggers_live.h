// Triggers read from a live server: the query of the pass and the pass that writes
// <schema>/triggers/<relation>.sql for every relation outside the system schemas that has
// triggers of its own (the records and the file text are catalog/triggers.h).
#pragma once

#include <string>

#include "base/error.h"
#include "catalog/triggers.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The query of the triggers pass: the triggers that are not internal, of the relations outside
// the system schemas that are not extension members; a partition's clone of its parent's trigger
// only when its enabled state differs from the parent's. Columns: "schema", "table_name",
// "trigger_name", "definition", "comment" (NULL when none), "enabled" (the tgenabled letter),
// "inherited" (true for a clone); ordered by schema, relation and trigger name.
std::string trigger_query();

// The live pass "triggers": prints its progress line, reads the triggers, gathers them per
// (schema, relation) and writes one file per relation in (schema, relation) order, skipping a
// relation whose schema is excluded or that is itself excluded (`is_object_excluded`).
// Returns the first query, column or write error.
Result<void> extract_triggers(Client& client, const Settings& settings, const Discoveries& found,
                              OutputTree& tree);

}  // namespace kt
