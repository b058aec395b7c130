/*
 * Joins the tables' statements, writer and decoration lookup into one dump step, and finds records
 * inside the model for callers to change. The two lookups at the end give out pointers into the
 * model, not copies, so a write through them changes the stored record. A pointer to a record
 * holds while its map entry lives; one to a field of a constraint or column only until that vector
 * grows or is reordered.
 */
#include "dump/kinds/tables.h"

#include <optional>
#include <variant>

#include "catalog/tables.h"
#include "catalog/views.h"
#include "dump/kinds/common.h"
#include "dump/kinds/materialized_views.h"
#include "dump/kinds/views.h"
#include "dump/parse/decoration_targets.h"

namespace kt {

namespace {

Result<void> write_tables(const Settings& s, const Discoveries& found, OutputTree& tree,
                          const DumpModel& model) {
  return write_table_groups(s, found, tree, model.tables(), kind_name(TreeKind::kTables),
                            [&](const TableDef& t) { return render_table(s.render_options(), t); });
}

// UNLOGGED stands between the two words and so needs a route of its own; parse_create_table tells
// the forms apart again from the text.
constexpr Route kRoutes[] = {
    {{"CREATE", "TABLE"}, Action::kParse, parse_create_table},
    {{"CREATE", "UNLOGGED", "TABLE"}, Action::kParse, parse_create_table},
    {{"ALTER", "TABLE"}, Action::kParse, route_alter_table},
};

// A table or foreign table; a view too, which the reference readers find as a relation. (The
// owner of a sequence that pg_dump 15 and older set through ALTER TABLE is the decorations'
// concern: dump/parse/decorations.cpp.)
Result<DecorationFound> find_relation_target(DumpModel& model, Decoration, ObjectKind,
                                             std::string_view reference) {
  const DumpKey key = KT_TRY(qualified_reference(reference));
  if (std::optional<RelationRecord> record = find_relation(model, key))
    return DecorationFound(std::visit([](auto* def) { return full_target(*def); }, *record));
  // A readable name without a record is a miss, not an error; only a reference that cannot be read
  // fails.
  return DecorationFound(Miss::kObject);
}

}  // namespace

const DumpStep kDumpTables = naming(
    counted_step<&TableStore::tables>(write_tables, kRoutes, find_relation_target),
    roles_of<&TableStore::tables, true>, schemas_of<&TableStore::tables>);

std::optional<RelationRecord> find_relation(DumpModel& model, const DumpKey& key) {
  if (auto found = model.tables().find(key); found != model.tables().end()) return RelationRecord(&found->second);
  if (auto found = model.views().find(key); found != model.views().end()) return RelationRecord(&found->second);
  // Materialized views share the ViewDef alternative, so the result does not tell the caller which
  // of the two maps held the record.
  if (auto found = model.materialized_views().find(key); found != model.materialized_views().end())
    return RelationRecord(&found->second);
  return std::nullopt;
}

ConstraintComments table_constraint_comments(TableDef& table, std::string_view name) {
  // The name counts only when the table has key columns, so an unset pk_name cannot match.
  if (!table.primary_key.empty() && table.pk_name == name) return {&table.pk_comment, &table.pk_index_comment};
  for (UniqueConstraintDef& unique : table.unique_constraints)
    if (unique.name == name) return {&unique.comment, &unique.index_comment};
  for (CheckConstraintDef& check : table.check_constraints)
    if (check.name == name) return {&check.comment, nullptr};
  for (ExclusionConstraintDef& exclusion : table.exclusion_constraints)
    if (exclusion.name == name) return {&exclusion.comment, &exclusion.index_comment};
  // The parser leaves not_null_name unset when the constraint has the default name, so that name
  // is worked out again here for the comparison.
  for (ColumnDef& column : table.columns)
    if (column.not_null && column.not_null_name.value_or(default_not_null_name(table.name, column.name)) == name)
      return {&column.not_null_comment, nullptr};
  return {};
}

}  // namespace kt
