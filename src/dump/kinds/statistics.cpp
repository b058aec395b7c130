#include "dump/kinds/statistics.h"

#include "catalog/statistics.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_statistics(const Settings& s, const Discoveries& found, OutputTree& tree,
                              const DumpModel& model) {
  return write_keyed(s, found, tree, model.statistics(), kind_name(TreeKind::kStatistics),
                     [&](const StatisticsDef& x) { return render_statistics(s.render_options(), x); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "STATISTICS"}, Action::kParse, parse_create_statistics},
    {{"ALTER", "STATISTICS"}, Action::kParse, parse_alter_statistics},
};

}  // namespace

const DumpStep kDumpStatistics = naming(
    counted_step<&StatisticsStore::statistics>(
    write_statistics, kRoutes, find_keyed<&StatisticsStore::statistics, owned_target<StatisticsDef>>),
    roles_of<&StatisticsStore::statistics, false>, nullptr);

}  // namespace kt
