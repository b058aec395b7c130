/*
 * Reads a cluster's group roles, their memberships, role-wide default privileges and per-role
 * settings over one client connection, and writes them to an output tree. The query builders only
 * return SQL text; the decoders turn the rows into records, and extract_globals runs both in a
 * fixed order. A first query finds seed role names, which together with the memberships give the
 * relevant set that the later steps share. Where a query takes names, they are pasted in as quoted
 * literals before it is sent. Files are written as the steps go, so a late failure comes after
 * earlier files exist.
 */
#include "globals/globals_live.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "base/console.h"
#include "base/text.h"
#include "catalog/default_privileges_live.h"

namespace kt {

// ---- Queries --------------------------------------------------------------------------------

// Each source is reduced to its few distinct roles (and each ACL column to its distinct arrays)
// before the union, so that the server sizes every hash table for a handful of rows rather than
// for one row per object and ACL item, which at tens of thousands of objects cost more than the
// scans themselves.
std::string relevant_roles_query() {
  // Relation and routine ACLs yield both grantor and grantee, the other ACLs only the grantee. A
  // null ACL (built-in privileges) explodes to no rows, so such an object adds just its owner.
  // PUBLIC appears as grantee oid 0 and is dropped at the end. The name tests use regular
  // expressions, where "_" is a plain character; in LIKE it would match any character.
  return R"(
with			"user_ns" as (
				select			"n"."oid"
					from		"pg_catalog"."pg_namespace" "n"
					where		"n"."nspname" not in ('pg_catalog', 'information_schema')
						and	"n"."nspname" !~ '^pg_'
			),
			"granted_acl" ("acl") as (
				select distinct	"c"."relacl"
					from		"pg_catalog"."pg_class" "c"
					where		"c"."relnamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"p"."proacl"
					from		"pg_catalog"."pg_proc" "p"
					where		"p"."pronamespace" in (select "u"."oid" from "user_ns" "u")
			),
			"held_acl" ("acl") as (
				select distinct	"t"."typacl"
					from		"pg_catalog"."pg_type" "t"
					where		"t"."typnamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"n2"."nspacl"
					from		"pg_catalog"."pg_namespace" "n2"
					where		"n2"."oid" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"d"."defaclacl"
					from		"pg_catalog"."pg_default_acl" "d"
					where		"d"."defaclnamespace" = 0
						or	"d"."defaclnamespace" in (select "u"."oid" from "user_ns" "u")
			),
			"relevant_oid" ("oid") as (
				select distinct	"c"."relowner"
					from		"pg_catalog"."pg_class" "c"
					where		"c"."relnamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"p"."proowner"
					from		"pg_catalog"."pg_proc" "p"
					where		"p"."pronamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"t"."typowner"
					from		"pg_catalog"."pg_type" "t"
					where		"t"."typnamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"n2"."nspowner"
					from		"pg_catalog"."pg_namespace" "n2"
					where		"n2"."oid" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"d"."defaclrole"
					from		"pg_catalog"."pg_default_acl" "d"
					where		"d"."defaclnamespace" = 0
						or	"d"."defaclnamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"co"."collowner"
					from		"pg_catalog"."pg_collation" "co"
					where		"co"."collnamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"st"."stxowner"
					from		"pg_catalog"."pg_statistic_ext" "st"
					where		"st"."stxnamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"td"."dictowner"
					from		"pg_catalog"."pg_ts_dict" "td"
					where		"td"."dictnamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"tc"."cfgowner"
					from		"pg_catalog"."pg_ts_config" "tc"
					where		"tc"."cfgnamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"o"."oprowner"
					from		"pg_catalog"."pg_operator" "o"
					where		"o"."oprnamespace" in (select "u"."oid" from "user_ns" "u")
				union
				select distinct	"unnest" (array[("e"."x")."grantor", ("e"."x")."grantee"])
					from		(select "pg_catalog"."aclexplode" ("a"."acl") "x" from "granted_acl" "a") "e"
				union
				select distinct	("e"."x")."grantee"
					from		(select "pg_catalog"."aclexplode" ("a"."acl") "x" from "held_acl" "a") "e"
			)
select			"r"."rolname"
	from		"pg_catalog"."pg_roles" "r"
	join		"relevant_oid" "o"
		on	"o"."oid" = "r"."oid"
	where		"o"."oid" <> 0
		and	not "r"."rolcanlogin"
		and	"r"."rolname" !~ '^pg_'
	order by	1
)";
}

