#include "dump/kinds/views.h"

#include "catalog/views.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_views(const Settings& s, const Discoveries& found, OutputTree& tree,
                         const DumpModel& model) {
  return write_keyed(s, found, tree, model.views(), kind_name(TreeKind::kViews),
                     [&](const ViewDef& v) { return render_view(s.render_options(), v); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "VIEW"}, Action::kParse, parse_create_view},
    {{"CREATE", "OR", "REPLACE", "VIEW"}, Action::kParse, parse_create_view},
};

}  // namespace

const DumpStep kDumpViews = naming(
    counted_step<&ViewStore::views>(
    write_views, kRoutes, find_keyed<&ViewStore::views, full_target<ViewDef>>),
    roles_of<&ViewStore::views, true>, schemas_of<&ViewStore::views>);

}  // namespace kt
