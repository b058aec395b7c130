// Schemas read from a live server: the schema query and the pass that writes
// <schema>/schema.sql for every extracted schema and for the shell-only schemas of the exclusions
// file (the record and the file text are catalog/schemas.h).
#pragma once

#include <string>

#include "base/error.h"
#include "catalog/schemas.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The schema query: name, "owner", "comment" (nullable), "oid" (int4) of every schema but the
// system ones and those that belong to an extension, by name.
std::string schemas_query();

// The live pass "schemas": prints "Extracting schemas...", loads the schema privileges
// (unless `no_privileges`), and writes <schema>/schema.sql with `write_file` for every schema
// that `schema_gets_file` accepts, in name order. Returns the first query, column or write
// error.
Result<void> extract_schemas(Client& client, const Settings& settings, const Discoveries& found,
                             OutputTree& tree);

}  // namespace kt
