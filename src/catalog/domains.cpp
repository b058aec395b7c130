#include "catalog/domains.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "catalog/mod_live.h"
#include "catalog/privileges_live.h"
#include "catalog/types.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// A constraint text with its leading upper-case keyword "CHECK " lowered; the rest as it
// stands.
std::string check_clause(const std::string& text) {
  if (text.starts_with("CHECK ")) return "check " + text.substr(6);
  return text;
}

// The check constraints of one domain from the parallel name, pg_get_constraintdef and comment
// lists (an empty comment is none: a comment is never empty); the definitions lose a trailing
// " NOT VALID".
Result<std::vector<DomainConstraint>> paired_constraints(const std::vector<std::string>& names,
                                                         const std::vector<std::string>& definitions,
                                                         const std::vector<std::string>& comments) {
  if (names.size() != definitions.size() || names.size() != comments.size())
    return failf("internal error: {} names but {} definitions and {} comments of domain check constraints",
                 names.size(), definitions.size(), comments.size());
  std::vector<DomainConstraint> constraints;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view definition = definitions[i];
    if (definition.ends_with(" NOT VALID")) definition.remove_suffix(10);
    std::optional<std::string> comment;
    if (!comments[i].empty()) comment = comments[i];
    constraints.push_back(DomainConstraint{names[i], std::string(definition), std::move(comment)});
  }
  return constraints;
}

// One list column of the domains query: `value` of every check constraint of the domain that
// is validated (or, with `validated` false, that is not), in name order; empty when there is
// none.
std::string check_column(std::string_view value, bool validated, std::string_view alias) {
  return fmt::format(
      "\t\t\t(\n"
      "\t\t\t\tselect\t\t\tcoalesce (\"array_agg\" ({} order by \"c\".\"conname\"), '{{}}')\n"
      "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"c\"\n"
      "\t\t\t\t\twhere\t\t\"c\".\"contypid\" = \"t\".\"oid\"\n"
      "\t\t\t\t\t\tand\t\"c\".\"contype\" = 'c'\n"
      "\t\t\t\t\t\tand\t{}\"c\".\"convalidated\"\n"
      "\t\t\t) \"{}\"",
      value, validated ? "" : "not ", alias);
}

// The comment on the constraint "c", "" for none.
constexpr std::string_view kConstraintComment =
    "coalesce (\"obj_description\" (\"c\".\"oid\", 'pg_constraint'), '')";

}  // namespace

std::string default_check_name(std::string_view domain, size_t ordinal) {
  const std::string label = ordinal == 0 ? "check" : fmt::format("check{}", ordinal);
  return fmt::format("{}_{}", clip_name(domain, kMaxNameBytes - 1 - label.size()), label);
}

std::optional<std::vector<std::string>> unnamed_check_definitions(const DomainDef& domain) {
  std::vector<std::string> definitions;
  for (size_t ordinal = 0; ordinal < domain.constraints.size(); ++ordinal) {
    const std::string name = default_check_name(domain.name, ordinal);
    auto found = std::find_if(domain.constraints.begin(), domain.constraints.end(),
                              [&](const DomainConstraint& constraint) { return constraint.name == name; });
    if (found == domain.constraints.end()) return std::nullopt;
    definitions.push_back(found->definition);
  }
  return definitions;
}

std::string render_domain(const RenderOptions& options, const DomainDef& domain) {
  const std::string name = qualified_name(domain.schema, domain.name);
  std::string out =
      fmt::format("create domain\t\t{}\n\tas\t\t{}\n", name, canonical_type_name(domain.base_type));
  if (domain.collation) out += fmt::format("\tcollate\t\t{}\n", *domain.collation);
  if (domain.not_null) out += "\tnot null\n";
  if (domain.default_expr) out += fmt::format("\tdefault\t\t{}\n", *domain.default_expr);
  if (domain.constraints.empty()) {
    out = std::string(trim_unicode(out)) + ";\n";
  } else if (const std::optional<std::vector<std::string>> definitions = unnamed_check_definitions(domain)) {
    const std::string piece = check_clause(join(*definitions, " "));
    out += "\t" + piece;
    if (!piece.ends_with(";")) out += ";";
    out += "\n";
  } else {
    std::vector<std::string> clauses;
    for (const DomainConstraint& constraint : domain.constraints)
      clauses.push_back(fmt::format("\tconstraint\t{}\n\t\t\t\t{}", quote_ident(constraint.name),
                                    check_clause(constraint.definition)));
    out += join(clauses, "\n") + ";\n";
  }
  for (const DomainConstraint& constraint : domain.not_valid_constraints)
    out += fmt::format("\nalter domain\t\t{}\n\tadd constraint\t{}\n\t\t\t\t{}\n\t\t\t\tnot valid;\n", name,
                       quote_ident(constraint.name), check_clause(constraint.definition));
  if (!options.no_owner) out += owner_line("domain", name, domain.owner);
  append_privileges(domain.privileges, "domain", name, out);
  if (domain.comment)
    out += fmt::format("\ncomment on domain\t{}\n\tis\t\t{};\n", name, quote_literal(*domain.comment));
  for (const std::vector<DomainConstraint>* group : {&domain.constraints, &domain.not_valid_constraints})
    for (const DomainConstraint& constraint : *group)
      if (constraint.comment)
        out += fmt::format("\ncomment on constraint\t{}\n\ton domain\t{}\n\tis\t\t{};\n",
                           quote_ident(constraint.name), name, quote_literal(*constraint.comment));
  return out;
}

