#include "dump/extension_schemas.h"

#include <algorithm>

#include "catalog/extensions.h"
#include "catalog/schemas.h"
#include "dump/registry.h"

namespace kt {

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
  for (const KindBinding& kind : kKindBindings)
    if (kind.dump->schemas) kind.dump->schemas(model, used);
  // pg_catalog holds the system's own objects besides plpgsql: never an extension's alone.
  used.push_back("pg_catalog");
  return schemas_not_in(model.extensions(), used);
}

}  // namespace kt
