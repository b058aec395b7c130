// Aggregates read from a live server: the main query of the pass and the pass that writes
// <schema>/aggregates/<name>.sql, all overloads of a name in one file (the record and its text
// are catalog/aggregates.h).
#pragma once

#include <string>

#include "base/error.h"
#include "catalog/aggregates.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The main query of the aggregates pass: one row per aggregate outside the system schemas
// that is not an extension member, by schema, name, identity arguments (collation "C") and
// oid. Columns by position: 0 schema, 1 name, 2 args, 3 sfunc, 4 stype, 5 finalfunc,
// 6 combinefunc, 7 serialfunc, 8 deserialfunc, 9 initcond, 10 msfunc, 11 mstype, 12 minvfunc,
// 13 mfinalfunc, 14 minitcond, 15 sortop, 16 kind, 17 oid (int8), 18 owner, 19 finalfunc_extra,
// 20 mfinalfunc_extra (booleans), 21 finalfunc_modify, 22 mfinalfunc_modify (the catalog's
// one-letter codes), 23 sspace, 24 msspace (int4), 25 parallel (one letter).
std::string aggregates_query();

// The live pass "aggregates": prints its progress line, loads comments, argument types and
// (unless `no_privileges`) privileges, reads every aggregate of a schema that is not excluded,
// and after the last row writes one file per (schema, name) in byte order, the overloads
// joined by "\n". Returns the first query, column or write error.
Result<void> extract_aggregates(Client& client, const Settings& settings, const Discoveries& found,
                                OutputTree& tree);

}  // namespace kt
