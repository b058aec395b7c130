// The dump road's part of the text search dictionaries and configurations: the dump model's store of its
// records (a part of DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/text_search.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct TsDictionaryStore {
  std::map<DumpKey, TsDictionaryDef> ts_dictionaries;

  bool operator==(const TsDictionaryStore&) const = default;
};

struct TsConfigurationStore {
  std::map<DumpKey, TsConfigurationDef> ts_configurations;

  bool operator==(const TsConfigurationStore&) const = default;
};

extern const DumpStep kDumpTextSearchDicts;
extern const DumpStep kDumpTextSearchConfigs;

}  // namespace kt
