#include "dump/kinds/materialized_views.h"

#include "catalog/views.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_materialized_views(const Settings& s, const Discoveries& found, OutputTree& tree,
                                      const DumpModel& model) {
  return write_keyed(s, found, tree, model.materialized_views(), kind_name(TreeKind::kMaterializedViews),
                     [&](const ViewDef& v) { return render_materialized_view(s.render_options(), v); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "MATERIALIZED", "VIEW"}, Action::kParse, parse_create_matview},
};

}  // namespace

const DumpStep kDumpMaterializedViews = naming(
    counted_step<&MaterializedViewStore::materialized_views>(
    write_materialized_views, kRoutes, find_keyed<&MaterializedViewStore::materialized_views, full_target<ViewDef>>),
    roles_of<&MaterializedViewStore::materialized_views, true>, schemas_of<&MaterializedViewStore::materialized_views>);

}  // namespace kt
