// The cluster globals of a dump run: reading a `pg_dumpall --globals-only` file into roles,
// login roles, memberships and role settings, and writing the globals/ tree from them and the
// schema dump's model. The tree is written by the same renderers and writers as the live
// extraction, so the same cluster gives the same files from either source.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "catalog/default_privileges.h"
#include "config/settings.h"
#include "dump/model.h"
#include "globals/globals.h"

namespace kt {

// ---- The globals dump -----------------------------------------------------------------------

// One ALTER ROLE … SET of a globals dump.
struct RoleSetting {
  std::string role;
  std::string setting;                  // name, " to ", value, as the dump writes them (trimmed)
  std::optional<std::string> database;  // IN DATABASE …; absent: the setting applies everywhere

  bool operator==(const RoleSetting&) const = default;
};

// What a `pg_dumpall --globals-only` file says about roles.
struct GlobalsDump {
  std::vector<MembershipRecord> memberships;  // one per role GRANT, in statement order
  std::vector<RoleSetting> settings;          // one per ALTER ROLE … SET, in statement order
  std::map<std::string, RoleRecord> roles;    // every role a CREATE ROLE or ALTER ROLE named
  std::set<std::string> login_roles;          // the roles whose last LOGIN / NOLOGIN word was LOGIN
  // The configuration parameters the dump grants or revokes privileges on (GRANT SET ON
  // PARAMETER …), which the tree does not hold.
  std::set<std::string> parameters_with_privileges;

  bool operator==(const GlobalsDump&) const = default;
};

// Reads a whole globals dump: CREATE ROLE / USER, ALTER ROLE / USER (attributes or SET), role
// GRANTs (with their ADMIN, INHERIT and SET options; a grant without an INHERIT option takes
// its member's INHERIT attribute, and every membership notes the member's attribute as the
// dump leaves it), GRANT and REVOKE on configuration parameters (noted, see
// `write_globals_tree`) and CREATE TABLESPACE (ignored). Any other statement, and any
// statement of those kinds that cannot be read, is an error beginning with `dump_line` of
// `source` ("globals.sql line 12: "), as is every refusal of the reader (a cut-short dump among
// them); a pg_dump file is refused by its header line. There is no partial result. Passwords are
// never stored, and messages that quote a statement show them redacted.
Result<GlobalsDump> parse_globals_dump(std::string_view text, std::string_view source = kUnnamedDump);

// Applies a role attribute list ("WITH LOGIN NOSUPERUSER CONNECTION LIMIT 5 …") to the named
// role, starting from its current record (or the CREATE ROLE defaults), and updates
// `login_roles`. `line` is the statement's line and `source` names the dump, for the error of an
// unknown attribute word or of a value that cannot be read. On failure `globals` is unchanged.
Result<void> parse_role_attributes(GlobalsDump& globals, const std::string& name, std::string_view text,
                                   size_t line, std::string_view source = kUnnamedDump);

// ---- The globals/ tree of a dump run --------------------------------------------------------

// Every role name the schema dump mentions as an owner, a privilege grantee, or the role or
// grantee of a default privilege, of a schema or role-wide (a grantee of the stored list, once
// the model is finished); byte order, PUBLIC (empty) left out.
std::set<std::string> collect_model_roles(const DumpModel& model);

// The name is a role of the globals dump that cannot log in and does not begin with "pg_".
bool is_relevant_group_role(const GlobalsDump& globals, const std::string& name);

// Neither side of the membership is a login role of the globals dump or begins with "pg_".
bool is_group_membership(const GlobalsDump& globals, const MembershipRecord& membership);

// The row to render for a setting of a relevant role that applies in every database or in
// `database`; nullopt for any other setting.
std::optional<RoleSettingRow> setting_in_scope(std::span<const std::string> relevant,
                                               std::string_view database, const RoleSetting& setting);

// Prints "Extracting globals..." and writes the globals/ tree: the relevant group roles (the
// model's roles that the globals dump created without LOGIN, closed upward over the group
// memberships), their memberships, the role-wide default privileges that
// `keep_global_default_privilege` keeps, and the relevant roles' settings for every database or
// for `settings.database`. Warns first of what the tree leaves out (`print_globals_left_out`):
// the grants of the role-wide default privileges it drops and the privileges on configuration
// parameters, as the live extraction does. Returns the first write error; files written before
// it stay.
Result<void> write_globals_tree(const Settings& settings, OutputTree& tree, const DumpModel& model,
                                const GlobalsDump& globals);

// The same from what it needs of the model: the roles `collect_model_roles` gives and the
// model's role-wide default privileges.
Result<void> write_globals_tree(const Settings& settings, OutputTree& tree,
                                const std::set<std::string>& model_roles,
                                std::span<const DefaultPrivilegeRecord> role_wide_default_privileges,
                                const GlobalsDump& globals);

}  // namespace kt
