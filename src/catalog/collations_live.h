// Collations read from a live server: the version-dependent columns and the main query of the
// pass, and the pass that writes <schema>/collations/<name>.sql for every collation outside the
// system schemas (the record and its text are catalog/collations.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "catalog/collations.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// "select current_setting('server_version_num')::int4": the version the pass chooses its
// locale column by.
inline constexpr char kServerVersionQuery[] = "select current_setting('server_version_num')::int4";

// The locale column of pg_collation on a server of that version number: "colllocale" from
// PostgreSQL 17 on, "colliculocale" before.
const char* collation_locale_column(int32_t server_version_num);

// What the collations pass selects as "rules" on a server of that version number: the column
// "collicurules" from PostgreSQL 16 on; a null text before, where collations have no rules.
const char* collation_rules_expression(int32_t server_version_num);

// The main query of the collations pass with the given locale column and rules expression,
// ordered by schema, name and oid. Columns: "schema", "name", "provider", "deterministic",
// "lc_collate", "lc_ctype", "locale", "rules", the oid (int8, position 8), "owner".
std::string collations_query(std::string_view locale_column,
                             std::string_view rules_expression = "\"c\".\"collicurules\"");

// The live pass "collations": prints its progress line, loads the collation comments, asks
// the server's version, then renders and writes one file per collation of a schema that is
// not excluded. Sends no privilege query. Returns the first query, column or write error;
// files written before stay.
Result<void> extract_collations(Client& client, const Settings& settings, const Discoveries& found,
                                OutputTree& tree);

}  // namespace kt
