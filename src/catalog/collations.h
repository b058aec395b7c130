// Collations: the record of one collation, its file text, and the live pass that writes
// <schema>/collations/<name>.sql for every collation outside the system schemas.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// One collation, as the live pass reads it or the dump import builds it. Collations carry no
// privileges.
struct CollationDef {
  std::string schema;
  std::string name;
  // The provider code as the catalog stores it: "c" libc, "i" icu, "b" builtin, "d" default.
  std::string provider;
  std::string owner;  // empty: no owner statement
  std::optional<std::string> lc_collate;
  std::optional<std::string> lc_ctype;
  std::optional<std::string> locale;  // the icu or builtin locale (a dump may give one for libc)
  std::optional<std::string> rules;   // icu tailoring rules
  std::optional<std::string> comment;
  bool deterministic = true;

  bool operator==(const CollationDef&) const = default;
};

// The text of one collation file: the create statement, the owner statement unless
// `options.no_owner`, the comment; never a grant. The options by provider:
// - icu: locale, then rules, each when present;
// - builtin: locale when present, then lc_collate and lc_ctype when present;
// - libc and any other: lc_collate and lc_ctype, each taking `locale` when it is absent
//   itself (a libc locale sets both, which is how a dump writes a collation whose two are
//   equal);
// then "deterministic = false" for a nondeterministic collation. An unknown provider code is
// written as it stands.
std::string render_collation(const RenderOptions& options, const CollationDef& collation);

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
