// Row-level security policies read from a live server: the pass that writes
// <schema>/policies/<table>_<policy>.sql for every policy on a table outside the system schemas
// (the record and its file text are catalog/policies.h).
#pragma once

#include "base/error.h"
#include "catalog/policies.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The live pass "policies": prints its progress line, then renders and writes one file per
// policy of a table whose schema is not excluded (tables that belong to an extension left
// out), in schema, table and policy name order. Returns the first query, column or write
// error.
Result<void> extract_policies(Client& client, const Settings& settings, const Discoveries& found,
                              OutputTree& tree);

}  // namespace kt
