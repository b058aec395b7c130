// The dump road's part of the operators: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

#include <vector>

#include "catalog/operators.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct OperatorStore {
  std::vector<OperatorDef> operators;

  bool operator==(const OperatorStore&) const = default;
};

extern const DumpStep kDumpOperators;

}  // namespace kt