std::string domains_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"t\".\"typname\" \"name\",\n"
         "\t\t\t\"format_type\" (\"t\".\"typbasetype\", \"t\".\"typtypmod\") \"base_type\",\n"
         "\t\t\t\"t\".\"typnotnull\" \"not_null\",\n"
         "\t\t\t\"pg_get_expr\" (\"t\".\"typdefaultbin\", 0) \"default_expr\",\n" +
         check_column("\"c\".\"conname\"", true, "check_names") + ",\n" +
         check_column("\"pg_get_constraintdef\" (\"c\".\"oid\")", true, "check_definitions") + ",\n" +
         "\t\t\t\"pg_get_userbyid\" (\"t\".\"typowner\") \"owner\",\n"
         "\t\t\t\"t\".\"oid\"::int4 \"oid\",\n"
         "\t\t\tnullif (\"t\".\"typcollation\", \"b\".\"typcollation\")::regcollation::text "
         "\"collation\",\n" +
         check_column("\"c\".\"conname\"", false, "not_valid_names") + ",\n" +
         check_column("\"pg_get_constraintdef\" (\"c\".\"oid\")", false, "not_valid_definitions") + ",\n" +
         check_column(kConstraintComment, true, "check_comments") + ",\n" +
         check_column(kConstraintComment, false, "not_valid_comments") +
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

Result<void> extract_domains(Client& client, const Settings& settings, const Discoveries& found,
                             OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kDomains));
  const NameCommentMap comments = KT_TRY(fetch_type_comments(client));
  const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kDomainPrivileges));
  const std::vector<Row> rows = KT_TRY(client.query(domains_query()));
  return write_object_rows(
      settings, found, tree, rows, "schema", kind_name(TreeKind::kDomains),
      [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
        DomainDef domain;
        domain.schema = schema;
        domain.name = KT_TRY(row.text("name"));
        const int32_t oid = KT_TRY(row.int4("oid"));
        domain.base_type = KT_TRY(row.text("base_type"));
        domain.not_null = KT_TRY(row.boolean("not_null"));
        domain.default_expr = KT_TRY(row.opt_text("default_expr"));
        const std::vector<std::string> check_names = KT_TRY(row.text_list("check_names"));
        const std::vector<std::string> check_definitions = KT_TRY(row.text_list("check_definitions"));
        const std::vector<std::string> check_comments = KT_TRY(row.text_list("check_comments"));
        domain.constraints = KT_TRY(paired_constraints(check_names, check_definitions, check_comments));
        domain.owner = KT_TRY(row.text("owner"));
        const std::optional<std::string> collation = KT_TRY(row.opt_text("collation"));
        if (collation && *collation != "-") domain.collation = collation;
        const std::vector<std::string> not_valid_names = KT_TRY(row.text_list("not_valid_names"));
        const std::vector<std::string> not_valid_definitions = KT_TRY(row.text_list("not_valid_definitions"));
        const std::vector<std::string> not_valid_comments = KT_TRY(row.text_list("not_valid_comments"));
        domain.not_valid_constraints =
            KT_TRY(paired_constraints(not_valid_names, not_valid_definitions, not_valid_comments));
        domain.comment = lookup_comment(comments, schema, domain.name);
        domain.privileges = object_privileges(privileges, oid);
        return RenderedObject{domain.name, render_domain(settings.render_options(), domain)};
      });
}

}  // namespace kt
