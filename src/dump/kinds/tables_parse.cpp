// The parsers of CREATE TABLE and ALTER TABLE statements, and the reader of the constraints that
// ALTER TABLE … ADD CONSTRAINT adds to a table (a foreign key goes on to the foreign keys' parser,
// dump/kinds/foreign_keys.h).
//
// pg_dump writes a table's columns, its named CHECK constraints, its partition key and its
// storage parameters in CREATE TABLE; everything else (partition attachment, row level
// security, per-column settings, identity, keys and the other constraints, the replica
// identity and the clustering index) follows in ALTER TABLE statements of their own, which
// complete the record CREATE TABLE made. Every parser builds what it changes on the side and
// touches the model only once nothing can fail any more.
//
// ALTER TABLE comes to `route_alter_table` first: the enabled state of a trigger or rule and a
// view's column default are read there, every other action goes on to `parse_alter_table`.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>

#include "base/text.h"
#include "catalog/foreign_keys.h"
#include "catalog/indexes.h"
#include "catalog/tables.h"
#include "catalog/views.h"
#include "dump/kinds/foreign_keys.h"
#include "dump/kinds/indexes.h"
#include "dump/kinds/materialized_views.h"
#include "dump/kinds/sequences.h"
#include "dump/kinds/tables.h"
#include "dump/kinds/views.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decorations.h"
#include "dump/parse/left_out.h"
#include "dump/parse/parsers.h"
#include "dump/parse/references.h"
#include "sql/format.h"

