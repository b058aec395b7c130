#include "dump/extension_schemas.h"

#include <algorithm>

namespace kt {

namespace {

template <class Map>
void append_schemas(const Map& map, std::vector<std::string>& used) {
  for (const auto& [key, _] : map) used.push_back(key.first);
}

}  // namespace

std::vector<std::string> schemas_not_in(std::span<const ExtensionDef> extensions,
                                        const std::vector<std::string>& used) {
  std::vector<std::string> result;
  for (const ExtensionDef& extension : extensions) {
    if (std::find(used.begin(), used.end(), extension.schema) == used.end())
      result.push_back(extension.schema);
  }
  return result;
}

std::vector<std::string> dump_extension_schemas(const DumpModel& model) {
  std::vector<std::string> used;
  append_schemas(model.types, used);
  append_schemas(model.domains, used);
  append_schemas(model.sequences, used);
  append_schemas(model.tables, used);
  append_schemas(model.views, used);
  append_schemas(model.materialized_views, used);
  append_schemas(model.functions, used);
  append_schemas(model.procedures, used);
  append_schemas(model.aggregates, used);
  append_schemas(model.collations, used);
  append_schemas(model.ts_dictionaries, used);
  append_schemas(model.ts_configurations, used);
  // pg_catalog holds the system's own objects besides plpgsql: never an extension's alone.
  used.push_back("pg_catalog");
  return schemas_not_in(model.extensions, used);
}

}  // namespace kt
