/*
 * Connects procedures to the routine code shared through the included headers: the parser and the
 * writer both hand over the model's procedure store, and the step adds the lookup for decorations.
 * Little is decided here beyond which store and which kind name are used.
 */
#include "dump/kinds/procedures.h"

#include "catalog/aggregates.h"
#include "catalog/functions.h"
#include "dump/kinds/aggregates.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/routine_targets.h"
#include "dump/parse/routines.h"

namespace kt {

Result<void> parse_create_procedure(DumpModel& model, const DumpStatement& statement) {
  return add_created_routine(model, statement, model.procedures());
}

namespace {

Result<void> write_procedures(const Settings& s, const Discoveries& found, OutputTree& tree,
                              const DumpModel& model) {
  return write_dump_routines(s, found, tree, model.procedures(), kind_name(TreeKind::kProcedures), "procedure");
}

// Both spellings lead to the same parser, which passes the whole statement on.
constexpr Route kRoutes[] = {
    {{"CREATE", "PROCEDURE"}, Action::kParse, parse_create_procedure},
    {{"CREATE", "OR", "REPLACE", "PROCEDURE"}, Action::kParse, parse_create_procedure},
};

}  // namespace

// The lookup is given the aggregates' store besides the procedures' own.
const DumpStep kDumpProcedures = naming(
    counted_step<&ProcedureStore::procedures>(write_procedures, kRoutes, find_routine<&ProcedureStore::procedures, Namespace::kProcedure, &AggregateStore::aggregates>),
    roles_of<&ProcedureStore::procedures, true>, schemas_of<&ProcedureStore::procedures>);

}  // namespace kt
