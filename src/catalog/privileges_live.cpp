#include "catalog/privileges_live.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "catalog/selection_live.h"
#include "sql/format.h"

namespace kt {

std::string privileges_query(const PrivilegeSource& source, const OidSelection& selection) {
  // The objects are read once, into "objects"; both halves of the union read them there.
  std::string objects = fmt::format(
      "\t\t\t\tselect\t\t\t\"obj\".\"oid\",\n"
      "\t\t\t\t\t\t\t\"obj\".\"{2}\" \"owner\",\n"
      "\t\t\t\t\t\t\t\"obj\".\"{1}\" \"acl\"\n"
      "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"{0}\" \"obj\"\n"
      "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
      "\t\t\t\t\t\ton\t\"n\".\"oid\" = \"obj\".\"{3}\"\n"
      "\t\t\t\t\twhere\t\t\"obj\".\"{1}\" is not null\n"
      "\t\t\t\t\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
      "\t\t\t\t\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n",
      source.catalog, source.acl_column, source.owner_column, source.namespace_column);
  if (!source.extra_filter.empty()) objects += fmt::format("\t\t\t\t\t\t{}\n", source.extra_filter);
  if (const std::string condition = selection.condition("\"obj\".\"oid\""); !condition.empty())
    objects += "\t\t\t\t" + condition;
  // Each object's own list, after a row 'o' that names its owner (so that an empty list still
  // gives the object an entry); then the default list once per owner among the objects, which
  // depends on the owner alone.
  return "\n"
         "with\t\t\t\"objects\" as materialized (\n" +
         objects +
         "\t\t\t)\n"
         "select\t\t\t\"o\".\"oid\"::int4 \"oid\",\n"
         "\t\t\t\"x\".\"kind\",\n"
         "\t\t\tcase when \"x\".\"grantee\" = 0 then '' else \"pg_get_userbyid\" (\"x\".\"grantee\") end "
         "\"grantee\",\n"
         "\t\t\t\"x\".\"privilege_type\",\n"
         "\t\t\t\"x\".\"is_grantable\",\n"
         "\t\t\t\"o\".\"owner\"::int4 \"owner\"\n"
         "\tfrom\t\t\"objects\" \"o\"\n"
         "\tcross join lateral\t(\n"
         "\t\t\t\tselect\t\t\t'a'::text \"kind\",\n"
         "\t\t\t\t\t\t\t\"e\".\"grantee\",\n"
         "\t\t\t\t\t\t\t\"e\".\"privilege_type\",\n"
         "\t\t\t\t\t\t\t\"e\".\"is_grantable\"\n"
         "\t\t\t\t\tfrom\t\t\"aclexplode\" (\"o\".\"acl\") \"e\"\n"
         "\t\t\t\tunion all\n"
         "\t\t\t\tselect\t\t\t'o'::text, null, null, null\n"
         "\t\t\t) \"x\"\n"
         "union all\n"
         "select\t\t\tnull,\n"
         "\t\t\t'd'::text,\n"
         "\t\t\tcase when \"e\".\"grantee\" = 0 then '' else \"pg_get_userbyid\" (\"e\".\"grantee\") end,\n"
         "\t\t\t\"e\".\"privilege_type\",\n"
         "\t\t\t\"e\".\"is_grantable\",\n"
         "\t\t\t\"w\".\"owner\"::int4\n"
         "\tfrom\t\t(select distinct \"o\".\"owner\" from \"objects\" \"o\") \"w\"\n" +
         fmt::format(
             "\tcross join lateral\t\"aclexplode\" (\"acldefault\" ({}::\"char\", \"w\".\"owner\")) \"e\"\n",
             quote_literal(std::string(1, source.object_type)));
}

std::string privileges_query(const PrivilegeSource& source) {
  return privileges_query(source, OidSelection{});
}

Result<void> decode_privilege_rows(std::span<const Row> rows, PrivilegeMap& map) {
  // Rows of six columns carry the owner: an object's row 'o' names it, and the default rows
  // (no oid) are listed once per owner.
  std::unordered_map<int32_t, std::vector<AclItem>> owner_defaults;
  std::vector<std::pair<int32_t, int32_t>> owners;  // (object, owner)
  for (const Row& row : rows) {
    std::string kind = KT_TRY(row.text("kind"));
    const bool with_owner = row.size() > 5;
    if (with_owner && kind == "o") {
      const int32_t oid = KT_TRY(row.int4("oid"));
      map.try_emplace(oid);
      owners.emplace_back(oid, KT_TRY(row.int4("owner")));
      continue;
    }
    std::string grantee = KT_TRY(row.text("grantee"));
    std::string privilege_type = KT_TRY(row.text("privilege_type"));
    bool is_grantable = KT_TRY(row.boolean("is_grantable"));
    AclItem item{std::move(grantee), std::move(privilege_type), is_grantable};
    if (with_owner && kind != "a") {
      owner_defaults[KT_TRY(row.int4("owner"))].push_back(std::move(item));
      continue;
    }
    ObjectAcl& acl = map[KT_TRY(row.int4("oid"))];
    auto& items = kind == "a" ? acl.actual : acl.defaults;
    items.push_back(std::move(item));
  }
  for (const auto& [oid, owner] : owners) {
    auto found = owner_defaults.find(owner);
    if (found == owner_defaults.end()) continue;
    auto& defaults = map[oid].defaults;
    defaults.insert(defaults.end(), found->second.begin(), found->second.end());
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
    return std::tie(a.grantee, a.privilege_type, a.is_grantable) <
           std::tie(b.grantee, b.privilege_type, b.is_grantable);
  };
  for (auto& [oid, acl] : map) {
    std::ranges::sort(acl.actual, order);
    std::ranges::sort(acl.defaults, order);
  }
  return map;
}

Result<PrivilegeMap> fetch_privileges(Client& client, const PrivilegeSource& source) {
  return fetch_privileges(client, source, OidSelection{});
}

Result<PrivilegeMap> fetch_privileges(Client& client, std::string_view catalog,
                                      std::string_view namespace_column, std::string_view acl_column,
                                      char object_type, std::string_view owner_column,
                                      std::string_view extra_filter) {
  return fetch_privileges(client, PrivilegeSource{catalog, namespace_column, acl_column, object_type,
                                                  owner_column, extra_filter});
}

Result<PrivilegeMap> load_privileges(Client& client, const Settings& settings, const PrivilegeSource& source,
                                     const OidSelection& selection) {
  if (settings.no_privileges) return PrivilegeMap{};
  return fetch_privileges(client, source, selection);
}

Result<PrivilegeMap> load_privileges(Client& client, const Settings& settings,
                                     const PrivilegeSource& source) {
  return load_privileges(client, settings, source, OidSelection{});
}

std::vector<AclEntry> object_privileges(const PrivilegeMap& map, int32_t oid) {
  auto found = map.find(oid);
  if (found == map.end()) return {};
  return diff_acl(found->second.actual, found->second.defaults);
}

}  // namespace kt
