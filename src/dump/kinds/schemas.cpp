#include "dump/kinds/schemas.h"

#include "catalog/schemas.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"
#include "dump/sql.h"

namespace kt {

namespace {

Result<void> write_schemas(const Settings& settings, const Discoveries& found, OutputTree& tree,
                           const DumpModel& model) {
  for (const auto& [name, schema] : model.schemas()) {
    if (!schema_gets_file(settings, found, name)) continue;
    KT_TRY(write_file(tree, name, kind_file(TreeKind::kSchemas),
                      render_schema(settings.render_options(), schema)));
  }
  return {};
}

constexpr Route kRoutes[] = {
    {{"CREATE", "SCHEMA"}, Action::kParse, parse_create_schema},
};

Result<DecorationFound> find_schema(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  auto found = model.schemas().find(unquote_ident(reference));
  if (found == model.schemas().end()) return DecorationFound(Miss::kObject);
  DecorationTarget target = full_target(found->second);
  if (model.implicit_public && found->first == "public") {
    target.privileges = &model.public_acl_statements;
    target.privileges_in_statement_order = true;
  }
  return DecorationFound(target);
}

}  // namespace

const DumpStep kDumpSchemas = naming(
    counted_step<&SchemaStore::schemas>(write_schemas, kRoutes, find_schema),
    roles_of<&SchemaStore::schemas, true>, nullptr);

}  // namespace kt
