/*
 * Finds extension schemas that the dump's own objects leave unused, by gathering the schemas each
 * kind reports and keeping the extensions whose schema is not among them.
 */
#include "dump/extension_schemas.h"

#include <algorithm>

#include "catalog/extensions.h"
#include "catalog/schemas.h"
#include "dump/kinds/extensions.h"
#include "dump/steps.h"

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
  // A kind without a schemas hook adds nothing, so its objects alone do not keep an extension's
  // schema from being listed.
  for (const DumpStepRow& row : dump_step_rows())
    if (row.step->schemas) row.step->schemas(model, used);
  // pg_catalog holds the system's own objects besides plpgsql: never an extension's alone.
  used.push_back("pg_catalog");
  return schemas_not_in(model.extensions(), used);
}

}  // namespace kt
