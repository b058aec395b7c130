// The dump road's part of the extended statistics: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/statistics.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct StatisticsStore {
  std::map<DumpKey, StatisticsDef> statistics;

  bool operator==(const StatisticsStore&) const = default;
};

extern const DumpStep kDumpStatistics;

}  // namespace kt
