#include "dump/kinds/policies.h"

#include <algorithm>

#include "catalog/policies.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_policies(const Settings& s, const Discoveries& found, OutputTree& tree,
                            const DumpModel& model) {
  return write_list(
      s, found, tree, model.policies(), kind_name(TreeKind::kPolicies),
      [](const PolicyDef& p) -> std::string_view { return p.schema; },
      [](const PolicyDef& p) { return policy_file_stem(p); },
      [](const PolicyDef& p) { return render_policy(p); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "POLICY"}, Action::kParse, parse_create_policy},
};

Result<DecorationFound> find_policy(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  const NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
  PolicyDef* policy = find_noted_policy(model, ref.name, ref.schema, ref.relation);
  if (!policy) return DecorationFound(Miss::kObject);
  return DecorationFound(comment_target(*policy));
}

}  // namespace

const DumpStep kDumpPolicies = counted_step<&PolicyStore::policies>(write_policies, kRoutes, find_policy);

}  // namespace kt
