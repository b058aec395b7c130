// Operators read from a live server: the pass that writes <schema>/operators/<stem>.sql for
// every user-defined operator (the record, its file text and file stem are
// catalog/operators.h).
#pragma once

#include "base/error.h"
#include "catalog/operators.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The live pass "operators": prints its progress line, loads the operator comments, then
// renders and writes one file per operator of a schema that is not excluded (extension
// members left out), in schema, symbol and operand order. Returns the first query, column or
// write error.
Result<void> extract_operators(Client& client, const Settings& settings, const Discoveries& found,
                               OutputTree& tree);

}  // namespace kt
