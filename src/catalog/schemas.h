// Schemas: the record of one schema, the text of <schema>/schema.sql, and which schemas get
// that file, which the live pass (catalog/schemas_live.h) and the dump import share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/discoveries.h"
#include "config/settings.h"
#include "sql/privileges.h"

namespace kt {

// One schema, as the live pass reads it or the dump import builds it.
struct SchemaDef {
  std::string name;
  std::string owner;                 // empty: no authorization clause
  std::vector<AclEntry> privileges;  // non-default privileges, in statement order
  std::optional<std::string> comment;

  bool operator==(const SchemaDef&) const = default;
};

// The text of schema.sql: "create schema" with an authorization clause naming the owner
// (unless `options.no_owner` or an empty owner), one grant or revoke statement of kind
// "schema" per privilege entry, then the comment. The public schema, which every database
// made from template0 has, is created "if not exists" and gets its owner from an owner
// statement of its own instead, and without a comment it gets "comment on schema … is null", as
// a new database's public has one.
std::string render_schema(const RenderOptions& options, const SchemaDef& schema);

// The privileges of the schema public: `entries` (the difference between its access list
// `actual` and its owner's default, as diff_acl gives it) and, first, the revoke of USAGE
// from PUBLIC when `actual` gives PUBLIC no USAGE, since a new database's public grants it.
std::vector<AclEntry> public_schema_privileges(std::vector<AclEntry> entries, const std::vector<AclItem>& actual);

// True when the schema gets its schema.sql: it passes the schema exclusion test, or it is
// listed (byte for byte) in the `shell_only_schemas` of the exclusions file.
bool schema_gets_file(const Settings& settings, const Discoveries& found, std::string_view name);

}  // namespace kt
