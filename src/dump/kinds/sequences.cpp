#include "dump/kinds/sequences.h"

#include <string>
#include <variant>

#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"

namespace kt {

namespace {

Result<void> write_sequences(const Settings& s, OutputTree& tree, const DumpModel& model) {
  return write_keyed(s, tree, model.sequences, kind_name(TreeKind::kSequences),
                     [&](const SequenceDef& q) { return render_sequence(s, q); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "SEQUENCE"}, Action::kParse, parse_create_sequence},
    {{"CREATE", "UNLOGGED", "SEQUENCE"}, Action::kParse, parse_create_sequence},
    {{"ALTER", "SEQUENCE"}, Action::kParse, parse_alter_sequence},
};

// True when a table of `schema` has an identity column.
bool schema_has_identity_column(const DumpModel& model, const std::string& schema) {
  for (auto it = model.tables.lower_bound(DumpKey{schema, ""});
       it != model.tables.end() && it->first.first == schema; ++it) {
    for (const ColumnDef& column : it->second.columns)
      if (std::holds_alternative<generation::Identity>(column.generation)) return true;
  }
  return false;
}

// The sequence of an identity column of any table that has this schema and name; null for none.
SequenceDef* identity_sequence(DumpModel& model, const DumpKey& key) {
  for (auto& [_, table] : model.tables)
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
  if (auto sequence = model.sequences.find(key); sequence != model.sequences.end())
    return DecorationFound(full_target(sequence->second));
  // pg_dump creates the sequence of an identity column inside the ALTER TABLE that adds the
  // identity, and decorates it like any other: its comment is written with its table, its
  // owner and privileges are its table's. A sequence the dump never created, in a schema
  // with an identity column, is taken for one of those.
  if (SequenceDef* identity = identity_sequence(model, key); identity && decoration == Decoration::kComment)
    return DecorationFound(DecorationTarget{{&identity->comment}});
  if (schema_has_identity_column(model, key.first)) return DecorationFound(SkippedTarget{});
  return DecorationFound(Miss::kObject);
}

}  // namespace

const DumpStep kDumpSequences = counted_step<&DumpModel::sequences>(write_sequences, kRoutes, find_sequence);

}  // namespace kt
