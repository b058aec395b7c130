// Materialized views: their file text (the record is `ViewDef`, shared with views), which the
// live pass (catalog/materialized_views_live.h) and the dump import both render.
#pragma once

#include <string>

#include "catalog/views.h"
#include "config/settings.h"

namespace kt {

// The text of one materialized view file: the create statement (its storage parameters, TOAST
// ones included, in a "with" clause after the name; always "with no data" at its end; the
// record's check option is not read), the owner statement (kind "materialized view") unless
// `options.no_owner`, the grant and revoke statements (kind "table"), the comment, then one
// comment per column.
std::string render_materialized_view(const RenderOptions& options, const ViewDef& view);

}  // namespace kt
