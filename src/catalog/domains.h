// Domains: the record of one domain, its file text, and the live pass that writes
// <schema>/domains/<name>.sql for every domain outside the system schemas.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "connection.h"
#include "error.h"
#include "privileges.h"
#include "settings.h"

namespace kt {

// One domain, as the live pass reads it or the dump import builds it.
struct DomainDef {
  std::string schema;
  std::string name;
  // The base type as the server formats it (or as a dump spells it), modifiers included
  // ("character varying(20)"); the renderer writes its canonical short name.
  std::string base_type;
  std::string owner;                 // empty: no owner statement
  std::vector<AclEntry> privileges;  // non-default privileges, in statement order
  std::optional<std::string> default_expr;
  // Every check constraint as "CHECK (...)", joined by one blank; absent when there is none.
  // Constraint names are not kept.
  std::optional<std::string> constraints;
  std::optional<std::string> comment;
  bool not_null = false;

  bool operator==(const DomainDef&) const = default;
};

// The text of one domain file: the create-domain statement (the last clause line carries
// the semicolon), the owner statement unless `settings.no_owner`, the grant and revoke
// statements (kind "domain"), the comment. Reads only `no_owner` of the settings.
std::string render_domain(const Settings& settings, const DomainDef& domain);

// The main query of the domains pass, ordered by schema and name. Columns: "schema", "name",
// "base_type", "not_null", "default_expr", "constraints" (the check constraints in name
// order), "owner", "oid" (int4).
std::string domains_query();

// The live pass "domains": prints its progress line, loads the type comments and (unless
// `no_privileges`) the privileges, then renders and writes one file per domain of a schema
// that is not excluded, in schema and name order. Returns the first query, column or write
// error; files written before stay.
Result<void> extract_domains(Client& client, const Settings& settings);

}  // namespace kt
