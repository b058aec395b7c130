// Triggers: the record of one user-defined trigger, the per-relation group that makes one
// trigger file, its text, and the live pass that writes <schema>/triggers/<relation>.sql for
// every relation outside the system schemas that has triggers of its own (not the internal
// triggers behind constraints, not the clones a partitioned table's trigger makes on its
// partitions).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "connection.h"
#include "error.h"
#include "settings.h"

namespace kt {

// One trigger, as the live pass reads it or the dump import builds it.
struct TriggerDef {
  std::string name;
  std::string definition;  // the complete CREATE [CONSTRAINT] TRIGGER text, with or without ";"
  std::optional<std::string> comment;

  bool operator==(const TriggerDef&) const = default;
};

// The triggers of one relation (a table, partitioned table, view or foreign table): one file.
struct TableTriggers {
  std::string schema;
  std::string table;                 // relation name; the file stem
  std::vector<TriggerDef> triggers;  // live: by trigger name; dump: statement order

  bool operator==(const TableTriggers&) const = default;
};

// The text of one trigger file: every definition in list order (trailing white space cut,
// ";" added when missing, otherwise unchanged), then the comment statement of every trigger
// that has one, one item per line.
std::string render_triggers(const TableTriggers& group);

// The query of the triggers pass: the triggers that are neither internal nor clones of a
// parent's trigger, of the relations outside the system schemas that are not extension
// members. Columns: "schema", "table_name", "trigger_name", "definition", "comment" (NULL when
// none); ordered by schema, relation and trigger name.
std::string trigger_query();

// The live pass "triggers": prints its progress line, reads the triggers, gathers them per
// (schema, relation) and writes one file per relation in (schema, relation) order, skipping a
// relation whose schema is excluded or that is itself excluded (`is_object_excluded`).
// Returns the first query, column or write error.
Result<void> extract_triggers(Client& client, const Settings& settings);

}  // namespace kt
