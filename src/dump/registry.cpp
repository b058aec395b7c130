#include "dump/registry.h"

namespace kt {

std::span<const DumpStepRow> dump_step_rows() { return kDumpSteps; }

}  // namespace kt
