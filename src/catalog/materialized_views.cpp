#include "catalog/materialized_views.h"

#include <fmt/format.h>

#include "catalog/mod.h"
#include "catalog/privileges.h"
#include "run/kinds.h"
#include "sql/format.h"

namespace kt {

std::string render_materialized_view(const RenderOptions& options, const ViewDef& view) {
  const std::string name = qualified_name(view.schema, view.name);
  std::string out = fmt::format("create materialized view\n\t\t\t{}\n{}\tas\n{}\nwith no data;\n", name,
                                view_with_clause(view), strip_statement_end(view.definition));
  if (!options.no_owner) out += owner_line("materialized view", name, view.owner);
  append_privileges(view.privileges, "table", name, out);
  if (view.comment)
    out += fmt::format("\ncomment on materialized view\n\t\t\t{}\n\tis\t\t{};\n", name,
                       quote_literal(*view.comment));
  for (const auto& [column, comment] : view.column_comments)
    out += fmt::format("\ncomment on column\t{}.{}\n\tis\t\t{};\n", name, quote_ident(column),
                       quote_literal(comment));
  return out;
}

Result<void> extract_materialized_views(Client& client, const Settings& settings, const Discoveries& found,
                                        OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kMaterializedViews));
  const NameCommentMap comments = KT_TRY(fetch_relation_comments(client, 'm'));
  const ColumnCommentMap column_comments = KT_TRY(fetch_column_comments(client, "'m'"));
  const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kMaterializedViewPrivileges));
  const std::vector<Row> rows = KT_TRY(client.query(view_query('m')));
  const RenderOptions options = settings.render_options();
  return write_object_rows(settings, found, tree, rows, "schema", "materialized_views",
                           [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
                             ViewDef view;
                             view.schema = schema;
                             view.name = KT_TRY(row.text("name"));
                             const int32_t oid = KT_TRY(row.int4("oid"));
                             view.definition = KT_TRY(row.text("definition"));
                             view.owner = KT_TRY(row.text("owner"));
                             KT_TRY(read_view_options(row, view));
                             view.comment = lookup_comment(comments, schema, view.name);
                             view.column_comments =
                                 lookup_column_comments(column_comments, schema, view.name);
                             view.privileges = object_privileges(privileges, oid);
                             return RenderedObject{view.name, render_materialized_view(options, view)};
                           });
}

}  // namespace kt
