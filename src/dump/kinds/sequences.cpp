#include "dump/kinds/sequences.h"

#include <string>
#include <variant>

#include "catalog/sequences.h"
#include "catalog/tables.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_sequences(const Settings& s, const Discoveries& found, OutputTree& tree,
                             const DumpModel& model) {
  return write_keyed(s, found, tree, model.sequences(), kind_name(TreeKind::kSequences),
                     [&](const SequenceDef& q) { return render_sequence(s.render_options(), q); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "SEQUENCE"}, Action::kParse, parse_create_sequence},
    {{"CREATE", "UNLOGGED", "SEQUENCE"}, Action::kParse, parse_create_sequence},
    {{"ALTER", "SEQUENCE"}, Action::kParse, parse_alter_sequence},
};

// True when a table of `schema` has an identity column whose sequence the dump did not name.
bool schema_has_unnamed_identity_sequence(const DumpModel& model, const std::string& schema) {
  for (auto it = model.tables().lower_bound(DumpKey{schema, ""});
       it != model.tables().end() && it->first.first == schema; ++it) {
    for (const ColumnDef& column : it->second.columns)
      if (const auto* identity = std::get_if<generation::Identity>(&column.generation);
          identity && !identity->sequence)
        return true;
  }
  return false;
}

// The sequence of an identity column of any table that has this schema and name; null for none.
SequenceDef* identity_sequence(DumpModel& model, const DumpKey& key) {
  for (auto& [_, table] : model.tables())
    for (ColumnDef& column : table.columns)
      if (auto* identity = std::get_if<generation::Identity>(&column.generation);
          identity && identity->sequence && identity->sequence->schema == key.first &&
          identity->sequence->name == key.second)
        return &*identity->sequence;
  return nullptr;
}

Result<DecorationFound> find_sequence(DumpModel& model, Decoration decoration, ObjectKind,
                                      std::string_view reference) {
  const DumpKey key = KT_TRY(qualified_reference(reference));
  if (auto sequence = model.sequences().find(key); sequence != model.sequences().end())
    return DecorationFound(full_target(sequence->second));
  // pg_dump creates the sequence of an identity column inside the ALTER TABLE that adds the
  // identity, and decorates it like any other: its comment is written with its table, its
  // owner and privileges are its table's. Where an identity column's sequence was never named
  // (an identity declared in the column), a sequence of its schema that the dump never created
  // is taken for that one.
  if (SequenceDef* identity = identity_sequence(model, key)) {
    if (decoration == Decoration::kComment) return DecorationFound(DecorationTarget{{&identity->comment}});
    return DecorationFound(SkippedTarget{});
  }
  if (schema_has_unnamed_identity_sequence(model, key.first)) return DecorationFound(SkippedTarget{});
  return DecorationFound(Miss::kObject);
}

}  // namespace

const DumpStep kDumpSequences = naming(
    counted_step<&SequenceStore::sequences>(write_sequences, kRoutes, find_sequence),
    roles_of<&SequenceStore::sequences, true>, schemas_of<&SequenceStore::sequences>);

}  // namespace kt
