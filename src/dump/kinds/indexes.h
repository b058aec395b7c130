// The dump road's part of the indexes: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/indexes.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct IndexStore {
  std::map<DumpKey, TableIndexes> indexes;

  bool operator==(const IndexStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_index(DumpModel& model, const DumpStatement& statement);
// ALTER INDEX … ATTACH PARTITION, and ALTER INDEX … ALTER [COLUMN] n SET STATISTICS.
Result<void> alter_index_attach(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpIndexes;

}  // namespace kt
