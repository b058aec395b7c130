/*
 * Reads CREATE POLICY into policy records, writes them out, and finds the policy a comment names.
 * The parser takes the policy name and table first, then searches the remaining clauses by
 * keyword, so an absent clause leaves its default. Each definition is noted with the index its
 * record gets in the list, and the lookup tries that index before it searches the whole list.
 * Because of this, the definition and the append that follows it must stay together.
 */
#include "dump/kinds/policies.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "catalog/policies.h"
#include "dump/kinds/common.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decoration_targets.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// CREATE POLICY

Result<std::optional<std::string>> policy_expression(const StatementScan& clauses, std::string_view keyword) {
  // An absent keyword is a normal outcome and gives an empty optional; only a keyword without a
  // proper parenthesized expression is an error.
  std::optional<size_t> at = find_keyword(clauses, keyword);
  if (!at) return std::optional<std::string>{};
  const size_t start = *at + keyword.size();
  // The search for the "(" runs over the text after the keyword, scanned on its own.
  std::string_view after = clauses.text.substr(start);
  const ParenList list = KT_TRY(paren_list(after, "policy expression"));
  // Drops just the outer pair of parentheses: `USING ((a = 1))` gives `(a = 1)`. The offsets in
  // `list` count from `after`, not from the start of the clauses.
  return std::optional<std::string>{
      std::string(trim_unicode(after.substr(list.open + 1, list.close - list.open - 1)))};
}

std::optional<std::string> policy_role(std::string_view piece) {
  std::string_view trimmed = trim_unicode(piece);
  std::string role = unquote_ident(trimmed);
  if (role.empty()) return std::nullopt;
  // PUBLIC is every role, not a role of its own. Written in double quotes only "public" means
  // it (no role may have that name); "Public" in quotes is an ordinary role.
  const bool quoted = trimmed.starts_with('"');
  // Looks at the piece as it was written, because `role` has already lost its quotes.
  if (quoted ? role == "public" : ascii_lower_text(role) == "public") return std::nullopt;
  return role;
}

Result<void> parse_create_policy(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE POLICY"));
  IdentRead name = read_ident(text);
  std::string_view after_on =
      KT_TRY(after_keyword(name.rest, "ON", "expected `ON <table>` on a CREATE POLICY"));
  ObjectName table = KT_TRY(read_object_name(trim_start_unicode(after_on)));

  std::string_view clauses = table.rest;
  StatementScan scan = scan_statement(clauses);

  PolicyDef policy;
  policy.schema = std::move(table.schema);
  policy.table = std::move(table.name);
  policy.name = std::move(name.ident);
  // AS RESTRICTIVE comes first of the clauses; a role may be named restrictive.
  policy.permissive = !starts_with_words(clauses, "AS RESTRICTIVE");

  // These are the one-letter codes PostgreSQL keeps in pg_policy.polcmd. The `*` for all commands
  // stays in place when there is no FOR clause and for FOR ALL, which matches none of the words
  // below.
  policy.command = "*";
  if (std::optional<size_t> for_at = find_keyword(scan, "FOR")) {
    std::string_view after_for = clauses.substr(*for_at + 3);
    size_t pos = 0;
    const std::string word = ascii_upper_text(next_word(after_for, pos).value_or("ALL"));
    if (word == "SELECT") {
      policy.command = "r";
    } else if (word == "INSERT") {
      policy.command = "a";
    } else if (word == "UPDATE") {
      policy.command = "w";
    } else if (word == "DELETE") {
      policy.command = "d";
    }
  }

  if (std::optional<size_t> to = find_keyword(scan, "TO")) {
    std::string_view list = clauses.substr(*to + 2);
    StatementScan list_scan = scan_statement(list);
    size_t end = list.size();
    // The role list ends at whichever of USING and WITH comes first: in `TO alice, bob USING (x)
    // WITH CHECK (y)` it is `alice, bob`. Without either it runs to the end of the statement.
    if (std::optional<size_t> using_at = find_keyword(list_scan, "USING")) end = std::min(end, *using_at);
    if (std::optional<size_t> with_at = find_keyword(list_scan, "WITH")) end = std::min(end, *with_at);
    for (std::string_view piece : split_top_level(list_scan, 0, end)) {
      // PUBLIC and empty pieces add nothing, so `TO PUBLIC` leaves the list empty, just like a
      // policy without a TO clause.
      if (std::optional<std::string> role = policy_role(piece)) policy.roles.push_back(std::move(*role));
    }
    // The live extraction lists the roles in name order; pg_dump lists them in catalog order.
    std::sort(policy.roles.begin(), policy.roles.end());
    // Removes neighbouring duplicates only, so it depends on the sort before it.
    policy.roles.erase(std::unique(policy.roles.begin(), policy.roles.end()), policy.roles.end());
  }

  policy.using_expr = KT_TRY(policy_expression(scan, "USING"));
  // Searches for CHECK and not for WITH, because the parenthesis of the expression follows CHECK.
  if (find_keyword(scan, "CHECK")) policy.check_expr = KT_TRY(policy_expression(scan, "CHECK"));

  // Notes the current size of the list, which is the index the next append fills: the first policy
  // is noted at 0. Nothing may be added to the list between the two calls, and the definition must
  // read the strings before the record is moved.
  KT_TRY(model.definitions.define({Namespace::kPolicy, policy.schema, policy.name, policy.table},
                                  {statement.line, DefinitionKind::kPolicy, model.policies().size()}));
  model.policies().push_back(std::move(policy));
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_policies(const Settings& s, const Discoveries& found, OutputTree& tree,
                            const DumpModel& model) {
  return write_list(
      s, found, tree, model.policies(), kind_name(TreeKind::kPolicies),
      [](const PolicyDef& p) -> std::string_view { return p.schema; },
      [](const PolicyDef& p) { return policy_file_stem(p); },
      [](const PolicyDef& p) { return render_policy(p); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "POLICY"}, Action::kParse, parse_create_policy},
};

Result<DecorationFound> find_policy(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  const NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
  PolicyDef* policy = find_noted_policy(model, ref.name, ref.schema, ref.relation);
  if (!policy) return DecorationFound(Miss::kObject);
  // A policy has no owner or privileges of its own in PostgreSQL, so the target is made for its
  // comment.
  return DecorationFound(comment_target(*policy));
}

}  // namespace

const DumpStep kDumpPolicies = counted_step<&PolicyStore::policies>(write_policies, kRoutes, find_policy);

PolicyDef* find_noted_policy(DumpModel& model, std::string_view name, std::string_view schema,
                             std::string_view relation) {
  const auto matches = [&](const PolicyDef& policy) {
    return policy.name == name && policy.schema == schema && policy.table == relation;
  };
  const size_t position =
      noted_position(model, {Namespace::kPolicy, schema, name, relation});
  // The noted index is only a shortcut. It is used when it lies inside the list and the record
  // there really is the one asked for; otherwise the search below goes through the policies in
  // order.
  if (position < model.policies().size() && matches(model.policies()[position])) return &model.policies()[position];
  auto found = std::find_if(model.policies().begin(), model.policies().end(), matches);
  return found == model.policies().end() ? nullptr : &*found;
}

}  // namespace kt
