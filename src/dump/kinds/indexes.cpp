/*
 * Collects a dump's stand-alone indexes in one group per table and writes each group as a file.
 * CREATE INDEX adds a record and notes its table and position among the model's definitions; later
 * statements and decorations use that note to find the record again, with a search by name as
 * fallback. ALTER INDEX either sets a column's statistics target on a record already read, so it
 * must follow the CREATE INDEX, or notes which partitioned index a partition's index is attached
 * to.
 */
#include "dump/kinds/indexes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/indexes.h"
#include "catalog/tables.h"
#include "dump/kinds/common.h"
#include "dump/kinds/tables.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/references.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// CREATE [UNIQUE] INDEX, ALTER INDEX

Result<void> parse_create_index(DumpModel& model, const DumpStatement& statement) {
  std::string_view after = KT_TRY(after_keyword(statement.text, "INDEX", "expected INDEX"));
  NameOnTable index =
      KT_TRY(read_name_on_table(after, "ON", "expected `ON <table>` on a CREATE INDEX", true));
  const bool unique = starts_with_words(statement.text, "CREATE UNIQUE INDEX");

  const DumpKey table{index.schema, index.table};
  auto group_at = model.indexes().find(table);
  // The position the index would take at the end of its group. The group is not created yet, so a
  // name that cannot be defined returns an error without leaving an empty group behind.
  const size_t count = group_at == model.indexes().end() ? 0 : group_at->second.indexes.size();
  KT_TRY(model.definitions.define({Namespace::kRelation, index.schema, index.name, {}},
                                  {statement.line, DefinitionKind::kIndex, count, index.table}));
  auto [entry, created] = model.indexes().try_emplace(table);
  TableIndexes& group = entry->second;
  if (created) {
    group.schema = index.schema;
    group.table = index.table;
  }
  // The live extraction lists a table's plain indexes before its unique ones, each kind in name
  // order (byte order), while pg_dump writes them in an order of its own (for a partitioned
  // table, that of the partitions' indexes attached to them).
  auto position = group.indexes.end();
  if (!model.orders_at_finish) {
    // Pairs compare the flag first and false sorts before true, so a plain "z" goes before a
    // unique "a". The new index is put before the first greater entry, which keeps equal ones in
    // dump order. Uniqueness is read again from each stored definition.
    const std::pair<bool, std::string_view> order{unique, index.name};
    position = std::find_if(group.indexes.begin(), group.indexes.end(), [&](const IndexDef& existing) {
      return std::pair<bool, std::string_view>{starts_with_words(existing.definition, "CREATE UNIQUE INDEX"),
                                               existing.name} > order;
    });
  }
  group.indexes.insert(position, IndexDef{std::move(index.name), statement.text, std::nullopt});
  return {};
}

namespace {

// ALTER INDEX schema.index ALTER [COLUMN] n SET STATISTICS target (`rest` starts at the second
// ALTER), which pg_dump writes after the index's CREATE INDEX.
Result<void> set_index_column_statistics(DumpModel& model, const ObjectName& index, std::string_view rest) {
  std::vector<std::string> words;
  for (std::string_view word : split_words(trim_unicode(rest))) words.push_back(ascii_upper_text(word));
  // Handles a semicolon attached to the target as well as one standing alone: "100;" becomes
  // "100", and a separate ";" becomes empty and is dropped.
  while (!words.empty() && words.back().ends_with(';')) {
    words.back().pop_back();
    if (words.back().empty()) words.pop_back();
  }
  // COLUMN is optional, and without it both spellings have the same five words. "ALTER COLUMN 2
  // SET STATISTICS 500" becomes ALTER, 2, SET, STATISTICS, 500, so the column number is word 1 and
  // the target word 4.
  if (words.size() > 1 && words[1] == "COLUMN") words.erase(words.begin() + 1);
  std::optional<int32_t> column;
  std::optional<int32_t> target;
  if (words.size() == 5 && words[2] == "SET" && words[3] == "STATISTICS") {
    column = statistics_target(words[1]);
    target = statistics_target(words[4]);
  }
  // Columns are addressed by number, counted from 1, so zero is rejected along with text that does
  // not parse.
  if (!column || !target || *column <= 0)
    return fail("kelpie has no parser for this ALTER INDEX … ALTER COLUMN action");
  const std::vector<IndexDef*> defs = find_indexes(model, index.schema, index.name);
  if (defs.empty()) return fail("ALTER INDEX … SET STATISTICS for an index the dump never created");
  for (IndexDef* def : defs) {
    auto& targets = def->column_statistics;
    // A column has at most one entry, and a later statement replaces the earlier one. With (1,
    // 100) and (3, 50) stored, setting column 1 to 200 removes the first pair and inserts (1, 200)
    // before (3, 50), which keeps the list in column order.
    std::erase_if(targets, [&](const auto& entry) { return entry.first == *column; });
    targets.emplace(std::lower_bound(targets.begin(), targets.end(), std::pair{*column, *target}), *column,
                    *target);
  }
  return {};
}

}  // namespace

