// Procedures: the live pass that writes <schema>/procedures/<name>.sql, all overloads of a
// name in one file. It is the functions pass (catalog/functions_live.h) with its own kind test,
// overload order, privilege source, keyword and directory; the record and its text are the
// functions' (catalog/functions.h).
#pragma once

#include <string>

#include "base/error.h"
#include "catalog/functions_live.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The main query of the procedures pass. Columns: "schema", "name", the oid as int8
// (position 2). Rows come by schema, name, identity arguments (collation "C"), then oid.
std::string procedures_query();

// The live pass "procedures" (prokind 'p'; extension members left out).
Result<void> extract_procedures(Client& client, const Settings& settings, const Discoveries& found,
                                OutputTree& tree);

}  // namespace kt
