// The dump road's part of the casts: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

#include <vector>

#include "catalog/casts.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct CastStore {
  std::vector<CastDef> casts;

  bool operator==(const CastStore&) const = default;
};

extern const DumpStep kDumpCasts;

}  // namespace kt
