// Row-level security policies: the record of one policy and its file text, which the live
// pass (catalog/policies_live.h) and the dump import both render.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kt {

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

}  // namespace kt
