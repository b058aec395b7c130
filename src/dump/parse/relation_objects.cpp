// The parsers of the objects that hang off relations, and of sequences: CREATE SEQUENCE and
// ALTER SEQUENCE, CREATE [OR REPLACE] VIEW, CREATE MATERIALIZED VIEW, ALTER TABLE on a view, a
// trigger or a rule, CREATE [UNIQUE] INDEX and ALTER INDEX … ATTACH PARTITION,
// CREATE [CONSTRAINT] TRIGGER, CREATE RULE, CREATE POLICY, CREATE STATISTICS and
// ALTER STATISTICS.
//
// ALTER TABLE comes here first: the enabled state of a trigger or rule and a view's column
// default are read here, every other action goes on to the table parser.
//
// Indexes, triggers and rules keep their statement text as their definition (the live passes
// keep the server's own definition text); views keep their query text; sequences, policies and
// statistics objects are taken apart into the fields their renderers rebuild. Every parser reads
// the whole statement before it touches the model, so a failing statement changes nothing.
#include "dump/parse/left_out.h"
#include "dump/parse/relation_objects.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "catalog/rules.h"
#include "dump/parse/decorations.h"
#include "dump/parse/parsers.h"
#include "dump/parse/references.h"
#include "catalog/indexes.h"
#include "catalog/policies.h"
#include "catalog/sequences.h"
#include "catalog/statistics.h"
#include "catalog/tables.h"
#include "catalog/triggers.h"
#include "catalog/views.h"
#include "dump/parse/relations.h"

