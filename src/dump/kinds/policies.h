// The dump road's part of the policies: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/policies.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct StatementScan;

struct PolicyStore {
  std::vector<PolicyDef> policies;

  bool operator==(const PolicyStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_policy(DumpModel& model, const DumpStatement& statement);

// The expression in the parentheses after `keyword` in the scanned clauses of a CREATE POLICY,
// trimmed and without those parentheses; absent when the keyword does not occur. Fails when no
// "(" follows the keyword or it is never closed.
Result<std::optional<std::string>> policy_expression(const StatementScan& clauses, std::string_view keyword);

// One element of a policy's role list, unquoted; none for an empty element or for PUBLIC
// (unquoted in any letter case, or "public" in double quotes).
std::optional<std::string> policy_role(std::string_view piece);

// The first policy of this name on (schema, relation), likewise.
PolicyDef* find_noted_policy(DumpModel& model, std::string_view name, std::string_view schema,
                             std::string_view relation);

extern const DumpStep kDumpPolicies;

}  // namespace kt
