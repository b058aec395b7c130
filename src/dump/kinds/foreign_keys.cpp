#include "dump/kinds/foreign_keys.h"

#include "catalog/foreign_keys.h"
#include "dump/kinds/common.h"

namespace kt {

namespace {

// The foreign keys come from the tables' ALTER TABLE … ADD CONSTRAINT, which the tables' route
// reads; no decoration names them apart from their table.
Result<void> write_foreign_keys(const Settings& s, const Discoveries& found, OutputTree& tree,
                                const DumpModel& model) {
  return write_table_groups(s, found, tree, model.foreign_keys(), kind_name(TreeKind::kForeignKeys),
                            [](const TableForeignKeys& g) { return render_foreign_keys(g); });
}

}  // namespace

const DumpStep kDumpForeignKeys = counted_step<&ForeignKeyStore::foreign_keys>(write_foreign_keys, {});

}  // namespace kt
