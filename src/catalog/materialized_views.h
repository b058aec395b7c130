// Materialized views: their file text (the record is `ViewDef`, shared with views) and the
// live pass that writes <schema>/materialized_views/<name>.sql for every materialized view
// outside the system schemas.
#pragma once

#include <string>

#include "base/error.h"
#include "catalog/views.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The text of one materialized view file: the create statement (its storage parameters, TOAST
// ones included, in a "with" clause after the name; always "with no data" at its end; the
// record's check option is not read), the owner statement (kind "materialized view") unless
// `options.no_owner`, the grant and revoke statements (kind "table"), the comment, then one
// comment per column.
std::string render_materialized_view(const RenderOptions& options, const ViewDef& view);

// The live pass "materialized_views": `extract_view_relations` for relations of kind 'm', into
// <schema>/materialized_views/.
Result<void> extract_materialized_views(Client& client, const Settings& settings, const Discoveries& found,
                                        OutputTree& tree);

}  // namespace kt
