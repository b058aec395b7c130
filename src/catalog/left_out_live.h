// What the tree does not hold, counted on a live server with one query.
#pragma once

#include <string>

#include "base/error.h"
#include "catalog/left_out.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

// The live count query: rows of (kind code, schema or null, count).
std::string left_out_query(bool role_wide_default_privileges);

// The counts of a live database, with one query. The kinds counted on the live road only are
// counted in the schemas the run extracts; role-wide default privileges only when the run
// writes no globals.
Result<LeftOutCounts> count_left_out(Client& client, const Settings& settings, const Discoveries& found);

}  // namespace kt