Result<void> alter_index_attach(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER INDEX"));
  // The name is read first only to reach the action behind it, which decides between the two
  // supported forms.
  const std::string_view rest = read_qualified(text).rest;
  if (starts_with_words(trim_unicode(rest), "ALTER"))
    return set_index_column_statistics(model, KT_TRY(read_object_name(text)), trim_unicode(rest));
  const std::optional<std::string_view> after = after_words(rest, "ATTACH PARTITION");
  if (!after) return fail("only `ALTER INDEX … ATTACH PARTITION` is supported");
  const ObjectName parent = KT_TRY(read_object_name(text));
  const ObjectName child = KT_TRY(read_object_name(*after));
  // Whether the partition's index is written with the partitioned table's or apart is settled
  // once the dump has attached all it attaches (see finish_partitioned_indexes).
  model.attached_indexes.insert_or_assign(DumpKey{child.schema, child.name}, DumpKey{parent.schema, parent.name});
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_indexes(const Settings& s, const Discoveries& found, OutputTree& tree,
                           const DumpModel& model) {
  return write_table_groups(s, found, tree, model.indexes(), kind_name(TreeKind::kIndexes),
                            [&](const TableIndexes& g) { return render_index_file(s, found, g); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "UNIQUE", "INDEX"}, Action::kParse, parse_create_index},
    {{"CREATE", "INDEX"}, Action::kParse, parse_create_index},
    {{"ALTER", "INDEX"}, Action::kParse, alter_index_attach},
};

// The comment fields of the indexes of `schema` named `name`: the stand-alone indexes of one
// table, else the index of a table's constraint; none when the dump never created such an index.
std::vector<std::optional<std::string>*> index_comments(DumpModel& model, const DumpKey& key) {
  // The pointers lead into the model's own records, so they hold only while the index and table
  // stores are left unchanged.
  std::vector<std::optional<std::string>*> comments;
  for (IndexDef* index : find_indexes(model, key.first, key.second)) comments.push_back(&index->comment);
  if (!comments.empty()) return comments;
  // Table keys sort by schema and then name, and the empty name sorts before all others, so this
  // starts at the schema's first table. The loop ends at the first key of another schema.
  for (auto it = model.tables().lower_bound(DumpKey{key.first, ""});
       it != model.tables().end() && it->first.first == key.first; ++it)
    if (std::optional<std::string>* comment = table_constraint_comments(it->second, key.second).index) {
      comments.push_back(comment);
      break;
    }
  return comments;
}

Result<DecorationFound> find_index(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  DecorationTarget target{index_comments(model, KT_TRY(qualified_reference(reference)))};
  if (target.comments.empty()) return DecorationFound(Miss::kObject);
  return DecorationFound(target);
}

}  // namespace

const DumpStep kDumpIndexes = counted_step<&IndexStore::indexes>(write_indexes, kRoutes, find_index);

// Goes through the groups in key order and returns the first match, or null if there is none. The
// result points into the map passed in.
TableIndexes* find_index_owner(std::map<DumpKey, TableIndexes>& indexes, std::string_view schema,
                               std::string_view index_name) {
  for (auto& [key, group] : indexes) {
    if (group.schema != schema) continue;
    for (const IndexDef& index : group.indexes)
      if (index.name == index_name) return &group;
  }
  return nullptr;
}

std::vector<IndexDef*> find_indexes(DumpModel& model, std::string_view schema, std::string_view index_name) {
  // The noted position is only a hint: a sorted insert can shift the records behind it. It is
  // therefore checked against the group's size and the record's name before use, and a mismatch
  // falls through to the full search.
  if (const std::optional<Definition> noted = model.definitions.find({Namespace::kRelation, schema, index_name});
      noted && noted->kind == DefinitionKind::kIndex) {
    auto group = model.indexes().find(DumpKey{schema, noted->table});
    if (group != model.indexes().end() && noted->position < group->second.indexes.size()) {
      IndexDef& index = group->second.indexes[noted->position];
      if (index.name == index_name) return {&index};
    }
  }
  // The search can return several records, but they all come from one table's group, the first
  // that holds the name.
  std::vector<IndexDef*> found;
  if (TableIndexes* group = find_index_owner(model.indexes(), schema, index_name))
    for (IndexDef& index : group->indexes)
      if (index.name == index_name) found.push_back(&index);
  return found;
}

}  // namespace kt
