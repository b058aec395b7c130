// Domains read from a live server: the main query of the pass and the pass that writes
// <schema>/domains/<name>.sql for every domain outside the system schemas (the record and its
// text are catalog/domains.h).
#pragma once

#include <string>

#include "base/error.h"
#include "catalog/domains.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The main query of the domains pass, ordered by schema and name. Columns: "schema", "name",
// "base_type", "not_null", "default_expr", "check_names" and "check_definitions" (the validated
// check constraints in name order), "owner", "oid" (int4), "collation" (NULL when it is the
// base type's own, "-" for none), "not_valid_names" and "not_valid_definitions" (the check
// constraints that are not validated, in name order; pg_get_constraintdef texts, which end in
// " NOT VALID"), "check_comments" and "not_valid_comments" (the comments on those constraints,
// in the same order, "" for none).
std::string domains_query();

// The live pass "domains": prints its progress line, loads the type comments and (unless
// `no_privileges`) the privileges, then renders and writes one file per domain of a schema
// that is not excluded, in schema and name order. Returns the first query, column or write
// error; files written before stay.
Result<void> extract_domains(Client& client, const Settings& settings, const Discoveries& found,
                             OutputTree& tree);

}  // namespace kt
