// The dump road's part of the casts: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <string_view>
#include <vector>

#include "catalog/casts.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct CastStore {
  std::vector<CastDef> casts;

  bool operator==(const CastStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_cast(DumpModel& model, const DumpStatement& statement);

// The cast that "(<source> AS <target>)" names (a COMMENT ON CAST's reference); null when the
// dump created no such cast.
Result<CastDef*> find_cast(DumpModel& model, std::string_view reference);

extern const DumpStep kDumpCasts;

}  // namespace kt
