// Triggers: the record of one user-defined trigger, the per-relation group that makes one
// trigger file, its text, and the live pass that writes <schema>/triggers/<relation>.sql for
// every relation outside the system schemas that has triggers of its own (not the internal
// triggers behind constraints, not the clones a partitioned table's trigger makes on its
// partitions).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// One trigger, as the live pass reads it or the dump import builds it.
struct TriggerDef {
  std::string name;
  std::string definition;  // the complete CREATE [CONSTRAINT] TRIGGER text, with or without ";"
  std::optional<std::string> comment;
  // When the trigger fires, as the catalog's tgenabled letter: "O" (the default: in origin and
  // local sessions), "D" disabled, "R" in replica sessions only, "A" always.
  std::string enabled = "O";
  // A partition's clone of its parent's trigger, kept only because its enabled state differs
  // from the parent's: the file writes that state alone (the parent's file creates the trigger).
  bool inherited = false;

  bool operator==(const TriggerDef&) const = default;
};

// The triggers of one relation (a table, partitioned table, view or foreign table): one file.
struct TableTriggers {
  std::string schema;
  std::string table;                 // relation name; the file stem
  std::vector<TriggerDef> triggers;  // live: by trigger name; dump: statement order

  bool operator==(const TableTriggers&) const = default;
};

// The action of an ALTER TABLE that gives a trigger or rule (`object_word`) the enabled state
// `enabled` (a tgenabled / ev_enabled letter): "disable trigger", "enable replica trigger",
// "enable always trigger", or "enable trigger" for "O" (and any other letter).
std::string enabled_state_clause(std::string_view enabled, std::string_view object_word);

// The text of one trigger file: every definition in list order (trailing white space cut,
// ";" added when missing, otherwise unchanged), then an alter-table statement that sets the
// enabled state of every trigger whose state is not the default and of every clone, then the
// comment statement of every trigger that has one, one item per line.
std::string render_triggers(const TableTriggers& group);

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
