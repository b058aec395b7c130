// The dump road's part of the sequences: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the routes of its statements and the lookup of the
// record a decoration names (dump/steps.h).
#pragma once

#include <map>

#include "catalog/sequences.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct SequenceStore {
  std::map<DumpKey, SequenceDef> sequences;

  bool operator==(const SequenceStore&) const = default;
};

extern const DumpStep kDumpSequences;

}  // namespace kt
