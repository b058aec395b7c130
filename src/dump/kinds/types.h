// The dump road's part of the types: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/types.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct TypeStore {
  std::map<DumpKey, TypeDef> types;

  bool operator==(const TypeStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_type(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpTypes;

}  // namespace kt
