/*
 * Builds the SQL text of a materialized view by appending whole statements to one string, with the
 * qualified name computed once and reused in each of them.
 */
#include "catalog/materialized_views.h"

#include <fmt/format.h>

#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {

std::string render_materialized_view(const RenderOptions& options, const ViewDef& view) {
  const std::string name = qualified_name(view.schema, view.name);
  // The definition loses its statement end because "with no data" still has to follow it inside
  // the same statement.
  std::string out = fmt::format("create materialized view\n\t\t\t{}\n{}\tas\n{}\nwith no data;\n", name,
                                view_with_clause(view), strip_statement_end(view.definition));
  if (!options.no_owner) out += owner_line("materialized view", name, view.owner);
  // PostgreSQL grants on materialized views with the table form.
  append_privileges(view.privileges, "table", name, out);
  if (view.comment)
    out += fmt::format("\ncomment on materialized view\n\t\t\t{}\n\tis\t\t{};\n", name,
                       quote_literal(*view.comment));
  for (const auto& [column, comment] : view.column_comments)
    out += fmt::format("\ncomment on column\t{}.{}\n\tis\t\t{};\n", name, quote_ident(column),
                       quote_literal(comment));
  return out;
}

}  // namespace kt
