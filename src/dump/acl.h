// Finishing a parsed dump, privileges: the grants and revokes pg_dump writes, replayed against
// the default access list of each object's kind and owner (a C++ acldefault), so that each
// record keeps its difference from the default as the live extraction reads it; and the
// default privileges replayed into the stored lists.
#pragma once

#include <vector>

#include "dump/model.h"

namespace kt {

struct DefaultPrivilegeRecord;

// Every record's privileges as their difference from the default access list of its kind and
// owner; the schema public's against what a new database's public has.
void finish_privileges(DumpModel& model);

// The default privileges' grants and revokes replayed into the stored lists (kind "a"), from
// the built-in default of the role and object type when `role_wide`, else from the empty list,
// with the built-in rows beside them (kind "d"). `maintain`: the server knows MAINTAIN.
void finish_default_privileges(std::vector<DefaultPrivilegeRecord>& records, bool role_wide, bool maintain);

}  // namespace kt
