// The dump road's part of the procedures: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <map>
#include <vector>

#include "catalog/functions.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct ProcedureStore {
  std::map<DumpKey, std::vector<RoutineDef>> procedures;

  bool operator==(const ProcedureStore&) const = default;
};

// CREATE [OR REPLACE] PROCEDURE: the overload, its definition as the server prints it, joins the
// procedures of its name.
Result<void> parse_create_procedure(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpProcedures;

}  // namespace kt
