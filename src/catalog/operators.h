// Operators: the record of one operator, its file text and file stem, and the live pass that
// writes <schema>/operators/<stem>.sql for every user-defined operator.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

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

// The live pass "operators": prints its progress line, loads the operator comments, then
// renders and writes one file per operator of a schema that is not excluded (extension
// members left out), in schema, symbol and operand order. Returns the first query, column or
// write error.
Result<void> extract_operators(Client& client, const Settings& settings, const Discoveries& found,
                               OutputTree& tree);

}  // namespace kt
