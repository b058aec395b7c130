// The cluster globals that matter to one database: the group roles that own or hold
// privileges on its objects (and the groups they belong to), their memberships, their
// configuration settings and the role-wide default privileges. The records, the text of the
// globals/ files and the writers of those files; the live extraction that reads them from
// the server is globals/globals_live.h.
//
// Files below the output root:
//   globals/roles/<role>.sql            one "create role" per relevant group role
//   globals/role_memberships.sql        grants of one relevant role to another
//   globals/default_privileges.sql      role-wide "alter default privileges"
//   globals/settings.sql                "alter role ... set" of the relevant roles
// Each is written only when its text is not empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "catalog/default_privileges.h"
#include "config/settings.h"

namespace kt {

class OutputTree;

// ---- Records --------------------------------------------------------------------------------
//
// Built from the server here and from a `pg_dumpall --globals-only` file by the dump import.
// The defaults are those of a plain CREATE ROLE.

// One role's attributes.
struct RoleRecord {
  std::string rolname;
  bool rolsuper = false;
  bool rolcreatedb = false;
  bool rolcreaterole = false;
  bool rolinherit = true;
  bool rolreplication = false;
  bool rolbypassrls = false;
  int32_t rolconnlimit = -1;                 // -1: no limit
  std::optional<std::string> rolvaliduntil;  // the server's text form of the timestamp

  bool operator==(const RoleRecord&) const = default;
};

// One membership of `member` in the group role `roleid`. A pair granted by several grantors
// comes as several records. A grant that names no INHERIT option takes the member's own
// INHERIT attribute, so `inherit_option` is written only where it differs from
// `member_inherits`. (Before PostgreSQL 16 a membership has no options of its own: it inherits
// as its member does and always allows SET ROLE.)
struct MembershipRecord {
  std::string member;
  std::string roleid;
  bool admin_option = false;
  bool inherit_option = true;   // the member uses the group's privileges without SET ROLE
  bool set_option = true;       // the member may SET ROLE to the group
  bool member_inherits = true;  // the member's rolinherit

  bool operator==(const MembershipRecord&) const = default;
};

// One configuration setting of one role, ready to render.
struct RoleSettingRow {
  std::string role;
  std::string setting;      // SQL form: name, " to ", value (see render_setting)
  bool in_this_db = false;  // true: only in the extracted database; false: in every database

  bool operator==(const RoleSettingRow&) const = default;
};

// ---- Relevance ------------------------------------------------------------------------------

// The seed names and every group reachable from them through memberships (member to group,
// never group to its other members), distinct, in byte order.
std::vector<std::string> role_closure(std::span<const std::string> seed,
                                      std::span<const MembershipRecord> memberships);

// ---- Renderers ------------------------------------------------------------------------------
//
// Pure text functions: role and database names in double quotes (inner double quotes
// doubled), values in single quotes (inner single quotes doubled).

// "create role \"name\"" with the attribute words that differ from the defaults, in the
// order superuser, createdb, createrole, noinherit, replication, bypassrls, connection limit
// N, valid until '...'; then ";\n". Never a login word or a password.
std::string render_role(const RoleRecord& role);

// "grant \"group\" to \"member\"[ with {options}];\n", the options joined with ", ": "admin
// option" with the admin option; "inherit true" or "inherit false" where the membership's
// INHERIT differs from the member's own; "set false" without the SET option.
std::string render_membership(const MembershipRecord& membership);

// The memberships whose member and group are both in `relevant`, ordered by member, then
// group (bytes), then without admin option before with it, then without INHERIT, then without
// SET before with it, rendered and joined with "\n"; the empty text when none is kept. One
// pair granted by several grantors gives several lines.
std::string render_memberships(std::span<const std::string> relevant,
                               std::span<const MembershipRecord> memberships);

// "alter role \"role\"[ in database \"database\"] set {setting};\n".
std::string render_role_setting(const RoleSettingRow& row, std::string_view database);

// The rows ordered stably by role (bytes), every-database settings before the ones of this
// database, rendered and joined with "\n"; the empty text for no rows.
std::string render_role_settings(std::span<const RoleSettingRow> rows, std::string_view database);

// One stored "name=value" entry of a role's configuration in SQL form: "name to 'value'".
// The list-valued settings (search_path, temp_tablespaces and the three *_preload_libraries)
// are split into their elements, each its own literal ("search_path to '$user', 'public'"),
// as pg_dumpall writes them: white space outside double quotes around an element goes, quoted
// text stays as it is (a quoted empty element included), unquoted empty elements go. A list
// without elements gives "name to ''", the empty list. nullopt without "=".
std::optional<std::string> render_setting(std::string_view entry);

// The text in single quotes, every inner single quote doubled.
std::string sql_literal(std::string_view text);

// ---- Writers --------------------------------------------------------------------------------
//
// Shared by the live extraction and the dump import. Each returns the first write error;
// files written before it stay. Role files go through `write_object_file`, the other files
// through `write_file`, so every path is claimed and a schema named "globals" whose own files
// map onto these paths stops the run with the collision error.

// One globals/roles/<rolname>.sql per record, in list order.
Result<void> write_role_files(OutputTree& tree, std::span<const RoleRecord> roles);

// globals/role_memberships.sql from `render_memberships`, when not empty.
Result<void> write_memberships_file(OutputTree& tree, std::span<const std::string> relevant,
                                    std::span<const MembershipRecord> memberships);

// globals/default_privileges.sql from the role-wide `render_default_privileges`, when not
// empty. The records are taken as given (the caller filters them).
Result<void> write_global_default_privileges_file(OutputTree& tree,
                                                  std::span<const DefaultPrivilegeRecord> records);

// globals/settings.sql from `render_role_settings`, when not empty.
Result<void> write_role_settings_file(OutputTree& tree, std::span<const RoleSettingRow> rows,
                                      std::string_view database);

// Everything the globals/ tree is written from.
struct GlobalsRecords {
  std::vector<std::string> relevant;                       // byte order
  std::vector<RoleRecord> roles;                           // one file each, in list order
  std::vector<MembershipRecord> memberships;               // unfiltered; the writer keeps the relevant
  std::vector<DefaultPrivilegeRecord> default_privileges;  // role-wide, already filtered
  std::vector<RoleSettingRow> settings;                    // in scope, in source order

  bool operator==(const GlobalsRecords&) const = default;
};

// The four writers above in order: role files, memberships, default privileges, settings.
// `database` is the one the "in database" settings name.
Result<void> write_globals_files(OutputTree& tree, const GlobalsRecords& records,
                                 std::string_view database);

// ---- What the globals/ tree leaves out -------------------------------------------------------

// What the cluster holds for the database that the globals/ tree does not, counted alike on
// both roads.
struct GlobalsLeftOut {
  // The role-wide default privileges granted to a role that gets no file (a LOGIN role or a
  // built-in pg_ role): the grants of the records `keep_global_default_privilege` drops.
  std::set<DefaultPrivilegeGrant> default_privilege_grants;
  // The configuration parameters with privileges of their own (GRANT … ON PARAMETER).
  size_t parameters_with_privileges = 0;
};

// One warning line on standard error per kind of `left_out` that is not empty: "warning: 2
// role-wide default privilege grants to LOGIN or built-in roles left out: the globals/ tree
// holds no such role", then "warning: the privileges on 1 configuration parameter left out: the
// tree does not hold them".
void print_globals_left_out(const GlobalsLeftOut& left_out);

}  // namespace kt
