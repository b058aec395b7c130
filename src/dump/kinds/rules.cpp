#include "dump/kinds/rules.h"

#include "catalog/rules.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_rules(const Settings& s, const Discoveries& found, OutputTree& tree,
                         const DumpModel& model) {
  return write_list(
      s, found, tree, model.rules(), kind_name(TreeKind::kRules),
      [](const RuleDef& r) -> std::string_view { return r.schema; },
      [](const RuleDef& r) { return rule_file_stem(r); }, [](const RuleDef& r) { return render_rule(r); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "RULE"}, Action::kParse, parse_create_rule},
};

Result<DecorationFound> find_rule_target(DumpModel& model, Decoration, ObjectKind,
                                         std::string_view reference) {
  const NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
  RuleDef* rule = find_noted_rule(model, ref.name, ref.schema, ref.relation);
  if (!rule) return DecorationFound(Miss::kObject);
  return DecorationFound(comment_target(*rule));
}

}  // namespace

const DumpStep kDumpRules = counted_step<&RuleStore::rules>(write_rules, kRoutes, find_rule_target);

}  // namespace kt
