#include "dump/kinds/collations.h"

#include "catalog/collations.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_collations(const Settings& s, const Discoveries& found, OutputTree& tree,
                              const DumpModel& model) {
  return write_keyed(s, found, tree, model.collations(), kind_name(TreeKind::kCollations),
                     [&](const CollationDef& c) { return render_collation(s.render_options(), c); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "COLLATION"}, Action::kParse, parse_create_collation},
};

}  // namespace

const DumpStep kDumpCollations = naming(
    counted_step<&CollationStore::collations>(
    write_collations, kRoutes, find_keyed<&CollationStore::collations, owned_target<CollationDef>>),
    roles_of<&CollationStore::collations, false>, schemas_of<&CollationStore::collations>);

}  // namespace kt
