/*
 * Builds the text of one relation's trigger file from its group of triggers. Three passes over the
 * same list collect the definitions, then the enabled states, then the comments, so that a trigger
 * is created before a later statement refers to it.
 */
#include "catalog/triggers.h"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "base/text.h"
#include "catalog/indexes.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

// An unknown letter falls through to the plain enable form, the same as "O".
std::string enabled_state_clause(std::string_view enabled, std::string_view object_word) {
  if (enabled == "D") return fmt::format("disable {}", object_word);
  if (enabled == "R") return fmt::format("enable replica {}", object_word);
  if (enabled == "A") return fmt::format("enable always {}", object_word);
  return fmt::format("enable {}", object_word);
}

std::string render_triggers(const TableTriggers& group) {
  std::vector<std::string> items;
  items.reserve(group.triggers.size() * 2);
  for (const TriggerDef& trigger : group.triggers)
    if (!trigger.inherited) items.push_back(terminated_statement(trigger.definition));
  // A clone is written even with state "O": if the parent's trigger is disabled, the clone has to
  // be enabled again explicitly.
  for (const TriggerDef& trigger : group.triggers)
    if (trigger.inherited || trigger.enabled != "O")
      items.push_back(fmt::format("alter table\t\t{}\n\t{}\t{};", qualified_name(group.schema, group.table),
                                  enabled_state_clause(trigger.enabled, "trigger"),
                                  quote_ident(trigger.name)));
  // A clone's comment is left out, as this file does not create that trigger.
  for (const TriggerDef& trigger : group.triggers)
    if (trigger.comment && !trigger.inherited)
      items.push_back(fmt::format("comment on trigger\t{}\n\ton\t\t{}\n\tis\t\t{};",
                                  quote_ident(trigger.name), qualified_name(group.schema, group.table),
                                  quote_literal(*trigger.comment)));
  return join(items, "\n") + "\n";
}

}  // namespace kt
