#include "dump/registry.h"

#include <array>

namespace kt {
namespace {

// The dump road's steps, progress line and step, in the registry's order.
constexpr auto kDumpSteps = [] {
  std::array<DumpStepRow, kKindCount> rows{};
  for (size_t i = 0; i < kKindCount; ++i) rows[i] = {kKinds[i].progress, kKindBindings[i].dump};
  return rows;
}();

}  // namespace

std::span<const DumpStepRow> dump_step_rows() { return kDumpSteps; }

}  // namespace kt
