// The dump road's part of the triggers: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <map>
#include <string_view>
#include <vector>

#include "catalog/triggers.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct TriggerStore {
  std::map<DumpKey, TableTriggers> triggers;

  bool operator==(const TriggerStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_trigger(DumpModel& model, const DumpStatement& statement);

// The triggers of `group` named `name`: the one noted, else all of that name.
std::vector<TriggerDef*> find_triggers(DumpModel& model, TableTriggers& group, std::string_view name);

extern const DumpStep kDumpTriggers;

}  // namespace kt
