/*
 * Builds the SQL text of one domain from its record, without touching a server. render_domain
 * appends the statements in the order they must run: the domain first, then checks added as not
 * valid, owner, privileges and comments. How the validated checks are written depends on
 * unnamed_check_definitions, which compares their names with those that default_check_name
 * derives.
 */
#include "catalog/domains.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "catalog/types.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// A constraint text with its leading upper-case keyword "CHECK " lowered; the rest as it
// stands.
std::string check_clause(const std::string& text) {
  if (text.starts_with("CHECK ")) return "check " + text.substr(6);
  return text;
}

}  // namespace

// The label and its underscore are never cut, only the domain's name. With a 63-byte limit,
// "check" leaves 57 bytes for the domain and "check10" leaves 55.
std::string default_check_name(std::string_view domain, size_t ordinal) {
  const std::string label = ordinal == 0 ? "check" : fmt::format("check{}", ordinal);
  return fmt::format("{}_{}", clip_name(domain, kMaxNameBytes - 1 - label.size()), label);
}

// Looks names up instead of comparing by position, because byte order differs from ordinal order:
// "d_check10" sorts before "d_check2". The names tried are distinct, so finding all n among n
// checks leaves no other name. Checks "d_check" and "d_check2" fail at ordinal 1, where "d_check1"
// is missing.
std::optional<std::vector<std::string>> unnamed_check_definitions(const DomainDef& domain) {
  std::vector<std::string> definitions;
  for (size_t ordinal = 0; ordinal < domain.constraints.size(); ++ordinal) {
    const std::string name = default_check_name(domain.name, ordinal);
    auto found = std::find_if(domain.constraints.begin(), domain.constraints.end(),
                              [&](const DomainConstraint& constraint) { return constraint.name == name; });
    if (found == domain.constraints.end()) return std::nullopt;
    definitions.push_back(found->definition);
  }
  return definitions;
}

std::string render_domain(const RenderOptions& options, const DomainDef& domain) {
  const std::string name = qualified_name(domain.schema, domain.name);
  std::string out =
      fmt::format("create domain\t\t{}\n\tas\t\t{}\n", name, canonical_type_name(domain.base_type));
  if (domain.collation) out += fmt::format("\tcollate\t\t{}\n", *domain.collation);
  if (domain.not_null) out += "\tnot null\n";
  if (domain.default_expr) out += fmt::format("\tdefault\t\t{}\n", *domain.default_expr);
  if (domain.constraints.empty()) {
    // The last clause already ended its line, so the newline is trimmed first: "\tnot null\n"
    // becomes "\tnot null;\n".
    out = std::string(trim_unicode(out)) + ";\n";
  } else if (const std::optional<std::vector<std::string>> definitions = unnamed_check_definitions(domain)) {
    // The definitions are joined before check_clause runs, so only the first keyword is lowered.
    const std::string piece = check_clause(join(*definitions, " "));
    out += "\t" + piece;
    if (!piece.ends_with(";")) out += ";";
    out += "\n";
  } else {
    std::vector<std::string> clauses;
    for (const DomainConstraint& constraint : domain.constraints)
      clauses.push_back(fmt::format("\tconstraint\t{}\n\t\t\t\t{}", quote_ident(constraint.name),
                                    check_clause(constraint.definition)));
    out += join(clauses, "\n") + ";\n";
  }
  // The definition must come without its NOT VALID suffix, since the statement adds its own.
  for (const DomainConstraint& constraint : domain.not_valid_constraints)
    out += fmt::format("\nalter domain\t\t{}\n\tadd constraint\t{}\n\t\t\t\t{}\n\t\t\t\tnot valid;\n", name,
                       quote_ident(constraint.name), check_clause(constraint.definition));
  if (!options.no_owner) out += owner_line("domain", name, domain.owner);
  append_privileges(domain.privileges, "domain", name, out);
  if (domain.comment)
    out += fmt::format("\ncomment on domain\t{}\n\tis\t\t{};\n", name, quote_literal(*domain.comment));
  // These statements address checks by name, so they come after every check exists, and they rely
  // on unnamed checks getting their recorded names back on loading.
  for (const std::vector<DomainConstraint>* group : {&domain.constraints, &domain.not_valid_constraints})
    for (const DomainConstraint& constraint : *group)
      if (constraint.comment)
        out += fmt::format("\ncomment on constraint\t{}\n\ton domain\t{}\n\tis\t\t{};\n",
                           quote_ident(constraint.name), name, quote_literal(*constraint.comment));
  return out;
}

}  // namespace kt
