#include "dump/kinds/tables.h"

#include <optional>
#include <variant>

#include "catalog/sequences.h"
#include "catalog/tables.h"
#include "catalog/views.h"
#include "dump/kinds/common.h"
#include "dump/kinds/sequences.h"
#include "dump/parse/decoration_targets.h"

namespace kt {

namespace {

Result<void> write_tables(const Settings& s, const Discoveries& found, OutputTree& tree,
                          const DumpModel& model) {
  return write_table_groups(s, found, tree, model.tables(), kind_name(TreeKind::kTables),
                            [&](const TableDef& t) { return render_table(s.render_options(), t); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "TABLE"}, Action::kParse, parse_create_table},
    {{"CREATE", "UNLOGGED", "TABLE"}, Action::kParse, parse_create_table},
    {{"ALTER", "TABLE"}, Action::kParse, route_alter_table},
};

// A table or foreign table; a view too, which the reference readers find as a relation.
Result<DecorationFound> find_relation_target(DumpModel& model, Decoration decoration, ObjectKind,
                                             std::string_view reference) {
  const DumpKey key = KT_TRY(qualified_reference(reference));
  if (std::optional<RelationRecord> record = find_relation(model, key))
    return DecorationFound(std::visit([](auto* def) { return full_target(*def); }, *record));
  // pg_dump 15 and older change a sequence's owner through ALTER TABLE as well.
  if (auto sequence = model.sequences().find(key);
      decoration == Decoration::kOwner && sequence != model.sequences().end())
    return DecorationFound(full_target(sequence->second));
  return DecorationFound(Miss::kObject);
}

}  // namespace

const DumpStep kDumpTables = naming(
    counted_step<&TableStore::tables>(write_tables, kRoutes, find_relation_target),
    roles_of<&TableStore::tables, true>, schemas_of<&TableStore::tables>);

}  // namespace kt
