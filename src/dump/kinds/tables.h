// The dump road's part of the tables: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/tables.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct TableStore {
  std::map<DumpKey, TableDef> tables;

  bool operator==(const TableStore&) const = default;
};

extern const DumpStep kDumpTables;

}  // namespace kt
