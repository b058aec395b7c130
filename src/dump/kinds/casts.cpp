#include "dump/kinds/casts.h"

#include "catalog/casts.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_casts(const Settings& s, const Discoveries& found, OutputTree& tree,
                         const DumpModel& model) {
  for (const CastDef& cast : model.casts()) KT_TRY(write_cast(s, found, tree, cast));
  return {};
}

constexpr Route kRoutes[] = {
    {{"CREATE", "CAST"}, Action::kParse, parse_create_cast},
};

Result<DecorationFound> cast_target(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  CastDef* cast = KT_TRY(find_cast(model, reference));
  if (!cast) return DecorationFound(Miss::kObject);
  return DecorationFound(comment_target(*cast));
}

}  // namespace

const DumpStep kDumpCasts = counted_step<&CastStore::casts>(write_casts, kRoutes, cast_target);

}  // namespace kt
