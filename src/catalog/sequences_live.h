// Sequences read from a live server: the pass that writes <schema>/sequences/<name>.sql for
// every sequence outside the system schemas (identity sequences excluded: they belong to their
// table's file); the record and its file text are catalog/sequences.h.
#pragma once

#include "base/error.h"
#include "catalog/sequences.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The live pass "sequences": prints its progress line, loads the sequence comments and (unless
// `no_privileges`) the privileges, then renders and writes one file per sequence of a schema
// that is not excluded, in schema and name order. Returns the first query, column or write
// error.
Result<void> extract_sequences(Client& client, const Settings& settings, const Discoveries& found,
                               OutputTree& tree);

}  // namespace kt
