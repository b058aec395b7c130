// The dump road's part of the indexes: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <map>
#include <string_view>
#include <vector>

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

// The first index group, in key order, of this schema that holds an index of this name.
TableIndexes* find_index_owner(std::map<DumpKey, TableIndexes>& indexes, std::string_view schema,
                               std::string_view index_name);

// The indexes of `schema` named `index_name`: the one noted, else those of that name in the
// group `find_index_owner` gives; none when there is no such index.
std::vector<IndexDef*> find_indexes(DumpModel& model, std::string_view schema, std::string_view index_name);

extern const DumpStep kDumpIndexes;

}  // namespace kt
