#include "dump/kinds/operators.h"

#include "catalog/operators.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_operators(const Settings& s, const Discoveries& found, OutputTree& tree,
                             const DumpModel& model) {
  return write_list(
      s, found, tree, model.operators(), kind_name(TreeKind::kOperators),
      [](const OperatorDef& o) -> std::string_view { return o.schema; },
      [](const OperatorDef& o) { return operator_file_stem(o); },
      [&](const OperatorDef& o) { return render_operator(s.render_options(), o); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "OPERATOR"}, Action::kParse, parse_create_operator},
    {{"ALTER", "OPERATOR", "FAMILY"}, Action::kParse, refuse_alter_operator_family},
};

Result<DecorationFound> find_operator_target(DumpModel& model, Decoration, ObjectKind,
                                             std::string_view reference) {
  OperatorDef* op = find_operator(model.operators(), KT_TRY(parse_operator_ref(reference)));
  if (!op) return DecorationFound(Miss::kObject);
  return DecorationFound(owned_target(*op));
}

}  // namespace

const DumpStep kDumpOperators = naming(
    counted_step<&OperatorStore::operators>(write_operators, kRoutes, find_operator_target),
    roles_of<&OperatorStore::operators, false>, nullptr);

}  // namespace kt
