// The globals/ tree read from a live server: the catalog queries, their row decoders, and the
// extraction that writes the globals/ files (globals/globals.h) of the database a client is
// connected to.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/settings.h"
#include "globals/globals.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The catalog queries, in the house style. The relevance query has no parameter (column 0:
// role name); the memberships query neither (columns "member", "roleid", "admin_option",
// "inherit_option", "set_option", "member_inherits"; for a server before 16, which has no
// membership options, the member's rolinherit and true stand for the two options); the
// roles query takes the relevant names as $1 (text[]); the role-wide default-privileges query
// none (the seven columns of `decode_default_privilege_rows`); the settings query the
// database name as $1 and the relevant names as $2 (columns "role", "in_this_db",
// "setconfig"). Each orders its rows fully.
//
// The relevance query names the non-login roles, "pg_" ones left out, that in a schema other
// than pg_catalog, information_schema and pg_*: own a relation, routine, type, schema,
// collation, extended statistics object, text search dictionary or configuration, or operator
// (every kind whose file names its owner); grant or hold a privilege on a relation or routine,
// or hold one on a type or schema; or own or are granted default privileges, of a schema or
// role-wide (so that globals/default_privileges.sql names no group role without its file).
std::string relevant_roles_query();
std::string role_memberships_query(int server_version);
std::string roles_query();
std::string global_default_privileges_query();
std::string role_settings_query();

// The number of configuration parameters whose privileges differ from the built-in ones (no
// parameter), the count `pg_dumpall --globals-only` writes GRANTs or REVOKEs ON PARAMETER for:
// one column, "count". For PostgreSQL 15 and later, which keep them in pg_parameter_acl.
std::string parameter_privileges_query();

// Row decoders, one record per row in row order; a column that cannot be read as its type is
// an error naming the column.
Result<std::vector<std::string>> decode_role_name_rows(std::span<const Row> rows);
Result<std::vector<MembershipRecord>> decode_membership_rows(std::span<const Row> rows);
Result<std::vector<RoleRecord>> decode_role_rows(std::span<const Row> rows);

// The setting rows of the settings query's rows: one per "name=value" element of each row's
// "setconfig", in row then element order, through `render_setting` (elements without "="
// are skipped).
Result<std::vector<RoleSettingRow>> decode_role_setting_rows(std::span<const Row> rows);

// Every group-to-group membership of the cluster, roles beginning "pg_" left out.
Result<std::vector<MembershipRecord>> fetch_role_memberships(Client& client);

// Prints "Extracting globals..." and writes the globals/ tree of the database the client is
// connected to, inside the caller's transaction (it neither begins nor commits one), and warns
// of what the tree leaves out (`print_globals_left_out`). Returns the client's error unchanged
// or the first write error; files written before it stay.
Result<void> extract_globals(Client& client, const Settings& settings, OutputTree& tree);

}  // namespace kt
