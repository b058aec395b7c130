// Default privileges (pg_default_acl): the records of one default access list, the
// "alter default privileges" statements that show them, the live pass that writes
// <schema>/default_privileges.sql, and the row filter of the role-wide entries that the
// globals extraction keeps.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// One privilege of one grantee in one default access list.
struct DefaultPrivilegeRecord {
  std::string schema;          // empty for a role-wide entry
  std::string for_role;        // the role whose future objects get the privileges
  std::string objtype;         // "r" tables, "S" sequences, "f" functions, "T" types, "n" schemas, ...
  std::string grantee;         // empty for PUBLIC
  std::string privilege_type;  // SELECT, EXECUTE, ... as the server or the dump spells it
  std::string kind;            // "a": stored default ACL; "d": the built-in default of the kind;
                               // "r": revoked by a dump statement (until the dump is finished)
  bool is_grantable = false;   // held with grant option (never for kind "d")

  bool operator==(const DefaultPrivilegeRecord&) const = default;
};

// The statements of the records, grouped by (for_role, objtype), groups ordered by role,
// then tables, sequences, functions, types, schemas, then other codes (which give no
// statement). Within a group the stored privileges (kind "a") are compared with what a new
// list starts from: role-wide, the built-in default of the role and object type (kind "d"),
// which the stored list replaces; with `schema`, nothing, since a schema's list only adds to
// the role-wide one. First one revoke per grantee of what the stored list lacks (the role's own
// privileges or PUBLIC's), then per grantee one grant of what it holds beyond that without
// grant option and one of what it holds with grant option, grantees in byte order (the
// `diff_acl_from` entries). A part that is the whole built-in privilege set is "all". With
// `schema` each statement says "in schema". Statements end in ";\n" and are joined with
// "\n"; no statement gives the empty text.
std::string render_default_privileges(std::optional<std::string_view> schema,
                                      std::span<const DefaultPrivilegeRecord> records);

// The per-schema query: columns "schema", "for_role", "objtype", "kind", "grantee" (empty for
// PUBLIC), "privilege_type" (text) and "is_grantable" (boolean): the stored ('a') and built-in
// ('d') privileges of every schema-scoped default ACL outside the system schemas, ordered by
// all seven columns.
std::string default_privileges_query();

// One record per row, in row order, read from the seven columns above by name.
Result<std::vector<DefaultPrivilegeRecord>> decode_default_privilege_rows(std::span<const Row> rows);

// The role-wide rule: a record is kept when its kind is "d", its grantee is PUBLIC (empty),
// the role itself (what the role keeps of its own privileges), or one of `roles` (byte for
// byte).
bool keep_global_default_privilege(const DefaultPrivilegeRecord& record, std::span<const std::string> roles);

// One grant of a default access list, as the statements show it: the role, the object type and
// the grantee of a record.
using DefaultPrivilegeGrant = std::tuple<std::string, std::string, std::string>;
DefaultPrivilegeGrant grant_of(const DefaultPrivilegeRecord& record);

// A position in the rows of the role-wide default-privilege query (the seven columns above,
// the schema empty) and the roles that matter.
struct GlobalDefaultPrivilegeCursor {
  std::span<const Row> rows;
  std::span<const std::string> roles;
  size_t position = 0;
  // When set, the grants of the rows passed over (those not kept) are added to it.
  std::set<DefaultPrivilegeGrant>* dropped = nullptr;
};

// The next row that `keep_global_default_privilege` keeps, as a record; nullopt after the
// last row. The grant of each row it passes over goes into `dropped`, when set. A column that
// cannot be read as its type is an error.
Result<std::optional<DefaultPrivilegeRecord>> next_global_default_privilege(
    GlobalDefaultPrivilegeCursor& cursor);

// The live pass "default_privileges": prints "Extracting default privileges..."; with
// `no_privileges` nothing more. Otherwise reads the per-schema default privileges, drops the
// records of excluded schemas and writes, per schema in byte order, the non-empty text of
// `render_default_privileges` as <schema>/default_privileges.sql (with `write_file`). Returns
// the first query, column or write error.
Result<void> extract_default_privileges(Client& client, const Settings& settings, const Discoveries& found,
                                        OutputTree& tree);

}  // namespace kt