std::string role_memberships_query(int server_version) {
  // PostgreSQL 16 gave each membership its own INHERIT and SET options.
  const bool options = server_version >= 160000;
  // The two {} are filled by position, so a literal brace added to this SQL must be doubled. For
  // example, version 150004 takes the member's rolinherit and true, while 160000 takes both
  // columns of pg_auth_members. From 16 on, one member and role pair can have several rows with
  // different grantors; the grantor is not selected, so such rows can look alike.
  return fmt::format(R"(
select			"mem"."rolname" "member",
			"grp"."rolname" "roleid",
			"am"."admin_option",
			{} "inherit_option",
			{} "set_option",
			"mem"."rolinherit" "member_inherits"
	from		"pg_catalog"."pg_auth_members" "am"
	join		"pg_catalog"."pg_roles" "mem"
		on	"mem"."oid" = "am"."member"
	join		"pg_catalog"."pg_roles" "grp"
		on	"grp"."oid" = "am"."roleid"
	where		not "mem"."rolcanlogin"
		and	not "grp"."rolcanlogin"
		and	"mem"."rolname" !~ '^pg_'
		and	"grp"."rolname" !~ '^pg_'
	order by	1, 2, 3, 4, 5
)",
                     options ? R"("am"."inherit_option")" : R"("mem"."rolinherit")",
                     options ? R"("am"."set_option")" : "true");
}

std::string roles_query() {
  // A name in $1 that matches no role simply yields no row. The expiry is cast to text by the
  // server, so its form follows the session's TimeZone and DateStyle.
  return R"(
select			"rolname",
			"rolsuper",
			"rolcreatedb",
			"rolcreaterole",
			"rolinherit",
			"rolreplication",
			"rolbypassrls",
			"rolconnlimit",
			"rolvaliduntil"::text "rolvaliduntil"
	from		"pg_catalog"."pg_roles"
	where		"rolname" = any ($1)
	order by	"rolname"
)";
}

std::string global_default_privileges_query() {
  // A role-wide entry replaces the built-in privileges instead of adding to them, so both lists
  // are returned: kind 'a' for the stored one, 'd' for the built-in one. A right only under 'd'
  // was revoked: after EXECUTE on functions is revoked from PUBLIC, the 'd' row with grantee ''
  // has no 'a' partner. Sequences are 'S' in pg_default_acl but 's' to acldefault, where 'S' means
  // a foreign server, hence the case.
  return R"(
select			''::text "schema",
			"pg_get_userbyid" ("d"."defaclrole") "for_role",
			"d"."defaclobjtype"::text "objtype",
			"x"."kind",
			case when "x"."grantee" = 0 then '' else "pg_get_userbyid" ("x"."grantee") end "grantee",
			"x"."privilege_type",
			"x"."is_grantable"
	from		"pg_catalog"."pg_default_acl" "d"
	cross join lateral	(
				select			'a'::text "kind",
							"a"."grantee",
							"a"."privilege_type",
							"a"."is_grantable"
					from		"aclexplode" ("d"."defaclacl") "a"
				union all
				select			'd'::text,
							"dd"."grantee",
							"dd"."privilege_type",
							"dd"."is_grantable"
					from		"aclexplode" ("acldefault" (
								case "d"."defaclobjtype" when 'S' then 's'::"char" else "d"."defaclobjtype" end,
								"d"."defaclrole"
							)) "dd"
			) "x"
	where		"d"."defaclnamespace" = 0
	order by	1, 2, 3, 4, 5, 6, 7
)";
}

std::string role_settings_query() {
  // The database name is tested in the join and again in the where clause: a setting made for
  // another database finds no partner in the join and is then dropped, while one with setdatabase
  // 0 stays with in_this_db false. False sorts before true, so a role's cluster-wide settings come
  // ahead of those for this database.
  return R"(
select			"pg_get_userbyid" ("s"."setrole") "role",
			"d"."datname" is not null "in_this_db",
			"s"."setconfig"
	from		"pg_catalog"."pg_db_role_setting" "s"
	left join	"pg_catalog"."pg_database" "d"
		on	"d"."oid" = "s"."setdatabase"
		and	"d"."datname" = $1
	where		"pg_get_userbyid" ("s"."setrole") = any ($2)
		and	("s"."setdatabase" = 0 or "d"."datname" = $1)
	order by	1, 2
)";
}

