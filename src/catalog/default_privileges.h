// Default privileges (pg_default_acl): the records of one default access list, the
// "alter default privileges" statements that show them, and the rule of the role-wide entries
// that the globals/ tree keeps. The live pass that writes <schema>/default_privileges.sql is
// catalog/default_privileges_live.h.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kt {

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

// The role-wide rule: a record is kept when its kind is "d", its grantee is PUBLIC (empty),
// the role itself (what the role keeps of its own privileges), or one of `roles` (byte for
// byte).
bool keep_global_default_privilege(const DefaultPrivilegeRecord& record, std::span<const std::string> roles);

// One grant of a default access list, as the statements show it: the role, the object type and
// the grantee of a record.
using DefaultPrivilegeGrant = std::tuple<std::string, std::string, std::string>;
DefaultPrivilegeGrant grant_of(const DefaultPrivilegeRecord& record);

}  // namespace kt
