// The registry: each kind of the layout (layout/kinds.h) bound, row by row and in its order,
// to what it does on the dump road: its dump step and the dump model's store of its records.
// The dump driver runs the steps, dispatch takes the steps' routes and the decoration lookup
// their finders; the dump model holds the stores. The live passes are bound to the same rows
// beside the live driver (run/passes.cpp): nothing of the dump road reads the server's headers.
//
// It includes every kind's dump unit (and through it the kind's record): a unit that needs only
// where a kind's files go, its progress line or its privileges reads the layout instead.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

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

// One kind's dump step.
struct KindBinding {
  TreeKind id;
  const DumpStep* dump;
};

// clang-format off
inline constexpr KindBinding kKindBindings[] = {
    {TreeKind::kExtensions, &kDumpExtensions},
    {TreeKind::kSchemas, &kDumpSchemas},
    {TreeKind::kDefaultPrivileges, &kDumpDefaultPrivileges},
    {TreeKind::kTypes, &kDumpTypes},
    {TreeKind::kSequences, &kDumpSequences},
    {TreeKind::kDomains, &kDumpDomains},
    {TreeKind::kTables, &kDumpTables},
    {TreeKind::kFunctions, &kDumpFunctions},
    {TreeKind::kProcedures, &kDumpProcedures},
    {TreeKind::kAggregates, &kDumpAggregates},
    {TreeKind::kViews, &kDumpViews},
    {TreeKind::kMaterializedViews, &kDumpMaterializedViews},
    {TreeKind::kTriggers, &kDumpTriggers},
    {TreeKind::kIndexes, &kDumpIndexes},
    {TreeKind::kForeignKeys, &kDumpForeignKeys},
    {TreeKind::kOperators, &kDumpOperators},
    {TreeKind::kCollations, &kDumpCollations},
    {TreeKind::kCasts, &kDumpCasts},
    {TreeKind::kPolicies, &kDumpPolicies},
    {TreeKind::kStatistics, &kDumpStatistics},
    {TreeKind::kRules, &kDumpRules},
    {TreeKind::kTextSearchDicts, &kDumpTextSearchDicts},
    {TreeKind::kTextSearchConfigs, &kDumpTextSearchConfigs},
};
// clang-format on

namespace kinds_detail {

// One row per kind of the layout, in its order. (Whether a row's step is set is not asked
// here, as the live passes' table does not ask it of its passes: a function's address is no
// constant under the sanitizers.)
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

}  // namespace kt