// A parameter's privileges are compared as sets with the built-in ones, which are those of the
// bootstrap superuser (oid 10) alone, as pg_dumpall compares them. The server removes the entry of
// a parameter whose privileges are the built-in ones again, so the comparison is a safeguard.
std::string parameter_privileges_query() {
  // A null paracl counts as the built-in list. Both sides are sorted as text, so the same
  // privileges stored in another order compare equal. The count without grouping gives exactly one
  // row, even when the catalog is empty.
  return R"(
select			count(*) "count"
	from		"pg_catalog"."pg_parameter_acl" "p"
	where		array (
				select			"x"::text
					from		"pg_catalog"."unnest" (coalesce ("p"."paracl", "pg_catalog"."acldefault" ('p', 10))) "x"
					order by	1
			) is distinct from array (
				select			"x"::text
					from		"pg_catalog"."unnest" ("pg_catalog"."acldefault" ('p', 10)) "x"
					order by	1
			)
)";
}

// ---- Decoders -------------------------------------------------------------------------------

Result<std::vector<std::string>> decode_role_name_rows(std::span<const Row> rows) {
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (const Row& row : rows) names.push_back(KT_TRY(row.text(0)));
  return names;
}

Result<std::vector<MembershipRecord>> decode_membership_rows(std::span<const Row> rows) {
  std::vector<MembershipRecord> memberships;
  memberships.reserve(rows.size());
  for (const Row& row : rows) {
    MembershipRecord membership;
    // Columns are read by name here, so their order in the select list is free, but the aliases in
    // role_memberships_query must keep these spellings.
    membership.member = KT_TRY(row.text("member"));
    membership.roleid = KT_TRY(row.text("roleid"));
    membership.admin_option = KT_TRY(row.boolean("admin_option"));
    membership.inherit_option = KT_TRY(row.boolean("inherit_option"));
    membership.set_option = KT_TRY(row.boolean("set_option"));
    membership.member_inherits = KT_TRY(row.boolean("member_inherits"));
    memberships.push_back(std::move(membership));
  }
  return memberships;
}

Result<std::vector<RoleRecord>> decode_role_rows(std::span<const Row> rows) {
  std::vector<RoleRecord> roles;
  roles.reserve(rows.size());
  for (const Row& row : rows) {
    RoleRecord role;
    role.rolname = KT_TRY(row.text("rolname"));
    role.rolsuper = KT_TRY(row.boolean("rolsuper"));
    role.rolcreatedb = KT_TRY(row.boolean("rolcreatedb"));
    role.rolcreaterole = KT_TRY(row.boolean("rolcreaterole"));
    role.rolinherit = KT_TRY(row.boolean("rolinherit"));
    role.rolreplication = KT_TRY(row.boolean("rolreplication"));
    role.rolbypassrls = KT_TRY(row.boolean("rolbypassrls"));
    role.rolconnlimit = KT_TRY(row.int4("rolconnlimit"));
    // Optional because rolvaliduntil is null for a role whose password has no expiry.
    role.rolvaliduntil = KT_TRY(row.opt_text("rolvaliduntil"));
    roles.push_back(std::move(role));
  }
  return roles;
}

Result<std::vector<RoleSettingRow>> decode_role_setting_rows(std::span<const Row> rows) {
  std::vector<RoleSettingRow> settings;
  for (const Row& row : rows) {
    std::string role = KT_TRY(row.text(0));
    bool in_this_db = KT_TRY(row.boolean(1));
    // The catalog keeps a role's settings for one database in a single array, so one row can give
    // several records: {work_mem=64MB,statement_timeout=0} gives two.
    for (const std::string& entry : KT_TRY(row.text_list(2))) {
      std::optional<std::string> setting = render_setting(entry);
      // The role name is copied, not moved, because later entries of the same row still need it.
      if (setting) settings.push_back(RoleSettingRow{role, std::move(*setting), in_this_db});
    }
  }
  return settings;
}

// ---- Live extraction ------------------------------------------------------------------------

