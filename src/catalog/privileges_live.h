// The privilege loader of the live passes: one query per pass explodes the access list of
// every object of one catalog and the default access list of each of their owners, and the
// lookup gives a row's non-default privileges as `diff_acl` entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// sql/privileges.h holds the shared AclItem, ObjectAcl, AclEntry and diff_acl.
#include "base/error.h"
#include "config/settings.h"
#include "layout/kinds.h"
#include "server/connection.h"
#include "sql/privileges.h"

namespace kt {

struct OidSelection;

// Access lists by object oid (as the query casts it, ::int4). An object whose ACL column is
// NULL has no entry.
using PrivilegeMap = std::unordered_map<int32_t, ObjectAcl>;

// The arguments of one privilege query: the catalog table (without schema; it is read as
// "pg_catalog"."<catalog>" "obj"), its namespace, ACL and owner columns, the acldefault()
// object-type letter, and an extra condition inserted verbatim on the last line of the where
// clause (empty, or beginning with "and" and referring to the alias "obj").
struct PrivilegeSource {
  std::string_view catalog;
  std::string_view namespace_column;
  std::string_view acl_column;
  char object_type;
  std::string_view owner_column;
  std::string_view extra_filter;
};

// A catalog table whose rows carry access lists: its name and its namespace, ACL and owner
// columns.
struct PrivilegeCatalog {
  std::string_view catalog;
  std::string_view namespace_column;
  std::string_view acl_column;
  std::string_view owner_column;
};
inline constexpr PrivilegeCatalog kClassCatalog{"pg_class", "relnamespace", "relacl", "relowner"};
inline constexpr PrivilegeCatalog kTypeCatalog{"pg_type", "typnamespace", "typacl", "typowner"};
inline constexpr PrivilegeCatalog kProcCatalog{"pg_proc", "pronamespace", "proacl", "proowner"};

// The source of the privileges of `kind`'s records in `table`: the object type is the kind's
// (layout/kinds.h).
consteval PrivilegeSource kind_privileges(const PrivilegeCatalog& table, TreeKind kind,
                                          std::string_view extra_filter) {
  return {table.catalog,  table.namespace_column, table.acl_column,
          kind_acl(kind), table.owner_column,     extra_filter};
}

// The sources of the passes that show privileges.
inline constexpr PrivilegeSource kSchemaPrivileges =
    kind_privileges({"pg_namespace", "oid", "nspacl", "nspowner"}, TreeKind::kSchemas, "");
inline constexpr PrivilegeSource kTablePrivileges =
    kind_privileges(kClassCatalog, TreeKind::kTables, "and \"obj\".\"relkind\" in ('r', 'p')");
inline constexpr PrivilegeSource kViewPrivileges =
    kind_privileges(kClassCatalog, TreeKind::kViews, "and \"obj\".\"relkind\" = 'v'");
inline constexpr PrivilegeSource kMaterializedViewPrivileges =
    kind_privileges(kClassCatalog, TreeKind::kMaterializedViews, "and \"obj\".\"relkind\" = 'm'");
inline constexpr PrivilegeSource kSequencePrivileges =
    kind_privileges(kClassCatalog, TreeKind::kSequences, "and \"obj\".\"relkind\" = 'S'");
inline constexpr PrivilegeSource kTypePrivileges =
    kind_privileges(kTypeCatalog, TreeKind::kTypes, "and \"obj\".\"typtype\" in ('c', 'e', 'r')");
inline constexpr PrivilegeSource kDomainPrivileges =
    kind_privileges(kTypeCatalog, TreeKind::kDomains, "and \"obj\".\"typtype\" = 'd'");
inline constexpr PrivilegeSource kFunctionPrivileges =
    kind_privileges(kProcCatalog, TreeKind::kFunctions, "and \"obj\".\"prokind\" in ('f', 'w')");
inline constexpr PrivilegeSource kProcedurePrivileges =
    kind_privileges(kProcCatalog, TreeKind::kProcedures, "and \"obj\".\"prokind\" = 'p'");
inline constexpr PrivilegeSource kAggregatePrivileges =
    kind_privileges(kProcCatalog, TreeKind::kAggregates, "and \"obj\".\"prokind\" = 'a'");

// The privilege query of a source. Columns: "oid" (int4), "kind", "grantee" (empty for
// PUBLIC), "privilege_type", "is_grantable", "owner" (the owner's oid as int4). Per object a
// row 'o' (grantee, privilege and grant option NULL) and a row 'a' for each item of its own
// list; then, with a NULL oid, a row 'd' for each item of the default list of each owner among
// the objects: that list depends on the owner alone. Only objects with a non-NULL ACL outside
// the system schemas, in no order (`fetch_privileges` orders the lists). With given oids in
// `selection`, only those objects; without, all of them.
std::string privileges_query(const PrivilegeSource& source);
std::string privileges_query(const PrivilegeSource& source, const OidSelection& selection);

// Folds privilege rows (columns "oid" int4; "kind", "grantee", "privilege_type" text;
// "is_grantable" boolean) into the map: kind exactly "a" appends to `actual`, any other kind
// to `defaults`. Rows with a sixth column ("owner", int4) are read as `privileges_query` gives
// them: 'o' makes the object's entry and names its owner, any kind but 'a' and 'o' is a default
// item of that owner, and each object gets its owner's default items.
Result<void> decode_privilege_rows(std::span<const Row> rows, PrivilegeMap& map);

// Runs the privilege query; the client's or a column error unchanged. Each list is in byte
// order of grantee, privilege type and grant option.
Result<PrivilegeMap> fetch_privileges(Client& client, const PrivilegeSource& source);
Result<PrivilegeMap> fetch_privileges(Client& client, const PrivilegeSource& source,
                                      const OidSelection& selection);
Result<PrivilegeMap> fetch_privileges(Client& client, std::string_view catalog,
                                      std::string_view namespace_column, std::string_view acl_column,
                                      char object_type, std::string_view owner_column,
                                      std::string_view extra_filter);

// The privilege step of a pass: an empty map without sending anything when
// `settings.no_privileges` is set, otherwise `fetch_privileges`.
Result<PrivilegeMap> load_privileges(Client& client, const Settings& settings, const PrivilegeSource& source);
Result<PrivilegeMap> load_privileges(Client& client, const Settings& settings, const PrivilegeSource& source,
                                     const OidSelection& selection);

// The non-default privileges of one object: `diff_acl` of its access lists, or an empty list
// when the map has no entry for the oid.
std::vector<AclEntry> object_privileges(const PrivilegeMap& map, int32_t oid);

}  // namespace kt
