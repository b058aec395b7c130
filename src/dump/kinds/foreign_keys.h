// The dump road's part of the foreign keys: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/foreign_keys.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct ForeignKeyStore {
  std::map<DumpKey, TableForeignKeys> foreign_keys;

  bool operator==(const ForeignKeyStore&) const = default;
};

extern const DumpStep kDumpForeignKeys;

}  // namespace kt
