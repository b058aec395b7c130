// The dump road's part of the aggregates: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the parsers and routes of its statements and the lookup of
// the record a decoration names (dump/steps.h).
#pragma once

#include <map>
#include <vector>

#include "catalog/aggregates.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct AggregateStore {
  std::map<DumpKey, std::vector<AggregateDef>> aggregates;

  bool operator==(const AggregateStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_aggregate(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpAggregates;

}  // namespace kt
