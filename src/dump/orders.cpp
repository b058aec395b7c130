/*
 * Puts lists of catalog records in the order the live passes read them. Extensions, mappings and
 * access entries only supply a key to the header's templates, while indexes and owned sequences
 * sort here. Records with equal keys keep their order, except that repeated sequence names are
 * dropped.
 */
#include "dump/orders.h"

#include <tuple>
#include <utility>

#include "catalog/extensions.h"
#include "catalog/indexes.h"
#include "catalog/text_search.h"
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
  // Compares positions, so the records stay put while sorting. Plain "b", unique "a", plain "a"
  // give the order 2, 0, 1.
  const auto before = [&](size_t a, size_t b) {
    return std::tie(unique[a], indexes[a].name) < std::tie(unique[b], indexes[b].name);
  };
  if (std::is_sorted(order.begin(), order.end(), before)) return;
  std::stable_sort(order.begin(), order.end(), before);
  std::vector<IndexDef> sorted;
  sorted.reserve(indexes.size());
  // Each position occurs once in `order`, so no record is moved twice; `before` must not run after
  // this.
  for (size_t index : order) sorted.push_back(std::move(indexes[index]));
  indexes = std::move(sorted);
}

void order_owned_sequences(std::vector<std::string>& names) {
  // Being sorted is not enough to return early: equal neighbours must still be removed.
  if (std::is_sorted(names.begin(), names.end()) &&
      std::adjacent_find(names.begin(), names.end()) == names.end())
    return;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace kt
