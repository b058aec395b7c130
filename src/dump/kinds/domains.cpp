#include "dump/kinds/domains.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/domains.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"
#include "dump/parse/references.h"
#include "dump/sql.h"

namespace kt {

namespace {

// The clauses that end a domain's type, and those that end its default.
constexpr std::string_view kDomainTypeEndWords[] = {"DEFAULT",    "NOT",   "NULL",
                                                    "CONSTRAINT", "CHECK", "COLLATE"};
constexpr std::string_view kDomainDefaultEndWords[] = {"NOT", "CONSTRAINT", "CHECK"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// CREATE DOMAIN and ALTER DOMAIN

Result<void> parse_create_domain(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE DOMAIN"));
  ObjectName name = KT_TRY(read_object_name(text));
  std::string_view after_name = trim_start_unicode(name.rest);
  if (!starts_with_ascii_fold(after_name, "AS")) return fail("expected `AS <type>` on a CREATE DOMAIN");
  const std::string_view body = trim_start_unicode(after_name.substr(2));

  // The type runs up to the first clause; a plain NULL ends it too, and is not kept.
  const StatementScan body_scan = scan_statement(body);
  const size_t type_end = find_first_keyword(body_scan, kDomainTypeEndWords).value_or(body.size());

  DomainDef domain;
  domain.schema = name.schema;
  domain.name = name.name;
  domain.base_type = std::string(trim_unicode(body.substr(0, type_end)));

  const std::string_view clauses = body.substr(type_end);
  const StatementScan scan = scan_statement(clauses);

  if (std::optional<size_t> not_at = find_keyword(scan, "NOT"))
    domain.not_null = starts_with_ascii_fold(trim_start_unicode(clauses.substr(*not_at + 3)), "NULL");

  // The default expression runs to the next clause; a COLLATE inside it belongs to it.
  size_t default_start = clauses.size();
  size_t default_end = clauses.size();
  if (std::optional<size_t> default_at = find_keyword(scan, "DEFAULT")) {
    default_start = *default_at + 7;
    default_end = find_first_keyword(scan, kDomainDefaultEndWords, default_start).value_or(clauses.size());
    domain.default_expr =
        std::string(trim_unicode(clauses.substr(default_start, default_end - default_start)));
  }

  // The domain's own collation (pg_dump writes it right after the type, and only when it is not
  // the base type's).
  for (std::optional<size_t> collate_at = find_keyword(scan, "COLLATE"); collate_at;
       collate_at = find_keyword(scan, "COLLATE", *collate_at + 7)) {
    if (*collate_at >= default_start && *collate_at < default_end) continue;
    domain.collation = collation_after_keyword(clauses.substr(*collate_at + 7));
    break;
  }

  size_t from = 0;
  while (std::optional<size_t> check_at = find_keyword(scan, "CHECK", from)) {
    // The name of a "CONSTRAINT name" right before the CHECK (not one that names a NOT NULL);
    // without one the server makes one up, the first of its candidates the domain does not use.
    std::string constraint_name;
    std::optional<size_t> constraint_at;
    for (std::optional<size_t> at = find_keyword(scan, "CONSTRAINT", from); at && *at < *check_at;
         at = find_keyword(scan, "CONSTRAINT", *at + 10))
      constraint_at = at;
    if (constraint_at) {
      const IdentRead named = read_ident(clauses.substr(*constraint_at + 10));
      if (trim_unicode(named.rest.substr(0, named.rest.size() - (clauses.size() - *check_at))).empty())
        constraint_name = named.ident;
    }
    if (constraint_name.empty()) {
      for (size_t ordinal = 0; constraint_name.empty(); ++ordinal) {
        std::string candidate = default_check_name(domain.name, ordinal);
        if (std::none_of(domain.constraints.begin(), domain.constraints.end(),
                         [&](const DomainConstraint& c) { return c.name == candidate; }))
          constraint_name = std::move(candidate);
      }
    }
    // The first top-level "(" after the CHECK: the clauses are at depth 0 here, so searching
    // the clause scan from the keyword on finds the same position.
    std::optional<size_t> open;
    for (size_t i = *check_at; i < clauses.size(); ++i) {
      if (clauses[i] == '(' && scan.top_level(i)) {
        open = i;
        break;
      }
    }
    if (!open) return fail("expected a parenthesized domain CHECK list");
    const size_t close = KT_TRY(matching_paren(scan, *open));
    domain.constraints.push_back(DomainConstraint{
        std::move(constraint_name), fmt::format("CHECK {}", clauses.substr(*open, close - *open + 1)),
        std::nullopt});
    from = close + 1;
  }
  // The live pass reads the checks in name order.
  std::stable_sort(domain.constraints.begin(), domain.constraints.end(),
                   [](const DomainConstraint& a, const DomainConstraint& b) { return a.name < b.name; });

  domain.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kType, name.schema, name.name, {}}, {statement.line, DefinitionKind::kDomain}));
  model.domains().insert_or_assign(DumpKey{name.schema, name.name}, std::move(domain));
  return {};
}

