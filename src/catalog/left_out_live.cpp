#include "catalog/left_out_live.h"

#include <fmt/format.h>

#include "base/text.h"
#include "config/exclusions.h"

namespace kt {

namespace {

constexpr size_t kFirstLiveOnly = static_cast<size_t>(LeftOutKind::kInheritingTables);

std::string code(LeftOutKind kind) {
  return std::to_string(static_cast<size_t>(kind));
}

// The objects of the user's schemas: neither a system schema nor pg_toast's.
constexpr std::string_view kUserSchema =
    "\"n\".\"nspname\" not in ('pg_catalog', 'information_schema') and \"n\".\"nspname\" !~ '^pg_'";

// True when the object `oid_expr` of `catalog` belongs to an extension.
std::string member(std::string_view catalog, std::string_view oid_expr) {
  return fmt::format(
      "exists (select 1 from \"pg_catalog\".\"pg_depend\" \"dep\" where \"dep\".\"classid\" = "
      "'pg_catalog.{}'::regclass and \"dep\".\"objid\" = {} and \"dep\".\"refclassid\" = "
      "'pg_catalog.pg_extension'::regclass and \"dep\".\"deptype\" = 'e')",
      catalog, oid_expr);
}

// One row of a kind counted over a whole catalog: objects no extension made.
std::string whole_catalog(LeftOutKind kind, std::string_view catalog, std::string_view alias,
                          std::string_view condition = "true") {
  return fmt::format(
      "select {}, null::text, count(*) from \"pg_catalog\".\"{}\" \"{}\" where {} and not {}", code(kind), catalog,
      alias, condition, member(catalog, fmt::format("\"{}\".\"oid\"", alias)));
}

// Rows of a kind per schema: objects of the user's schemas that no extension made.
std::string per_schema(LeftOutKind kind, std::string_view catalog, std::string_view alias,
                       std::string_view namespace_column, std::string_view condition) {
  return fmt::format(
      "select {}, \"n\".\"nspname\"::text, count(*) from \"pg_catalog\".\"{}\" \"{}\" join "
      "\"pg_catalog\".\"pg_namespace\" \"n\" on \"n\".\"oid\" = \"{}\".\"{}\" where {} and {} and not {} group by 2",
      code(kind), catalog, alias, alias, namespace_column, kUserSchema, condition,
      member(catalog, fmt::format("\"{}\".\"oid\"", alias)));
}

// Rows of several kinds per schema from one read of `catalog`: objects of the user's schemas
// that no extension made, each counted under every kind whose condition it meets.
std::string per_schema_kinds(std::string_view catalog, std::string_view alias,
                             std::string_view namespace_column,
                             const std::vector<std::pair<LeftOutKind, std::string>>& kinds) {
  std::vector<std::string> values;
  std::vector<std::string> conditions;
  for (const auto& [kind, condition] : kinds) {
    values.push_back(fmt::format("({}, {})", code(kind), condition));
    conditions.push_back("(" + condition + ")");
  }
  return fmt::format(
      "select \"k\".\"kind\", \"n\".\"nspname\"::text, count(*) from \"pg_catalog\".\"{}\" \"{}\" join "
      "\"pg_catalog\".\"pg_namespace\" \"n\" on \"n\".\"oid\" = \"{}\".\"{}\" cross join lateral (values {})"
      " \"k\" (\"kind\", \"hit\") where ({}) and {} and \"k\".\"hit\" and not {} group by 1, 2",
      catalog, alias, alias, namespace_column, join(values, ", "), join(conditions, " or "), kUserSchema,
      member(catalog, fmt::format("\"{}\".\"oid\"", alias)));
}

// The items of the access list `acl` as one text, sorted: two lists compare as sets.
std::string sorted_acl(std::string_view acl) {
  return fmt::format(
      "\"pg_catalog\".\"array_to_string\" (array (select \"x\"::text from \"pg_catalog\".\"unnest\" ({}) \"x\" "
      "order by 1), ',')",
      acl);
}

// The objects whose privileges pg_dump writes although it creates no such object: members of
// extensions and the objects of pg_catalog, whose privileges differ from those they were made
// with. Compared as sets, with no privileges standing for the default ones.
std::string changed_privileges() {
  // Each catalog is filtered where it is read, so the default privileges are worked out only
  // for the few objects that qualify; each catalog's extension members are one hashed set.
  const auto kept = [](std::string_view builtin, std::string_view catalog, std::string_view oid,
                       std::string_view acl) {
    return fmt::format(
        "(({} and {} is not null) or {} in (select \"dep\".\"objid\" from \"pg_catalog\".\"pg_depend\" "
        "\"dep\" where \"dep\".\"classid\" = 'pg_catalog.{}'::regclass and \"dep\".\"refclassid\" = "
        "'pg_catalog.pg_extension'::regclass and \"dep\".\"deptype\" = 'e'))",
        builtin, acl, oid, catalog);
  };
  const auto in_catalog = [](std::string_view namespace_column) {
    return fmt::format("{} = 'pg_catalog'::regnamespace", namespace_column);
  };
  return fmt::format(
      R"(select case when "o"."builtin" then {} else {} end, null::text, count(*)
	from (
		select "n"."nspname" = 'pg_catalog', 'pg_catalog.pg_class'::regclass, "c"."oid", "c"."relacl",
			"pg_catalog"."acldefault" (case "c"."relkind" when 'S' then 's' else 'r' end::"char", "c"."relowner")
		from "pg_catalog"."pg_class" "c" join "pg_catalog"."pg_namespace" "n" on "n"."oid" = "c"."relnamespace"
		where "c"."relkind" in ('r', 'v', 'm', 'S', 'f', 'p') and {}
		union all
		select "n"."nspname" = 'pg_catalog', 'pg_catalog.pg_proc'::regclass, "p"."oid", "p"."proacl",
			"pg_catalog"."acldefault" ('f', "p"."proowner")
		from "pg_catalog"."pg_proc" "p" join "pg_catalog"."pg_namespace" "n" on "n"."oid" = "p"."pronamespace"
		where {}
		union all
		select "n"."nspname" = 'pg_catalog', 'pg_catalog.pg_type'::regclass, "t"."oid", "t"."typacl",
			"pg_catalog"."acldefault" ('T', "t"."typowner")
		from "pg_catalog"."pg_type" "t" join "pg_catalog"."pg_namespace" "n" on "n"."oid" = "t"."typnamespace"
		where {}
		union all
		select "n"."nspname" = 'pg_catalog', 'pg_catalog.pg_namespace'::regclass, "n"."oid", "n"."nspacl",
			"pg_catalog"."acldefault" ('n', "n"."nspowner")
		from "pg_catalog"."pg_namespace" "n" where "n"."nspname" <> 'public' and {}
		union all
		select false, 'pg_catalog.pg_language'::regclass, "l"."oid", "l"."lanacl",
			"pg_catalog"."acldefault" ('l', "l"."lanowner")
		from "pg_catalog"."pg_language" "l"
		where {}
		union all
		select false, 'pg_catalog.pg_foreign_data_wrapper'::regclass, "w"."oid", "w"."fdwacl",
			"pg_catalog"."acldefault" ('F', "w"."fdwowner")
		from "pg_catalog"."pg_foreign_data_wrapper" "w"
		where {}
		union all
		select false, 'pg_catalog.pg_foreign_server'::regclass, "s"."oid", "s"."srvacl",
			"pg_catalog"."acldefault" ('S', "s"."srvowner")
		from "pg_catalog"."pg_foreign_server" "s"
		where {}
	) "o" ("builtin", "classid", "oid", "acl", "defacl")
	left join "pg_catalog"."pg_init_privs" "ip"
		on "ip"."objoid" = "o"."oid" and "ip"."classoid" = "o"."classid" and "ip"."objsubid" = 0
	where {} is distinct from {}
	group by 1)",
      code(LeftOutKind::kBuiltInPrivileges), code(LeftOutKind::kExtensionMemberPrivileges),
      kept(in_catalog("\"c\".\"relnamespace\""), "pg_class", "\"c\".\"oid\"", "\"c\".\"relacl\""),
      kept(in_catalog("\"p\".\"pronamespace\""), "pg_proc", "\"p\".\"oid\"", "\"p\".\"proacl\""),
      kept(in_catalog("\"t\".\"typnamespace\""), "pg_type", "\"t\".\"oid\"", "\"t\".\"typacl\""),
      kept(in_catalog("\"n\".\"oid\""), "pg_namespace", "\"n\".\"oid\"", "\"n\".\"nspacl\""),
      kept("false", "pg_language", "\"l\".\"oid\"", "\"l\".\"lanacl\""),
      kept("false", "pg_foreign_data_wrapper", "\"w\".\"oid\"", "\"w\".\"fdwacl\""),
      kept("false", "pg_foreign_server", "\"s\".\"oid\"", "\"s\".\"srvacl\""),
      sorted_acl("coalesce (\"o\".\"acl\", \"o\".\"defacl\")"),
      sorted_acl("coalesce (\"ip\".\"initprivs\", \"o\".\"defacl\")"));
}

// The columns whose privileges pg_dump writes, one GRANT or REVOKE per role and column: those
// (system columns among them) of the relations of the user's schemas and of pg_catalog whose
// access list differs from the one they were made with, which is none unless an extension's
// script or the server's own setup granted some. Compared as sets. The columns with an access
// list are found with one scan of pg_attribute, those with initial privileges from those.
std::string column_privileges() {
  return fmt::format(
      R"(select {}, null::text, count(*)
	from (
		select "a"."attrelid", "a"."attnum", "a"."attacl" from "pg_catalog"."pg_attribute" "a"
		where "a"."attacl" is not null and not "a"."attisdropped"
		union all
		select "a"."attrelid", "a"."attnum", "a"."attacl" from "pg_catalog"."pg_init_privs" "i"
		join "pg_catalog"."pg_attribute" "a" on "a"."attrelid" = "i"."objoid" and "a"."attnum" = "i"."objsubid"
		where "i"."classoid" = 'pg_catalog.pg_class'::regclass and "i"."objsubid" <> 0 and "a"."attacl" is null
			and not "a"."attisdropped"
	) "col" ("attrelid", "attnum", "attacl")
	join "pg_catalog"."pg_class" "c" on "c"."oid" = "col"."attrelid"
	join "pg_catalog"."pg_namespace" "n" on "n"."oid" = "c"."relnamespace"
	left join "pg_catalog"."pg_init_privs" "ip"
		on "ip"."objoid" = "col"."attrelid" and "ip"."classoid" = 'pg_catalog.pg_class'::regclass
		and "ip"."objsubid" = "col"."attnum"
	where "c"."relkind" in ('r', 'v', 'm', 'f', 'p') and (({}) or "n"."nspname" = 'pg_catalog')
		and {} is distinct from {})",
      code(LeftOutKind::kColumnPrivileges), kUserSchema, sorted_acl("coalesce (\"col\".\"attacl\", '{}')"),
      sorted_acl("coalesce (\"ip\".\"initprivs\", '{}')"));
}

}  // namespace

