/*
 * Turns each CREATE TRIGGER statement into a record that keeps the statement's text whole,
 * appended to its table's group in statement order. Parsing notes the trigger's position in that
 * group beside its definition, and find_triggers later goes straight to the noted position,
 * scanning the group only when the record there doesn't match. Decorations reach a trigger's
 * comment through find_trigger, which builds on that lookup, and write_triggers renders the
 * finished groups.
 */
#include "dump/kinds/triggers.h"

#include <string>
#include <utility>

#include "catalog/triggers.h"
#include "dump/kinds/common.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decoration_targets.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// CREATE [CONSTRAINT] TRIGGER

Result<void> parse_create_trigger(DumpModel& model, const DumpStatement& statement) {
  std::string_view after = KT_TRY(after_keyword(statement.text, "TRIGGER", "expected TRIGGER"));
  NameOnTable trigger =
      KT_TRY(read_name_on_table(after, "ON", "expected `ON <table>` on a CREATE TRIGGER", false));
  const DumpKey table{trigger.schema, trigger.table};
  auto group_at = model.triggers().find(table);
  // The position the new record will take: 0 for a table's first trigger, 2 when the group already
  // holds two. It must be read before the push_back below.
  const size_t count = group_at == model.triggers().end() ? 0 : group_at->second.triggers.size();
  // The key includes the table because two tables may each have a trigger of the same name.
  // Defining comes before the group is created, so a failure here leaves no empty group behind.
  KT_TRY(model.definitions.define({Namespace::kTrigger, trigger.schema, trigger.name, trigger.table},
                                  {statement.line, DefinitionKind::kTrigger, count}));
  auto [entry, created] = model.triggers().try_emplace(table);
  TableTriggers& group = entry->second;
  if (created) {
    group.schema = trigger.schema;
    group.table = trigger.table;
  }
  group.triggers.push_back(TriggerDef{std::move(trigger.name), statement.text, std::nullopt});
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_triggers(const Settings& s, const Discoveries& found, OutputTree& tree,
                            const DumpModel& model) {
  return write_table_groups(s, found, tree, model.triggers(), kind_name(TreeKind::kTriggers),
                            [](const TableTriggers& g) { return render_triggers(g); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "TRIGGER"}, Action::kParse, parse_create_trigger},
    {{"CREATE", "CONSTRAINT", "TRIGGER"}, Action::kParse, parse_create_trigger},
};

Result<DecorationFound> find_trigger(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  const NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
  auto group = model.triggers().find(DumpKey{ref.schema, ref.relation});
  // A table without a group is reported as a missing relation, a group without the name as a
  // missing object.
  if (group == model.triggers().end()) return DecorationFound(Miss::kRelation);
  DecorationTarget target;
  // The target points into the group's vector, so it must be used before another trigger is
  // appended there.
  for (TriggerDef* trigger : find_triggers(model, group->second, ref.name)) target.comments.push_back(&trigger->comment);
  if (target.comments.empty()) return DecorationFound(Miss::kObject);
  return DecorationFound(target);
}

}  // namespace

const DumpStep kDumpTriggers = counted_step<&TriggerStore::triggers>(write_triggers, kRoutes, find_trigger);

std::vector<TriggerDef*> find_triggers(DumpModel& model, TableTriggers& group, std::string_view name) {
  const size_t position =
      noted_position(model, {Namespace::kTrigger, group.schema, name, group.table});
  // The position is checked against both the size and the name before use, so a stale or absent
  // note falls through to the scan.
  if (position < group.triggers.size() && group.triggers[position].name == name) return {&group.triggers[position]};
  std::vector<TriggerDef*> found;
  for (TriggerDef& trigger : group.triggers)
    if (trigger.name == name) found.push_back(&trigger);
  return found;
}

}  // namespace kt
