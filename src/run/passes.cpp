// The live passes: each kind of the layout (layout/kinds.h) bound, row by row and in its order,
// to the pass that reads it from the server and writes its files (catalog/<kind>_live.h). The
// live driver runs them in this order and reports them so; the dump road binds its steps to
// the same rows in dump/registry.h.
#include <cstddef>
#include <iterator>
#include <vector>

#include "catalog/aggregates_live.h"
#include "catalog/casts_live.h"
#include "catalog/collations_live.h"
#include "catalog/default_privileges_live.h"
#include "catalog/domains_live.h"
#include "catalog/extensions_live.h"
#include "catalog/foreign_keys_live.h"
#include "catalog/functions_live.h"
#include "catalog/indexes_live.h"
#include "catalog/materialized_views_live.h"
#include "catalog/operators_live.h"
#include "catalog/pass_live.h"
#include "catalog/policies_live.h"
#include "catalog/procedures_live.h"
#include "catalog/rules_live.h"
#include "catalog/schemas_live.h"
#include "catalog/sequences_live.h"
#include "catalog/statistics_live.h"
#include "catalog/tables_live.h"
#include "catalog/text_search_live.h"
#include "catalog/triggers_live.h"
#include "catalog/types_live.h"
#include "catalog/views_live.h"
#include "layout/kinds.h"
#include "run/extract.h"

namespace kt {
namespace {

// One kind's live pass.
struct LivePassRow {
  TreeKind id;
  LivePass* pass;
};

// clang-format off
constexpr LivePassRow kLivePasses[] = {
    {TreeKind::kExtensions, extract_extension_manifest},
    {TreeKind::kSchemas, extract_schemas},
    {TreeKind::kDefaultPrivileges, extract_default_privileges},
    {TreeKind::kTypes, extract_types},
    {TreeKind::kSequences, extract_sequences},
    {TreeKind::kDomains, extract_domains},
    {TreeKind::kTables, extract_tables},
    {TreeKind::kFunctions, extract_functions},
    {TreeKind::kProcedures, extract_procedures},
    {TreeKind::kAggregates, extract_aggregates},
    {TreeKind::kViews, extract_views},
    {TreeKind::kMaterializedViews, extract_materialized_views},
    {TreeKind::kTriggers, extract_triggers},
    {TreeKind::kIndexes, extract_indexes},
    {TreeKind::kForeignKeys, extract_foreign_keys},
    {TreeKind::kOperators, extract_operators},
    {TreeKind::kCollations, extract_collations},
    {TreeKind::kCasts, extract_casts},
    {TreeKind::kPolicies, extract_policies},
    {TreeKind::kStatistics, extract_statistics},
    {TreeKind::kRules, extract_rules},
    {TreeKind::kTextSearchDicts, extract_text_search_dicts},
    {TreeKind::kTextSearchConfigs, extract_text_search_configs},
};
// clang-format on

// One row per kind of the layout, in its order. (Whether a row's pass is set is not asked here:
// a function's address is no constant under the sanitizers.)
consteval bool passes_hold() {
  if (std::size(kLivePasses) != kKindCount) return false;
  for (size_t i = 0; i < kKindCount; ++i)
    if (kLivePasses[i].id != kKinds[i].id) return false;
  return true;
}
static_assert(passes_hold(), "one live pass per kind of the layout, in its order");

}  // namespace

std::vector<PassEntry> pass_table() {
  std::vector<PassEntry> table;
  table.reserve(kKindCount);
  for (size_t i = 0; i < kKindCount; ++i) table.push_back({kKinds[i].name, kLivePasses[i].pass});
  return table;
}

}  // namespace kt
