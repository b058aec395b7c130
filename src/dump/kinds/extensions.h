// The dump road's part of the extensions (the manifest): the dump model's store of its records (a
// part of DumpModel) and the kind's step, with the parsers and routes of its statements and the
// lookup of the record a decoration names (dump/steps.h).
#pragma once

#include <vector>

#include "catalog/extensions.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct ExtensionStore {
  std::vector<ExtensionDef> extensions;

  bool operator==(const ExtensionStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_extension(DumpModel& model, const DumpStatement& statement);

extern const DumpStep kDumpExtensions;

}  // namespace kt
