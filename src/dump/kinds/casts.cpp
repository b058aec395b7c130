#include "dump/kinds/casts.h"

#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_casts(const Settings& s, OutputTree& tree, const DumpModel& model) {
  for (const CastDef& cast : model.casts) KT_TRY(write_cast(s, tree, cast));
  return {};
}

constexpr Route kRoutes[] = {
    {{"CREATE", "CAST"}, Action::kParse, parse_create_cast},
};

// A cast's record carries no comment.
Result<DecorationFound> find_cast(DumpModel&, Decoration, ObjectKind, std::string_view) {
  return DecorationFound(SkippedTarget{});
}

}  // namespace

const DumpStep kDumpCasts = counted_step<&DumpModel::casts>(write_casts, kRoutes, find_cast);

}  // namespace kt
