// The orders in which the dump model keeps the lists that the live passes read in an order of
// their own: each statement puts its record in place (`DumpModel::orders_at_finish` unset), or
// the list gathers in statement order and is put in order once the dump is read. Either way
// the list ends as the stable sort of its records in statement order.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/extensions.h"
#include "catalog/indexes.h"
#include "catalog/text_search.h"
#include "dump/model.h"

namespace kt {

// Sorts `list` stably by `key` of each record, leaving a list in that order already as it is.
template <class Record, class Key>
void order_stably(std::vector<Record>& list, Key key) {
  const auto before = [&](const Record& a, const Record& b) { return key(a) < key(b); };
  if (std::is_sorted(list.begin(), list.end(), before)) return;
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return before(list[a], list[b]); });
  std::vector<Record> sorted;
  sorted.reserve(list.size());
  for (size_t index : order) sorted.push_back(std::move(list[index]));
  list = std::move(sorted);
}

// Records kept in name order (byte order): constraints, a domain's checks.
template <class Record>
void order_by_name(std::vector<Record>& list) {
  order_stably(list, [](const Record& record) -> const std::string& { return record.name; });
}

// The extensions by name.
void order_extensions(std::vector<ExtensionDef>& extensions);

// A text search configuration's mappings by token type.
void order_mappings(std::vector<TsMappingDef>& mappings);

// An access list: revokes first, then by grantee, then grants without grant option first.
void order_acl(std::vector<AclEntry>& entries);

// A table's indexes as the live extraction lists them: the plain ones, then the unique ones,
// each kind by name.
void order_indexes(std::vector<IndexDef>& indexes);

// The names of the sequences a column owns: in byte order, each once.
void order_owned_sequences(std::vector<std::string>& names);

}  // namespace kt
