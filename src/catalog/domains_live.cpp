/*
 * Reads the domains of a live server and passes each one, as a DomainDef, to render_domain. Type
 * comments and privileges are loaded before the main query, then joined to each row in memory:
 * comments by schema and name, privileges by oid. The checks arrive as parallel array columns, one
 * set for validated and one for not validated constraints, which paired_constraints zips back into
 * records. write_object_rows drives the loop and calls back for each row's text.
 */
#include "catalog/domains_live.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/text.h"
#include "catalog/mod_live.h"
#include "catalog/privileges_live.h"
#include "catalog/query_pieces_live.h"
#include "catalog/types_live.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// The check constraints of one domain from the parallel name, pg_get_constraintdef and comment
// lists (an empty comment is none: a comment is never empty); the definitions lose a trailing
// " NOT VALID".
Result<std::vector<DomainConstraint>> paired_constraints(const std::vector<std::string>& names,
                                                         const std::vector<std::string>& definitions,
                                                         const std::vector<std::string>& comments) {
  // The three lists are matched by index alone, so a length mismatch would attach a definition or
  // comment to the wrong check; it is reported as an internal error instead.
  if (names.size() != definitions.size() || names.size() != comments.size())
    return failf("internal error: {} names but {} definitions and {} comments of domain check constraints",
                 names.size(), definitions.size(), comments.size());
  std::vector<DomainConstraint> constraints;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view definition = definitions[i];
    // The suffix is 10 bytes long, its leading space included. It goes because render_domain
    // writes "not valid" itself; "CHECK ((VALUE > 0)) NOT VALID" becomes "CHECK ((VALUE > 0))".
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
  // Every column built here sorts by constraint name, which keeps the name, definition and comment
  // arrays of one domain aligned; changing the order in one call only would mispair them.
  // array_agg over no rows is NULL, so coalesce supplies an empty array, written '{{}}' because
  // fmt treats single braces as a placeholder. The contype test admits check constraints only.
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

// The column aliases are the names that extract_domains reads by, so both must change together.
// nullif makes the collation NULL when it equals that of the base type, which is why the base type
// is joined; a domain with its own collation gives that collation's name. The extension filter is
// spliced into the where clause on the domain's oid.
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
  // Loaded once for all domains, so the row callback needs no query of its own.
  const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kDomainPrivileges));
  const std::vector<Row> rows = KT_TRY(client.query(domains_query()));
  return write_object_rows(
      settings, found, tree, rows, "schema", kind_name(TreeKind::kDomains),
      [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
        DomainDef domain;
        domain.schema = schema;
        domain.name = KT_TRY(row.text("name"));
        // Serves only as the key into the privileges. An oid is an unsigned 32-bit number, so one
        // above 2147483647 arrives here as a negative int4.
        const int32_t oid = KT_TRY(row.int4("oid"));
        domain.base_type = KT_TRY(row.text("base_type"));
        domain.not_null = KT_TRY(row.boolean("not_null"));
        domain.default_expr = KT_TRY(row.opt_text("default_expr"));
        const std::vector<std::string> check_names = KT_TRY(row.text_list("check_names"));
        const std::vector<std::string> check_definitions = KT_TRY(row.text_list("check_definitions"));
        const std::vector<std::string> check_comments = KT_TRY(row.text_list("check_comments"));
        // Pairing happens per validation state, because the two sets have separate arrays and end
        // up in separate statements.
        domain.constraints = KT_TRY(paired_constraints(check_names, check_definitions, check_comments));
        domain.owner = KT_TRY(row.text("owner"));
        const std::optional<std::string> collation = KT_TRY(row.opt_text("collation"));
        // regcollation prints oid 0 as "-", which is no collation name and must not reach the
        // collate clause.
        if (collation && *collation != "-") domain.collation = collation;
        const std::vector<std::string> not_valid_names = KT_TRY(row.text_list("not_valid_names"));
        const std::vector<std::string> not_valid_definitions = KT_TRY(row.text_list("not_valid_definitions"));
        const std::vector<std::string> not_valid_comments = KT_TRY(row.text_list("not_valid_comments"));
        domain.not_valid_constraints =
            KT_TRY(paired_constraints(not_valid_names, not_valid_definitions, not_valid_comments));
        domain.comment = lookup_comment(comments, schema, domain.name);
        domain.privileges = object_privileges(privileges, oid);
        // The callback only renders; an error from any column above is returned through its Result
        // in place of a text.
        return RenderedObject{domain.name, render_domain(settings.render_options(), domain)};
      });
}

}  // namespace kt