// ALTER DOMAIN … ADD CONSTRAINT <name> CHECK (…) [NOT VALID]: pg_dump writes a check constraint
// that is not validated this way (and a validated one whose expression depends on objects that
// need the domain first). DROP CONSTRAINT, which pg_dump --clean writes for such a check
// before the domain exists, goes to `skip_drop`. Every other ALTER DOMAIN is an owner change.
Result<void> parse_alter_domain(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER DOMAIN"));
  ObjectName name = KT_TRY(read_object_name(text));
  const std::string_view action = trim_start_unicode(name.rest);
  if (starts_with_words(action, "DROP CONSTRAINT")) return skip_drop(model, statement);
  if (!starts_with_words(action, "ADD")) return apply_owner(model, statement);

  constexpr char kExpected[] = "expected `ADD CONSTRAINT <name> CHECK (...)` on an ALTER DOMAIN";
  if (!starts_with_words(action, "ADD CONSTRAINT")) return fail(kExpected);
  const std::optional<size_t> constraint_at = find_keyword(scan_statement(action), "CONSTRAINT");
  if (!constraint_at) return fail(kExpected);
  IdentRead constraint = read_ident(action.substr(*constraint_at + 10));
  const std::string_view check = trim_start_unicode(constraint.rest);
  if (constraint.ident.empty() || !starts_with_words(check, "CHECK")) return fail(kExpected);
  ParenList list = KT_TRY(paren_list(check, "domain CHECK"));
  if (!trim_unicode(check.substr(5, list.open - 5)).empty()) return fail(kExpected);
  std::string definition = fmt::format("CHECK {}", check.substr(list.open, list.close - list.open + 1));

  const std::string_view tail = trim_unicode(check.substr(list.close + 1));
  const bool not_valid = !tail.empty();
  if (not_valid && (!starts_with_words(tail, "NOT VALID") || split_words(tail).size() != 2))
    return failf("expected nothing or NOT VALID after the CHECK of an ALTER DOMAIN, got `{}`", excerpt(tail));

  auto found = model.domains().find(DumpKey{name.schema, name.name});
  if (found == model.domains().end()) return fail("ALTER DOMAIN for a domain the dump never created");
  DomainDef& domain = found->second;
  // Both lists are in name order, as the live pass reads them.
  std::vector<DomainConstraint>& constraints = not_valid ? domain.not_valid_constraints : domain.constraints;
  const auto at = model.orders_at_finish
                      ? constraints.end()
                      : std::upper_bound(constraints.begin(), constraints.end(), constraint.ident,
                                         [](const std::string& key, const DomainConstraint& existing) {
                                           return key < existing.name;
                                         });
  std::optional<std::string> comment;
  if (auto pending = model.pending_domain_check_comments.find({found->first, constraint.ident});
      pending != model.pending_domain_check_comments.end()) {
    comment = std::move(pending->second);
    model.pending_domain_check_comments.erase(pending);
  }
  constraints.insert(
      at, DomainConstraint{std::move(constraint.ident), std::move(definition), std::move(comment)});
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_domains(const Settings& s, const Discoveries& found, OutputTree& tree,
                           const DumpModel& model) {
  return write_keyed(s, found, tree, model.domains(), kind_name(TreeKind::kDomains),
                     [&](const DomainDef& d) { return render_domain(s.render_options(), d); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "DOMAIN"}, Action::kParse, parse_create_domain},
    {{"ALTER", "DOMAIN"}, Action::kParse, parse_alter_domain},
};

}  // namespace

const DumpStep kDumpDomains = naming(
    counted_step<&DomainStore::domains>(
    write_domains, kRoutes, find_keyed<&DomainStore::domains, full_target<DomainDef>>),
    roles_of<&DomainStore::domains, true>, schemas_of<&DomainStore::domains>);

}  // namespace kt
