// The registry: each kind of the layout (layout/kinds.h) bound, row by row and in its order,
// to what it does on the two roads: its live pass, its dump step, and the dump model's store of
// its records. The live driver runs the passes, the dump driver the steps, dispatch takes the
// steps' routes and the decoration lookup their finders; the dump model holds the stores.
//
// It stands in dump/ because the dump model is made of the stores and the dump driver runs the
// steps; the live driver (run/) reads its passes from here too. It includes every kind's units:
// a unit that needs only where a kind's files go, its progress line or its privileges reads the
// layout instead.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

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
#include "catalog/mod_live.h"
#include "catalog/operators_live.h"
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
#include "dump/kinds/aggregates.h"
#include "dump/kinds/casts.h"
#include "dump/kinds/collations.h"
#include "dump/kinds/default_privileges.h"
#include "dump/kinds/domains.h"
#include "dump/kinds/extensions.h"
#include "dump/kinds/foreign_keys.h"
#include "dump/kinds/functions.h"
#include "dump/kinds/indexes.h"
#include "dump/kinds/materialized_views.h"
#include "dump/kinds/operators.h"
#include "dump/kinds/policies.h"
#include "dump/kinds/procedures.h"
#include "dump/kinds/rules.h"
#include "dump/kinds/schemas.h"
#include "dump/kinds/sequences.h"
#include "dump/kinds/statistics.h"
#include "dump/kinds/tables.h"
#include "dump/kinds/text_search.h"
#include "dump/kinds/triggers.h"
#include "dump/kinds/types.h"
#include "dump/kinds/views.h"
#include "dump/steps.h"
#include "layout/kinds.h"

namespace kt {

// One kind's live pass and dump step.
struct KindBinding {
  TreeKind id;
  LivePass* live;
  const DumpStep* dump;
};

// clang-format off
inline constexpr KindBinding kKindBindings[] = {
    {TreeKind::kExtensions, extract_extension_manifest, &kDumpExtensions},
    {TreeKind::kSchemas, extract_schemas, &kDumpSchemas},
    {TreeKind::kDefaultPrivileges, extract_default_privileges, &kDumpDefaultPrivileges},
    {TreeKind::kTypes, extract_types, &kDumpTypes},
    {TreeKind::kSequences, extract_sequences, &kDumpSequences},
    {TreeKind::kDomains, extract_domains, &kDumpDomains},
    {TreeKind::kTables, extract_tables, &kDumpTables},
    {TreeKind::kFunctions, extract_functions, &kDumpFunctions},
    {TreeKind::kProcedures, extract_procedures, &kDumpProcedures},
    {TreeKind::kAggregates, extract_aggregates, &kDumpAggregates},
    {TreeKind::kViews, extract_views, &kDumpViews},
    {TreeKind::kMaterializedViews, extract_materialized_views, &kDumpMaterializedViews},
    {TreeKind::kTriggers, extract_triggers, &kDumpTriggers},
    {TreeKind::kIndexes, extract_indexes, &kDumpIndexes},
    {TreeKind::kForeignKeys, extract_foreign_keys, &kDumpForeignKeys},
    {TreeKind::kOperators, extract_operators, &kDumpOperators},
    {TreeKind::kCollations, extract_collations, &kDumpCollations},
    {TreeKind::kCasts, extract_casts, &kDumpCasts},
    {TreeKind::kPolicies, extract_policies, &kDumpPolicies},
    {TreeKind::kStatistics, extract_statistics, &kDumpStatistics},
    {TreeKind::kRules, extract_rules, &kDumpRules},
    {TreeKind::kTextSearchDicts, extract_text_search_dicts, &kDumpTextSearchDicts},
    {TreeKind::kTextSearchConfigs, extract_text_search_configs, &kDumpTextSearchConfigs},
};
// clang-format on

namespace kinds_detail {

// One row per kind of the layout, in its order. (Whether a row's pass and step are set is not
// asked here: a function's address is no constant under the sanitizers.)
consteval bool bindings_hold() {
  if (std::size(kKindBindings) != kKindCount) return false;
  for (size_t i = 0; i < kKindCount; ++i)
    if (kKindBindings[i].id != kKinds[i].id) return false;
  return true;
}
static_assert(bindings_hold(), "one binding per kind of the layout, in its order");

}  // namespace kinds_detail

// The binding of a kind.
constexpr const KindBinding& kind_binding(TreeKind kind) {
  return kKindBindings[static_cast<size_t>(kind)];
}

// The dump model's stores of the kinds' records, one per kind of the layout and in its order.
// The model holds them behind a pointer (dump/model.h), so that a unit that reads or fills some
// kinds' records includes those kinds' headers and not the registry.
template <class... Stores>
struct KindStores : Stores... {
  static_assert(sizeof...(Stores) == kKindCount, "one store per kind of the layout");

  // True when every store but those of `Except` holds nothing.
  template <class... Except>
  bool empty_except() const {
    return ((is_one_of<Stores, Except...>() || static_cast<const Stores&>(*this) == Stores{}) && ...);
  }

  bool operator==(const KindStores&) const = default;

 private:
  template <class Store, class... Of>
  static constexpr bool is_one_of() {
    return (std::is_same_v<Store, Of> || ...);
  }
};

struct DumpKindStores
    : KindStores<ExtensionStore, SchemaStore, DefaultPrivilegeStore, TypeStore, SequenceStore, DomainStore,
                 TableStore, FunctionStore, ProcedureStore, AggregateStore, ViewStore, MaterializedViewStore,
                 TriggerStore, IndexStore, ForeignKeyStore, OperatorStore, CollationStore, CastStore,
                 PolicyStore, StatisticsStore, RuleStore, TsDictionaryStore, TsConfigurationStore> {
  bool operator==(const DumpKindStores&) const = default;
};

// The live passes, name and pass, in order.
struct LivePassRow {
  std::string_view name;
  LivePass* pass;
};
inline constexpr auto kLivePasses = [] {
  std::array<LivePassRow, kKindCount> rows{};
  for (size_t i = 0; i < kKindCount; ++i) rows[i] = {kKinds[i].name, kKindBindings[i].live};
  return rows;
}();

// The dump road's steps, progress line and step, in order.
struct DumpStepRow {
  std::string_view progress;
  const DumpStep* step;
};
inline constexpr auto kDumpSteps = [] {
  std::array<DumpStepRow, kKindCount> rows{};
  for (size_t i = 0; i < kKindCount; ++i) rows[i] = {kKinds[i].progress, kKindBindings[i].dump};
  return rows;
}();

}  // namespace kt
