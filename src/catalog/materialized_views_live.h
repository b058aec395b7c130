// Materialized views read from a live server: the pass that writes
// <schema>/materialized_views/<name>.sql for every materialized view outside the system schemas,
// the views' pass (catalog/views_live.h) for relations of kind 'm' (the file text is
// catalog/materialized_views.h).
#pragma once

#include "base/error.h"
#include "catalog/materialized_views.h"
#include "catalog/views_live.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The live pass "materialized_views": `extract_view_relations` for relations of kind 'm', into
// <schema>/materialized_views/.
Result<void> extract_materialized_views(Client& client, const Settings& settings, const Discoveries& found,
                                        OutputTree& tree);

}  // namespace kt
