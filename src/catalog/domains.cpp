#include "catalog/domains.h"

#include <fmt/format.h>

#include "catalog/mod.h"
#include "catalog/privileges.h"
#include "catalog/types.h"
#include "format.h"
#include "text.h"

namespace kt {

std::string render_domain(const Settings& settings, const DomainDef& domain) {
  const std::string name = qualified_name(domain.schema, domain.name);
  std::string out =
      fmt::format("create domain\t\t{}\n\tas\t\t{}\n", name, canonical_type_name(domain.base_type));
  if (domain.not_null) out += "\tnot null\n";
  if (domain.default_expr) out += fmt::format("\tdefault\t\t{}\n", *domain.default_expr);
  if (!domain.constraints) {
    out = std::string(trim_unicode(out)) + ";\n";
  } else {
    std::string piece = *domain.constraints;
    if (piece.starts_with("CHECK ")) piece = "check " + piece.substr(6);
    out += "\t" + piece;
    if (!piece.ends_with(";")) out += ";";
    out += "\n";
  }
  if (!settings.no_owner) out += owner_line("domain", name, domain.owner);
  append_privileges(domain.privileges, "domain", name, out);
  if (domain.comment)
    out += fmt::format("\ncomment on domain\t{}\n\tis\t\t{};\n", name, quote_literal(*domain.comment));
  return out;
}

std::string domains_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"t\".\"typname\" \"name\",\n"
         "\t\t\t\"format_type\" (\"t\".\"typbasetype\", \"t\".\"typtypmod\") \"base_type\",\n"
         "\t\t\t\"t\".\"typnotnull\" \"not_null\",\n"
         "\t\t\t\"pg_get_expr\" (\"t\".\"typdefaultbin\", 0) \"default_expr\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"string_agg\" (\"pg_get_constraintdef\" (\"c\".\"oid\"), ' ' order by "
         "\"c\".\"conname\")\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"c\"\n"
         "\t\t\t\t\twhere\t\t\"c\".\"contypid\" = \"t\".\"oid\"\n"
         "\t\t\t\t\t\tand\t\"c\".\"contype\" = 'c'\n"
         "\t\t\t) \"constraints\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"t\".\"typowner\") \"owner\",\n"
         "\t\t\t\"t\".\"oid\"::int4 \"oid\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_type\" \"t\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"t\".\"typnamespace\" = \"n\".\"oid\"\n"
         "\twhere\t\t\"t\".\"typtype\" = 'd'\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_type", "\"t\".\"oid\"") +
         "\n"
         "\torder by\t1, 2\n";
}

Result<void> extract_domains(Client& client, const Settings& settings) {
  print_progress("Extracting domains...");
  const NameCommentMap comments = KT_TRY(fetch_type_comments(client));
  const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kDomainPrivileges));
  const std::vector<Row> rows = KT_TRY(client.query(domains_query()));
  return write_object_rows(settings, rows, 0, "domains",
                           [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
                             DomainDef domain;
                             domain.schema = schema;
                             domain.name = KT_TRY(row.text(1));
                             const int32_t oid = KT_TRY(row.int4(7));
                             domain.base_type = KT_TRY(row.text(2));
                             domain.not_null = KT_TRY(row.boolean(3));
                             domain.default_expr = KT_TRY(row.opt_text(4));
                             domain.constraints = KT_TRY(row.opt_text(5));
                             domain.owner = KT_TRY(row.text(6));
                             domain.comment = lookup_comment(comments, schema, domain.name);
                             domain.privileges = object_privileges(privileges, oid);
                             return RenderedObject{domain.name, render_domain(settings, domain)};
                           });
}

}  // namespace kt
