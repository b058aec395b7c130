// The dump road's part of the domains: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/domains.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct DomainStore {
  std::map<DumpKey, DomainDef> domains;

  bool operator==(const DomainStore&) const = default;
};

extern const DumpStep kDumpDomains;

}  // namespace kt
