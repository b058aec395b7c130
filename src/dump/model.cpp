#include "dump/model.h"

namespace kt {

void count_skipped(DumpModel& model, SkippedKind kind, std::string identity) {
  model.skipped_objects[static_cast<size_t>(kind)].insert(std::move(identity));
}

size_t role_wide_default_privilege_count(const DumpModel& model) {
  std::set<std::pair<std::string_view, std::string_view>> settings;
  for (const DefaultPrivilegeRecord& record : model.default_privileges_role_wide)
    settings.emplace(record.for_role, record.objtype);
  return settings.size();
}

LeftOutCounts skipped_counts(const DumpModel& model) {
  LeftOutCounts counts{};
  for (size_t kind = 0; kind < kLeftOutKindCount; ++kind) counts[kind] = model.skipped_objects[kind].size();
  return counts;
}

bool holds_created_objects(const DumpModel& model) {
  const size_t implicit_schemas = model.implicit_public ? 1 : 0;
  const size_t implicit_extensions = model.implicit_plpgsql ? 1 : 0;
  return model.schemas.size() != implicit_schemas || model.extensions.size() != implicit_extensions ||
         !model.empty_except<SchemaStore, ExtensionStore>();
}

DumpModel new_dump_model() {
  DumpModel model;
  SchemaDef public_schema;
  public_schema.name = "public";
  public_schema.owner = "pg_database_owner";
  public_schema.comment = "standard public schema";
  model.schemas.emplace(public_schema.name, std::move(public_schema));
  model.implicit_public = true;
  model.extensions.push_back(ExtensionDef{"plpgsql", "pg_catalog"});
  model.implicit_plpgsql = true;
  model.orders_at_finish = true;
  return model;
}

}  // namespace kt
