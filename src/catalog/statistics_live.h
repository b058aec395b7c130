// Extended statistics read from a live server: the pass that writes
// <schema>/statistics/<name>.sql for every statistics object outside the system schemas (the
// record and its file text are catalog/statistics.h).
#pragma once

#include "base/error.h"
#include "catalog/statistics.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The live pass "statistics": prints its progress line, loads the statistics comments, then
// renders and writes one file per statistics object whose own schema is not excluded
// (extension members left out), in schema and name order. Returns the first query, column or
// write error.
Result<void> extract_statistics(Client& client, const Settings& settings, const Discoveries& found,
                                OutputTree& tree);

}  // namespace kt
