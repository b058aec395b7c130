/*
 * Reads CREATE OPERATOR into operator records, refuses operator classes and families, and finds
 * the operator a decoration refers to. The parser splits the statement at its option list: the
 * qualified name stands before the parenthesis, the options inside it. Operators can be
 * overloaded, so both the definition and the lookup identify one by schema, symbol and operand
 * types, with the types brought to canonical names first. Records stay in a list in statement
 * order, which is the order the lookup searches.
 */
#include "dump/kinds/operators.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/operators.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/definitions.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// CREATE OPERATOR

std::optional<std::string> operator_ref_option(const std::vector<DefinitionOption>& options,
                                               std::string_view key) {
  std::optional<std::string> value = option_value(options, key);
  if (!value) return std::nullopt;
  std::string_view reference = trim_unicode(*value);
  constexpr std::string_view kOperator = "OPERATOR";
  // Takes off the wrapper, so `OPERATOR(app.=)` goes on as `app.=`. Text that does not have both
  // parentheses after the word is left as it stands.
  if (reference.size() > kOperator.size() &&
      equal_ascii_fold(reference.substr(0, kOperator.size()), kOperator)) {
    const std::string_view inner = trim_start_unicode(reference.substr(kOperator.size()));
    if (inner.starts_with('(') && inner.ends_with(')'))
      reference = trim_unicode(inner.substr(1, inner.size() - 2));
  }
  // The symbol never holds a dot itself (a schema name may).
  const size_t dot = reference.rfind('.');
  if (dot == std::string_view::npos) return std::string(reference);
  // The schema is unquoted before it is quoted again, so one that already came in double quotes is
  // not quoted twice. The symbol after the last dot is copied unchanged.
  return quote_ident(unquote_ident(reference.substr(0, dot))) + "." + std::string(reference.substr(dot + 1));
}

// Fails on purpose instead of skipping the statement, so a dump that uses operator families ends
// in a clear message and not in a tree that silently lacks them.
Result<void> refuse_alter_operator_family(DumpModel&, const DumpStatement&) {
  return fail("kelpie does not read operator families (ALTER OPERATOR FAMILY)");
}

Result<void> parse_create_operator(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = trim_unicode(statement.text);
  const std::string_view rest = KT_TRY(skip_phrase(text, "CREATE OPERATOR"));
  // CREATE OPERATOR CLASS and CREATE OPERATOR FAMILY begin with the same two words as the route
  // for plain operators, so the word after them decides here, before the name is read.
  if (const std::vector<std::string_view> words = split_words(rest); !words.empty()) {
    if (equal_ascii_fold(words[0], "CLASS"))
      return fail("kelpie does not read operator classes (CREATE OPERATOR CLASS)");
    if (equal_ascii_fold(words[0], "FAMILY"))
      return fail("kelpie does not read operator families (CREATE OPERATOR FAMILY)");
  }

  const ParenList list = KT_TRY(paren_list(rest, "operator option"));
  const std::string_view name_text = trim_unicode(rest.substr(0, list.open));
  QualifiedName name = split_qualified(name_text);
  // A name without a schema is refused, because the schema is part of the record's identity and
  // decides where the operator is written.
  if (!name.schema || name.schema->empty() || name.name.empty())
    return failf("expected a schema-qualified operator, got `{}`", excerpt(name_text));
  const std::vector<DefinitionOption> options = definition_list(list.scan, list.open, list.close);

  OperatorDef op;
  op.schema = std::move(*name.schema);
  op.name = std::move(name.name);
  std::optional<std::string> function = option_value(options, "function");
  // FUNCTION is the one option an operator cannot do without; the others may be missing and then
  // stay absent in the record.
  if (!function) return fail("an operator must declare a FUNCTION");
  op.function = std::move(*function);
  op.leftarg = option_value(options, "leftarg");
  op.rightarg = option_value(options, "rightarg");
  op.commutator = operator_ref_option(options, "commutator");
  op.negator = operator_ref_option(options, "negator");
  op.restrict = option_value(options, "restrict");
  op.join = option_value(options, "join");
  // HASHES and MERGES are bare flags, so options that carry a value are passed over here.
  for (const DefinitionOption& option : options) {
    if (option.value) continue;
    if (option.key == "hashes") op.hashes = true;
    if (option.key == "merges") op.merges = true;
  }
  op.owner = model.session_role;
  // Operand types are compared by their canonical names: integer and int4 are one type.
  auto operand = [](const std::optional<std::string>& type) {
    // NONE takes the place of a missing operand, so a prefix operator and a binary operator with
    // the same symbol get different signatures.
    return type ? canonical_type_name(*type) : std::string("NONE");
  };
  // The signature keeps overloads of one symbol apart. This has to come before the record is moved
  // into the list, since it still reads the record's strings.
  KT_TRY(model.definitions.define(
      {Namespace::kOperator, op.schema, op.name, fmt::format("{}, {}", operand(op.leftarg), operand(op.rightarg))},
      {statement.line, DefinitionKind::kOperator}));
  model.operators().push_back(std::move(op));
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_operators(const Settings& s, const Discoveries& found, OutputTree& tree,
                             const DumpModel& model) {
  return write_list(
      s, found, tree, model.operators(), kind_name(TreeKind::kOperators),
      [](const OperatorDef& o) -> std::string_view { return o.schema; },
      [](const OperatorDef& o) { return operator_file_stem(o); },
      [&](const OperatorDef& o) { return render_operator(s.render_options(), o); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "OPERATOR"}, Action::kParse, parse_create_operator},
    {{"ALTER", "OPERATOR", "FAMILY"}, Action::kParse, refuse_alter_operator_family},
};

Result<DecorationFound> find_operator_target(DumpModel& model, Decoration, ObjectKind,
                                             std::string_view reference) {
  OperatorDef* op = find_operator(model.operators(), KT_TRY(parse_operator_ref(reference)));
  if (!op) return DecorationFound(Miss::kObject);
  return DecorationFound(owned_target(*op));
}

}  // namespace

const DumpStep kDumpOperators = naming(
    counted_step<&OperatorStore::operators>(write_operators, kRoutes, find_operator_target),
    roles_of<&OperatorStore::operators, false>, nullptr);

OperatorDef* find_operator(std::vector<OperatorDef>& operators, const OperatorRef& ref) {
  auto same_type = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Two missing operands match each other, but a missing one never matches a type, so a prefix
    // operator is not taken for a binary one.
    if (!a || !b) return !a && !b;
    return canonical_type_name(*a) == canonical_type_name(*b);
  };
  for (OperatorDef& op : operators) {
    if (op.schema != ref.schema || op.name != ref.symbol) continue;
    // Operand types narrow the search only when the reference lists them, and then both sides have
    // to agree. The pointer returned below leads into the vector, so adding operators can
    // invalidate it.
    if (ref.operands &&
        !(same_type(op.leftarg, ref.operands->first) && same_type(op.rightarg, ref.operands->second)))
      continue;
    return &op;
  }
  return nullptr;
}

}  // namespace kt
