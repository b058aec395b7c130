#include "dump/orders.h"

#include <tuple>
#include <utility>

#include "catalog/aggregates.h"
#include "catalog/domains.h"
#include "catalog/extensions.h"
#include "catalog/foreign_keys.h"
#include "catalog/functions.h"
#include "catalog/indexes.h"
#include "catalog/schemas.h"
#include "catalog/sequences.h"
#include "catalog/tables.h"
#include "catalog/text_search.h"
#include "catalog/types.h"
#include "catalog/views.h"
#include "dump/kinds/aggregates.h"
#include "dump/kinds/domains.h"
#include "dump/kinds/extensions.h"
#include "dump/kinds/foreign_keys.h"
#include "dump/kinds/functions.h"
#include "dump/kinds/indexes.h"
#include "dump/kinds/materialized_views.h"
#include "dump/kinds/procedures.h"
#include "dump/kinds/schemas.h"
#include "dump/kinds/sequences.h"
#include "dump/kinds/tables.h"
#include "dump/kinds/text_search.h"
#include "dump/kinds/types.h"
#include "dump/kinds/views.h"
#include "dump/sql.h"

namespace kt {

void order_extensions(std::vector<ExtensionDef>& extensions) {
  order_by_name(extensions);
}

void order_mappings(std::vector<TsMappingDef>& mappings) {
  order_stably(mappings, [](const TsMappingDef& mapping) -> const std::string& { return mapping.token_type; });
}

void order_acl(std::vector<AclEntry>& entries) {
  order_stably(entries, [](const AclEntry& entry) {
    return std::tie(entry.is_grant, entry.grantee, entry.with_grant_option);
  });
}

void order_indexes(std::vector<IndexDef>& indexes) {
  // Whether each is unique, read once from its statement.
  std::vector<char> unique;
  unique.reserve(indexes.size());
  for (const IndexDef& index : indexes) unique.push_back(starts_with_words(index.definition, "CREATE UNIQUE INDEX") ? 1 : 0);
  std::vector<size_t> order(indexes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto before = [&](size_t a, size_t b) {
    return std::tie(unique[a], indexes[a].name) < std::tie(unique[b], indexes[b].name);
  };
  if (std::is_sorted(order.begin(), order.end(), before)) return;
  std::stable_sort(order.begin(), order.end(), before);
  std::vector<IndexDef> sorted;
  sorted.reserve(indexes.size());
  for (size_t index : order) sorted.push_back(std::move(indexes[index]));
  indexes = std::move(sorted);
}

void order_owned_sequences(std::vector<std::string>& names) {
  if (std::is_sorted(names.begin(), names.end()) &&
      std::adjacent_find(names.begin(), names.end()) == names.end())
    return;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

namespace {

template <class Records>
void order_acls(Records& records) {
  for (auto& [key, record] : records) order_acl(record.privileges);
}

template <class Overloads>
void order_overload_acls(Overloads& overloads) {
  for (auto& [key, list] : overloads)
    for (auto& record : list) order_acl(record.privileges);
}

}  // namespace

void order_model_lists(DumpModel& model) {
  order_extensions(model.extensions());
  order_acls(model.schemas());
  order_acls(model.types());
  order_acls(model.domains());
  order_acls(model.sequences());
  order_acls(model.tables());
  order_acls(model.views());
  order_acls(model.materialized_views());
  order_overload_acls(model.functions());
  order_overload_acls(model.procedures());
  order_overload_acls(model.aggregates());
  for (auto& [key, domain] : model.domains()) {
    order_by_name(domain.constraints);
    order_by_name(domain.not_valid_constraints);
  }
  for (auto& [key, configuration] : model.ts_configurations()) order_mappings(configuration.mappings);
  for (auto& [key, group] : model.indexes()) order_indexes(group.indexes);
  for (auto& [key, group] : model.foreign_keys()) {
    order_by_name(group.foreign_keys);
    order_by_name(group.checks);
  }
  for (auto& [key, table] : model.tables()) {
    order_by_name(table.unique_constraints);
    order_by_name(table.exclusion_constraints);
    if (model.tables_with_added_checks.contains(key)) order_by_name(table.check_constraints);
    for (ColumnDef& column : table.columns) order_owned_sequences(column.owned_sequences);
  }
  model.tables_with_added_checks.clear();
}

}  // namespace kt
