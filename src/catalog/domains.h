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

// A check constraint of a domain that is not validated. CREATE DOMAIN cannot declare one, so
// the file adds it with an ALTER DOMAIN statement of its own, as pg_dump does.
struct DomainConstraint {
  std::string name;
  std::string definition;  // "CHECK (...)", as pg_get_constraintdef gives it without NOT VALID

  bool operator==(const DomainConstraint&) const = default;
};

// One domain, as the live pass reads it or the dump import builds it.
struct DomainDef {
  std::string schema;
  std::string name;
  // The base type as the server formats it (or as a dump spells it), modifiers included
  // ("character varying(20)"); the renderer writes its canonical short name.
  std::string base_type;
  // The domain's collation as the server's regcollation prints it ("\"C\"", app."Mine"); absent
  // when it is the base type's own collation (or there is none), as pg_dump leaves it out.
  std::optional<std::string> collation;
  std::string owner;                 // empty: no owner statement
  std::vector<AclEntry> privileges;  // non-default privileges, in statement order
  std::optional<std::string> default_expr;
  // Every validated check constraint as "CHECK (...)", joined by one blank; absent when there
  // is none. Their names are not kept.
  std::optional<std::string> constraints;
  std::optional<std::string> comment;
  bool not_null = false;
  // The check constraints added NOT VALID, by name (byte order).
  std::vector<DomainConstraint> not_valid_constraints;

  bool operator==(const DomainDef&) const = default;
};

// The text of one domain file: the create-domain statement (the last clause line carries
// the semicolon), one alter-domain statement per constraint that is not validated, the owner
// statement unless `settings.no_owner`, the grant and revoke statements (kind "domain"), the
// comment. Reads only `no_owner` of the settings.
std::string render_domain(const Settings& settings, const DomainDef& domain);

// The main query of the domains pass, ordered by schema and name. Columns: "schema", "name",
// "base_type", "not_null", "default_expr", "constraints" (the validated check constraints in
// name order), "owner", "oid" (int4), "collation" (NULL when it is the base type's own, "-"
// for none), "not_valid_names" and "not_valid_definitions" (the check constraints that are not
// validated, in name order; pg_get_constraintdef texts, which end in " NOT VALID").
std::string domains_query();

// The live pass "domains": prints its progress line, loads the type comments and (unless
// `no_privileges`) the privileges, then renders and writes one file per domain of a schema
// that is not excluded, in schema and name order. Returns the first query, column or write
// error; files written before stay.
Result<void> extract_domains(Client& client, const Settings& settings);

}  // namespace kt
