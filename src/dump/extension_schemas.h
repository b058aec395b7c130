// The dedicated extension schemas of a dump: schemas an extension lives in that none of the
// dump's own objects use. With no catalog to ask, the dump run finds them by comparing the
// schemas of the dump's extensions with the schemas of its objects.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "dump/model.h"

namespace kt {

struct ExtensionDef;

// The schema of every extension whose schema is not in `used` (byte comparison), in list
// order; one entry per such extension, so a schema may repeat.
std::vector<std::string> schemas_not_in(std::span<const ExtensionDef> extensions,
                                        const std::vector<std::string>& used);

// The schemas of the model's extensions that hold none of its types, domains, sequences,
// tables, views, materialized views, functions, procedures, aggregates, collations or text
// search dictionaries and configurations. Operators, casts, statistics and the objects that
// belong to a table do not count as uses. In extension order, repeats kept.
std::vector<std::string> dump_extension_schemas(const DumpModel& model);

}  // namespace kt