std::string left_out_query(bool role_wide_default_privileges) {
  using K = LeftOutKind;
  std::vector<std::string> parts = {
      whole_catalog(K::kEventTriggers, "pg_event_trigger", "e"),
      whole_catalog(K::kPublications, "pg_publication", "p"),
      fmt::format("select {}, null::text, count(*) from \"pg_catalog\".\"pg_subscription\" \"s\" where "
                  "\"s\".\"subdbid\" = (select \"d\".\"oid\" from \"pg_catalog\".\"pg_database\" \"d\" where "
                  "\"d\".\"datname\" = \"pg_catalog\".\"current_database\" ())",
                  code(K::kSubscriptions)),
      whole_catalog(K::kForeignDataWrappers, "pg_foreign_data_wrapper", "w"),
      whole_catalog(K::kForeignServers, "pg_foreign_server", "s"),
      fmt::format("select {}, null::text, count(*) from \"pg_catalog\".\"pg_user_mappings\" \"u\" where not {}",
                  code(K::kUserMappings), member("pg_foreign_server", "\"u\".\"srvid\"")),
      fmt::format("select {}, null::text, count(*) from \"pg_catalog\".\"pg_seclabel\"", code(K::kSecurityLabels)),
      whole_catalog(K::kLanguages, "pg_language", "l", "\"l\".\"oid\" >= 16384"),
      whole_catalog(K::kTransforms, "pg_transform", "t"),
      changed_privileges(),
      column_privileges(),
      fmt::format("select {}, null::text, count(*) from \"pg_catalog\".\"pg_depend\" \"x\" where "
                  "\"x\".\"refclassid\" = 'pg_catalog.pg_extension'::regclass and \"x\".\"deptype\" = 'x'",
                  code(K::kExtensionDependencies)),
      // the kinds of relation, with one read of pg_class
      per_schema_kinds("pg_class", "c", "relnamespace",
                       {{K::kTableAccessMethods,
                         "\"c\".\"relkind\" in ('r', 'm') and \"c\".\"relam\" <> (select \"am\".\"oid\" from "
                         "\"pg_catalog\".\"pg_am\" \"am\" where \"am\".\"amname\" = 'heap')"},
                        {K::kPartitionedAccessMethods, "\"c\".\"relkind\" = 'p' and \"c\".\"relam\" <> 0"},
                        {K::kTypedTables, "\"c\".\"relkind\" in ('r', 'p') and \"c\".\"reloftype\" <> 0 and not "
                                          "\"c\".\"relispartition\""},
                        {K::kForeignTables, "\"c\".\"relkind\" = 'f'"}}),
      fmt::format("select {}, null::text, count(*) from \"pg_catalog\".\"pg_constraint\" \"k\" join "
                  "\"pg_catalog\".\"pg_description\" \"ds\" on \"ds\".\"objoid\" = \"k\".\"oid\" and "
                  "\"ds\".\"classoid\" = 'pg_catalog.pg_constraint'::regclass where \"k\".\"contype\" = 'n' and "
                  "\"k\".\"contypid\" <> 0",
                  code(K::kDomainNotNullComments)),
      per_schema(K::kInheritingTables, "pg_class", "c", "relnamespace",
                 "\"c\".\"relkind\" in ('r', 'p') and not \"c\".\"relispartition\" and exists (select 1 from "
                 "\"pg_catalog\".\"pg_inherits\" \"i\" where \"i\".\"inhrelid\" = \"c\".\"oid\")"),
      per_schema(K::kBaseTypes, "pg_type", "t", "typnamespace",
                 "\"t\".\"typtype\" = 'b' and not exists (select 1 from \"pg_catalog\".\"pg_type\" \"e\" where "
                 "\"e\".\"typarray\" = \"t\".\"oid\")"),
      per_schema(K::kShellTypes, "pg_type", "t", "typnamespace", "\"t\".\"typtype\" = 'p' and not \"t\".\"typisdefined\""),
      per_schema(K::kOperatorClasses, "pg_opclass", "o", "opcnamespace", "true"),
      per_schema(K::kOperatorFamilies, "pg_opfamily", "o", "opfnamespace", "true"),
      per_schema(K::kTextSearchParsers, "pg_ts_parser", "p", "prsnamespace", "true"),
      per_schema(K::kTextSearchTemplates, "pg_ts_template", "t", "tmplnamespace", "true"),
      whole_catalog(K::kAccessMethods, "pg_am", "a", "\"a\".\"oid\" >= 16384"),
      per_schema(K::kConversions, "pg_conversion", "c", "connamespace", "true"),
  };
  if (role_wide_default_privileges) {
    parts.push_back(fmt::format(
        "select {}, null::text, count(*) from \"pg_catalog\".\"pg_default_acl\" \"d\" where "
        "\"d\".\"defaclnamespace\" = 0",
        code(K::kRoleWideDefaultPrivileges)));
  }
  std::string sql = "\n";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) sql += "\nunion all\n";
    sql += "(" + parts[i] + ")";
  }
  sql += "\n";
  return sql;
}

Result<LeftOutCounts> count_left_out(Client& client, const Settings& settings, const Discoveries& found) {
  const char* const kContext = "counting what the tree does not hold";
  std::vector<Row> rows = KT_TRY_CTX(client.query(left_out_query(settings.no_globals)), kContext);
  LeftOutCounts counts{};
  for (const Row& row : rows) {
    const auto kind = static_cast<size_t>(KT_TRY_CTX(row.int4(0), kContext));
    const std::optional<std::string> schema = KT_TRY_CTX(row.opt_text(1), kContext);
    const int64_t count = KT_TRY_CTX(row.int8(2), kContext);
    if (kind >= kLeftOutKindCount || count <= 0) continue;
    if (kind >= kFirstLiveOnly && schema && is_schema_excluded(settings, found, *schema)) continue;
    counts[kind] += static_cast<size_t>(count);
  }
  return counts;
}

}  // namespace kt
