#include "dump/kinds/types.h"

#include "catalog/domains.h"
#include "catalog/types.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_types(const Settings& s, const Discoveries& found, OutputTree& tree,
                         const DumpModel& model) {
  return write_keyed(s, found, tree, model.types(), kind_name(TreeKind::kTypes),
                     [&](const TypeDef& t) { return render_type(s.render_options(), t); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "TYPE"}, Action::kParse, parse_create_type},
};

Result<DecorationFound> find_type(DumpModel& model, Decoration decoration, ObjectKind,
                                  std::string_view reference) {
  const DumpKey key = KT_TRY(qualified_reference(reference));
  if (auto type = model.types().find(key); type != model.types().end())
    return DecorationFound(full_target(type->second));
  // pg_dump grants on a domain as on a type.
  if (decoration == Decoration::kPrivileges) return keyed_target(model.domains(), key, full_target<DomainDef>);
  return DecorationFound(Miss::kObject);
}

}  // namespace

const DumpStep kDumpTypes = naming(
    counted_step<&TypeStore::types>(write_types, kRoutes, find_type),
    roles_of<&TypeStore::types, true>, schemas_of<&TypeStore::types>);

}  // namespace kt
