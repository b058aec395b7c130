// The dump road's part of the default privileges: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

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

extern const DumpStep kDumpDefaultPrivileges;

}  // namespace kt
