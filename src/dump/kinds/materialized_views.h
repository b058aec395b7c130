// The dump road's part of the materialized views: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the parsers and routes of its statements and the lookup of
// the record a decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/materialized_views.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct MaterializedViewStore {
  std::map<DumpKey, ViewDef> materialized_views;

  bool operator==(const MaterializedViewStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_matview(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpMaterializedViews;

}  // namespace kt
