// The dump road's part of the functions: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <map>
#include <vector>

#include "catalog/functions.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct FunctionStore {
  std::map<DumpKey, std::vector<RoutineDef>> functions;

  bool operator==(const FunctionStore&) const = default;
};

// CREATE [OR REPLACE] FUNCTION: the overload, its definition as the server prints it, joins the
// functions of its name.
Result<void> parse_create_function(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpFunctions;

}  // namespace kt
