/*
 * Connects CREATE FUNCTION, with or without OR REPLACE, to the dump steps. Parsing, writing and
 * lookup are done by helpers shared between routine kinds; what is chosen here is the store they
 * work on, which holds the overloads of each schema and name together.
 */
#include "dump/kinds/functions.h"

#include "catalog/aggregates.h"
#include "catalog/functions.h"
#include "dump/kinds/aggregates.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/routine_targets.h"
#include "dump/parse/routines.h"

namespace kt {

Result<void> parse_create_function(DumpModel& model, const DumpStatement& statement) {
  return add_created_routine(model, statement, model.functions());
}

namespace {

Result<void> write_functions(const Settings& s, const Discoveries& found, OutputTree& tree,
                             const DumpModel& model) {
  return write_dump_routines(s, found, tree, model.functions(), kind_name(TreeKind::kFunctions), "function");
}

constexpr Route kRoutes[] = {
    {{"CREATE", "FUNCTION"}, Action::kParse, parse_create_function},
    {{"CREATE", "OR", "REPLACE", "FUNCTION"}, Action::kParse, parse_create_function},
};

}  // namespace

// PostgreSQL keeps aggregates and functions in one namespace, and the lookup is given both stores.
const DumpStep kDumpFunctions = naming(
    counted_step<&FunctionStore::functions>(write_functions, kRoutes, find_routine<&FunctionStore::functions, Namespace::kFunction, &AggregateStore::aggregates>),
    roles_of<&FunctionStore::functions, true>, schemas_of<&FunctionStore::functions>);

}  // namespace kt
