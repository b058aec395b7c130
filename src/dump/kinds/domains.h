// The dump road's part of the domains: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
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

// The parsers of its statements.
Result<void> parse_create_domain(DumpModel& model, const DumpStatement& statement);
// ALTER DOMAIN … ADD CONSTRAINT <name> CHECK (…) [NOT VALID]; DROP CONSTRAINT goes to `skip_drop`
// (dump/parse/parsers.h), any other ALTER DOMAIN is an owner change.
Result<void> parse_alter_domain(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpDomains;

}  // namespace kt
