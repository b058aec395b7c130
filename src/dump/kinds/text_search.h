// The dump road's part of the text search dictionaries and configurations: the dump model's store
// of its records (a part of DumpModel) and the kind's step, with the parsers and routes of its
// statements and the lookup of the record a decoration names (dump/steps.h).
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

// The parsers of its statements.
Result<void> parse_create_ts_dictionary(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_ts_configuration(DumpModel& model, const DumpStatement& statement);
// ALTER TEXT SEARCH CONFIGURATION: ADD or ALTER MAPPING; any other action is an owner change.
Result<void> parse_ts_add_mapping(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpTextSearchDicts;
extern const DumpStep kDumpTextSearchConfigs;

}  // namespace kt
