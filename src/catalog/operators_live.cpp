#include "catalog/operators_live.h"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

#include "base/console.h"
#include "catalog/mod_live.h"
#include "catalog/query_pieces_live.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// The qualified symbol (`"schema".symbol`, the schema quoted as quote_ident does) of the
// operator whose oid is `oid_column`, or NULL.
std::string operator_reference(std::string_view oid_column, std::string_view alias) {
  return fmt::format(
      "\t\t\t(\n"
      "\t\t\t\tselect\t\t\t'\"' || \"replace\" (\"cn\".\"nspname\", '\"', '\"\"') || '\".' || "
      "\"co\".\"oprname\"\n"
      "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_operator\" \"co\"\n"
      "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"cn\"\n"
      "\t\t\t\t\t\ton\t\"cn\".\"oid\" = \"co\".\"oprnamespace\"\n"
      "\t\t\t\t\twhere\t\t\"co\".\"oid\" = \"o\".\"{}\"\n"
      "\t\t\t) \"{}\",\n",
      oid_column, alias);
}

// A function of the operator as the select item `alias`: its regproc text, but a function of
// pg_catalog always by its bare name, as a dump names it (regproc qualifies an overloaded one).
std::string function_reference(std::string_view column, std::string_view alias) {
  return fmt::format(
      "\t\t\tcoalesce (\n"
      "\t\t\t\t(\n"
      "\t\t\t\t\tselect\t\t\t\"quote_ident\" (\"p\".\"proname\")\n"
      "\t\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_proc\" \"p\"\n"
      "\t\t\t\t\t\twhere\t\t\"p\".\"oid\" = \"o\".\"{0}\"\n"
      "\t\t\t\t\t\t\tand\t\"p\".\"pronamespace\" = 'pg_catalog'::regnamespace\n"
      "\t\t\t\t),\n"
      "\t\t\t\t\"o\".\"{0}\"::text\n"
      "\t\t\t) \"{1}\",\n",
      column, alias);
}

// Every operator outside the system schemas that is not an extension member, by schema,
// symbol and the text of its operand types (unique together: the formatter qualifies every
// type outside pg_catalog).
std::string operators_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"o\".\"oprname\" \"name\",\n"
         "\t\t\t\"format_type\" (\"o\".\"oprleft\", null) \"leftarg\",\n"
         "\t\t\t\"format_type\" (\"o\".\"oprright\", null) \"rightarg\",\n"
         "\t\t\t\"format_type\" (\"o\".\"oprresult\", null) \"result\",\n" +
         function_reference("oprcode", "function") + operator_reference("oprcom", "commutator") +
         operator_reference("oprnegate", "negator") + function_reference("oprrest", "restrict") +
         function_reference("oprjoin", "join") +
         "\t\t\t\"o\".\"oprcanhash\" \"hashes\",\n"
         "\t\t\t\"o\".\"oprcanmerge\" \"merges\",\n"
         "\t\t\t\"o\".\"oid\"::int8 \"oid\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"o\".\"oprowner\") \"owner\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_operator\" \"o\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"o\".\"oprnamespace\"\n"
         "\twhere\t\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_operator", "\"o\".\"oid\"") +
         "\n"
         "\torder by\t1, 2, 3, 4\n";
}

// The server writes "-" for a missing operand type or estimator.
std::optional<std::string> unless_dash(std::optional<std::string> text) {
  if (text && *text == "-") return std::nullopt;
  return text;
}

}  // namespace

Result<void> extract_operators(Client& client, const Settings& settings, const Discoveries& found,
                               OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kOperators));
  const OidCommentMap comments = KT_TRY(fetch_comments_by_oid(client, "pg_catalog.pg_operator"));
  const std::vector<Row> rows = KT_TRY(client.query(operators_query()));
  const RenderOptions options = settings.render_options();
  return write_object_rows(settings, found, tree, rows, "schema", kind_name(TreeKind::kOperators),
                           [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
                             OperatorDef op;
                             op.schema = schema;
                             op.name = KT_TRY(row.text("name"));
                             const int64_t oid = KT_TRY(row.int8("oid"));
                             op.function = KT_TRY(row.text("function"));
                             // A shell operator (named as a commutator or negator but never defined) has no
                             // function: there is nothing to create, and a dump holds no statement for it
                             // either.
                             if (op.function == "-") return RowOutput{};
                             op.leftarg = unless_dash(KT_TRY(row.opt_text("leftarg")));
                             op.rightarg = unless_dash(KT_TRY(row.opt_text("rightarg")));
                             op.commutator = KT_TRY(row.opt_text("commutator"));
                             op.negator = KT_TRY(row.opt_text("negator"));
                             op.restrict = unless_dash(KT_TRY(row.text("restrict")));
                             op.join = unless_dash(KT_TRY(row.text("join")));
                             op.hashes = KT_TRY(row.boolean("hashes"));
                             op.merges = KT_TRY(row.boolean("merges"));
                             op.owner = KT_TRY(row.text("owner"));
                             op.comment = lookup_comment(comments, oid_key(oid));
                             return RenderedObject{operator_file_stem(op), render_operator(options, op)};
                           });
}

}  // namespace kt
