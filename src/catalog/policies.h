// Row-level security policies: the record of one policy, its file text, and the live pass that
// writes <schema>/policies/<table>_<policy>.sql for every policy on a table outside the system
// schemas.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// One policy, as the live pass reads it or the dump import builds it.
struct PolicyDef {
  std::string schema;  // the table's schema
  std::string table;
  std::string name;
  // The server's command code: "r" select, "a" insert, "w" update, "d" delete, "*" all.
  std::string command;
  std::vector<std::string> roles;         // in name order; empty for PUBLIC alone
  std::optional<std::string> using_expr;  // without its outer parentheses
  std::optional<std::string> check_expr;  // without its outer parentheses
  bool permissive = true;                 // false for a restrictive policy
  std::optional<std::string> comment;

  bool operator==(const PolicyDef&) const = default;
};

// The text of one policy file: the create-policy statement, then its comment statement when it
// has one (a policy has no owner or privileges of its own). Every name is double-quoted with
// inner double quotes doubled.
std::string render_policy(const PolicyDef& policy);

// The file stem of a policy: the table name, "_" and the policy name.
std::string policy_file_stem(const PolicyDef& policy);

// The live pass "policies": prints its progress line, then renders and writes one file per
// policy of a table whose schema is not excluded (tables that belong to an extension left
// out), in schema, table and policy name order. Returns the first query, column or write
// error.
Result<void> extract_policies(Client& client, const Settings& settings, const Discoveries& found,
                              OutputTree& tree);

}  // namespace kt