namespace kt {

namespace {

// ---------------------------------------------------------------------------------------------
// Shared readers

// The text after the first top-level keyword AS of `text`, without the line breaks that start
// it (blanks and TABs at its start stay); `missing` when there is no AS.
Result<std::string_view> query_after_as(std::string_view text, std::string_view missing) {
  StatementScan scan = scan_statement(text);
  std::optional<size_t> as = find_keyword(scan, "AS");
  if (!as) return fail(std::string(missing));
  std::string_view query = text.substr(*as + 2);
  while (!query.empty() && (query.front() == '\r' || query.front() == '\n')) query.remove_prefix(1);
  return query;
}

// The name of a new index, trigger or rule and the table after the keyword ON (or TO) that
// follows it.
struct NameOnTable {
  std::string name;
  std::string schema;
  std::string table;
};

Result<NameOnTable> read_name_on_table(std::string_view text, std::string_view keyword,
                                       std::string_view missing, bool skip_only) {
  IdentRead name = read_ident(text);
  StatementScan scan = scan_statement(name.rest);
  std::optional<size_t> on = find_keyword(scan, keyword);
  if (!on) return fail(std::string(missing));
  std::string_view target = trim_start_unicode(name.rest.substr(*on + keyword.size()));
  if (skip_only) target = after_words(target, "ONLY").value_or(target);
  ObjectName table = KT_TRY(read_object_name(target));
  return NameOnTable{std::move(name.ident), std::move(table.schema), std::move(table.name)};
}

// The text after the first top-level `keyword` of the whole statement.
Result<std::string_view> after_keyword(std::string_view text, std::string_view keyword,
                                       std::string_view missing) {
  StatementScan scan = scan_statement(text);
  std::optional<size_t> found = find_keyword(scan, keyword);
  if (!found) return fail(std::string(missing));
  return text.substr(*found + keyword.size());
}

// ---------------------------------------------------------------------------------------------
// Sequences

// ALTER SEQUENCE … OWNED BY schema.table.column (`rest` starts at OWNED): the column's record
// names the sequence, whose tie its table's file makes. OWNED BY NONE ties it to nothing.
Result<void> apply_owned_by(DumpModel& model, const ObjectName& sequence, std::string_view rest) {
  size_t pos = 0;
  next_word(rest, pos);  // OWNED
  next_word(rest, pos);  // BY
  std::string_view target = trim_unicode(rest.substr(pos));
  while (target.ends_with(';')) target = trim_unicode(target.substr(0, target.size() - 1));
  if (equal_ascii_fold(target, "NONE")) return {};
  ColumnReference column = split_column_ref(target);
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
  if (model.orders_at_finish) {
    owned.push_back(sequence.name);
    return {};
  }
  auto at = std::lower_bound(owned.begin(), owned.end(), sequence.name);
  if (at == owned.end() || *at != sequence.name) owned.insert(at, sequence.name);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Statistics

// The statistics target of ALTER STATISTICS … SET STATISTICS: an optional sign, then digits and
// nothing else, within the 32-bit range.
std::optional<int32_t> statistics_target(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Parsed with its sign so that the lowest value fits.
  std::string signed_digits = (negative ? "-" : "") + std::string(digits);
  int32_t value = 0;
  auto [end, error] =
      std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CREATE SEQUENCE and ALTER SEQUENCE

std::optional<int64_t> sequence_number(std::string_view text, size_t keyword_pos, size_t keyword_length) {
  std::string_view rest =
      trim_start_unicode(text.substr(std::min(text.size(), keyword_pos + keyword_length)));
  if (starts_with_ascii_fold(rest, "WITH")) {
    rest = trim_start_unicode(rest.substr(4));
  } else if (starts_with_ascii_fold(rest, "BY")) {
    rest = trim_start_unicode(rest.substr(2));
  }
  size_t run = 0;
  while (run < rest.size() && (rest[run] == '-' || (rest[run] >= '0' && rest[run] <= '9'))) ++run;
  if (run == 0) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + run, value);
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
  if (std::optional<size_t> as = find_keyword(scan, "AS")) {
    std::string_view type = trim_start_unicode(text.substr(*as + 2));
    size_t pos = 0;
    sequence.data_type = std::string(next_word(type, pos).value_or(std::string_view{}));
  } else {
    sequence.data_type = std::string(data_type);
  }
  sequence.increment = number_after("INCREMENT").value_or(1);
  const bool ascending = sequence.increment > 0;
  const SequenceLimits limits = default_sequence_limits(sequence.data_type, sequence.increment);
  sequence.start_value = number_after("START").value_or(ascending ? 1 : -1);
  sequence.min_value = number_after("MINVALUE").value_or(limits.min_value);
  sequence.max_value = number_after("MAXVALUE").value_or(limits.max_value);
  sequence.cache_size = number_after("CACHE").value_or(1);
  if (std::optional<size_t> cycle = find_keyword(scan, "CYCLE")) {
    std::string before = ascii_upper_text(trim_end_unicode(text.substr(0, *cycle)));
    sequence.is_cycle = !(before.size() >= 2 && before.ends_with("NO"));
  }
  return sequence;
}

Result<void> parse_create_sequence(DumpModel& model, const DumpStatement& statement) {
  const bool unlogged = starts_with_words(statement.text, "CREATE UNLOGGED SEQUENCE");
  std::string_view text =
      KT_TRY(skip_phrase(statement.text, unlogged ? "CREATE UNLOGGED SEQUENCE" : "CREATE SEQUENCE"));
  ObjectName name = KT_TRY(read_object_name(text));
  SequenceDef sequence = sequence_options(name.rest, name.schema, name.name);
  sequence.unlogged = unlogged;
  sequence.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kRelation, name.schema, name.name, {}}, {statement.line, DefinitionKind::kSequence}));
  model.sequences().insert_or_assign(DumpKey{name.schema, name.name}, std::move(sequence));
  return {};
}

Result<void> parse_alter_sequence(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER SEQUENCE"));
  // OWNED BY, right after the name, ties the sequence to a column.
  if (starts_with_words(trim_unicode(read_qualified(text).rest), "OWNED BY")) {
    const ObjectName name = KT_TRY(read_object_name(text));
    return apply_owned_by(model, name, trim_unicode(name.rest));
  }
  return apply_owner(model, statement);
}

// ---------------------------------------------------------------------------------------------
// CREATE VIEW and CREATE MATERIALIZED VIEW

