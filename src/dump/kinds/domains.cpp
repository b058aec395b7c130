#include "dump/kinds/domains.h"

#include "catalog/domains.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_domains(const Settings& s, const Discoveries& found, OutputTree& tree,
                           const DumpModel& model) {
  return write_keyed(s, found, tree, model.domains(), kind_name(TreeKind::kDomains),
                     [&](const DomainDef& d) { return render_domain(s.render_options(), d); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "DOMAIN"}, Action::kParse, parse_create_domain},
    {{"ALTER", "DOMAIN"}, Action::kParse, parse_alter_domain},
};

}  // namespace

const DumpStep kDumpDomains = naming(
    counted_step<&DomainStore::domains>(
    write_domains, kRoutes, find_keyed<&DomainStore::domains, full_target<DomainDef>>),
    roles_of<&DomainStore::domains, true>, schemas_of<&DomainStore::domains>);

}  // namespace kt
