// The dump road's part of the default privileges: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the parsers and routes of its statements and the lookup of
// the record a decoration names (dump/steps.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/default_privileges.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct DefaultPrivilegeStore {
  std::vector<DefaultPrivilegeRecord> default_privileges_in_schema;
  std::vector<DefaultPrivilegeRecord> default_privileges_role_wide;

  bool operator==(const DefaultPrivilegeStore&) const = default;
};

// The parsers of its statements.
// ALTER DEFAULT PRIVILEGES FOR ROLE … [IN SCHEMA …] GRANT or REVOKE: each privilege a record of the
// schema's or the role-wide list, in statement order; finishing the dump replays them.
Result<void> apply_default_privileges(DumpModel& model, const DumpStatement& statement);

// The one-letter object type of a default access list for the object word of ALTER DEFAULT
// PRIVILEGES (ASCII case-insensitive): tables r, sequences S, functions and routines f, types T,
// schemas n; none for any other word.
std::optional<std::string> defacl_objtype_code(std::string_view object_word);

// The number of role-wide default privilege settings: one per role and kind of object.
size_t role_wide_default_privilege_count(const DumpModel& model);

extern const DumpStep kDumpDefaultPrivileges;

}  // namespace kt