namespace {

// The options of a view or materialized view as the live passes read them from the catalog.
struct ViewOptions {
  std::vector<std::string> reloptions;        // "name=value", sorted by their bytes
  std::vector<std::string> toast_reloptions;  // without the "toast." prefix, sorted by their bytes
  std::optional<std::string> check_option;    // lower-cased
};

// The option list of the WITH that stands at top level before the first top-level AS of `rest`
// (the text after the relation's name). A check_option in the list is taken out of it. No such
// WITH gives no options; a WITH without a list fails.
Result<ViewOptions> view_options(std::string_view rest) {
  ViewOptions options;
  const StatementScan scan = scan_statement(rest);
  std::optional<size_t> with = find_keyword(scan, "WITH");
  std::optional<size_t> as = find_keyword(scan, "AS");
  if (!with || (as && *as < *with)) return options;
  const std::string_view list = rest.substr(*with, as ? *as - *with : std::string_view::npos);
  const StatementScan list_scan = scan_statement(list);
  std::optional<size_t> open = find_open_paren(list_scan);
  if (!open) return fail("expected an option list after WITH");
  const size_t close = KT_TRY(matching_paren(list_scan, *open));
  StorageParameters parameters = KT_TRY(parse_storage_parameters(list_scan, *open, close));
  constexpr std::string_view kCheckOption = "check_option=";
  for (std::string& option : parameters.options) {
    if (option.starts_with(kCheckOption))
      options.check_option = ascii_lower_text(std::string_view(option).substr(kCheckOption.size()));
    else
      options.reloptions.push_back(std::move(option));
  }
  options.toast_reloptions = std::move(parameters.toast);
  std::sort(options.reloptions.begin(), options.reloptions.end());
  std::sort(options.toast_reloptions.begin(), options.toast_reloptions.end());
  return options;
}

// The position of the last top-level WITH of a scanned query. A clause that ends the statement
// (a check option, a data clause) is the last one: an earlier WITH may open the query's own
// common table expressions or stand in WITH ORDINALITY.
std::optional<size_t> last_top_level_with(const StatementScan& scan) {
  std::optional<size_t> last;
  for (std::optional<size_t> with = find_keyword(scan, "WITH"); with;
       with = find_keyword(scan, "WITH", *with + 4))
    last = with;
  return last;
}

// A view's query and the check option that ends it, if any.
struct ViewQueryText {
  std::string_view query;                   // without the check-option clause
  std::optional<std::string> check_option;  // "local" or "cascaded"
};

// Cuts the clause WITH [LOCAL | CASCADED] CHECK OPTION (any case, any white space between the
// words) from the end of a view's query; without a level the check option is cascaded, as the
// server takes it.
ViewQueryText split_check_option(std::string_view query) {
  const StatementScan scan = scan_statement(query);
  std::optional<size_t> with = last_top_level_with(scan);
  if (!with) return {query, std::nullopt};
  std::vector<std::string> words;
  for (std::string_view word : split_words(query.substr(*with))) words.push_back(ascii_upper_text(word));
  const bool has_level = words.size() == 4 && (words[1] == "LOCAL" || words[1] == "CASCADED");
  if ((words.size() != 3 && !has_level) || words[words.size() - 2] != "CHECK" || words.back() != "OPTION")
    return {query, std::nullopt};
  return {query.substr(0, *with), has_level ? ascii_lower_text(words[1]) : std::string("cascaded")};
}

}  // namespace

