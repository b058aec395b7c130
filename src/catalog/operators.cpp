/*
 * Turns one operator record into the SQL text of its file and into the stem that names the file.
 * Both results depend only on the arguments, with no server access, so a record gives the same
 * text whichever source filled it. The owner and comment statements share one operand list,
 * because PostgreSQL identifies an operator by its symbol together with its operand types.
 */
#include "catalog/operators.h"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// The operand list of the owner and comment statements, from the stored operand types.
std::string operand_list(const OperatorDef& op) {
  // PostgreSQL wants the word none in the place of a missing operand: a prefix operator on bigint
  // gives "none, bigint".
  if (op.leftarg && op.rightarg) return fmt::format("{}, {}", *op.leftarg, *op.rightarg);
  if (op.leftarg) return fmt::format("{}, none", *op.leftarg);
  if (op.rightarg) return fmt::format("none, {}", *op.rightarg);
  return {};
}

}  // namespace

std::string render_operator(const RenderOptions& options, const OperatorDef& op) {
  // The symbol goes in bare, since an operator symbol is not an identifier and quoting it would be
  // a syntax error.
  const std::string name = quote_ident(op.schema) + "." + op.name;
  std::string out = fmt::format("create operator\t\t{} (\n\t\t\t\tfunction\t= {}", name, op.function);
  // Each option brings its own leading comma, so absent ones leave no stray separator.
  const auto option = [&out](std::string_view text) {
    fmt::format_to(std::back_inserter(out), ",\n\t\t\t\t{}", text);
  };
  if (op.leftarg) option(fmt::format("leftarg\t\t= {}", canonical_type_name(*op.leftarg)));
  if (op.rightarg) option(fmt::format("rightarg\t= {}", canonical_type_name(*op.rightarg)));
  if (op.commutator) option(fmt::format("commutator\t= operator({})", *op.commutator));
  if (op.negator) option(fmt::format("negator\t\t= operator({})", *op.negator));
  if (op.restrict) option(fmt::format("restrict\t= {}", *op.restrict));
  if (op.join) option(fmt::format("join\t\t= {}", *op.join));
  if (op.hashes) option("hashes");
  if (op.merges) option("merges");
  out += "\n\t\t\t);\n";
  const std::string operands = operand_list(op);
  if (!options.no_owner) out += owner_line("operator", fmt::format("{} ({})", name, operands), op.owner);
  if (op.comment)
    out += fmt::format("\ncomment on operator\t{}\t({})\n\tis\t\t{};\n", name, operands,
                       quote_literal(*op.comment));
  return out;
}

std::string operator_file_stem(const OperatorDef& op) {
  // The symbol alone can be overloaded, so the operand types keep such files apart.
  std::string stem = operator_symbol_stem(op.name);
  if (op.leftarg && op.rightarg)
    stem += fmt::format("_{}_{}", type_file_stem(*op.leftarg), type_file_stem(*op.rightarg));
  else if (op.leftarg)
    stem += fmt::format("_left_{}", type_file_stem(*op.leftarg));
  else if (op.rightarg)
    stem += fmt::format("_right_{}", type_file_stem(*op.rightarg));
  return stem;
}

}  // namespace kt
