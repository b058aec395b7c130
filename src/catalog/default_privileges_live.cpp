/*
 * Turns the schema-scoped default ACLs of a live server into one text per schema, and filters the
 * role-wide rows for the globals extraction. Both paths read rows through the same by-name
 * decoder. The pass runs the query, decodes every row, drops excluded schemas, groups the rest by
 * schema and hands each group to render_default_privileges. The role-wide path is pulled one
 * record at a time through a cursor that the caller owns and that remembers its position between
 * calls.
 */
#include "catalog/default_privileges_live.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "base/console.h"
#include "base/text.h"
#include "catalog/privileges_live.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {
namespace {

Result<DefaultPrivilegeRecord> default_privilege_from_row(const Row& row) {
  DefaultPrivilegeRecord record;
  record.schema = KT_TRY(row.text("schema"));
  record.for_role = KT_TRY(row.text("for_role"));
  record.objtype = KT_TRY(row.text("objtype"));
  record.kind = KT_TRY(row.text("kind"));
  record.grantee = KT_TRY(row.text("grantee"));
  record.privilege_type = KT_TRY(row.text("privilege_type"));
  record.is_grantable = KT_TRY(row.boolean("is_grantable"));
  return record;
}

}  // namespace

// Each ACL gives two sets of rows: 'a' from exploding the stored list and 'd' from exploding
// acldefault for the same role and object type. pg_default_acl codes sequences as 'S' while
// acldefault expects 's', hence the case expression. Grantee 0 is PUBLIC and becomes the empty
// string. Role-wide entries have namespace 0, so the inner join alone would already leave them
// out.
std::string default_privileges_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"d\".\"defaclrole\") \"for_role\",\n"
         "\t\t\t\"d\".\"defaclobjtype\"::text \"objtype\",\n"
         "\t\t\t\"x\".\"kind\" \"kind\",\n"
         "\t\t\tcase when \"x\".\"grantee\" = 0 then '' else \"pg_get_userbyid\" (\"x\".\"grantee\") end "
         "\"grantee\",\n"
         "\t\t\t\"x\".\"privilege_type\",\n"
         "\t\t\t\"x\".\"is_grantable\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_default_acl\" \"d\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"d\".\"defaclnamespace\"\n"
         "\tcross join lateral\t(\n"
         "\t\t\t\tselect\t\t\t'a'::text \"kind\",\n"
         "\t\t\t\t\t\t\t\"e\".\"grantee\",\n"
         "\t\t\t\t\t\t\t\"e\".\"privilege_type\",\n"
         "\t\t\t\t\t\t\t\"e\".\"is_grantable\"\n"
         "\t\t\t\t\tfrom\t\t\"aclexplode\" (\"d\".\"defaclacl\") \"e\"\n"
         "\t\t\t\tunion all\n"
         "\t\t\t\tselect\t\t\t'd'::text,\n"
         "\t\t\t\t\t\t\t\"e\".\"grantee\",\n"
         "\t\t\t\t\t\t\t\"e\".\"privilege_type\",\n"
         "\t\t\t\t\t\t\t\"e\".\"is_grantable\"\n"
         "\t\t\t\t\tfrom\t\t\"aclexplode\" (\"acldefault\" (\n"
         "\t\t\t\t\t\t\t\tcase when \"d\".\"defaclobjtype\" = 'S' then 's'::\"char\" "
         "else \"d\".\"defaclobjtype\" end,\n"
         "\t\t\t\t\t\t\t\t\"d\".\"defaclrole\"\n"
         "\t\t\t\t\t\t\t)) \"e\"\n"
         "\t\t\t) \"x\"\n"
         "\twhere\t\t\"d\".\"defaclnamespace\" <> 0\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\torder by\t1, 2, 3, 4, 5, 6, 7\n";
}

Result<std::vector<DefaultPrivilegeRecord>> decode_default_privilege_rows(std::span<const Row> rows) {
  std::vector<DefaultPrivilegeRecord> records;
  records.reserve(rows.size());
  for (const Row& row : rows) records.push_back(KT_TRY(default_privilege_from_row(row)));
  return records;
}

Result<std::optional<DefaultPrivilegeRecord>> next_global_default_privilege(
    GlobalDefaultPrivilegeCursor& cursor) {
  while (cursor.position < cursor.rows.size()) {
    // The position moves on before the row is decoded, so a row is consumed even when it is passed
    // over or its decoding fails; the next call starts at the row after it.
    const Row& row = cursor.rows[cursor.position++];
    DefaultPrivilegeRecord record = KT_TRY(default_privilege_from_row(row));
    if (keep_global_default_privilege(record, cursor.roles)) return record;
    // The set holds role, object type and grantee without the privilege, so several dropped rows
    // of one grantee collapse into one entry.
    if (cursor.dropped) cursor.dropped->insert(grant_of(record));
  }
  return std::nullopt;
}

Result<void> extract_default_privileges(Client& client, const Settings& settings, const Discoveries& found,
                                        OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kDefaultPrivileges));
  if (settings.no_privileges) return {};
  std::vector<Row> rows = KT_TRY(client.query(default_privileges_query()));
  std::vector<DefaultPrivilegeRecord> records = KT_TRY(decode_default_privilege_rows(rows));

  std::map<std::string, std::vector<DefaultPrivilegeRecord>> by_schema;
  for (DefaultPrivilegeRecord& record : records) {
    if (is_schema_excluded(settings, found, record.schema)) continue;
    // The map copies the schema as its key before push_back moves the record away. Being ordered,
    // it also fixes the order in which files are written.
    by_schema[record.schema].push_back(std::move(record));
  }
  for (const auto& [schema, schema_records] : by_schema) {
    std::string text = render_default_privileges(schema, schema_records);
    if (text.empty()) continue;
    // A failed write ends the pass at once; the files of schemas earlier in the order stay
    // written.
    KT_TRY(write_file(tree, schema, kind_file(TreeKind::kDefaultPrivileges), text));
  }
  return {};
}

}  // namespace kt
