// Operators: the record of one operator, its file text and file stem, which the live pass
// (catalog/operators_live.h) and the dump import share.
#pragma once

#include <optional>
#include <string>

#include "config/settings.h"

namespace kt {

// One operator, as the live pass reads it or the dump import builds it. There is no result
// type: the server derives it from the function.
struct OperatorDef {
  std::string schema;
  std::string name;      // the operator symbol
  std::string function;  // the implementing function (schema-qualified outside pg_catalog)
  std::string owner;     // empty: no owner statement
  // Operand types as the server's type formatter or the dump spells them; absent for a
  // missing operand (a prefix operator has no left operand).
  std::optional<std::string> leftarg;
  std::optional<std::string> rightarg;
  // The commutator and the negator by schema and symbol, `"schema".symbol` (the schema through
  // quote_ident); a reference the source gave without a schema is the bare symbol.
  std::optional<std::string> commutator;
  std::optional<std::string> negator;
  std::optional<std::string> restrict;  // the restriction selectivity estimator
  std::optional<std::string> join;      // the join selectivity estimator
  std::optional<std::string> comment;
  bool hashes = false;
  bool merges = false;

  bool operator==(const OperatorDef&) const = default;
};

// The text of one operator file: the create-operator statement (operand types through
// `canonical_type_name`, the commutator and the negator as "operator(…)"), the owner statement
// unless `options.no_owner`, the comment; never grant statements.
std::string render_operator(const RenderOptions& options, const OperatorDef& op);

// The file stem of an operator: `operator_symbol_stem` of the symbol, then "_{L}_{R}" with
// both operands, "_left_{L}" or "_right_{R}" with one, nothing with none; L and R are the
// `type_file_stem` of the operand types as stored.
std::string operator_file_stem(const OperatorDef& op);

}  // namespace kt
