// The dump road's part of the operators: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the parsers and routes of its statements and the lookup of
// the record a decoration names (dump/steps.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/operators.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct OperatorRef;

struct DefinitionOption;

struct OperatorStore {
  std::vector<OperatorDef> operators;

  bool operator==(const OperatorStore&) const = default;
};

// The parsers of its statements.
// CREATE OPERATOR; an operator class or family, which the tree does not hold, is refused.
Result<void> parse_create_operator(DumpModel& model, const DumpStatement& statement);
// ALTER OPERATOR FAMILY (the members pg_dump adds to a family, its owner): refused, as
// CREATE OPERATOR FAMILY is.
Result<void> refuse_alter_operator_family(DumpModel& model, const DumpStatement& statement);

// The COMMUTATOR or NEGATOR option `key` of an operator's definition list as the operator
// record holds it: OPERATOR(schema.symbol) gives `"schema".symbol` (the schema through
// quote_ident), a symbol without schema (in OPERATOR(…) or not) the bare symbol; none when the
// option is missing or has no value.
std::optional<std::string> operator_ref_option(const std::vector<DefinitionOption>& options,
                                               std::string_view key);

// The first operator, in creation order, with the reference's schema and symbol and, when the
// reference lists them, its operand types (compared by their canonical names, so integer finds
// int4).
OperatorDef* find_operator(std::vector<OperatorDef>& operators, const OperatorRef& ref);

extern const DumpStep kDumpOperators;

}  // namespace kt
