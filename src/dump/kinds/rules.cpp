/*
 * Reads CREATE RULE into rule records that keep the whole statement text, writes them out, and
 * finds the rule a comment names. Only the rule's name and table are taken apart, since they
 * identify the record. As each rule is defined, its future index in the list is noted; the lookup
 * tries that index first and falls back to a search in creation order.
 */
#include "dump/kinds/rules.h"

#include <string>
#include <utility>

#include "catalog/rules.h"
#include "dump/kinds/common.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decoration_targets.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// CREATE RULE

Result<void> parse_create_rule(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE RULE"));
  // The rule's name comes first, but its table only after TO, as in `CREATE RULE r AS ON INSERT TO
  // app.t DO NOTHING`, so the event between them is passed over.
  NameOnTable rule = KT_TRY(read_name_on_table(text, "TO", "expected `TO <table>` on a CREATE RULE", false));
  // That name is a view's ON SELECT rule's: the server creates no other rule with it.
  if (rule.name == "_RETURN" && !after_words(read_ident(text).rest, "AS ON SELECT"))
    return fail(misnamed_return_rule_message(rule.schema, rule.table));
  // The size of the list before the append is the new rule's index, so the definition must come
  // right before the append. It also reads the names that the append then moves away.
  KT_TRY(model.definitions.define({Namespace::kRule, rule.schema, rule.name, rule.table},
                                  {statement.line, DefinitionKind::kRule, model.rules().size()}));
  model.rules().push_back(RuleDef{std::move(rule.schema), std::move(rule.table), std::move(rule.name),
                                statement.text, std::nullopt});
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_rules(const Settings& s, const Discoveries& found, OutputTree& tree,
                         const DumpModel& model) {
  return write_list(
      s, found, tree, model.rules(), kind_name(TreeKind::kRules),
      [](const RuleDef& r) -> std::string_view { return r.schema; },
      [](const RuleDef& r) { return rule_file_stem(r); }, [](const RuleDef& r) { return render_rule(r); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "RULE"}, Action::kParse, parse_create_rule},
};

Result<DecorationFound> find_rule_target(DumpModel& model, Decoration, ObjectKind,
                                         std::string_view reference) {
  const NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
  RuleDef* rule = find_noted_rule(model, ref.name, ref.schema, ref.relation);
  if (!rule) return DecorationFound(Miss::kObject);
  // Rules carry no owner or privileges of their own in PostgreSQL, so the target is made for the
  // comment.
  return DecorationFound(comment_target(*rule));
}

}  // namespace

const DumpStep kDumpRules = counted_step<&RuleStore::rules>(write_rules, kRoutes, find_rule_target);

RuleDef* find_rule(std::vector<RuleDef>& rules, std::string_view name, std::string_view schema,
                   std::string_view relation) {
  // The result points into the vector, so a rule added later can invalidate it.
  for (RuleDef& rule : rules)
    if (rule.name == name && rule.schema == schema && rule.table == relation) return &rule;
  return nullptr;
}

RuleDef* find_noted_rule(DumpModel& model, std::string_view name, std::string_view schema,
                         std::string_view relation) {
  const size_t position =
      noted_position(model, {Namespace::kRule, schema, name, relation});
  // Checks the index against the list and the record against all three names before trusting it; a
  // position that fails either test leads to the plain search.
  if (position < model.rules().size()) {
    RuleDef& rule = model.rules()[position];
    if (rule.name == name && rule.schema == schema && rule.table == relation) return &rule;
  }
  return find_rule(model.rules(), name, schema, relation);
}

}  // namespace kt