Result<void> parse_create_view(DumpModel& model, const DumpStatement& statement) {
  std::optional<std::string_view> after = after_words(statement.text, "CREATE OR REPLACE VIEW");
  const bool or_replace = after.has_value();
  if (!after) after = after_words(statement.text, "CREATE VIEW");
  if (!after) return fail("expected the leading words `CREATE VIEW`");
  ObjectName name = KT_TRY(read_object_name(*after));
  std::string_view query = KT_TRY(query_after_as(name.rest, "expected `AS <query>` on a CREATE VIEW"));
  ViewOptions options = KT_TRY(view_options(name.rest));
  // pg_dump writes the check option after the query; the server keeps it among the view's
  // options, where WITH (check_option = …) puts it as well.
  ViewQueryText split = split_check_option(trim_end_unicode(query));
  if (split.check_option) options.check_option = std::move(split.check_option);
  std::string definition(trim_end_unicode(split.query));

  // A view that pg_dump first creates with a placeholder query and later replaces keeps the
  // decorations it received in between; the replacing statement gives all of its options, as
  // it does on the server. Only OR REPLACE replaces a view; anything else defines a new one.
  auto found = model.views().find(DumpKey{name.schema, name.name});
  const DefinitionKey key{Namespace::kRelation, name.schema, name.name, {}};
  const std::optional<Definition> defined = model.definitions.find(key);
  if (!or_replace || found == model.views().end() || (defined && defined->kind != DefinitionKind::kView))
    KT_TRY(model.definitions.define(key, {statement.line, DefinitionKind::kView}));
  if (found != model.views().end()) {
    found->second.definition = std::move(definition);
    found->second.reloptions = std::move(options.reloptions);
    found->second.check_option = std::move(options.check_option);
    return {};
  }
  ViewDef view;
  view.schema = name.schema;
  view.name = name.name;
  view.definition = std::move(definition);
  view.reloptions = std::move(options.reloptions);
  view.check_option = std::move(options.check_option);
  view.owner = model.session_role;
  model.views().emplace(DumpKey{std::move(name.schema), std::move(name.name)}, std::move(view));
  return {};
}

Result<void> parse_create_matview(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE MATERIALIZED VIEW"));
  ObjectName name = KT_TRY(read_object_name(text));
  std::string_view query =
      KT_TRY(query_after_as(name.rest, "expected `AS <query>` on a CREATE MATERIALIZED VIEW"));
  ViewOptions options = KT_TRY(view_options(name.rest));

  // The data clause ends the statement, so it is the last top-level WITH.
  StatementScan scan = scan_statement(query);
  std::optional<size_t> last_with = last_top_level_with(scan);
  if (last_with && ascii_upper_text(query.substr(*last_with)).starts_with("WITH NO DATA"))
    query = query.substr(0, *last_with);

  // USING, before the query, names the access method.
  const StatementScan head_scan = scan_statement(name.rest);
  const std::optional<size_t> as = find_keyword(head_scan, "AS");
  std::optional<size_t> using_at = find_keyword(head_scan, "USING");
  if (using_at && as && *using_at > *as) using_at.reset();
  const std::optional<std::string_view> access_method =
      using_at ? std::optional{name.rest.substr(*using_at + 5)} : std::nullopt;

  ViewDef view;
  view.schema = name.schema;
  view.name = name.name;
  view.definition = std::string(trim_end_unicode(query));
  view.reloptions = std::move(options.reloptions);
  view.toast_reloptions = std::move(options.toast_reloptions);
  view.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kRelation, name.schema, name.name, {}},
                                  {statement.line, DefinitionKind::kMaterializedView}));
  DumpKey key{std::move(name.schema), std::move(name.name)};
  count_table_access_method(model, key, access_method);
  model.materialized_views().insert_or_assign(std::move(key), std::move(view));
  return {};
}

// ---------------------------------------------------------------------------------------------
// ALTER TABLE on a view, a trigger or a rule

namespace {

// ALTER [COLUMN] column SET DEFAULT expression, the one ALTER TABLE pg_dump writes for a view:
// the default joins the view's column defaults, replacing an earlier one of that column.
Result<void> set_view_column_default(ViewDef& view, std::string_view action) {
  constexpr char kExpected[] = "expected `ALTER COLUMN <column> SET DEFAULT <expression>` on a view";
  std::string_view text = trim_start_unicode(action);
  if (!starts_with_words(text, "ALTER")) return fail(kExpected);
  text = trim_start_unicode(text.substr(5));
  if (starts_with_words(text, "COLUMN")) text = trim_start_unicode(text.substr(6));
  IdentRead column = read_ident(text);
  std::string_view rest = trim_start_unicode(column.rest);
  if (column.ident.empty() || !starts_with_words(rest, "SET DEFAULT")) return fail(kExpected);
  const StatementScan scan = scan_statement(rest);
  const std::optional<size_t> default_at = find_keyword(scan, "DEFAULT");
  if (!default_at) return fail(kExpected);
  std::string_view expression = trim_unicode(rest.substr(*default_at + 7));
  while (expression.ends_with(';'))
    expression = trim_end_unicode(expression.substr(0, expression.size() - 1));
  if (expression.empty()) return fail("expected an expression after SET DEFAULT");
  std::erase_if(view.column_defaults, [&](const auto& entry) { return entry.first == column.ident; });
  view.column_defaults.emplace_back(std::move(column.ident), std::string(expression));
  return {};
}

}  // namespace