namespace {

// The client sends an oid as its only kind of bind parameter, so the text parameters of the
// globals queries travel as literals. An escape string literal reads back unchanged whatever
// standard_conforming_strings says: backslashes and single quotes are doubled.
std::string text_literal(std::string_view value) {
  std::string out = "E'";
  for (char c : value) {
    // The character is added once here and once below, which doubles it: O'Brien becomes
    // E'O''Brien', and a\b becomes E'a\\b'.
    if (c == '\\' || c == '\'') out += c;
    out += c;
  }
  out += '\'';
  return out;
}

std::string text_array_literal(std::span<const std::string> values) {
  std::vector<std::string> elements;
  elements.reserve(values.size());
  for (const std::string& value : values) elements.push_back(text_literal(value));
  // The cast gives an empty list a type: the server rejects a bare array[], while array[]::text[]
  // is valid and makes "= any" match no row.
  return "array[" + join(elements, ", ") + "]::text[]";
}

// `sql` with every $1, $2, ... replaced by the literal of that position. The query texts of
// this file hold no other "$".
Result<std::string> bind_literals(std::string_view sql, const std::vector<std::string>& literals) {
  // One pass over the original text: inserted literals go straight to the output and are not
  // scanned again, so a role named "a$1" stays intact.
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '$') {
      out += sql[i];
      continue;
    }
    size_t end = i + 1;
    size_t number = 0;
    while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') number = number * 10 + (sql[end++] - '0');
    // The digits are taken as one number, so $12 means parameter 12, not $1 followed by 2. A lone
    // "$", $0 and a number beyond the list all fail here, before anything is sent.
    if (end == i + 1 || number == 0 || number > literals.size()) {
      return failf("internal error: query parameter at offset {} has no value", i);
    }
    out += literals[number - 1];
    // Stops on the last digit because the loop's own step moves past it: for "$2)" with "$" at
    // offset 10, end is 12, i becomes 11 and the scan resumes at ")".
    i = end - 1;
  }
  return out;
}

// The literals are pasted in as they are, so callers must pass finished SQL from text_literal or
// text_array_literal, never a raw name.
Result<std::vector<Row>> query_with_text_parameters(Client& client, std::string_view sql,
                                                    const std::vector<std::string>& literals) {
  std::string bound = KT_TRY(bind_literals(sql, literals));
  return client.query(bound);
}

}  // namespace

Result<std::vector<MembershipRecord>> fetch_role_memberships(Client& client) {
  // The query text depends on the connected server's version, but the column names do not, so one
  // decoder serves both forms.
  std::vector<Row> rows = KT_TRY(client.query(role_memberships_query(client.server_version())));
  return decode_membership_rows(rows);
}

Result<void> extract_globals(Client& client, const Settings& settings, OutputTree& tree) {
  print_out("Extracting globals...");

  std::vector<Row> seed_rows = KT_TRY(client.query(relevant_roles_query()));
  std::vector<std::string> seed = KT_TRY(decode_role_name_rows(seed_rows));
  std::vector<MembershipRecord> memberships = KT_TRY(fetch_role_memberships(client));
  const std::vector<std::string> relevant = role_closure(seed, memberships);
  // Built once and used by both the roles and the settings query, so the two filter on the same
  // set of names.
  const std::string relevant_literal = text_array_literal(relevant);

  std::vector<Row> role_rows = KT_TRY(query_with_text_parameters(client, roles_query(), {relevant_literal}));
  std::vector<RoleRecord> roles = KT_TRY(decode_role_rows(role_rows));
  KT_TRY(write_role_files(tree, roles));

  memberships = KT_TRY(fetch_role_memberships(client));
  KT_TRY(write_memberships_file(tree, relevant, memberships));

  GlobalsLeftOut left_out;
  std::vector<Row> default_rows = KT_TRY(client.query(global_default_privileges_query()));
  std::vector<DefaultPrivilegeRecord> default_privileges;
  // The cursor carries a pointer into left_out, so left_out must outlive it, and the count of
  // grants is complete only once the loop below has run to its end.
  GlobalDefaultPrivilegeCursor cursor{default_rows, relevant, 0, &left_out.default_privilege_grants};
  while (std::optional<DefaultPrivilegeRecord> record = KT_TRY(next_global_default_privilege(cursor))) {
    default_privileges.push_back(std::move(*record));
  }
  KT_TRY(write_global_default_privileges_file(tree, default_privileges));
  // pg_parameter_acl first exists in version 15; on an older server such as 140011 the query would
  // fail and abort the transaction, so the count keeps its initial value.
  if (client.server_version() >= 150000) {
    Row row = KT_TRY(client.query_one(parameter_privileges_query()));
    left_out.parameters_with_privileges = static_cast<size_t>(KT_TRY(row.int8("count")));
  }
  // Must follow both the cursor loop and the parameter count, which fill left_out. It comes before
  // the settings step, so the report can appear even when that step fails.
  print_globals_left_out(left_out);

  // The order of the literals is the parameter order: the database is $1, the role names $2. The
  // name is compared exactly with datname, so a different spelling would lose the per-database
  // settings and keep the cluster-wide ones.
  std::vector<Row> setting_rows = KT_TRY(query_with_text_parameters(
      client, role_settings_query(), {text_literal(settings.database), relevant_literal}));
  std::vector<RoleSettingRow> role_settings = KT_TRY(decode_role_setting_rows(setting_rows));
  KT_TRY(write_role_settings_file(tree, role_settings, settings.database));
  return {};
}

}  // namespace kt
