#include "dump/kinds/triggers.h"

#include "catalog/triggers.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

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
  if (group == model.triggers().end()) return DecorationFound(Miss::kRelation);
  DecorationTarget target;
  for (TriggerDef* trigger : find_triggers(model, group->second, ref.name)) target.comments.push_back(&trigger->comment);
  if (target.comments.empty()) return DecorationFound(Miss::kObject);
  return DecorationFound(target);
}

}  // namespace

const DumpStep kDumpTriggers = counted_step<&TriggerStore::triggers>(write_triggers, kRoutes, find_trigger);

}  // namespace kt
