/*
 * Finds the privileges of catalog objects that differ from the server's built-in defaults. One
 * query explodes both the stored access list and the default list of each selected object into
 * rows; decoding sorts these by kind into two lists per oid, and a lookup later compares the two
 * lists of one object. The map has to be loaded before the lookups, and an oid absent from it
 * counts as having nothing to show.
 */
#include "catalog/privileges.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "format.h"

namespace kt {

// Objects with a NULL access list are left out, since NULL means the defaults still hold. An empty
// list is kept: it gives no 'a' rows, but its 'd' rows still make an entry, so revoked defaults
// can be seen. Grantee 0 is PUBLIC, which has no role name and is returned as an empty string.
std::string privileges_query(const PrivilegeSource& source, const OidSelection& selection) {
  std::string sql = fmt::format(
      "\n"
      "select\t\t\t\"obj\".\"oid\"::int4 \"oid\",\n"
      "\t\t\t\"x\".\"kind\",\n"
      "\t\t\tcase when \"x\".\"grantee\" = 0 then '' else \"pg_get_userbyid\" (\"x\".\"grantee\") end "
      "\"grantee\",\n"
      "\t\t\t\"x\".\"privilege_type\",\n"
      "\t\t\t\"x\".\"is_grantable\"\n"
      "\tfrom\t\t\"pg_catalog\".\"{0}\" \"obj\"\n"
      "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
      "\t\ton\t\"n\".\"oid\" = \"obj\".\"{1}\"\n"
      "\tcross join lateral\t(\n"
      "\t\t\t\tselect\t\t\t'a'::text \"kind\",\n"
      "\t\t\t\t\t\t\t\"e\".\"grantee\",\n"
      "\t\t\t\t\t\t\t\"e\".\"privilege_type\",\n"
      "\t\t\t\t\t\t\t\"e\".\"is_grantable\"\n"
      "\t\t\t\t\tfrom\t\t\"aclexplode\" (\"obj\".\"{2}\") \"e\"\n"
      "\t\t\t\tunion all\n"
      "\t\t\t\tselect\t\t\t'd'::text,\n"
      "\t\t\t\t\t\t\t\"e\".\"grantee\",\n"
      "\t\t\t\t\t\t\t\"e\".\"privilege_type\",\n"
      "\t\t\t\t\t\t\t\"e\".\"is_grantable\"\n"
      "\t\t\t\t\tfrom\t\t\"aclexplode\" (\"acldefault\" ({3}::\"char\", \"obj\".\"{4}\")) \"e\"\n"
      "\t\t\t) \"x\"\n"
      "\twhere\t\t\"obj\".\"{2}\" is not null\n"
      "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
      "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n",
      source.catalog, source.namespace_column, source.acl_column,
      quote_literal(std::string(1, source.object_type)), source.owner_column);
  // Both additions continue the where clause above, so a filter must bring its own "and", as in:
  // and "obj"."relkind" = 'v'. Nothing that ends the clause may be put before them.
  if (!source.extra_filter.empty()) sql += fmt::format("\t\t{}\n", source.extra_filter);
  sql += selection.condition("\"obj\".\"oid\"");
  return sql;
}

// Columns are read by position, so 0 to 4 must match the select list of privileges_query. Items
// are appended to whatever the map already holds, and an error leaves the rows decoded so far in
// it.
Result<void> decode_privilege_rows(std::span<const Row> rows, PrivilegeMap& map) {
  for (const Row& row : rows) {
    // The server's cast from oid to int4 keeps the bits, so oids from 2147483648 up arrive
    // negative: 3000000000 becomes -1294967296. Lookups must use the same signed form.
    int32_t oid = KT_TRY(row.int4(0));
    std::string kind = KT_TRY(row.text(1));
    std::string grantee = KT_TRY(row.text(2));
    std::string privilege_type = KT_TRY(row.text(3));
    bool is_grantable = KT_TRY(row.boolean(4));
    ObjectAcl& acl = map[oid];
    auto& items = kind == "a" ? acl.actual : acl.defaults;
    items.push_back(AclItem{std::move(grantee), std::move(privilege_type), is_grantable});
  }
  return {};
}

Result<PrivilegeMap> fetch_privileges(Client& client, const PrivilegeSource& source,
                                      const OidSelection& selection) {
  std::vector<Row> rows = KT_TRY(selection.query(client, privileges_query(source, selection)));
  PrivilegeMap map;
  KT_TRY(decode_privilege_rows(rows, map));
  // The rows come in no order: each list is put in byte order of grantee, privilege and grant
  // option, so the same database always gives the same lists (and, when several grantors gave
  // one grantee the same privilege, the grantable item comes last). Sorted here rather than
  // by the server, which costs it more than the rest of the query.
  auto order = [](const AclItem& a, const AclItem& b) {
    // The empty grantee of PUBLIC sorts before every role name, and false before true: ("app",
    // "SELECT", false) comes ahead of ("app", "SELECT", true).
    return std::tie(a.grantee, a.privilege_type, a.is_grantable) <
           std::tie(b.grantee, b.privilege_type, b.is_grantable);
  };
  for (auto& [oid, acl] : map) {
    std::ranges::sort(acl.actual, order);
    std::ranges::sort(acl.defaults, order);
  }
  return map;
}

// The source is filled by position and five of its six fields are string views, so two swapped
// arguments would still compile and only show up in the query.
Result<PrivilegeMap> fetch_privileges(Client& client, std::string_view catalog,
                                      std::string_view namespace_column, std::string_view acl_column,
                                      char object_type, std::string_view owner_column,
                                      std::string_view extra_filter) {
  return fetch_privileges(client, PrivilegeSource{catalog, namespace_column, acl_column, object_type,
                                                  owner_column, extra_filter});
}

// With privileges switched off the map is empty, so object_privileges gives an empty list for
// every oid and callers need no check of their own.
Result<PrivilegeMap> load_privileges(Client& client, const Settings& settings, const PrivilegeSource& source,
                                     const OidSelection& selection) {
  if (settings.no_privileges) return PrivilegeMap{};
  return fetch_privileges(client, source, selection);
}

// The stored list goes first and the defaults second; swapping them would turn grants into
// revocations.
std::vector<AclEntry> object_privileges(const PrivilegeMap& map, int32_t oid) {
  auto found = map.find(oid);
  if (found == map.end()) return {};
  return diff_acl(found->second.actual, found->second.defaults);
}

}  // namespace kt
