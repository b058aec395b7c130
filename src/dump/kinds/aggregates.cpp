#include "dump/kinds/aggregates.h"

#include <string>
#include <utility>

#include "catalog/aggregates.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_aggregates(const Settings& s, const Discoveries& found, OutputTree& tree,
                              const DumpModel& model) {
  for (const auto& [key, overloads] : model.aggregates()) {
    if (is_schema_excluded(s, found, key.first)) continue;
    std::string text = join_overloads(
        overloads, [&](const AggregateDef& a) { return render_aggregate(s.render_options(), a); });
    KT_TRY(write_object_file(tree, key.first, kind_name(TreeKind::kAggregates), key.second, std::move(text)));
  }
  return {};
}

constexpr Route kRoutes[] = {
    {{"CREATE", "AGGREGATE"}, Action::kParse, parse_create_aggregate},
};

}  // namespace

const DumpStep kDumpAggregates = naming(
    counted_step<&AggregateStore::aggregates>(write_aggregates, kRoutes, find_routine<&AggregateStore::aggregates>),
    roles_of<&AggregateStore::aggregates, true>, schemas_of<&AggregateStore::aggregates>);

}  // namespace kt