Result<void> route_alter_table(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER TABLE"));
  if (starts_with_words(text, "ONLY")) text = trim_start_unicode(text.substr(4));
  const QualifiedRead name = read_qualified(text);
  if (!name.schema) return parse_alter_table(model, statement);
  const DumpKey key{*name.schema, name.name};
  if (skip_partitioned_access_method(model, key, name.rest)) return {};
  if (std::optional<EnabledStateAction> action = read_enabled_state_action(name.rest))
    return apply_enabled_state(model, key, std::move(*action));
  if (auto view = model.views().find(key);
      view != model.views().end() && starts_with_words(trim_start_unicode(name.rest), "ALTER"))
    return set_view_column_default(view->second, name.rest);
  return parse_alter_table(model, statement);
}

// ---------------------------------------------------------------------------------------------
// CREATE INDEX, ALTER INDEX … ATTACH PARTITION, CREATE TRIGGER, CREATE RULE

Result<void> parse_create_index(DumpModel& model, const DumpStatement& statement) {
  std::string_view after = KT_TRY(after_keyword(statement.text, "INDEX", "expected INDEX"));
  NameOnTable index =
      KT_TRY(read_name_on_table(after, "ON", "expected `ON <table>` on a CREATE INDEX", true));
  const bool unique = starts_with_words(statement.text, "CREATE UNIQUE INDEX");

  const DumpKey table{index.schema, index.table};
  auto group_at = model.indexes().find(table);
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
  while (!words.empty() && words.back().ends_with(';')) {
    words.back().pop_back();
    if (words.back().empty()) words.pop_back();
  }
  if (words.size() > 1 && words[1] == "COLUMN") words.erase(words.begin() + 1);
  std::optional<int32_t> column;
  std::optional<int32_t> target;
  if (words.size() == 5 && words[2] == "SET" && words[3] == "STATISTICS") {
    column = statistics_target(words[1]);
    target = statistics_target(words[4]);
  }
  if (!column || !target || *column <= 0)
    return fail("kelpie has no parser for this ALTER INDEX … ALTER COLUMN action");
  const std::vector<IndexDef*> defs = find_indexes(model, index.schema, index.name);
  if (defs.empty()) return fail("ALTER INDEX … SET STATISTICS for an index the dump never created");
  for (IndexDef* def : defs) {
    auto& targets = def->column_statistics;
    std::erase_if(targets, [&](const auto& entry) { return entry.first == *column; });
    targets.emplace(std::lower_bound(targets.begin(), targets.end(), std::pair{*column, *target}), *column,
                    *target);
  }
  return {};
}

}  // namespace

