/*
 * Reads CREATE SEQUENCE and ALTER SEQUENCE, writes the sequences out, and finds the one a
 * decoration names. Options are searched by keyword and fall back to defaults that depend on the
 * data type and on the direction of the increment. OWNED BY changes no sequence record: it adds
 * the sequence's name to the owning column, so that table must already be in the model. Sequences
 * of identity columns live in the table's column records, and the lookup therefore goes there when
 * the sequence store has no match.
 */
#include "dump/kinds/sequences.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "catalog/sequences.h"
#include "catalog/tables.h"
#include "dump/kinds/common.h"
#include "dump/kinds/tables.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"
#include "dump/parse/references.h"
#include "dump/sql.h"

namespace kt {

namespace {

// ALTER SEQUENCE … OWNED BY schema.table.column (`rest` starts at OWNED): the column's record
// names the sequence, whose tie its table's file makes. OWNED BY NONE ties it to nothing.
Result<void> apply_owned_by(DumpModel& model, const ObjectName& sequence, std::string_view rest) {
  // Each call moves `pos` past one word, so the target starts right after OWNED BY.
  size_t pos = 0;
  next_word(rest, pos);  // OWNED
  next_word(rest, pos);  // BY
  std::string_view target = trim_unicode(rest.substr(pos));
  while (target.ends_with(';')) target = trim_unicode(target.substr(0, target.size() - 1));
  if (equal_ascii_fold(target, "NONE")) return {};
  ColumnReference column = split_column_ref(target);
  // The table has to exist by now, so its CREATE TABLE must come before this statement in the
  // dump; an unknown table or column is an error.
  DumpKey table_key = KT_TRY(qualified_reference(column.relation));
  auto table = model.tables().find(table_key);
  if (table == model.tables().end())
    return fail("ALTER SEQUENCE … OWNED BY names a table the dump never created");
  std::vector<ColumnDef>& columns = table->second.columns;
  auto owner = std::find_if(columns.begin(), columns.end(),
                            [&](const ColumnDef& c) { return c.name == column.column; });
  if (owner == columns.end())
    return failf("ALTER SEQUENCE … OWNED BY names `{}`, which the table does not declare",
                 excerpt(column.column));
  std::vector<std::string>& owned = owner->owned_sequences;
  // In this mode names are only appended, in statement order, with no sorting and no check for
  // duplicates at this point.
  if (model.orders_at_finish) {
    owned.push_back(sequence.name);
    return {};
  }
  // Keeps the list sorted and free of duplicates: adding `b_seq` to `a_seq, c_seq` puts it between
  // the two, and adding it again changes nothing.
  auto at = std::lower_bound(owned.begin(), owned.end(), sequence.name);
  if (at == owned.end() || *at != sequence.name) owned.insert(at, sequence.name);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CREATE SEQUENCE and ALTER SEQUENCE

std::optional<int64_t> sequence_number(std::string_view text, size_t keyword_pos, size_t keyword_length) {
  // Reads the number after an option's keyword. The start is capped at the length of the text,
  // since `substr` throws for a position beyond the end.
  std::string_view rest =
      trim_start_unicode(text.substr(std::min(text.size(), keyword_pos + keyword_length)));
  // Skips the filler word of START WITH and INCREMENT BY; options such as CACHE have the number
  // right after the keyword. For `INCREMENT BY -5` the text left is `-5`.
  if (starts_with_ascii_fold(rest, "WITH")) {
    rest = trim_start_unicode(rest.substr(4));
  } else if (starts_with_ascii_fold(rest, "BY")) {
    rest = trim_start_unicode(rest.substr(2));
  }
  size_t run = 0;
  while (run < rest.size() && (rest[run] == '-' || (rest[run] >= '0' && rest[run] <= '9'))) ++run;
  // No digits means no value, which also covers the NO forms: in `NO MINVALUE NO MAXVALUE` the
  // text after MINVALUE starts with `NO`, so the caller takes its default.
  if (run == 0) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + run, value);
  // The whole run has to be one number that fits 64 bits. A lone `-`, a run like `1-2`, where
  // parsing stops after the 1, and an overflow all give none.
  if (error != std::errc() || end != rest.data() + run) return std::nullopt;
  return value;
}

SequenceDef sequence_options(std::string_view text, const std::string& schema, const std::string& name,
                             std::string_view data_type) {
  StatementScan scan = scan_statement(text);
  auto number_after = [&](std::string_view keyword) -> std::optional<int64_t> {
    std::optional<size_t> at = find_keyword(scan, keyword);
    if (!at) return std::nullopt;
    return sequence_number(text, *at, keyword.size());
  };

  SequenceDef sequence;
  sequence.schema = schema;
  sequence.name = name;
  // A type written in the statement wins over the caller's `data_type`. It has to be settled
  // before the limits below, which depend on it.
  if (std::optional<size_t> as = find_keyword(scan, "AS")) {
    std::string_view type = trim_start_unicode(text.substr(*as + 2));
    size_t pos = 0;
    sequence.data_type = std::string(next_word(type, pos).value_or(std::string_view{}));
  } else {
    sequence.data_type = std::string(data_type);
  }
  // The increment is read before the start value and the limits because its sign chooses their
  // defaults: `INCREMENT BY -1` without START starts at -1, while a sequence without either option
  // starts at 1 and steps by 1.
  sequence.increment = number_after("INCREMENT").value_or(1);
  const bool ascending = sequence.increment > 0;
  const SequenceLimits limits = default_sequence_limits(sequence.data_type, sequence.increment);
  sequence.start_value = number_after("START").value_or(ascending ? 1 : -1);
  sequence.min_value = number_after("MINVALUE").value_or(limits.min_value);
  sequence.max_value = number_after("MAXVALUE").value_or(limits.max_value);
  sequence.cache_size = number_after("CACHE").value_or(1);
  // The keyword is found in NO CYCLE too, so the text before it decides: if that ends in NO, the
  // sequence does not cycle.
  if (std::optional<size_t> cycle = find_keyword(scan, "CYCLE")) {
    std::string before = ascii_upper_text(trim_end_unicode(text.substr(0, *cycle)));
    sequence.is_cycle = !(before.size() >= 2 && before.ends_with("NO"));
  }
  return sequence;
}

Result<void> parse_create_sequence(DumpModel& model, const DumpStatement& statement) {
  // UNLOGGED stands between CREATE and SEQUENCE, so the phrase to skip differs, while everything
  // after it is read the same way.
  const bool unlogged = starts_with_words(statement.text, "CREATE UNLOGGED SEQUENCE");
  std::string_view text =
      KT_TRY(skip_phrase(statement.text, unlogged ? "CREATE UNLOGGED SEQUENCE" : "CREATE SEQUENCE"));
  ObjectName name = KT_TRY(read_object_name(text));
  SequenceDef sequence = sequence_options(name.rest, name.schema, name.name);
  sequence.unlogged = unlogged;
  sequence.owner = model.session_role;
  // Sequences are defined in the same relation namespace as materialized views, as PostgreSQL lets
  // no two relations of a schema share a name. A failure here returns before the store is changed.
  KT_TRY(model.definitions.define({Namespace::kRelation, name.schema, name.name, {}}, {statement.line, DefinitionKind::kSequence}));
  model.sequences().insert_or_assign(DumpKey{name.schema, name.name}, std::move(sequence));
  return {};
}

Result<void> parse_alter_sequence(DumpModel& model, const DumpStatement& statement) {
  // Only looks ahead for OWNED BY; the name is read again below. Every other form is passed on
  // with the complete statement, since `apply_owner` takes the statement and not the shortened
  // text.
  const std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER SEQUENCE"));
  // OWNED BY, right after the name, ties the sequence to a column.
  if (starts_with_words(trim_unicode(read_qualified(text).rest), "OWNED BY")) {
    const ObjectName name = KT_TRY(read_object_name(text));
    return apply_owned_by(model, name, trim_unicode(name.rest));
  }
  return apply_owner(model, statement);
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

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
  // The empty name sorts before every other, so the walk starts at the first table of this schema.
  // Keys are ordered by schema first, so it can stop at the first table of another one.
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
  // Goes through all tables, because the key names the sequence and does not say which table it
  // belongs to.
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
  // Sequences the dump created by their own statement come first; the identity columns are
  // searched only when the store has no such key.
  if (auto sequence = model.sequences().find(key); sequence != model.sequences().end())
    return DecorationFound(full_target(sequence->second));
  // pg_dump creates the sequence of an identity column inside the ALTER TABLE that adds the
  // identity, and decorates it like any other: its comment is written with its table, its
  // owner and privileges are its table's. Where an identity column's sequence was never named
  // (an identity declared in the column), a sequence of its schema that the dump never created
  // is taken for that one.
  if (SequenceDef* identity = identity_sequence(model, key)) {
    // The comment is stored in the sequence record inside the column. Other decorations of such a
    // sequence are accepted and skipped instead of being reported as a miss.
    if (decoration == Decoration::kComment) return DecorationFound(DecorationTarget{{&identity->comment}});
    return DecorationFound(SkippedTarget{});
  }
  // This check comes last because it knows only the schema, not the name: it accepts any sequence
  // name there once one identity column has no named sequence.
  if (schema_has_unnamed_identity_sequence(model, key.first)) return DecorationFound(SkippedTarget{});
  return DecorationFound(Miss::kObject);
}

}  // namespace

const DumpStep kDumpSequences = naming(
    counted_step<&SequenceStore::sequences>(write_sequences, kRoutes, find_sequence),
    roles_of<&SequenceStore::sequences, true>, schemas_of<&SequenceStore::sequences>);

}  // namespace kt
