// Default privileges read from a live server: the per-schema query and its row decoder, the
// cursor over the role-wide rows that the globals extraction keeps, and the pass that writes
// <schema>/default_privileges.sql (the records and their statements are
// catalog/default_privileges.h).
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "catalog/default_privileges.h"
#include "config/discoveries.h"
#include "config/settings.h"
#include "server/connection.h"

namespace kt {

class OutputTree;

// The per-schema query: columns "schema", "for_role", "objtype", "kind", "grantee" (empty for
// PUBLIC), "privilege_type" (text) and "is_grantable" (boolean): the stored ('a') and built-in
// ('d') privileges of every schema-scoped default ACL outside the system schemas, ordered by
// all seven columns.
std::string default_privileges_query();

// One record per row, in row order, read from the seven columns above by name.
Result<std::vector<DefaultPrivilegeRecord>> decode_default_privilege_rows(std::span<const Row> rows);

// A position in the rows of the role-wide default-privilege query (the seven columns above,
// the schema empty) and the roles that matter.
struct GlobalDefaultPrivilegeCursor {
  std::span<const Row> rows;
  std::span<const std::string> roles;
  size_t position = 0;
  // When set, the grants of the rows passed over (those not kept) are added to it.
  std::set<DefaultPrivilegeGrant>* dropped = nullptr;
};

// The next row that `keep_global_default_privilege` keeps, as a record; nullopt after the
// last row. The grant of each row it passes over goes into `dropped`, when set. A column that
// cannot be read as its type is an error.
Result<std::optional<DefaultPrivilegeRecord>> next_global_default_privilege(
    GlobalDefaultPrivilegeCursor& cursor);

// The live pass "default_privileges": prints "Extracting default privileges..."; with
// `no_privileges` nothing more. Otherwise reads the per-schema default privileges, drops the
// records of excluded schemas and writes, per schema in byte order, the non-empty text of
// `render_default_privileges` as <schema>/default_privileges.sql (with `write_file`). Returns
// the first query, column or write error.
Result<void> extract_default_privileges(Client& client, const Settings& settings, const Discoveries& found,
                                        OutputTree& tree);

}  // namespace kt
