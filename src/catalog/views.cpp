/*
 * Renders a view record as the text of its file: the create statement, column defaults, owner,
 * privileges and comments, in that order.
 */
#include "catalog/views.h"

#include <fmt/format.h>

#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {

std::string view_with_clause(const ViewDef& view) {
  std::optional<std::string> options = format_storage_parameters(view.reloptions, view.toast_reloptions);
  // No value means that there are no options at all, and then the whole line is left out, not
  // written with empty parentheses.
  if (!options) return {};
  return "\twith\t\t(" + *options + ")\n";
}

std::string render_view(const RenderOptions& options, const ViewDef& view) {
  const std::string name = qualified_name(view.schema, view.name);
  // The end of the stored query is stripped because a check option may still follow it; the
  // closing semicolon is added after that.
  std::string out = "create view\t\t" + name + "\n" + view_with_clause(view) + "\tas\n" +
                    strip_statement_end(view.definition);
  if (view.check_option) out += fmt::format("\nwith {} check option", *view.check_option);
  out += ";\n";
  for (const auto& [column, expression] : view.column_defaults)
    out += fmt::format("\nalter view\t\t{}\n\talter column\t{} set default {};\n", name, quote_ident(column),
                       expression);
  if (!options.no_owner) out += owner_line("view", name, view.owner);
  // SQL grants on views use the table form, hence "table" here.
  append_privileges(view.privileges, "table", name, out);
  if (view.comment)
    out += fmt::format("\ncomment on view\t\t{}\n\tis\t\t{};\n", name, quote_literal(*view.comment));
  for (const auto& [column, comment] : view.column_comments)
    out += fmt::format("\ncomment on column\t{}.{}\n\tis\t\t{};\n", name, quote_ident(column),
                       quote_literal(comment));
  return out;
}

}  // namespace kt
