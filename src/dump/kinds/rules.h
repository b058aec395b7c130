// The dump road's part of the rules: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <vector>

#include "catalog/rules.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct RuleStore {
  std::vector<RuleDef> rules;

  bool operator==(const RuleStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_rule(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpRules;

}  // namespace kt