namespace kt {
namespace {

// ---------------------------------------------------------------------------------------------
// Readers

char ascii_upper_char(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper_char(c);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// True when `text`, upper-cased, begins with `prefix` (written in upper case).
bool starts_with_upper(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (ascii_upper_char(text[i]) != prefix[i]) return false;
  return true;
}

// The earliest top-level position of any of `words`, or the end of the text.
size_t earliest_keyword(const StatementScan& scan, std::span<const std::string_view> words) {
  return find_first_keyword(scan, words).value_or(scan.text.size());
}

// A table name "schema.name" at the front of a text (each part a possibly quoted identifier),
// and the text after it.
struct TableName {
  std::string schema;
  std::string name;
  std::string_view rest;
};

Result<TableName> read_table_name(std::string_view text) {
  IdentRead schema = read_ident(text);
  if (schema.rest.empty() || schema.rest.front() != '.')
    return std::unexpected(require_qualified(std::nullopt, std::move(schema.ident)).error());
  IdentRead name = read_ident(schema.rest.substr(1));
  return TableName{std::move(schema.ident), std::move(name.ident), name.rest};
}

// The first top-level "(" at or after `start`.
std::optional<size_t> open_paren_from(const StatementScan& scan, size_t start) {
  for (size_t pos = start; pos < scan.text.size(); ++pos)
    if (scan.text[pos] == '(' && scan.top_level(pos)) return pos;
  return std::nullopt;
}

// What the index of a primary key or unique constraint adds after its column list.
struct IndexParameters {
  std::vector<std::string> include;  // INCLUDE columns, unquoted, in list order
  std::vector<std::string> options;  // WITH storage parameters, "key=value"
};

// Reads INCLUDE (columns) and WITH (storage parameters) after the column list that ends at
// `after`. USING INDEX TABLESPACE is not kept.
Result<IndexParameters> index_parameters(const StatementScan& scan, size_t after) {
  IndexParameters parameters;
  if (std::optional<size_t> at = find_keyword(scan, "INCLUDE", after)) {
    std::optional<size_t> open = open_paren_from(scan, *at);
    if (!open) return failf("expected a column list after INCLUDE on: {}", excerpt(scan.text));
    const size_t close = KT_TRY(matching_paren(scan, *open));
    for (std::string_view piece : split_top_level(scan, *open + 1, close))
      parameters.include.push_back(unquote_ident(piece));
  }
  if (std::optional<size_t> at = find_keyword(scan, "WITH", after)) {
    std::optional<size_t> open = open_paren_from(scan, *at);
    if (!open) return failf("expected a storage-parameter list after WITH on: {}", excerpt(scan.text));
    const size_t close = KT_TRY(matching_paren(scan, *open));
    parameters.options = KT_TRY(parse_storage_parameters(scan, *open, close)).options;
  }
  return parameters;
}

// ---------------------------------------------------------------------------------------------
// CREATE TABLE

// Words that end a column's type: the clauses that may follow it.
constexpr std::array<std::string_view, 12> kTypeEndWords = {
    "COLLATE", "DEFAULT", "GENERATED", "CONSTRAINT", "COMPRESSION", "STORAGE",
    "NOT",     "NULL",    "PRIMARY",   "UNIQUE",     "REFERENCES",  "CHECK"};

// Words that end a column's default expression. A COLLATE inside the expression stands in
// parentheses (the server puts them around it), so one at top level is the column's.
constexpr std::array<std::string_view, 6> kDefaultEndWords = {"NOT",         "GENERATED", "CONSTRAINT",
                                                              "COMPRESSION", "STORAGE",   "COLLATE"};

// An element of the column list that is a table constraint rather than a column. Every word
// that begins a constraint is reserved, and so is quoted when it names a column, except
// EXCLUDE: a column named exclude is followed by its type, a constraint by USING or its list.
bool is_table_constraint(std::string_view element) {
  element = trim_start_unicode(element);
  for (std::string_view prefix : {"CONSTRAINT ", "CHECK ", "PRIMARY KEY", "UNIQUE ", "FOREIGN KEY"})
    if (starts_with_upper(element, prefix)) return true;
  if (std::optional<std::string_view> rest = after_words(element, "EXCLUDE"))
    return rest->starts_with('(') || starts_with_words(*rest, "USING");
  return false;
}

// A table constraint inside CREATE TABLE: pg_dump keeps only named CHECK constraints there.
Result<CheckConstraintDef> inline_check(std::string_view element) {
  ConstraintNameSplit split = split_constraint_name(element);
  if (!split.name) return failf("an inline table constraint without a name: {}", excerpt(element));
  if (!starts_with_upper(split.rest, "CHECK"))
    return failf("unexpected inline table constraint: {}", excerpt(element));
  return CheckConstraintDef{std::move(*split.name), std::string(split.rest), std::nullopt};
}

// The generation clause that follows the word GENERATED: an identity, or the parenthesised
// expression of a generated column, stored when STORED follows it and virtual otherwise (pg_dump
// 18 writes a virtual one without a word).
Result<ColumnGeneration> read_generation(std::string_view after_generated) {
  std::string_view clause = trim_start_unicode(after_generated);
  const bool always = !starts_with_upper(clause, "BY DEFAULT");
  const StatementScan scan = scan_statement(clause);
  if (find_keyword(scan, "IDENTITY")) return generation::Identity{always};
  std::optional<size_t> open = find_open_paren(scan);
  if (!open) return fail("expected `GENERATED ALWAYS AS (<expr>) STORED`");
  const size_t close = KT_TRY(matching_paren(scan, *open));
  const bool stored = find_keyword(scan, "STORED", close).has_value();
  return generation::Generated{std::string(trim_unicode(clause.substr(*open + 1, close - *open - 1))),
                               !stored};
}

// A column of the table named `table`.
Result<ColumnDef> read_column(std::string_view table, std::string_view element) {
  IdentRead name = read_ident(element);
  const std::string_view spec = trim_unicode(name.rest);
  const StatementScan scan = scan_statement(spec);

  ColumnDef column;
  column.name = std::move(name.ident);
  column.data_type = std::string(trim_unicode(spec.substr(0, earliest_keyword(scan, kTypeEndWords))));
  if (column.data_type.empty()) return failf("a column definition with no type: {}", excerpt(element));
  // pg_dump writes a column's own collation at the end of its definition.
  if (std::optional<size_t> at = find_keyword(scan, "COLLATE"))
    column.collation = collation_after_keyword(after_keyword(spec, *at, "COLLATE"));

  if (std::optional<size_t> at = find_keyword(scan, "NOT")) {
    const std::string_view null_word = trim_start_unicode(after_keyword(spec, *at, "NOT"));
    column.not_null = starts_with_upper(null_word, "NULL");
    // pg_dump 18 marks a NOT NULL constraint that children do not take: "NOT NULL NO INHERIT".
    if (column.not_null)
      column.not_null_no_inherit = starts_with_upper(
          trim_start_unicode(null_word.substr(std::string_view("NULL").size())), "NO INHERIT");
  }
  // pg_dump 18 names a column's NOT NULL constraint when the server did not choose the name:
  // "CONSTRAINT name NOT NULL".
  if (std::optional<size_t> at = find_keyword(scan, "CONSTRAINT"); at && column.not_null) {
    IdentRead constraint = read_ident(trim_start_unicode(after_keyword(spec, *at, "CONSTRAINT")));
    if (starts_with_upper(trim_start_unicode(constraint.rest), "NOT") &&
        constraint.ident != default_not_null_name(table, column.name))
      column.not_null_name = std::move(constraint.ident);
  }

  if (std::optional<size_t> at = find_keyword(scan, "GENERATED")) {
    column.generation = KT_TRY(read_generation(after_keyword(spec, *at, "GENERATED")));
  } else if (std::optional<size_t> at = find_keyword(scan, "DEFAULT")) {
    const std::string_view rest = after_keyword(spec, *at, "DEFAULT");
    const StatementScan rest_scan = scan_statement(rest);
    column.default_expr =
        std::string(trim_unicode(rest.substr(0, earliest_keyword(rest_scan, kDefaultEndWords))));
  }

  if (std::optional<size_t> at = find_keyword(scan, "COMPRESSION")) {
    size_t pos = *at + std::string_view("COMPRESSION").size();
    if (std::optional<std::string_view> word = next_word(spec, pos)) {
      std::string method = ascii_lower(*word);
      if (method == "pglz" || method == "lz4") column.compression = std::move(method);
    }
  }
  return column;
}

// ---------------------------------------------------------------------------------------------
// ALTER TABLE

// ATTACH PARTITION child bound (`text` follows the two words): marks the child as a partition of
// the altered table.
Result<void> attach_partition(DumpModel& model, const TableName& parent, std::string_view text) {
  TableName child = KT_TRY(read_table_name(text));
  const std::string_view bound = strip_trailing_semicolons(trim_unicode(child.rest));

  auto found = model.tables().find(DumpKey{child.schema, child.name});
  if (found == model.tables().end())
    return failf("ATTACH PARTITION names \"{}\".\"{}\", which the dump never created", excerpt(child.schema),
                 excerpt(child.name));
  TableDef& table = found->second;
  table.is_partition = true;
  table.parent_table = qualified_name(parent.schema, parent.name);
  table.partition_bound = std::string(bound);
  return {};
}

// The table that a REPLICA IDENTITY or CLUSTER ON action alters. pg_dump writes both in the
// ALTER TABLE form for a materialized view too, whose record does not carry them.
Result<TableDef*> table_of_index_setting(DumpModel& model, const TableName& name) {
  auto found = model.tables().find(DumpKey{name.schema, name.name});
  if (found != model.tables().end()) return &found->second;
  if (model.materialized_views().contains(DumpKey{name.schema, name.name}))
    return failf(
        "kelpie does not carry the replica identity or clustering of the materialized view "
        "\"{}\".\"{}\"",
        excerpt(name.schema), excerpt(name.name));
  return missing_table_error(name.schema, name.name);
}

// Names `index` in the field of the table's index group (its replica identity or its clustering
// index) when the group holds that index, a stand-alone one, and empties the field otherwise:
// that index's file makes the setting, the table's file only one on an index it makes itself.
// pg_dump writes either setting right after the index it names.
void set_group_index_setting(DumpModel& model, const TableName& name, std::string TableIndexes::*field,
                             const std::string& index) {
  auto group = model.indexes().find(DumpKey{name.schema, name.name});
  if (group == model.indexes().end()) return;
  const std::vector<IndexDef>& indexes = group->second.indexes;
  const bool stand_alone = !index.empty() && std::any_of(indexes.begin(), indexes.end(),
                                                         [&](const IndexDef& i) { return i.name == index; });
  group->second.*field = stand_alone ? index : std::string();
}

// The one identifier of a text, which must hold nothing else (but ";").
Result<std::string> sole_identifier(std::string_view text, std::string_view what) {
  const IdentRead index = read_ident(text);
  if (index.ident.empty() || !trim_unicode(strip_trailing_semicolons(trim_unicode(index.rest))).empty())
    return failf("expected an index name after {}, got `{}`", what, excerpt(trim_unicode(text)));
  return index.ident;
}

// REPLICA IDENTITY DEFAULT | FULL | NOTHING | USING INDEX name (pg_dump writes all but DEFAULT);
// `text` follows the two words.
Result<void> set_replica_identity(DumpModel& model, const TableName& name, std::string_view text) {
  const std::string_view form = trim_unicode(strip_trailing_semicolons(trim_unicode(text)));
  ReplicaIdentity identity = ReplicaIdentity::Default;
  std::string index;
  const std::string upper = ascii_upper(form);
  if (upper == "FULL") {
    identity = ReplicaIdentity::Full;
  } else if (upper == "NOTHING") {
    identity = ReplicaIdentity::Nothing;
  } else if (std::optional<std::string_view> using_index = after_words(form, "USING INDEX")) {
    identity = ReplicaIdentity::Index;
    index = KT_TRY(sole_identifier(*using_index, "USING INDEX"));
  } else if (upper != "DEFAULT") {
    return failf("unknown replica identity `{}`", excerpt(form));
  }
  TableDef* table = KT_TRY(table_of_index_setting(model, name));
  set_group_index_setting(model, name, &TableIndexes::replica_identity_index, index);
  table->replica_identity = identity;
  table->replica_identity_index = std::move(index);
  return {};
}

// CLUSTER ON index: the index that CLUSTER uses by default; `text` follows the two words.
Result<void> set_cluster_index(DumpModel& model, const TableName& name, std::string_view text) {
  std::string index = KT_TRY(sole_identifier(text, "CLUSTER ON"));
  TableDef* table = KT_TRY(table_of_index_setting(model, name));
  set_group_index_setting(model, name, &TableIndexes::cluster_index, index);
  table->cluster_index = std::move(index);
  return {};
}

// ENABLE / FORCE ROW LEVEL SECURITY, and the DISABLE and NO FORCE forms that undo them.
Result<void> set_row_security(DumpModel& model, const TableName& name, bool force, bool on) {
  auto found = model.tables().find(DumpKey{name.schema, name.name});
  if (found == model.tables().end()) return missing_table_error(name.schema, name.name);
  (force ? found->second.force_row_security : found->second.row_security) = on;
  return {};
}

// A 32-bit signed decimal integer: an optional sign, then digits only.
std::optional<int32_t> parse_int32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (magnitude > limit) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

// The change one ALTER COLUMN … SET makes to a column, worked out before the column changes.
Result<void> apply_column_setting(ColumnDef& column, std::string_view after_set) {
  const std::string_view text = trim_unicode(after_set);
  size_t pos = 0;
  const std::string setting = ascii_upper(next_word(text, pos).value_or(std::string_view{}));
  const std::string_view argument = strip_trailing_semicolons(trim_unicode(text.substr(pos)));

  if (setting == "STATISTICS") {
    std::optional<int32_t> target = parse_int32(argument);
    if (!target) return failf("expected a numeric statistics target, got `{}`", excerpt(argument));
    column.statistics = *target;
    return {};
  }
  if (setting == "COMPRESSION") {
    std::string method = ascii_lower(argument);
    if (method != "pglz" && method != "lz4")
      return failf("unknown column compression method `{}`", excerpt(argument));
    column.compression = std::move(method);
    return {};
  }
  if (setting == "DEFAULT") {
    // pg_dump sets a default that draws on a sequence (a serial column's) once the sequence
    // exists; the text is the server's own, as the live extraction reads it.
    if (argument.empty()) return fail("expected an expression after SET DEFAULT");
    column.default_expr = std::string(argument);
    return {};
  }
  if (setting == "STORAGE") {
    std::string mode = ascii_lower(argument);
    if (mode != "plain" && mode != "main" && mode != "external" && mode != "extended")
      return failf("unknown column storage mode `{}`", excerpt(argument));
    column.storage = std::move(mode);
    return {};
  }
  if (!text.starts_with("("))
    return failf("kelpie has no parser for `ALTER COLUMN \u2026 SET {}`", excerpt(setting));
  const StatementScan scan = scan_statement(text);
  const size_t close = KT_TRY(matching_paren(scan, 0));
  column.options = KT_TRY(parse_storage_parameters(scan, 0, close)).options;
  return {};
}

// The sequence of an identity column from the option list after the word IDENTITY (at
// `identity` of the scanned action): SEQUENCE NAME, then the options of a CREATE SEQUENCE. The
// list left out, or a part of it, takes what the server chooses: the name
// "{table}_{column}_seq" in the table's schema, the column's type, the defaults of that type,
// and the table's persistence (`table_unlogged`) unless LOGGED or UNLOGGED says otherwise.
Result<SequenceDef> identity_sequence(const TableName& table, const ColumnDef& column,
                                      const StatementScan& action, size_t identity, bool table_unlogged) {
  std::string_view options;
  if (std::optional<size_t> open = open_paren_from(action, identity)) {
    const size_t close = KT_TRY(matching_paren(action, *open));
    options = action.text.substr(*open + 1, close - *open - 1);
  }
  std::string schema = table.schema;
  std::string name = fmt::format("{}_{}_seq", table.name, column.name);
  const StatementScan scan = scan_statement(options);
  if (std::optional<size_t> at = find_keyword(scan, "SEQUENCE NAME")) {
    QualifiedRead read = read_qualified(trim_start_unicode(after_keyword(options, *at, "SEQUENCE NAME")));
    if (read.schema) schema = std::move(*read.schema);
    name = std::move(read.name);
  }
  SequenceDef sequence = sequence_options(options, schema, name, column.data_type);
  if (find_keyword(scan, "UNLOGGED"))
    sequence.unlogged = true;
  else if (find_keyword(scan, "LOGGED"))
    sequence.unlogged = false;
  else
    sequence.unlogged = table_unlogged;
  return sequence;
}

// ALTER [COLUMN] name … (`text` follows the words): identity, default, statistics target,
// storage, compression or attribute options. DROP DEFAULT, which pg_dump --clean writes before
// the table exists, goes to `skip_drop`.
Result<void> alter_column(DumpModel& model, const DumpStatement& statement, const TableName& name,
                          std::string_view text) {
  const IdentRead column_name = read_ident(text);
  const std::string_view action = trim_unicode(column_name.rest);
  if (starts_with_words(action, "DROP DEFAULT")) return skip_drop(model, statement);

  auto found = model.tables().find(DumpKey{name.schema, name.name});
  if (found == model.tables().end()) return missing_table_error(name.schema, name.name);
  std::vector<ColumnDef>& columns = found->second.columns;
  auto column = std::find_if(columns.begin(), columns.end(),
                             [&](const ColumnDef& c) { return c.name == column_name.ident; });
  if (column == columns.end())
    return failf("ALTER COLUMN names `{}`, which the table does not declare", excerpt(column_name.ident));

  // ADD GENERATED { ALWAYS | BY DEFAULT } AS IDENTITY [ (sequence options) ]: the options belong
  // to the identity's sequence, not to the table.
  if (std::optional<std::string_view> generated = after_words(action, "ADD GENERATED")) {
    const bool always = !starts_with_words(*generated, "BY DEFAULT");
    if (!starts_with_words(after_words(*generated, always ? "ALWAYS" : "BY DEFAULT").value_or(""),
                           "AS IDENTITY"))
      return fail("expected `ADD GENERATED … AS IDENTITY`");
    const StatementScan scan = scan_statement(action);
    const std::optional<size_t> identity = find_keyword(scan, "IDENTITY");
    if (!identity) return fail("expected `ADD GENERATED … AS IDENTITY`");
    SequenceDef sequence = KT_TRY(identity_sequence(name, *column, scan, *identity, found->second.unlogged));
    column->generation = generation::Identity{always, std::move(sequence)};
    column->default_expr.reset();
    return {};
  }
  std::optional<std::string_view> set = after_words(action, "SET");
  if (!set) return fail("kelpie has no parser for this ALTER COLUMN action");
  ColumnDef changed = *column;
  KT_TRY(apply_column_setting(changed, *set));
  *column = std::move(changed);
  return {};
}

// ---------------------------------------------------------------------------------------------
// ADD CONSTRAINT

// "NOT NULL column [NO INHERIT] [NOT VALID]" (PostgreSQL 18): pg_dump adds a column's NOT NULL
// constraint so when it is not valid; the column has it, named unless by the server's choice.
Result<void> add_not_null(TableDef& table, std::string name, std::string_view body) {
  const IdentRead column_name =
      read_ident(trim_start_unicode(body.substr(std::string_view("NOT NULL").size())));
  auto column = std::find_if(table.columns.begin(), table.columns.end(),
                             [&](const ColumnDef& c) { return c.name == column_name.ident; });
  if (column == table.columns.end())
    return failf("NOT NULL names `{}`, which the table does not declare", excerpt(column_name.ident));
  const StatementScan rest = scan_statement(column_name.rest);
  column->not_null = true;
  column->not_null_valid = !find_keyword(rest, "VALID").has_value();
  column->not_null_no_inherit = find_keyword(rest, "INHERIT").has_value();
  if (name != default_not_null_name(table.name, column->name))
    column->not_null_name = std::move(name);
  else
    column->not_null_name.reset();
  return {};
}

}  // namespace

ConstraintNameSplit split_constraint_name(std::string_view text) {
  text = trim_unicode(text);
  constexpr std::string_view kWord = "CONSTRAINT";
  if (text.size() > kWord.size() && starts_with_upper(text, kWord)) {
    IdentRead name = read_ident(text.substr(kWord.size()));
    return ConstraintNameSplit{std::move(name.ident), trim_unicode(name.rest)};
  }
  return ConstraintNameSplit{std::nullopt, text};
}

std::unexpected<Error> missing_table_error(std::string_view schema, std::string_view table) {
  return failf("ALTER TABLE for \"{}\".\"{}\", which the dump never created", excerpt(schema),
               excerpt(table));
}

Result<void> apply_add_constraint(DumpModel& model, const std::string& schema, const std::string& table,
                                  std::string_view text) {
  ConstraintNameSplit split = split_constraint_name(text);
  if (!split.name) return fail("expected `ADD CONSTRAINT <name> \u2026`");
  std::string name = std::move(*split.name);
  const std::string_view body = split.rest;
  if (starts_with_upper(body, "FOREIGN KEY"))
    return add_foreign_key(model, schema, table, std::move(name), body);

  const StatementScan scan = scan_statement(body);
  const bool deferrable = find_keyword(scan, "DEFERRABLE").has_value();
  const bool deferred = find_keyword(scan, "DEFERRED").has_value();
  auto found = model.tables().find(DumpKey{schema, table});
  if (found == model.tables().end()) return missing_table_error(schema, table);
  TableDef& def = found->second;

  if (starts_with_upper(body, "PRIMARY KEY")) {
    ColumnList list = KT_TRY(constraint_columns(scan));
    IndexParameters parameters = KT_TRY(index_parameters(scan, list.close));
    def.primary_key = std::move(list.columns);
    def.pk_without_overlaps = list.temporal;
    def.pk_name = std::move(name);
    def.pk_include = std::move(parameters.include);
    def.pk_options = std::move(parameters.options);
    def.pk_deferrable = deferrable;
    def.pk_deferred = deferred;
    return {};
  }
  if (starts_with_upper(body, "UNIQUE")) {
    ColumnList list = KT_TRY(constraint_columns(scan));
    IndexParameters parameters = KT_TRY(index_parameters(scan, list.close));
    // UNIQUE NULLS NOT DISTINCT (columns): the words stand before the column list.
    std::optional<size_t> not_distinct = find_keyword(scan, "NULLS NOT DISTINCT");
    UniqueConstraintDef unique;
    unique.name = std::move(name);
    unique.key_cols = join(list.columns, "_");
    unique.columns = std::move(list.columns);
    unique.deferrable = deferrable;
    unique.deferred = deferred;
    unique.include = std::move(parameters.include);
    unique.nulls_not_distinct = not_distinct && *not_distinct < list.close;
    unique.without_overlaps = list.temporal;
    unique.options = std::move(parameters.options);
    append_by_name(model, def.unique_constraints, std::move(unique));
    return {};
  }
  if (starts_with_upper(body, "EXCLUDE")) {
    append_by_name(model, def.exclusion_constraints, ExclusionConstraintDef{std::move(name), std::string(body)});
    return {};
  }
  if (starts_with_upper(body, "CHECK")) {
    CheckConstraintDef check{std::move(name), std::string(body), std::nullopt};
    // pg_dump adds a validated check apart only when its expression needs objects that need the
    // table: such a check is the foreign-key file's, as the live extraction finds it.
    if (!check.definition.ends_with(" NOT VALID") && !check.definition.ends_with(" NOT ENFORCED")) {
      append_by_name(model, foreign_key_group(model, schema, table).checks, std::move(check));
      return {};
    }
    if (model.orders_at_finish) model.tables_with_added_checks.insert(found->first);
    append_by_name(model, def.check_constraints, std::move(check));
    return {};
  }
  if (starts_with_upper(body, "NOT NULL")) return add_not_null(def, std::move(name), body);
  return failf("kelpie has no parser for this constraint kind: {}", excerpt(body));
}

// ---------------------------------------------------------------------------------------------
// The statement parsers

namespace {

// Checks that what follows a CREATE TABLE's column list is clauses of a table: PARTITION BY
// (its key runs to the end), WITH (…), USING and TABLESPACE with a name, so that nothing
// written after the columns is passed over without a word. Gives the text after USING, where
// the table names its access method.
Result<std::optional<std::string_view>> check_table_tail(std::string_view tail) {
  std::optional<std::string_view> access_method;
  std::string_view text = trim_unicode(strip_trailing_semicolons(trim_unicode(tail)));
  while (!text.empty()) {
    if (after_words(text, "PARTITION BY")) return access_method;
    if (std::optional<std::string_view> list = after_words(text, "WITH")) {
      if (!list->starts_with('(')) return fail("expected a storage-parameter list after WITH");
      const StatementScan scan = scan_statement(*list);
      const size_t list_close = KT_TRY(matching_paren(scan, 0));
      text = trim_start_unicode(list->substr(list_close + 1));
      continue;
    }
    std::optional<std::string_view> named = after_words(text, "USING");
    if (named) access_method = named;
    if (!named) named = after_words(text, "TABLESPACE");
    if (named) {
      const IdentRead name = read_ident(*named);
      if (name.ident.empty()) return failf("expected a name after `{}`", excerpt(text));
      text = trim_start_unicode(name.rest);
      continue;
    }
    return failf("unexpected `{}` after the column list of a CREATE TABLE", excerpt(text));
  }
  return access_method;
}

// True, counting it, for SET ACCESS METHOD (the action after a table's name, `rest`) on a
// partitioned table the dump created.
bool skip_partitioned_access_method(DumpModel& model, const DumpKey& table, std::string_view rest) {
  if (!after_words(rest, "SET ACCESS METHOD")) return false;
  auto found = model.tables().find(table);
  if (found == model.tables().end() || !found->second.is_partitioned) return false;
  count_skipped(model, SkippedKind::kPartitionedAccessMethods, table.first + "." + table.second);
  return true;
}

}  // namespace

Result<void> parse_create_table(DumpModel& model, const DumpStatement& statement) {
  const bool unlogged = starts_with_words(statement.text, "CREATE UNLOGGED TABLE");
  std::string_view text =
      KT_TRY(skip_phrase(statement.text, unlogged ? "CREATE UNLOGGED TABLE" : "CREATE TABLE"));
  text = after_words(text, "IF NOT EXISTS").value_or(text);
  TableName name = KT_TRY(read_table_name(text));
  // An empty part would name no file.
  if (name.schema.empty() || name.name.empty())
    return failf("expected a schema-qualified name, got `{}.{}`", excerpt(name.schema), excerpt(name.name));

  const std::string_view rest = name.rest;
  if (starts_with_words(rest, "OF"))
    return fail("typed tables (`CREATE TABLE … OF <type>`) are not modeled by kelpie's object tree");
  const StatementScan scan = scan_statement(rest);
  std::optional<size_t> open = find_open_paren(scan);
  if (!open) return fail("expected a column list on a CREATE TABLE");
  const size_t close = KT_TRY(matching_paren(scan, *open));
  if (find_keyword(scan, "INHERITS", close))
    return fail("table inheritance is not modeled by kelpie's object tree");
  if (std::optional<size_t> partition = find_keyword(scan, "PARTITION"); partition && *partition < *open)
    return fail("`CREATE TABLE \u2026 PARTITION OF` is not a form pg_dump writes");

  TableDef table;
  table.schema = std::move(name.schema);
  table.name = std::move(name.name);
  table.has_local_primary_key = true;
  const std::vector<std::string_view> elements = split_top_level(scan, *open + 1, close);
  table.columns.reserve(elements.size());
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (is_table_constraint(element))
      table.check_constraints.push_back(KT_TRY(inline_check(element)));
    else
      table.columns.push_back(KT_TRY(read_column(table.name, element)));
  }

