#include "catalog/schemas.h"

#include <fmt/format.h>

#include <algorithm>

#include "catalog/mod_live.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

std::string render_schema(const RenderOptions& options, const SchemaDef& schema) {
  const std::string name = quote_ident(schema.name);
  std::string text;
  if (schema.name == "public") {
    // Every database made from template0 has the public schema: the statement must not fail
    // there, and as "if not exists" skips an authorization clause, the owner is set apart.
    text = fmt::format("create schema\t\tif not exists {};\n", name);
    if (!options.no_owner) text += owner_line("schema", name, schema.owner);
  } else if (!options.no_owner && !schema.owner.empty()) {
    text = fmt::format("create schema\t\t{}\n\tauthorization\t{};\n", name, quote_role(schema.owner));
  } else {
    text = fmt::format("create schema\t\t{};\n", name);
  }
  append_privileges(schema.privileges, "schema", name, text);
  if (schema.comment) {
    text += fmt::format("\ncomment on schema\t{}\n\tis\t\t{};\n", name, quote_literal(*schema.comment));
  } else if (schema.name == "public") {
    // A new database's public has a comment: one removed is removed there too.
    text += fmt::format("\ncomment on schema\t{}\n\tis\t\tnull;\n", name);
  }
  return text;
}

std::vector<AclEntry> public_schema_privileges(std::vector<AclEntry> entries, const std::vector<AclItem>& actual) {
  const bool public_usage = std::any_of(actual.begin(), actual.end(), [](const AclItem& item) {
    return item.grantee.empty() && item.privilege_type == "USAGE";
  });
  if (!public_usage) entries.insert(entries.begin(), AclEntry{"", {"usage"}, false, false});
  return entries;
}

std::string schemas_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"n\".\"nspowner\") \"owner\",\n"
         "\t\t\t\"obj_description\" (\"n\".\"oid\", 'pg_namespace') \"comment\",\n"
         "\t\t\t\"n\".\"oid\"::int4 \"oid\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\twhere\t\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema', 'pg_toast')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         // a schema an extension made belongs to it: CREATE EXTENSION makes it again
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_namespace", "\"n\".\"oid\"") +
         "\n"
         "\torder by\t1\n";
}

bool schema_gets_file(const Settings& settings, const Discoveries& found, std::string_view name) {
  if (!is_schema_excluded(settings, found, name)) return true;
  const auto& shell_only = settings.exclusions.shell_only_schemas;
  return std::find(shell_only.begin(), shell_only.end(), name) != shell_only.end();
}

Result<void> extract_schemas(Client& client, const Settings& settings, const Discoveries& found,
                             OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kSchemas));
  PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kSchemaPrivileges));
  std::vector<Row> rows = KT_TRY(client.query(schemas_query()));
  for (const Row& row : rows) {
    std::string name = KT_TRY(row.text("nspname"));
    if (!schema_gets_file(settings, found, name)) continue;
    int32_t oid = KT_TRY(row.int4("oid"));
    SchemaDef schema{
        .name = name,
        .owner = KT_TRY(row.text("owner")),
        .privileges = object_privileges(privileges, oid),
        .comment = KT_TRY(row.opt_text("comment")),
    };
    if (name == "public" && !settings.no_privileges) {
      // No entry: the access list is NULL, the owner's default alone.
      auto acl = privileges.find(oid);
      schema.privileges = public_schema_privileges(std::move(schema.privileges),
                                                   acl == privileges.end() ? std::vector<AclItem>{} : acl->second.actual);
    }
    KT_TRY(write_file(tree, name, kind_file(TreeKind::kSchemas),
                      render_schema(settings.render_options(), schema)));
  }
  return {};
}

}  // namespace kt
