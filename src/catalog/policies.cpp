/*
 * Builds the SQL text and the file stem of one policy record, without contacting a server. Clauses
 * follow the fixed order of PostgreSQL's grammar, and an absent one is left out.
 */
#include "catalog/policies.h"

#include <fmt/format.h>

#include "base/text.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// The command word of a one-letter command code; anything else means all commands.
std::string_view command_word(std::string_view command) {
  // "*" has no test of its own and reaches the final "all", as does an empty code.
  if (command == "a") return "insert";
  if (command == "r") return "select";
  if (command == "w") return "update";
  if (command == "d") return "delete";
  return "all";
}

}  // namespace

std::string render_policy(const PolicyDef& policy) {
  std::string out = fmt::format("create policy\t\t{} on {}", quote_ident(policy.name),
                                qualified_name(policy.schema, policy.table));
  // Permissive is PostgreSQL's default, so only the other case is written.
  if (!policy.permissive) out += "\n\tas\t\trestrictive";
  out += fmt::format("\n\tfor\t\t{}", command_word(policy.command));
  // Without a "to" clause PostgreSQL applies the policy to PUBLIC.
  if (!policy.roles.empty()) {
    std::vector<std::string> roles;
    roles.reserve(policy.roles.size());
    for (const std::string& role : policy.roles) roles.push_back(quote_role(role));
    out += fmt::format("\n\tto\t\t{}", join(roles, ", "));
  }
  // The grammar requires parentheses, which the record leaves off.
  if (policy.using_expr) out += fmt::format("\n\tusing\t\t({})", *policy.using_expr);
  if (policy.check_expr) out += fmt::format("\n\twith check\t({})", *policy.check_expr);
  out += ";\n";
  // Policy names are unique only within a table, so the comment statement names both.
  if (policy.comment)
    out += fmt::format("\ncomment on policy\t{}\n\ton\t\t{}\n\tis\t\t{};\n", quote_ident(policy.name),
                       qualified_name(policy.schema, policy.table), quote_literal(*policy.comment));
  return out;
}

std::string policy_file_stem(const PolicyDef& policy) {
  return fmt::format("{}_{}", policy.table, policy.name);
}

}  // namespace kt
