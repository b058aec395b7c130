// The dump road's write steps, one per kind of the tree: each walks its part of the dump model,
// skips what the exclusion tests reject, renders with the kind's renderer and writes the files,
// as the kind's live pass does. The registry (kinds.h) runs them in its order.
#pragma once

#include <cstddef>
#include <string_view>

#include "error.h"

namespace kt {

struct DumpModel;
class OutputTree;
struct Settings;

// One kind's step: `write` the files of its records; `files`, about how many files those make
// (null: none counted ahead); `release`, let go of its records once they are written.
struct DumpStep {
  Result<void> (*write)(const Settings& settings, OutputTree& tree, const DumpModel& model);
  size_t (*files)(const DumpModel& model) = nullptr;
  void (*release)(DumpModel& model) = nullptr;
};

extern const DumpStep kDumpExtensions;
extern const DumpStep kDumpSchemas;
extern const DumpStep kDumpDefaultPrivileges;
extern const DumpStep kDumpTypes;
extern const DumpStep kDumpSequences;
extern const DumpStep kDumpDomains;
extern const DumpStep kDumpTables;
extern const DumpStep kDumpFunctions;
extern const DumpStep kDumpProcedures;
extern const DumpStep kDumpAggregates;
extern const DumpStep kDumpViews;
extern const DumpStep kDumpMaterializedViews;
extern const DumpStep kDumpTriggers;
extern const DumpStep kDumpIndexes;
extern const DumpStep kDumpForeignKeys;
extern const DumpStep kDumpOperators;
extern const DumpStep kDumpCollations;
extern const DumpStep kDumpCasts;
extern const DumpStep kDumpPolicies;
extern const DumpStep kDumpStatistics;
extern const DumpStep kDumpRules;
extern const DumpStep kDumpTextSearchDicts;
extern const DumpStep kDumpTextSearchConfigs;

}  // namespace kt
