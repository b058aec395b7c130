/*
 * Runs the shared view pass for materialized views by handing it the relation kind, the progress
 * and directory words, the privileges query piece and the function that renders each file.
 */
#include "catalog/materialized_views_live.h"

#include <fmt/format.h>

#include "catalog/privileges_live.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {

Result<void> extract_materialized_views(Client& client, const Settings& settings, const Discoveries& found,
                                        OutputTree& tree) {
  return extract_view_relations(client, settings, found, tree,
                                {'m', kind_progress(TreeKind::kMaterializedViews),
                                 kind_name(TreeKind::kMaterializedViews), kMaterializedViewPrivileges,
                                 render_materialized_view});
}

}  // namespace kt
