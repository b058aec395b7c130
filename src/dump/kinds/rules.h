// The dump road's part of the rules: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <string_view>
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

// The first rule, in creation order, of this name on (schema, relation).
RuleDef* find_rule(std::vector<RuleDef>& rules, std::string_view name, std::string_view schema,
                   std::string_view relation);

// The rule of this name on (schema, relation): the one noted, else `find_rule`'s.
RuleDef* find_noted_rule(DumpModel& model, std::string_view name, std::string_view schema,
                         std::string_view relation);

extern const DumpStep kDumpRules;

}  // namespace kt
