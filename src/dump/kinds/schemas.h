// The dump road's part of the schemas: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <map>
#include <string>

#include "catalog/schemas.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct SchemaStore {
  std::map<std::string, SchemaDef> schemas;

  bool operator==(const SchemaStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_schema(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpSchemas;

}  // namespace kt
