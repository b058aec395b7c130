/*
 * Lists the schemas of a live server and writes a schema.sql for each one that passes the
 * exclusion test. Privileges are loaded once, before the loop, and looked up by schema oid; the
 * schema public then gets an extra step that compares its access list with what a new database
 * grants. The first error ends the loop, after the files of earlier schemas were handed to
 * write_file.
 */
#include "catalog/schemas_live.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/console.h"
#include "catalog/privileges_live.h"
#include "catalog/query_pieces_live.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

std::string schemas_query() {
  // The pattern needs the underscore: pg_temp_3 is dropped, while a schema named pgdata stays.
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
    // With privileges turned off this step must be skipped too: an empty access list would read as
    // one without USAGE for PUBLIC, and a revoke would be added.
    if (name == "public" && !settings.no_privileges) {
      // No entry: the access list is NULL, the owner's default alone.
      auto acl = privileges.find(oid);
      // An empty list holds no USAGE for PUBLIC, so the revoke is put first here.
      schema.privileges = public_schema_privileges(std::move(schema.privileges),
                                                   acl == privileges.end() ? std::vector<AclItem>{} : acl->second.actual);
    }
    KT_TRY(write_file(tree, name, kind_file(TreeKind::kSchemas),
                      render_schema(settings.render_options(), schema)));
  }
  return {};
}

}  // namespace kt
