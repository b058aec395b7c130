// Triggers: the record of one user-defined trigger, the per-relation group that makes one
// trigger file, and its text, which the live pass (catalog/triggers_live.h) and the dump import
// both render (not the internal triggers behind constraints, not the clones a partitioned
// table's trigger makes on its partitions).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt {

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

}  // namespace kt
