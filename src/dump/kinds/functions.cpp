#include "dump/kinds/functions.h"

#include "catalog/aggregates.h"
#include "catalog/functions.h"
#include "dump/driver.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/routine_targets.h"
#include "dump/parse/routines.h"

namespace kt {

namespace {

Result<void> write_functions(const Settings& s, const Discoveries& found, OutputTree& tree,
                             const DumpModel& model) {
  return write_dump_routines(s, found, tree, model.functions(), kind_name(TreeKind::kFunctions), "function");
}

constexpr Route kRoutes[] = {
    {{"CREATE", "FUNCTION"}, Action::kParse, parse_create_routine},
    {{"CREATE", "OR", "REPLACE", "FUNCTION"}, Action::kParse, parse_create_routine},
};

}  // namespace

const DumpStep kDumpFunctions = naming(
    counted_step<&FunctionStore::functions>(write_functions, kRoutes, find_routine<&FunctionStore::functions>),
    roles_of<&FunctionStore::functions, true>, schemas_of<&FunctionStore::functions>);

}  // namespace kt