Result<void> alter_index_attach(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER INDEX"));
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

Result<void> parse_create_trigger(DumpModel& model, const DumpStatement& statement) {
  std::string_view after = KT_TRY(after_keyword(statement.text, "TRIGGER", "expected TRIGGER"));
  NameOnTable trigger =
      KT_TRY(read_name_on_table(after, "ON", "expected `ON <table>` on a CREATE TRIGGER", false));
  const DumpKey table{trigger.schema, trigger.table};
  auto group_at = model.triggers().find(table);
  const size_t count = group_at == model.triggers().end() ? 0 : group_at->second.triggers.size();
  KT_TRY(model.definitions.define({Namespace::kTrigger, trigger.schema, trigger.name, trigger.table},
                                  {statement.line, DefinitionKind::kTrigger, count}));
  auto [entry, created] = model.triggers().try_emplace(table);
  TableTriggers& group = entry->second;
  if (created) {
    group.schema = trigger.schema;
    group.table = trigger.table;
  }
  group.triggers.push_back(TriggerDef{std::move(trigger.name), statement.text, std::nullopt});
  return {};
}

Result<void> parse_create_rule(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE RULE"));
  NameOnTable rule = KT_TRY(read_name_on_table(text, "TO", "expected `TO <table>` on a CREATE RULE", false));
  // That name is a view's ON SELECT rule's: the server creates no other rule with it.
  if (rule.name == "_RETURN" && !after_words(read_ident(text).rest, "AS ON SELECT"))
    return fail(misnamed_return_rule_message(rule.schema, rule.table));
  KT_TRY(model.definitions.define({Namespace::kRule, rule.schema, rule.name, rule.table},
                                  {statement.line, DefinitionKind::kRule, model.rules().size()}));
  model.rules().push_back(RuleDef{std::move(rule.schema), std::move(rule.table), std::move(rule.name),
                                statement.text, std::nullopt});
  return {};
}

// ---------------------------------------------------------------------------------------------
// CREATE POLICY

Result<std::optional<std::string>> policy_expression(const StatementScan& clauses, std::string_view keyword) {
  std::optional<size_t> at = find_keyword(clauses, keyword);
  if (!at) return std::optional<std::string>{};
  const size_t start = *at + keyword.size();
  // The search for the "(" runs over the text after the keyword, scanned on its own.
  std::string_view after = clauses.text.substr(start);
  const ParenList list = KT_TRY(paren_list(after, "policy expression"));
  return std::optional<std::string>{
      std::string(trim_unicode(after.substr(list.open + 1, list.close - list.open - 1)))};
}

std::optional<std::string> policy_role(std::string_view piece) {
  std::string_view trimmed = trim_unicode(piece);
  std::string role = unquote_ident(trimmed);
  if (role.empty()) return std::nullopt;
  // PUBLIC is every role, not a role of its own. Written in double quotes only "public" means
  // it (no role may have that name); "Public" in quotes is an ordinary role.
  const bool quoted = trimmed.starts_with('"');
  if (quoted ? role == "public" : ascii_lower_text(role) == "public") return std::nullopt;
  return role;
}

Result<void> parse_create_policy(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE POLICY"));
  IdentRead name = read_ident(text);
  std::string_view after_on =
      KT_TRY(after_keyword(name.rest, "ON", "expected `ON <table>` on a CREATE POLICY"));
  ObjectName table = KT_TRY(read_object_name(trim_start_unicode(after_on)));

  std::string_view clauses = table.rest;
  StatementScan scan = scan_statement(clauses);

  PolicyDef policy;
  policy.schema = std::move(table.schema);
  policy.table = std::move(table.name);
  policy.name = std::move(name.ident);
  // AS RESTRICTIVE comes first of the clauses; a role may be named restrictive.
  policy.permissive = !starts_with_words(clauses, "AS RESTRICTIVE");

  policy.command = "*";
  if (std::optional<size_t> for_at = find_keyword(scan, "FOR")) {
    std::string_view after_for = clauses.substr(*for_at + 3);
    size_t pos = 0;
    const std::string word = ascii_upper_text(next_word(after_for, pos).value_or("ALL"));
    if (word == "SELECT") {
      policy.command = "r";
    } else if (word == "INSERT") {
      policy.command = "a";
    } else if (word == "UPDATE") {
      policy.command = "w";
    } else if (word == "DELETE") {
      policy.command = "d";
    }
  }

  if (std::optional<size_t> to = find_keyword(scan, "TO")) {
    std::string_view list = clauses.substr(*to + 2);
    StatementScan list_scan = scan_statement(list);
    size_t end = list.size();
    if (std::optional<size_t> using_at = find_keyword(list_scan, "USING")) end = std::min(end, *using_at);
    if (std::optional<size_t> with_at = find_keyword(list_scan, "WITH")) end = std::min(end, *with_at);
    for (std::string_view piece : split_top_level(list_scan, 0, end)) {
      if (std::optional<std::string> role = policy_role(piece)) policy.roles.push_back(std::move(*role));
    }
    // The live extraction lists the roles in name order; pg_dump lists them in catalog order.
    std::sort(policy.roles.begin(), policy.roles.end());
    policy.roles.erase(std::unique(policy.roles.begin(), policy.roles.end()), policy.roles.end());
  }

  policy.using_expr = KT_TRY(policy_expression(scan, "USING"));
  if (find_keyword(scan, "CHECK")) policy.check_expr = KT_TRY(policy_expression(scan, "CHECK"));

  KT_TRY(model.definitions.define({Namespace::kPolicy, policy.schema, policy.name, policy.table},
                                  {statement.line, DefinitionKind::kPolicy, model.policies().size()}));
  model.policies().push_back(std::move(policy));
  return {};
}

// ---------------------------------------------------------------------------------------------
// CREATE STATISTICS and ALTER STATISTICS

StatisticsKeys statistics_keys(const std::vector<std::string_view>& keys) {
  StatisticsKeys out;
  std::vector<std::string> expressions;
  for (std::string_view raw : keys) {
    std::string_view key = trim_unicode(raw);
    if (key.empty()) continue;
    ++out.key_count;
    IdentRead ident = read_ident(key);
    if (!ident.ident.empty() && ident.rest.empty()) {
      out.column_names.push_back(std::move(ident.ident));
    } else {
      expressions.emplace_back(key);
    }
  }
  if (!expressions.empty()) out.expressions = join(expressions, ", ");
  return out;
}

Result<void> parse_create_statistics(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE STATISTICS"));
  ObjectName name = KT_TRY(read_object_name(text));

  std::string_view rest = name.rest;
  StatementScan scan = scan_statement(rest);
  std::optional<size_t> on = find_keyword(scan, "ON");
  if (!on) return fail("expected `ON <keys>` on a CREATE STATISTICS");

  std::vector<std::string> kinds;
  std::optional<size_t> open = find_open_paren(scan);
  if (open && *open < *on) {
    size_t close = KT_TRY(matching_paren(scan, *open));
    for (std::string_view piece : split_top_level(scan, *open + 1, close)) {
      if (!piece.empty()) kinds.push_back(ascii_lower_text(piece));
    }
  }

  std::string_view keys_text = rest.substr(*on + 2);
  StatementScan keys_scan = scan_statement(keys_text);
  std::optional<size_t> from = find_keyword(keys_scan, "FROM");
  if (!from) return fail("expected `FROM <table>` on a CREATE STATISTICS");
  StatisticsKeys keys = statistics_keys(split_top_level(keys_scan, 0, *from));
  ObjectName table = KT_TRY(read_object_name(keys_text.substr(*from + 4)));

  // pg_dump leaves the kind list out when every kind is built; the live extraction names them
  // all. A statistics object on one expression alone builds expression statistics only.
  if (kinds.empty() && keys.key_count > 1) kinds = {"ndistinct", "dependencies", "mcv"};

  StatisticsDef statistics;
  statistics.schema = name.schema;
  statistics.name = name.name;
  statistics.table_schema = std::move(table.schema);
  statistics.table_name = std::move(table.name);
  statistics.kinds = std::move(kinds);
  statistics.column_names = std::move(keys.column_names);
  statistics.expressions = std::move(keys.expressions);
  statistics.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kStatistics, statistics.schema, statistics.name, {}},
                                  {statement.line, DefinitionKind::kStatisticsObject}));
  model.statistics().insert_or_assign(DumpKey{std::move(name.schema), std::move(name.name)},
                                    std::move(statistics));
  return {};
}

Result<void> parse_alter_statistics(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER STATISTICS"));
  ObjectName name = KT_TRY(read_object_name(text));
  const std::optional<std::string_view> set = after_words(trim_unicode(name.rest), "SET STATISTICS");
  if (!set) return apply_owner(model, statement);

  const std::string_view number = trim_unicode(*set);
  std::optional<int32_t> target = statistics_target(number);
  if (!target) return failf("expected a numeric statistics target, got `{}`", excerpt(number));

  auto found = model.statistics().find(DumpKey{name.schema, name.name});
  if (found == model.statistics().end()) return fail("ALTER STATISTICS for an object the dump never created");
  found->second.target = *target;
  return {};
}

}  // namespace kt
