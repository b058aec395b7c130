// The pure pieces of the shared catalog code and of the extensions, schemas and default
// privileges kinds: renderers, the extension-member filter text, the manifest, and the
// schema and role filters. No server needed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/default_privileges.h"
#include "catalog/extensions.h"
#include "catalog/extensions_live.h"
#include "catalog/query_pieces_live.h"
#include "catalog/schemas.h"

namespace kt {
namespace {

// The first argument lands inside a regclass literal, so it is given as a plain dotted name. The
// second is an SQL expression copied as it stands, so the caller quotes it. The anti-join drops a
// row whose oid has a pg_depend entry of deptype 'e', the mark PostgreSQL gives to members of an
// extension. The leading tabs count too: the text is meant to sit inside a query that is already
// indented.
TEST(CatcoreExtMemberFilter, HouseLayout) {
  EXPECT_EQ(ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\""),
            "not exists (\n"
            "\t\t\t\tselect\t\t\t1\n"
            "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_depend\" \"dep\"\n"
            "\t\t\t\t\twhere\t\t\"dep\".\"classid\" = 'pg_catalog.pg_class'::regclass\n"
            "\t\t\t\t\t\tand\t\"dep\".\"objid\" = \"c\".\"oid\"\n"
            "\t\t\t\t\t\tand\t\"dep\".\"refclassid\" = 'pg_catalog.pg_extension'::regclass\n"
            "\t\t\t\t\t\tand\t\"dep\".\"deptype\" = 'e'\n"
            "\t\t\t)");
}

// ---- render_schema --------------------------------------------------------------------------

AclEntry grant(std::string grantee, std::vector<std::string> privileges, bool with_grant_option = false) {
  // Positional initialisation: the third value tells a grant (true) from a revoke (false), the
  // fourth is the grant option. An empty grantee stands for PUBLIC and is rendered as the bare
  // word public.
  return AclEntry{std::move(grantee), std::move(privileges), true, with_grant_option};
}

// Shares AclEntry with grant() and differs in the third value; the grant option is fixed at false,
// since these cases take away the whole privilege.
AclEntry revoke(std::string grantee, std::vector<std::string> privileges) {
  return AclEntry{std::move(grantee), std::move(privileges), false, false};
}

// One row of the render_schema table. The label appears in the failure message, which is how a
// failing row is found, so keep labels distinct.
struct SchemaCase {
  const char* label;
  // Filled in the order name, owner, privileges, comment. The comment is optional: nullopt and an
  // empty string are different inputs with different output.
  SchemaDef schema;
  // Copied into Settings::no_owner. When true, neither the authorization clause nor the separate
  // owner statement for public may appear, even though the schema has an owner.
  bool no_owner;
  std::string expected;
};

// Compares the whole text, so the tabs, the blank line between statements and the final newline
// are part of the contract. The statements come in the order create, owner of public, privileges,
// comment.
TEST(CatcoreRenderSchema, Table) {
  // A new database already has public, hence "if not exists". PostgreSQL skips such a create
  // entirely when the schema is there, so an authorization clause in it would have no effect; that
  // is why the owner of public goes into an "alter schema" of its own. Other schemas carry the
  // owner in the create. An empty owner gives the same text as the no_owner switch.
  const SchemaCase cases[] = {
      {"owner",
       {"app", "admin", {}, std::nullopt},
       false,
       "create schema\t\t\"app\"\n\tauthorization\t\"admin\";\n"},
      {"no_owner switch", {"app", "admin", {}, std::nullopt}, true, "create schema\t\t\"app\";\n"},
      {"empty owner", {"app", "", {}, std::nullopt}, false, "create schema\t\t\"app\";\n"},
      {"double quotes doubled in the name and the owner",
       {"a\"b", "ad\"min", {grant("r", {"usage"})}, "c"},
       false,
       "create schema\t\t\"a\"\"b\"\n\tauthorization\t\"ad\"\"min\";\n"
       "\ngrant usage on schema \"a\"\"b\" to \"r\";\n"
       "\ncomment on schema\t\"a\"\"b\"\n\tis\t\t'c';\n"},
      {"the public schema: if not exists, and its owner apart",
       {"public", "pg_database_owner", {grant("", {"usage"})}, "standard public schema"},
       false,
       "create schema\t\tif not exists \"public\";\n"
       "\nalter schema \"public\" owner to \"pg_database_owner\";\n"
       "\ngrant usage on schema \"public\" to public;\n"
       "\ncomment on schema\t\"public\"\n\tis\t\t'standard public schema';\n"},
      // A new database's public has a comment: one removed is removed on load.
      {"the public schema without its owner",
       {"public", "o", {}, std::nullopt},
       true,
       "create schema\t\tif not exists \"public\";\n\ncomment on schema\t\"public\"\n\tis\t\tnull;\n"},
      {"only the schema named exactly public",
       {"Public", "", {}, std::nullopt},
       false,
       "create schema\t\t\"Public\";\n"},
      {"privileges then comment",
       {"app",
        "admin",
        {revoke("", {"all"}), grant("reader", {"usage"}), grant("writer", {"create"}, true)},
        "it's the app"},
       false,
       "create schema\t\t\"app\"\n\tauthorization\t\"admin\";\n"
       "\nrevoke all on schema \"app\" from public;\n"
       "\ngrant usage on schema \"app\" to \"reader\";\n"
       "\ngrant create on schema \"app\" to \"writer\" with grant option;\n"
       "\ncomment on schema\t\"app\"\n\tis\t\t'it''s the app';\n"},
      {"empty comment is still a comment",
       {"app", "", {}, ""},
       false,
       "create schema\t\t\"app\";\n\ncomment on schema\t\"app\"\n\tis\t\t'';\n"},
  };
  for (const SchemaCase& c : cases) {
    // Built anew for each row, so a no_owner set by one row can't leak into the next.
    Settings settings;
    settings.no_owner = c.no_owner;
    // The switch reaches the renderer through render_options(), so this also checks that no_owner
    // is carried over from the settings.
    EXPECT_EQ(render_schema(settings.render_options(), c.schema), c.expected) << c.label;
  }
}

// ---- schema_gets_file -----------------------------------------------------------------------

TEST(CatcoreSchemaGetsFile, ShellOnlyOverridesExclusionButNotCase) {
  // Two rows traced: "audit" is in the exclude list but also in the shell-only list, which wins,
  // so it gets a file. "Shell" is excluded too, but the shell-only list has just "shell"; the case
  // differs, nothing overrides the exclusion, and it gets none.
  Settings settings;
  settings.exclude_schemas = {"audit", "Shell"};
  settings.exclusions.shell_only_schemas = {"audit", "shell", "pg_shell"};
  Discoveries found;
  // Schemas found to be dedicated to an extension come in apart from the settings. "ext" is in
  // neither settings list, so this entry alone accounts for its false.
  found.dedicated_extension_schemas = {"ext"};
  // No label is needed here, as the schema name identifies the row in a failure.
  struct Case {
    const char* schema;
    bool expected;
  } cases[] = {
      {"public", true},   {"audit", true},   // excluded on the command line but shell-only
      {"shell", true},    {"Shell", false},  // shell-only match is exact
      {"ext", false},     {"brindle", false},
      {"pg_shell", true},  // the schema query itself never returns pg_ names
  };
  for (const Case& c : cases) EXPECT_EQ(schema_gets_file(settings, found, c.schema), c.expected) << c.schema;

  // A separate Settings, because a non-empty include list changes the question from "is it
  // excluded" to "is it listed".
  Settings only;
  only.include_schemas = {"app"};
  only.exclusions.shell_only_schemas = {"shell"};
  EXPECT_TRUE(schema_gets_file(only, Discoveries{}, "app"));
  // "shell" is missing from the include list and still passes: the shell-only list overrides this
  // filter just as it overrides the exclude list. "other" is in neither list and fails.
  EXPECT_TRUE(schema_gets_file(only, Discoveries{}, "shell"));
  EXPECT_FALSE(schema_gets_file(only, Discoveries{}, "other"));
}

// ---- extension manifest ---------------------------------------------------------------------

TEST(CatcoreExtensionManifest, QueryText) {
  // Pins the full query text. The columns are name, schema and comment, in that order; "order by
  // 1" sorts by extension name, so that the result doesn't depend on the order in which the server
  // finds the rows. obj_description gives null for an extension without a comment.
  EXPECT_EQ(
      extensions_query(),
      "\nselect\t\t\t\"e\".\"extname\",\n\t\t\t\"n\".\"nspname\" \"schema\",\n"
      "\t\t\t\"obj_description\" (\"e\".\"oid\", 'pg_extension') \"comment\"\n"
      "\tfrom\t\t\"pg_catalog\".\"pg_extension\" \"e\"\n\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
      "\t\ton\t\"n\".\"oid\" = \"e\".\"extnamespace\"\n\torder by\t1\n");
}

// One create statement per extension, each ending in a newline and following the last without a
// blank line, unlike the statements of render_schema.
TEST(CatcoreExtensionManifest, Text) {
  Settings settings;
  std::vector<ExtensionDef> extensions{{"a", "public"}, {"b", "extensions"}};
  EXPECT_EQ(extension_manifest_text(settings, extensions),
            "create extension\t\"a\"\n\twith\t\tschema \"public\";\n"
            "create extension\t\"b\"\n\twith\t\tschema \"extensions\";\n");
  // No extensions means nullopt rather than an empty string, so a caller can tell "nothing to
  // write" from a text.
  EXPECT_EQ(extension_manifest_text(settings, std::vector<ExtensionDef>{}), std::nullopt);
}

// The filter is checked twice: directly on the list, and through the manifest text.
TEST(CatcoreExtensionManifest, ExcludedByGlob) {
  Settings settings;
  // The glob has to match the name from its first character: "pg_*" takes out pg_trgm but leaves
  // xpg_x, which merely contains "pg_". An entry without a wildcard, such as plpgsql, names a
  // single extension.
  settings.exclusions.exclude_extensions = {"pg_*", "plpgsql"};
  std::vector<ExtensionDef> extensions{
      {"citext", "public"}, {"pg_trgm", "public"}, {"plpgsql", "pg_catalog"}, {"xpg_x", "s"}};
  EXPECT_EQ(retain_included_extensions(settings, extensions),
            (std::vector<ExtensionDef>{{"citext", "public"}, {"xpg_x", "s"}}));
  // The list passed here is the unfiltered one. extension_manifest_text applies the exclusions
  // itself, so callers don't have to run retain_included_extensions first.
  EXPECT_EQ(extension_manifest_text(settings, extensions),
            "create extension\t\"citext\"\n\twith\t\tschema \"public\";\n"
            "create extension\t\"xpg_x\"\n\twith\t\tschema \"s\";\n");

  // The list is not empty on input but is after filtering. The result must still be nullopt, so
  // the emptiness check has to come after the exclusions.
  std::vector<ExtensionDef> all_excluded{{"pg_trgm", "public"}, {"plpgsql", "pg_catalog"}};
  EXPECT_EQ(extension_manifest_text(settings, all_excluded), std::nullopt);
}

// ---- render_default_privileges --------------------------------------------------------------

DefaultPrivilegeRecord dp(std::string for_role, std::string objtype, std::string kind, std::string grantee,
                          std::string privilege) {
  // Mind the order: dp takes the kind third, before the grantee, while the record holds it after
  // the privilege. The leading empty string is the schema field. The grant option isn't given here
  // and keeps its default; with_grant_option below turns it on.
  return DefaultPrivilegeRecord{
      "", std::move(for_role), std::move(objtype), std::move(grantee), std::move(privilege), std::move(kind)};
}

// The record held with grant option.
DefaultPrivilegeRecord with_grant_option(DefaultPrivilegeRecord record) {
  // The parameter is a copy, so a dp(...) call can be wrapped in place and a named record passed
  // in stays unchanged.
  record.is_grantable = true;
  return record;
}

// The built-in defaults of an owner's tables (kind "d"), or the same privileges stored (kind
// "a"), as the live query delivers them.
std::vector<DefaultPrivilegeRecord> table_defaults(const std::string& owner, const std::string& kind = "d") {
  // Owner and grantee are the same role here. The seven names are deliberately not in the order
  // the renderer prints: the expected texts put select before insert.
  std::vector<DefaultPrivilegeRecord> records;
  for (const char* p : {"INSERT", "SELECT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "TRIGGER"})
    records.push_back(dp(owner, "r", kind, owner, p));
  return records;
}

// The first list is taken by value and extended, so the shared owner_defaults and owner_kept stay
// as they are from row to row.
std::vector<DefaultPrivilegeRecord> concat(std::vector<DefaultPrivilegeRecord> a,
                                           const std::vector<DefaultPrivilegeRecord>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One row of the render_default_privileges table; the label identifies it in a failure.
struct DefaultPrivilegeCase {
  const char* label;
  // nullopt renders the role-wide form, without "in schema". This choice also decides whether
  // missing built-in privileges are revoked, so the same records can give different text with and
  // without a schema.
  std::optional<std::string> schema;
  // Kind "d" records are the built-in set and are not printed themselves; they are what the kind
  // "a" records, the stored privileges, are measured against.
  std::vector<DefaultPrivilegeRecord> records;
  std::string expected;
};

// "all" is written when a grantee's privileges equal the "d" set for that object type. With the
// "d" records, EXECUTE on functions becomes "grant all"; without them, as in a dump, it stays
// "grant execute". The plain and the grantable privileges of a grantee are compared separately, so
// six plain ones plus a grantable TRIGGER give two statements and no "all".
TEST(CatcoreRenderDefaultPrivileges, Table) {
  const std::vector<DefaultPrivilegeRecord> owner_defaults = table_defaults("app_owner");
  // The state of an owner who has lost nothing: seven built-in records and the same seven stored.
  // Role-wide these cancel out, so any output comes from the records added to them.
  const std::vector<DefaultPrivilegeRecord> owner_kept =
      concat(owner_defaults, table_defaults("app_owner", "a"));
  // The revoke row traced: of the owner's seven built-in table privileges, UPDATE, TRUNCATE,
  // REFERENCES, TRIGGER and a grantable SELECT are stored. INSERT and DELETE are missing, so they
  // are revoked. The four plain ones are already built in and give nothing; SELECT is granted
  // again, since the grant option goes beyond the built-in set. Revokes precede grants within one
  // object type, not across the whole text: the functions grant comes before the types revoke.
  const DefaultPrivilegeCase cases[] = {
      {"nothing", "s", {}, ""},
      {"only built-in defaults", "s", owner_defaults, ""},
      {"role-wide", std::nullopt,
       concat(owner_kept,
              {dp("app_owner", "r", "a", "reader", "SELECT"), dp("app_owner", "r", "a", "reader", "INSERT")}),
       "alter default privileges for role \"app_owner\" grant select, insert on tables to \"reader\";\n"},
      {"in schema, double quotes doubled", "s\"x",
       concat(owner_defaults, {dp("app_owner", "r", "a", "reader", "SELECT")}),
       "alter default privileges for role \"app_owner\" in schema \"s\"\"x\" grant select on tables to "
       "\"reader\";\n"},
      {"in a schema the owner's own entry is a grant of the schema's", "s",
       concat(owner_defaults, {dp("app_owner", "r", "a", "app_owner", "SELECT"),
                               dp("app_owner", "r", "a", "app_owner", "INSERT")}),
       "alter default privileges for role \"app_owner\" in schema \"s\" grant select, insert on tables to "
       "\"app_owner\";\n"},
      {"role-wide, what the owner keeps of the built-in set is no grant", std::nullopt, owner_kept, ""},
      {"role-wide, a privilege the owner lost is revoked, one it holds with grant option granted",
       std::nullopt,
       concat(owner_defaults, {dp("app_owner", "r", "a", "app_owner", "UPDATE"),
                               dp("app_owner", "r", "a", "app_owner", "TRUNCATE"),
                               dp("app_owner", "r", "a", "app_owner", "REFERENCES"),
                               dp("app_owner", "r", "a", "app_owner", "TRIGGER"),
                               with_grant_option(dp("app_owner", "r", "a", "app_owner", "SELECT")),
                               dp("app_owner", "r", "a", "reader", "SELECT")}),
       "alter default privileges for role \"app_owner\" revoke insert, delete on tables from "
       "\"app_owner\";\n"
       "\n"
       "alter default privileges for role \"app_owner\" grant select on tables to \"app_owner\" with grant "
       "option;\n"
       "\n"
       "alter default privileges for role \"app_owner\" grant select on tables to \"reader\";\n"},
      {"role-wide, everything the owner lost is all; revokes before grants, PUBLIC first",
       std::nullopt,
       {dp("o", "f", "d", "", "EXECUTE"), dp("o", "f", "d", "o", "EXECUTE"),
        dp("o", "f", "a", "g", "EXECUTE"), dp("o", "T", "d", "", "USAGE"), dp("o", "T", "d", "o", "USAGE"),
        dp("o", "T", "a", "", "USAGE")},
       "alter default privileges for role \"o\" revoke all on functions from public;\n"
       "\n"
       "alter default privileges for role \"o\" revoke all on functions from \"o\";\n"
       "\n"
       "alter default privileges for role \"o\" grant all on functions to \"g\";\n"
       "\n"
       "alter default privileges for role \"o\" revoke all on types from \"o\";\n"},
      {"in a schema nothing is revoked",
       "s",
       {dp("o", "f", "d", "", "EXECUTE"), dp("o", "f", "d", "o", "EXECUTE"),
        dp("o", "f", "a", "g", "EXECUTE")},
       "alter default privileges for role \"o\" in schema \"s\" grant all on functions to \"g\";\n"},
      {"unknown object type gives nothing",
       "s",
       {dp("app_owner", "L", "a", "reader", "SELECT"), dp("app_owner", "rr", "a", "reader", "SELECT")},
       ""},
      {"PUBLIC bare, a role named public quoted, role quote doubled",
       "s",
       {dp("o\"wner", "f", "a", "", "EXECUTE"), dp("o\"wner", "f", "a", "public", "EXECUTE"),
        dp("o\"wner", "f", "d", "", "EXECUTE")},
       "alter default privileges for role \"o\"\"wner\" in schema \"s\" grant all on functions to public;\n"
       "\n"
       "alter default privileges for role \"o\"\"wner\" in schema \"s\" grant all on functions to "
       "\"public\";\n"},
      {"full built-in set collapses to all, one less does not", "s",
       concat(owner_defaults,
              {dp("app_owner", "r", "a", "full", "TRIGGER"), dp("app_owner", "r", "a", "full", "SELECT"),
               dp("app_owner", "r", "a", "full", "INSERT"), dp("app_owner", "r", "a", "full", "UPDATE"),
               dp("app_owner", "r", "a", "full", "DELETE"), dp("app_owner", "r", "a", "full", "TRUNCATE"),
               dp("app_owner", "r", "a", "full", "REFERENCES"), dp("app_owner", "r", "a", "most", "SELECT"),
               dp("app_owner", "r", "a", "most", "INSERT"), dp("app_owner", "r", "a", "most", "UPDATE"),
               dp("app_owner", "r", "a", "most", "DELETE"), dp("app_owner", "r", "a", "most", "TRUNCATE"),
               dp("app_owner", "r", "a", "most", "REFERENCES")}),
       "alter default privileges for role \"app_owner\" in schema \"s\" grant all on tables to \"full\";\n"
       "\n"
       "alter default privileges for role \"app_owner\" in schema \"s\" grant select, insert, update, "
       "delete, "
       "truncate, references on tables to \"most\";\n"},
      {"dump records: no defaults, sorted and lower-cased, never all",
       std::nullopt,
       {dp("o", "r", "a", "w", "UPDATE"), dp("o", "r", "a", "w", "SELECT"), dp("o", "S", "a", "w", "ALL")},
       "alter default privileges for role \"o\" grant select, update on tables to \"w\";\n"
       "\n"
       "alter default privileges for role \"o\" grant all on sequences to \"w\";\n"},
      {"groups by role, then tables sequences functions types schemas; grantees in byte order",
       std::nullopt,
       {dp("b", "n", "a", "g", "USAGE"), dp("b", "T", "a", "g", "USAGE"), dp("b", "f", "a", "g", "EXECUTE"),
        dp("b", "S", "a", "g", "USAGE"), dp("b", "r", "a", "g", "SELECT"), dp("a", "r", "a", "c", "SELECT"),
        dp("a", "r", "a", "B", "SELECT")},
       "alter default privileges for role \"a\" grant select on tables to \"B\";\n"
       "\n"
       "alter default privileges for role \"a\" grant select on tables to \"c\";\n"
       "\n"
       "alter default privileges for role \"b\" grant select on tables to \"g\";\n"
       "\n"
       "alter default privileges for role \"b\" grant usage on sequences to \"g\";\n"
       "\n"
       "alter default privileges for role \"b\" grant execute on functions to \"g\";\n"
       "\n"
       "alter default privileges for role \"b\" grant usage on types to \"g\";\n"
       "\n"
       "alter default privileges for role \"b\" grant usage on schemas to \"g\";\n"},
      {"grant option: a grantee's plain privileges first, then those held with grant option", "s",
       concat(owner_defaults, {with_grant_option(dp("app_owner", "r", "a", "reader", "UPDATE")),
                               dp("app_owner", "r", "a", "reader", "INSERT"),
                               with_grant_option(dp("app_owner", "r", "a", "reader", "SELECT")),
                               dp("app_owner", "r", "a", "reader", "DELETE")}),
       "alter default privileges for role \"app_owner\" in schema \"s\" grant insert, delete on tables to "
       "\"reader\";\n"
       "\n"
       "alter default privileges for role \"app_owner\" in schema \"s\" grant select, update on tables to "
       "\"reader\" with grant option;\n"},
      {"grant option: only grantable privileges give one statement; grantees stay in byte order",
       std::nullopt,
       {dp("o", "S", "a", "b", "USAGE"), with_grant_option(dp("o", "S", "a", "a", "USAGE")),
        with_grant_option(dp("o", "S", "a", "a", "SELECT"))},
       "alter default privileges for role \"o\" grant select, usage on sequences to \"a\" with grant "
       "option;\n"
       "\n"
       "alter default privileges for role \"o\" grant usage on sequences to \"b\";\n"},
      {"grant option: each part collapses to all on its own", "s",
       concat(
           owner_defaults,
           {with_grant_option(dp("app_owner", "r", "a", "full", "TRIGGER")),
            with_grant_option(dp("app_owner", "r", "a", "full", "SELECT")),
            with_grant_option(dp("app_owner", "r", "a", "full", "INSERT")),
            with_grant_option(dp("app_owner", "r", "a", "full", "UPDATE")),
            with_grant_option(dp("app_owner", "r", "a", "full", "DELETE")),
            with_grant_option(dp("app_owner", "r", "a", "full", "TRUNCATE")),
            with_grant_option(dp("app_owner", "r", "a", "full", "REFERENCES")),
            dp("app_owner", "r", "a", "split", "SELECT"), dp("app_owner", "r", "a", "split", "INSERT"),
            dp("app_owner", "r", "a", "split", "UPDATE"), dp("app_owner", "r", "a", "split", "DELETE"),
            dp("app_owner", "r", "a", "split", "TRUNCATE"), dp("app_owner", "r", "a", "split", "REFERENCES"),
            with_grant_option(dp("app_owner", "r", "a", "split", "TRIGGER"))}),
       "alter default privileges for role \"app_owner\" in schema \"s\" grant all on tables to \"full\" "
       "with grant option;\n"
       "\n"
       "alter default privileges for role \"app_owner\" in schema \"s\" grant select, insert, update, "
       "delete, truncate, references on tables to \"split\";\n"
       "\n"
       "alter default privileges for role \"app_owner\" in schema \"s\" grant trigger on tables to "
       "\"split\" with grant option;\n"},
      {"grant option: the built-in set is all, whatever the part",
       "s",
       {dp("o", "f", "d", "", "EXECUTE"), dp("o", "f", "d", "o", "EXECUTE"),
        with_grant_option(dp("o", "f", "a", "g", "EXECUTE")), dp("o", "f", "a", "p", "EXECUTE")},
       "alter default privileges for role \"o\" in schema \"s\" grant all on functions to \"g\" with grant "
       "option;\n"
       "\n"
       "alter default privileges for role \"o\" in schema \"s\" grant all on functions to \"p\";\n"},
      {"grant option: dump records, ALL as written",
       std::nullopt,
       {with_grant_option(dp("o", "T", "a", "w", "ALL")), dp("o", "n", "a", "w", "CREATE"),
        with_grant_option(dp("o", "n", "a", "w", "USAGE"))},
       "alter default privileges for role \"o\" grant all on types to \"w\" with grant option;\n"
       "\n"
       "alter default privileges for role \"o\" grant create on schemas to \"w\";\n"
       "\n"
       "alter default privileges for role \"o\" grant usage on schemas to \"w\" with grant option;\n"},
      {"grant option: in a schema the owner's own entry is written as well",
       "s",
       {with_grant_option(dp("o", "r", "a", "o", "SELECT")), dp("o", "r", "a", "o", "INSERT")},
       "alter default privileges for role \"o\" in schema \"s\" grant insert on tables to \"o\";\n"
       "\n"
       "alter default privileges for role \"o\" in schema \"s\" grant select on tables to \"o\" with grant "
       "option;\n"},
      {"a privilege listed twice is one privilege",
       std::nullopt,
       {dp("o", "r", "a", "w", "SELECT"), dp("o", "r", "a", "w", "SELECT")},
       "alter default privileges for role \"o\" grant select on tables to \"w\";\n"},
  };
  for (const DefaultPrivilegeCase& c : cases) {
    std::optional<std::string_view> schema;
    // The view points into the row's own string, which outlives the call because the cases array
    // does. A row without a schema leaves the optional empty.
    if (c.schema) schema = *c.schema;
    EXPECT_EQ(render_default_privileges(schema, c.records), c.expected) << c.label;
  }
}

// The scope comes from the first argument alone. A caller must therefore pass records of one scope
// per call, as the renderer won't separate them by their schema field.
TEST(CatcoreRenderDefaultPrivileges, RecordSchemaFieldIsNotRead) {
  DefaultPrivilegeRecord record = dp("o", "r", "a", "w", "SELECT");
  // If the field were read, "in schema" would turn up in the text, or the record would be dropped.
  record.schema = "elsewhere";
  EXPECT_EQ(render_default_privileges(std::nullopt, std::vector{record}),
            "alter default privileges for role \"o\" grant select on tables to \"w\";\n");
}

// The records this rule lets through matter to the role-wide rendering. Without the "d" records
// there would be no set to compare with, and without the role's own entry its built-in privileges
// would look lost and be revoked.
TEST(CatcoreGlobalDefaultPrivileges, KeepRule) {
  const std::vector<std::string> roles{"app", "Reader"};
  // In the last row the grantee "o" is not in the roles list; it is kept because it equals the
  // role the defaults belong to.
  struct Case {
    DefaultPrivilegeRecord record;
    bool expected;
  } cases[] = {
      {dp("o", "r", "d", "stranger", "SELECT"), true},  // built-in default, whatever the grantee
      {dp("o", "r", "a", "", "SELECT"), true},          // PUBLIC
      {dp("o", "r", "a", "app", "SELECT"), true},       // a listed role
      {dp("o", "r", "a", "reader", "SELECT"), false},   // listed only as "Reader"
      {dp("o", "r", "a", "stranger", "SELECT"), false},
      {with_grant_option(dp("o", "r", "a", "app", "SELECT")), true},  // the grant option changes nothing
      {with_grant_option(dp("o", "r", "a", "stranger", "SELECT")), false},
      {dp("o", "r", "a", "o", "SELECT"), true},  // the role's own
  };
  // The message shows just the grantee, and "app" and "stranger" occur in several rows, so look at
  // the expected value as well.
  for (const Case& c : cases)
    EXPECT_EQ(keep_global_default_privilege(c.record, roles), c.expected) << c.record.grantee;

  // With no roles listed, built-in defaults and PUBLIC are still kept, as neither depends on the
  // list.
  EXPECT_TRUE(keep_global_default_privilege(dp("o", "r", "d", "x", "SELECT"), {}));
  EXPECT_TRUE(keep_global_default_privilege(dp("o", "r", "a", "", "SELECT"), {}));
  // An empty role list matches no one. It doesn't mean "no filter", in contrast to an empty
  // include_schemas, which lets public through.
  EXPECT_FALSE(keep_global_default_privilege(dp("o", "r", "a", "app", "SELECT"), {}));
}

}  // namespace
}  // namespace kt
