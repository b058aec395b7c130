#include "catalog/domains.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "catalog/mod.h"
#include "catalog/privileges.h"
#include "catalog/types.h"
#include "format.h"
#include "text.h"

namespace kt {
namespace {

// A constraint text with its leading upper-case keyword "CHECK " lowered; the rest as it
// stands.
std::string check_clause(const std::string& text) {
  if (text.starts_with("CHECK ")) return "check " + text.substr(6);
  return text;
}

// The check constraints of one domain that are not validated, in name order, from the
// parallel name and pg_get_constraintdef lists; the definitions lose their " NOT VALID".
Result<std::vector<DomainConstraint>> not_valid_constraints(const std::vector<std::string>& names,
                                                            const std::vector<std::string>& definitions) {
  if (names.size() != definitions.size())
    return failf("internal error: {} names but {} definitions of constraints that are not validated",
                 names.size(), definitions.size());
  std::vector<DomainConstraint> constraints;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view definition = definitions[i];
    if (definition.ends_with(" NOT VALID")) definition.remove_suffix(10);
    constraints.push_back(DomainConstraint{names[i], std::string(definition)});
  }
  return constraints;
}

// One list column of the domains query: `value` of every check constraint of the domain that
// is not validated, in name order; empty when there is none.
std::string not_valid_column(std::string_view value, std::string_view alias) {
  return fmt::format(
      "\t\t\t(\n"
      "\t\t\t\tselect\t\t\tcoalesce (\"array_agg\" ({} order by \"c\".\"conname\"), '{{}}')\n"
      "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"c\"\n"
      "\t\t\t\t\twhere\t\t\"c\".\"contypid\" = \"t\".\"oid\"\n"
      "\t\t\t\t\t\tand\t\"c\".\"contype\" = 'c'\n"
      "\t\t\t\t\t\tand\tnot \"c\".\"convalidated\"\n"
      "\t\t\t) \"{}\"",
      value, alias);
}

}  // namespace

std::string render_domain(const Settings& settings, const DomainDef& domain) {
  const std::string name = qualified_name(domain.schema, domain.name);
  std::string out =
      fmt::format("create domain\t\t{}\n\tas\t\t{}\n", name, canonical_type_name(domain.base_type));
  if (domain.collation) out += fmt::format("\tcollate\t\t{}\n", *domain.collation);
  if (domain.not_null) out += "\tnot null\n";
  if (domain.default_expr) out += fmt::format("\tdefault\t\t{}\n", *domain.default_expr);
  if (!domain.constraints) {
    out = std::string(trim_unicode(out)) + ";\n";
  } else {
    const std::string piece = check_clause(*domain.constraints);
    out += "\t" + piece;
    if (!piece.ends_with(";")) out += ";";
    out += "\n";
  }
  for (const DomainConstraint& constraint : domain.not_valid_constraints)
    out += fmt::format("\nalter domain\t\t{}\n\tadd constraint\t{}\n\t\t\t\t{}\n\t\t\t\tnot valid;\n", name,
                       quote_ident(constraint.name), check_clause(constraint.definition));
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
         "\t\t\t\t\t\tand\t\"c\".\"convalidated\"\n"
         "\t\t\t) \"constraints\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"t\".\"typowner\") \"owner\",\n"
         "\t\t\t\"t\".\"oid\"::int4 \"oid\",\n"
         "\t\t\tnullif (\"t\".\"typcollation\", \"b\".\"typcollation\")::regcollation::text "
         "\"collation\",\n" +
         not_valid_column("\"c\".\"conname\"", "not_valid_names") + ",\n" +
         not_valid_column("\"pg_get_constraintdef\" (\"c\".\"oid\")", "not_valid_definitions") +
         "\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_type\" \"t\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"t\".\"typnamespace\" = \"n\".\"oid\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_type\" \"b\"\n"
         "\t\ton\t\"b\".\"oid\" = \"t\".\"typbasetype\"\n"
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
  return write_object_rows(
      settings, rows, 0, "domains", [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
        DomainDef domain;
        domain.schema = schema;
        domain.name = KT_TRY(row.text(1));
        const int32_t oid = KT_TRY(row.int4(7));
        domain.base_type = KT_TRY(row.text(2));
        domain.not_null = KT_TRY(row.boolean(3));
        domain.default_expr = KT_TRY(row.opt_text(4));
        domain.constraints = KT_TRY(row.opt_text(5));
        domain.owner = KT_TRY(row.text(6));
        const std::optional<std::string> collation = KT_TRY(row.opt_text(8));
        if (collation && *collation != "-") domain.collation = collation;
        const std::vector<std::string> not_valid_names = KT_TRY(row.text_list(9));
        const std::vector<std::string> not_valid_definitions = KT_TRY(row.text_list(10));
        domain.not_valid_constraints = KT_TRY(not_valid_constraints(not_valid_names, not_valid_definitions));
        domain.comment = lookup_comment(comments, schema, domain.name);
        domain.privileges = object_privileges(privileges, oid);
        return RenderedObject{domain.name, render_domain(settings, domain)};
      });
}

}  // namespace kt