  const std::string_view tail = rest.substr(close + 1);
  const std::optional<std::string_view> access_method = KT_TRY(check_table_tail(tail));
  const StatementScan tail_scan = scan_statement(tail);
  if (std::optional<size_t> at = find_keyword(tail_scan, "PARTITION")) {
    std::string_view key = trim_start_unicode(after_keyword(tail, *at, "PARTITION"));
    if (key.starts_with("BY")) key.remove_prefix(2);
    table.partition_key = std::string(strip_trailing_semicolons(trim_unicode(key)));
    table.is_partitioned = true;
  }
  // pg_dump 17 writes UNLOGGED for a partitioned table that a server before 18 keeps so, where
  // it has no effect; the live extraction leaves it out.
  table.unlogged = unlogged && !table.is_partitioned;
  if (std::optional<size_t> at = find_keyword(tail_scan, "WITH")) {
    const std::string_view list = tail.substr(*at);
    const StatementScan list_scan = scan_statement(list);
    std::optional<size_t> list_open = find_open_paren(list_scan);
    if (!list_open) return fail("expected a storage-parameter list after WITH");
    const size_t list_close = KT_TRY(matching_paren(list_scan, *list_open));
    StorageParameters parameters = KT_TRY(parse_storage_parameters(list_scan, *list_open, list_close));
    table.reloptions = std::move(parameters.options);
    table.toast_reloptions = std::move(parameters.toast);
  }

