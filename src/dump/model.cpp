/*
 * Keeps one set of identity texts per skipped kind, indexed by the kind's value, so repeats add
 * nothing and each count is a set's size.
 */
#include "dump/model.h"

#include <cstddef>
#include <string>
#include <utility>

namespace kt {

void count_skipped(DumpModel& model, SkippedKind kind, std::string identity) {
  model.skipped_objects[static_cast<size_t>(kind)].insert(std::move(identity));
}

LeftOutCounts skipped_counts(const DumpModel& model) {
  LeftOutCounts counts{};
  for (size_t kind = 0; kind < kLeftOutKindCount; ++kind) counts[kind] = model.skipped_objects[kind].size();
  return counts;
}

}  // namespace kt
