/*
 * Brings a dump model into its final form, in place. Lists gathered in statement order are sorted
 * first, when the model asks for it; then a fixed series of steps completes privileges,
 * partitions, constraints and overloads, each working on what the earlier ones left in the same
 * model. The lookup data that served the reading of statements is dropped at the end.
 */
#include "dump/finish.h"

#include "catalog/aggregates.h"
#include "catalog/default_privileges.h"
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
#include "dump/acl.h"
#include "dump/constraints.h"
#include "dump/kinds/aggregates.h"
#include "dump/kinds/default_privileges.h"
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
#include "dump/orders.h"
#include "dump/overloads.h"
#include "dump/partitions.h"

namespace kt {

namespace {

// For maps that hold one record per key; the privileges are reordered inside the record, and the
// map itself is untouched.
template <class Records>
void order_acls(Records& records) {
  for (auto& [key, record] : records) order_acl(record.privileges);
}

// For maps whose key leads to a list of records: each record's privileges are sorted, while the
// list keeps its own order.
template <class Overloads>
void order_overload_acls(Overloads& overloads) {
  for (auto& [key, list] : overloads)
    for (auto& record : list) order_acl(record.privileges);
}

// Puts every list of the model in its order (those gathered in statement order while
// `orders_at_finish` is set).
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
    // Check constraints are sorted only for the tables noted in this set; the other tables keep
    // theirs in the order they already have.
    if (model.tables_with_added_checks.contains(key)) order_by_name(table.check_constraints);
    for (ColumnDef& column : table.columns) order_owned_sequences(column.owned_sequences);
  }
  // The notes have served their purpose once the checks are sorted.
  model.tables_with_added_checks.clear();
}

}  // namespace

void finish_dump_tree(DumpModel& model) {
  // PostgreSQL has the MAINTAIN privilege from version 17 on. An unknown version counts as a new
  // one: 16 gives false, 17 and no version give true.
  const bool maintain = !model.server_major || *model.server_major >= 17;
  if (model.orders_at_finish) order_model_lists(model);
  finish_privileges(model);
  // The same step serves both lists; the flag tells the per-schema defaults (false) from the
  // role-wide ones (true).
  finish_default_privileges(model.default_privileges_in_schema(), false, maintain);
  finish_default_privileges(model.default_privileges_role_wide(), true, maintain);
  finish_partitioned_indexes(model);
  finish_partitions(model);
  finish_checks_needing_their_tables(model);
  finish_foreign_keys(model);
  finish_overloads(model);
  finish_check_columns(model);
  finish_shared_constraint_names(model);
  // The definitions served the statements that named what the dump had defined; the finished
  // model is only read.
  if (model.orders_at_finish) model.definitions.clear();
}

}  // namespace kt