  table.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kRelation, table.schema, table.name, {}}, {statement.line, DefinitionKind::kTable}));
  DumpKey key{table.schema, table.name};
  if (!table.is_partitioned) count_table_access_method(model, key, access_method);
  model.tables().insert_or_assign(std::move(key), std::move(table));
  return {};
}

Result<void> parse_alter_table(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER TABLE"));
  // pg_dump --clean --if-exists writes IF EXISTS; ONLY stands on actions that children do not
  // take.
  text = after_words(text, "IF EXISTS").value_or(text);
  text = after_words(text, "ONLY").value_or(text);
  const TableName name = KT_TRY(read_table_name(text));

  // The action's leading words decide what it is; what follows them may be any name.
  const std::string_view action = trim_unicode(name.rest);
  if (std::optional<std::string_view> role = after_words(action, "OWNER TO"))
    return set_relation_owner(model, DumpKey{name.schema, name.name}, read_ident(*role).ident);
  if (std::optional<std::string_view> rest = after_words(action, "ATTACH PARTITION"))
    return attach_partition(model, name, *rest);
  for (const auto& [words, force, on] : {std::tuple{"ENABLE ROW LEVEL SECURITY", false, true},
                                         std::tuple{"DISABLE ROW LEVEL SECURITY", false, false},
                                         std::tuple{"FORCE ROW LEVEL SECURITY", true, true},
                                         std::tuple{"NO FORCE ROW LEVEL SECURITY", true, false}}) {
    if (after_words(action, words)) return set_row_security(model, name, force, on);
  }
  if (std::optional<std::string_view> rest = after_words(action, "ALTER COLUMN"))
    return alter_column(model, statement, name, *rest);
  if (std::optional<std::string_view> rest = after_words(action, "ALTER"))
    return alter_column(model, statement, name, *rest);
  if (std::optional<std::string_view> rest = after_words(action, "ADD"))
    return apply_add_constraint(model, name.schema, name.name, trim_unicode(*rest));
  if (std::optional<std::string_view> rest = after_words(action, "REPLICA IDENTITY"))
    return set_replica_identity(model, name, *rest);
  if (std::optional<std::string_view> rest = after_words(action, "CLUSTER ON"))
    return set_cluster_index(model, name, *rest);
  if (starts_with_words(action, "DROP CONSTRAINT")) return skip_drop(model, statement);
  return fail("kelpie has no parser for this ALTER TABLE action");
}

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

}  // namespace kt
