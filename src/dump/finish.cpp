#include "dump/finish.h"

#include "catalog/default_privileges.h"
#include "dump/acl.h"
#include "dump/constraints.h"
#include "dump/kinds/default_privileges.h"
#include "dump/orders.h"
#include "dump/overloads.h"
#include "dump/partitions.h"

namespace kt {

void finish_dump_tree(DumpModel& model) {
  const bool maintain = !model.server_major || *model.server_major >= 17;
  if (model.orders_at_finish) order_model_lists(model);
  finish_privileges(model);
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
