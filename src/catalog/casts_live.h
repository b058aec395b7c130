// Casts read from a live server: the pass that writes <schema>/casts/<source>_to_<target>.sql
// for every user-defined cast (the record, its text and where its file goes are
// catalog/casts.h).
#pragma once

#include <string>

#include "base/error.h"
#include "catalog/casts.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The live pass "casts": prints its progress line, then renders and writes one file per cast
// a user created (extension members and the casts of range and multirange types left out)
// whose file schema is not excluded, in source schema, source type and target type order.
// Returns the first query, column or write error.
Result<void> extract_casts(Client& client, const Settings& settings, const Discoveries& found,
                           OutputTree& tree);

}  // namespace kt
