// Domains: the record of one domain and its file text, which the live pass
// (catalog/domains_live.h) and the dump import both render.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "sql/privileges.h"

namespace kt {

// A check constraint of a domain.
struct DomainConstraint {
  std::string name;
  std::string definition;  // "CHECK (...)", as pg_get_constraintdef gives it without NOT VALID
  std::optional<std::string> comment;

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
  // The validated check constraints, by name (byte order).
  std::vector<DomainConstraint> constraints;
  std::optional<std::string> comment;
  bool not_null = false;
  // The check constraints added NOT VALID, by name (byte order). CREATE DOMAIN cannot declare
  // one, so the file adds each with an ALTER DOMAIN statement of its own, as pg_dump does.
  std::vector<DomainConstraint> not_valid_constraints;

  bool operator==(const DomainDef&) const = default;
};

// The name the server gives the check constraint of domain `domain` that CREATE DOMAIN declares
// without a name, when the schema holds no constraint of that name yet: "<domain>_check" for
// the first one (`ordinal` 0), "<domain>_check1", "<domain>_check2", ... for the next, the
// domain's name cut (at a character boundary) so that the whole fits in 63 bytes.
std::string default_check_name(std::string_view domain, size_t ordinal);

// When the validated checks of `domain` carry exactly the names the server gives n checks that
// CREATE DOMAIN declares without names (default_check_name 0 to n-1), their definitions in the
// order of those names, so that declared so again they get the same names; none when any check
// has a name of its own.
std::optional<std::vector<std::string>> unnamed_check_definitions(const DomainDef& domain);

// The text of one domain file: the create-domain statement (the last clause line carries
// the semicolon; the validated checks are written without their names when those are the
// server's own (unnamed_check_definitions), all on one line, else in name order, each with its
// name on lines of its own), one
// alter-domain statement per constraint that is not validated, the owner
// statement unless `options.no_owner`, the grant and revoke statements (kind "domain"), the
// comment, the comments on its checks (validated ones first, each group in name order). Reads
// only `no_owner` of the settings.
std::string render_domain(const RenderOptions& options, const DomainDef& domain);

}  // namespace kt
