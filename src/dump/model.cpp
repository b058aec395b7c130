#include "dump/model.h"

namespace kt {

std::string_view skipped_kind_name(SkippedKind kind) {
  switch (kind) {
    case SkippedKind::kEventTriggers:
      return "event triggers";
    case SkippedKind::kPublications:
      return "publications";
    case SkippedKind::kSubscriptions:
      return "subscriptions";
    case SkippedKind::kForeignDataWrappers:
      return "foreign-data wrappers";
    case SkippedKind::kForeignServers:
      return "foreign servers";
    case SkippedKind::kUserMappings:
      return "user mappings";
    case SkippedKind::kSecurityLabels:
      return "security labels";
  }
  return "objects";
}

void count_skipped(DumpModel& model, SkippedKind kind) {
  ++model.skipped_statements[static_cast<size_t>(kind)];
}

bool holds_created_objects(const DumpModel& model) {
  const size_t implicit_schemas = model.implicit_public ? 1 : 0;
  const size_t implicit_extensions = model.implicit_plpgsql ? 1 : 0;
  return model.schemas.size() != implicit_schemas || model.extensions.size() != implicit_extensions ||
         !model.operators.empty() || !model.casts.empty() || !model.policies.empty() ||
         !model.rules.empty() || !model.default_privileges_in_schema.empty() ||
         !model.default_privileges_role_wide.empty() || !model.types.empty() || !model.domains.empty() ||
         !model.sequences.empty() || !model.tables.empty() || !model.views.empty() ||
         !model.materialized_views.empty() || !model.functions.empty() || !model.procedures.empty() ||
         !model.aggregates.empty() || !model.collations.empty() || !model.statistics.empty() ||
         !model.indexes.empty() || !model.triggers.empty() || !model.foreign_keys.empty() ||
         !model.ts_dictionaries.empty() || !model.ts_configurations.empty();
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
  return model;
}

}  // namespace kt
