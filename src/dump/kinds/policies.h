// The dump road's part of the policies: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

#include <vector>

#include "catalog/policies.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct PolicyStore {
  std::vector<PolicyDef> policies;

  bool operator==(const PolicyStore&) const = default;
};

extern const DumpStep kDumpPolicies;

}  // namespace kt
