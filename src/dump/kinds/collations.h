// The dump road's part of the collations: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the parsers and routes of its statements and the lookup of
// the record a decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/collations.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct CollationStore {
  std::map<DumpKey, CollationDef> collations;

  bool operator==(const CollationStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_collation(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpCollations;

}  // namespace kt
