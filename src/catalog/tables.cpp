#include "catalog/tables.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "catalog/index_names.h"
#include "catalog/sequences.h"
#include "sql/format.h"

namespace kt {

SequenceDef* BoxedOps<SequenceDef>::copy(const SequenceDef& value) {
  return new SequenceDef(value);
}

bool BoxedOps<SequenceDef>::equal(const SequenceDef& a, const SequenceDef& b) {
  return a == b;
}

void BoxedOps<SequenceDef>::destroy(SequenceDef* value) noexcept {
  delete value;
}

namespace {

// ---- Rendering helpers ----------------------------------------------------------------------

// The first multiple of 8 at least two columns past `widest`.
size_t tab_stop_after(size_t widest) {
  return 8 * ((widest + 2 + 7) / 8);
}

// TABs that bring an item of `length` bytes to the column `target`: at least one.
std::string pad_to(size_t length, size_t target) {
  size_t tabs = length < target ? (target - length + 7) / 8 : 0;
  return std::string(std::max<size_t>(tabs, 1), '\t');
}

// " deferrable", followed by " initially deferred" when also deferred; empty otherwise.
std::string deferrability(bool deferrable, bool deferred) {
  if (!deferrable) return "";
  return deferred ? " deferrable initially deferred" : " deferrable";
}

// The name the server gives a constraint by default: table, key columns (when any), suffix.
std::string default_constraint_name(std::string_view table, const std::optional<std::string>& key_cols,
                                    std::string_view suffix) {
  if (key_cols) return fmt::format("{}_{}_{}", table, *key_cols, suffix);
  return fmt::format("{}_{}", table, suffix);
}

// The name the server gives a unique constraint by default: its index's name, which names the
// INCLUDE columns after the key columns.
std::string default_unique_name(std::string_view table, const UniqueConstraintDef& unique) {
  if (unique.include.empty()) return default_constraint_name(table, unique.key_cols, "key");
  std::string columns = join(unique.include, "_");
  if (unique.key_cols) columns = *unique.key_cols + "_" + columns;
  return default_constraint_name(table, columns, "key");
}

// What the index of a primary key or unique constraint adds after its column list: " include"
// and its columns, then " with" and its storage parameters; empty for neither.
std::string index_parameters(const std::vector<std::string>& include, const std::vector<std::string>& options,
                             std::string_view item_indent, std::string_view close_indent) {
  std::string out;
  if (!include.empty()) out += " include " + render_key_columns(include, item_indent, close_indent);
  if (std::optional<std::string> with = format_storage_parameters(options, {}))
    out += " with (" + *with + ")";
  return out;
}

// What follows the last key column of a temporal key: " without overlaps"; empty otherwise.
std::string_view overlaps_suffix(bool without_overlaps) {
  return without_overlaps ? " without overlaps" : "";
}

// A unique constraint after the word "unique": NULLS NOT DISTINCT, the key columns, the index
// parameters and the deferrability.
std::string unique_body(const UniqueConstraintDef& unique, std::string_view item_indent,
                        std::string_view close_indent) {
  return std::string(unique.nulls_not_distinct ? "nulls not distinct " : "") +
         render_key_columns(unique.columns, item_indent, close_indent,
                            overlaps_suffix(unique.without_overlaps)) +
         index_parameters(unique.include, unique.options, item_indent, close_indent) +
         deferrability(unique.deferrable, unique.deferred);
}

// A check marked NOT VALID: the server ends its definition so. Inside `create table` it would
// be validated, so it is added by a statement of its own.
bool is_not_valid(const CheckConstraintDef& check) {
  return check.definition.ends_with(" NOT VALID");
}

// Whether the file leaves a check's name to the server: it is the one the server gives it, and
// no other constraint of the schema has it.
bool check_named_by_server(const TableDef& table, const CheckConstraintDef& check) {
  return !check.name_shared && check.name == default_constraint_name(table.name, check.key_cols, "check");
}

// "alter table … add check …", with the constraint's name unless the server gives it.
void append_add_check(std::string& out, const std::string& qualified, const TableDef& table,
                      const CheckConstraintDef& check) {
  const std::string expression = check_expression(check.definition);
  if (check_named_by_server(table, check))
    out += fmt::format("\nalter table\t\t{}\n\tadd\t\tcheck {};\n", qualified, expression);
  else
    out += fmt::format("\nalter table\t\t{}\n\tadd\t\tconstraint\t{} check {};\n", qualified,
                       quote_ident(check.name), expression);
}

// "alter table … add unique …", with the constraint's name unless it is the default one.
void append_add_unique(std::string& out, const std::string& qualified, const TableDef& table,
                       const UniqueConstraintDef& unique) {
  const std::string body = unique_body(unique, "\t\t\t\t", "\t\t\t");
  if (unique.name == default_unique_name(table.name, unique))
    out += fmt::format("\nalter table\t\t{}\n\tadd\t\tunique {};\n", qualified, body);
  else
    out += fmt::format("\nalter table\t\t{}\n\tadd\t\tconstraint\t{} unique {};\n", qualified,
                       quote_ident(unique.name), body);
}

// Whether a unique constraint of a regular table is added after its create statement: when the
// primary key or an earlier unique constraint has the same columns, inside the create statement
// the server would make the two one.
bool unique_added_apart(const TableDef& table, size_t index) {
  const UniqueConstraintDef& unique = table.unique_constraints[index];
  if (unique.columns == table.primary_key) return true;
  for (size_t i = 0; i < index; ++i)
    if (table.unique_constraints[i].columns == unique.columns) return true;
  return false;
}

// The primary key's name when it is not the one the server chooses; empty otherwise (and for a
// record without a name).
std::string_view own_pk_name(const TableDef& table) {
  if (table.pk_name.empty() || table.pk_name == table.name + "_pkey") return {};
  return table.pk_name;
}

// " no inherit" for a NOT NULL constraint so marked; empty otherwise.
std::string_view no_inherit(const ColumnDef& column) {
  return column.not_null_no_inherit ? " no inherit" : "";
}

// The name a file gives a column's NOT NULL constraint: its own, or the default one where
// another constraint of the schema has it; none where the server gives it that name.
std::optional<std::string> written_not_null_name(const TableDef& table, const ColumnDef& column) {
  if (column.not_null_name) return *column.not_null_name;
  if (column.not_null_name_shared) return default_not_null_name(table.name, column.name);
  return std::nullopt;
}

// A column's nullability words: a NOT NULL marked NOT VALID is added after the table.
std::string nullability(const ColumnDef& column) {
  if (!column.not_null || !column.not_null_valid) return "null";
  return "not null" + std::string(no_inherit(column));
}

// "alter table … add not null …": the column's NOT NULL constraint with its name unless the
// server gives it, NO INHERIT and NOT VALID as marked.
void append_add_not_null(std::string& out, const std::string& qualified, const TableDef& table,
                         const ColumnDef& column) {
  const std::string_view validity = column.not_null_valid ? "" : " not valid";
  if (const std::optional<std::string> name = written_not_null_name(table, column))
    out += fmt::format("\nalter table\t\t{}\n\tadd\t\tconstraint\t{} not null {}{}{};\n", qualified,
                       quote_ident(*name), quote_ident(column.name), no_inherit(column), validity);
  else
    out += fmt::format("\nalter table\t\t{}\n\tadd\t\tnot null {}{}{};\n", qualified,
                       quote_ident(column.name), no_inherit(column), validity);
}

// The NOT NULL constraints marked NOT VALID, in column order.
void append_invalid_not_nulls(std::string& out, const std::string& qualified, const TableDef& table) {
  for (const ColumnDef& column : table.columns)
    if (column.not_null && !column.not_null_valid) append_add_not_null(out, qualified, table, column);
}

// A partition's own NOT NULL constraints (its record holds none it takes from its parent), in
// column order: "set not null" for a plain one, the constraint itself for one the file names,
// marked NO INHERIT or NOT VALID. Before its keys: a primary key would make a NOT NULL
// constraint of the server's name where there is none.
void append_partition_not_nulls(std::string& out, const std::string& qualified, const TableDef& table) {
  for (const ColumnDef& column : table.columns) {
    if (!column.not_null) continue;
    if (written_not_null_name(table, column) || !column.not_null_valid || column.not_null_no_inherit)
      append_add_not_null(out, qualified, table, column);
    else
      render_column_alter(out, table.schema, table.name, column.name, "set not null");
  }
}

// A partition made with `partition of` with a parent and a bound; any other table is written
// with its columns.
bool is_partition_form(const TableDef& table) {
  return table.is_partition && table.parent_table && table.partition_bound && !table.attached_apart;
}

// Whether the file renames the primary key a partition made with `partition of` takes from its
// parent: it has a name of its own.
bool renames_primary_key(const TableDef& table) {
  return is_partition_form(table) && !table.primary_key.empty() && !table.has_local_primary_key &&
         !table.pk_name.empty() && table.pk_name != server_primary_key_name(table.name);
}

// The renaming of the constraints the partition takes from its parent under names of their own,
// once made: its primary key (when `partition of` makes it), then the others.
void append_taken_constraint_names(std::string& out, const std::string& qualified, const TableDef& table) {
  auto rename = [&](std::string_view server_name, std::string_view name) {
    out += fmt::format("\nalter table\t\t{}\n\trename constraint\t{} to {};\n", qualified,
                       quote_ident(server_name), quote_ident(name));
  };
  if (renames_primary_key(table)) rename(server_primary_key_name(table.name), table.pk_name);
  for (const auto& [server_name, name] : table.taken_constraint_names) rename(server_name, name);
  for (const std::string& name : table.awaited_exclusion_names)
    out += fmt::format("\ncomment on constraint\t{} on {} is null;\n", quote_ident(name), qualified);
}

// The attachment of a partition written as a table of its own.
void append_attach(std::string& out, const std::string& qualified, const TableDef& table) {
  if (!table.attached_apart || !table.parent_table || !table.partition_bound) return;
  out += fmt::format("\nalter table\t\t{}\n\tattach partition\t{}\n\t{};\n", *table.parent_table, qualified,
                     format_partition_bound(*table.partition_bound));
  append_taken_constraint_names(out, qualified, table);
  for (const ColumnDef& column : table.columns)
    if (column.not_null && column.not_null_own_too) append_add_not_null(out, qualified, table, column);
}

// Whether the table's file makes the index `index`: the index of its primary key, or of one of
// the unique or exclusion constraints it writes. A partition's file writes a primary key that
// it takes from its parent only through `partition of`, which names the key's index
// "{table}_pkey".
bool file_makes_index(const TableDef& table, std::string_view index) {
  if (index.empty()) return false;
  if (!table.primary_key.empty() && table.pk_name == index)
    return !is_partition_form(table) || table.has_local_primary_key || index == table.name + "_pkey" ||
           renames_primary_key(table);
  for (const UniqueConstraintDef& unique : table.unique_constraints)
    if (unique.name == index) return true;
  for (const auto& [server_name, name] : table.taken_constraint_names)
    if (name == index) return true;
  for (const std::string& name : table.awaited_exclusion_names)
    if (name == index) return true;
  for (const ExclusionConstraintDef& exclusion : table.exclusion_constraints)
    if (exclusion.name == index) return true;
  return false;
}

// The replica identity unless it is the default, then the index the table is clustered on;
// an index only where the table's file makes it.
void append_replica_identity_and_cluster(std::string& out, const std::string& qualified,
                                         const TableDef& table) {
  switch (table.replica_identity) {
    case ReplicaIdentity::Default:
      break;
    case ReplicaIdentity::Full:
      out += fmt::format("\nalter table\t\t{}\n\treplica identity\tfull;\n", qualified);
      break;
    case ReplicaIdentity::Nothing:
      out += fmt::format("\nalter table\t\t{}\n\treplica identity\tnothing;\n", qualified);
      break;
    case ReplicaIdentity::Index:
      if (file_makes_index(table, table.replica_identity_index))
        out += fmt::format("\nalter table\t\t{}\n\treplica identity\tusing index {};\n", qualified,
                           quote_ident(table.replica_identity_index));
      break;
  }
  if (file_makes_index(table, table.cluster_index))
    out +=
        fmt::format("\nalter table\t\t{}\n\tcluster on\t{};\n", qualified, quote_ident(table.cluster_index));
}

// The column alterations: per column, storage, compression, statistics target and options.
void append_column_settings(std::string& out, const TableDef& table) {
  for (const ColumnDef& column : table.columns) {
    if (column.storage)
      render_column_alter(out, table.schema, table.name, column.name, "set storage " + *column.storage);
    if (column.compression)
      render_column_alter(out, table.schema, table.name, column.name,
                          "set compression " + *column.compression);
    if (column.statistics)
      render_column_alter(out, table.schema, table.name, column.name,
                          fmt::format("set statistics {}", *column.statistics));
    if (std::optional<std::string> options = format_storage_parameters(column.options, {}))
      render_column_alter(out, table.schema, table.name, column.name, "set (" + *options + ")");
  }
}

// The options of an identity column's sequence that differ from the ones the server chooses, as
// the list after "as identity" (" (start with 10 cycle)"); empty for none. The server names the
// sequence "{table}_{column}_seq" in the table's schema.
std::string identity_options(const TableDef& table, const ColumnDef& column, const SequenceDef& sequence) {
  std::vector<std::string> items;
  if (sequence.schema != table.schema || sequence.name != fmt::format("{}_{}_seq", table.name, column.name))
    items.push_back("sequence name " + qualified_name(sequence.schema, sequence.name));
  // the server makes the sequence logged or unlogged as its table
  if (sequence.unlogged != table.unlogged) items.emplace_back(sequence.unlogged ? "unlogged" : "logged");
  const SequenceLimits limits = default_sequence_limits(sequence.data_type, sequence.increment);
  if (sequence.start_value != (sequence.increment > 0 ? sequence.min_value : sequence.max_value))
    items.push_back(fmt::format("start with {}", sequence.start_value));
  if (sequence.increment != 1) items.push_back(fmt::format("increment by {}", sequence.increment));
  if (sequence.min_value != limits.min_value) items.push_back(fmt::format("minvalue {}", sequence.min_value));
  if (sequence.max_value != limits.max_value) items.push_back(fmt::format("maxvalue {}", sequence.max_value));
  if (sequence.cache_size != 1) items.push_back(fmt::format("cache {}", sequence.cache_size));
  if (sequence.is_cycle) items.emplace_back("cycle");
  if (items.empty()) return "";
  return " (" + join(items, " ") + ")";
}

// An expression as the file writes it: the server starts some (a CASE) on a line of its own,
// which a dump's statement does not keep.
std::string expression_text(std::string_view expression) {
  return std::string(trim_unicode(expression));
}

// A column default without a cast that changes nothing.
std::string default_text(const ColumnDef& column, std::string_view type_name) {
  return strip_redundant_cast(expression_text(*column.default_expr), type_name);
}

// The clause after a column's nullability: identity, generation or default; empty for none.
std::string column_clause(const TableDef& table, const ColumnDef& column, std::string_view type_name) {
  if (const auto* identity = std::get_if<generation::Identity>(&column.generation))
    return fmt::format("generated {} as identity{}", identity->always ? "always" : "by default",
                       identity->sequence ? identity_options(table, column, *identity->sequence) : "");
  if (const auto* generated = std::get_if<generation::Generated>(&column.generation))
    return fmt::format("generated always as ({}) {}", expression_text(generated->expression),
                       generated->is_virtual ? "virtual" : "stored");
  if (column.default_expr) return "default " + default_text(column, type_name);
  return "";
}

// The words that begin the create statement, up to the table's name.
std::string_view create_words(const TableDef& table) {
  return table.unlogged ? "create unlogged table\t" : "create table\t\t";
}

// The partition key and the storage parameters of the create statement, then its end.
void append_create_tail(std::string& out, const TableDef& table) {
  if (table.is_partitioned && table.partition_key)
    out += "\n\tpartition by\t" + lower_head_before_paren(*table.partition_key);
  if (std::optional<std::string> with = format_storage_parameters(table.reloptions, table.toast_reloptions))
    out += "\n\twith\t\t(" + *with + ")";
  out += ";\n";
}

void append_regular_create(std::string& out, const std::string& qualified, const TableDef& table) {
  out += fmt::format("{}{} (\n", create_words(table), qualified);

  // Each column's type, and the text that stands for it: the type and its collation.
  std::vector<std::string> type_names;
  std::vector<std::string> type_texts;
  type_names.reserve(table.columns.size());
  type_texts.reserve(table.columns.size());
  size_t widest_name = 0;
  size_t widest_type = 0;
  for (const ColumnDef& column : table.columns) {
    type_names.push_back(canonical_type_name(column.data_type));
    type_texts.push_back(type_names.back() + (column.collation ? " collate " + *column.collation : ""));
    widest_name = std::max(widest_name, quote_ident(column.name).size());
    widest_type = std::max(widest_type, type_texts.back().size());
  }
  const size_t name_stop = tab_stop_after(widest_name);
  const size_t type_stop = tab_stop_after(widest_type);

  // The items of the create statement, columns first, then the constraints; a "," after every
  // item but the last.
  std::vector<std::string> items;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& column = table.columns[i];
    const std::string& type_text = type_texts[i];
    const std::string null_word = nullability(column);
    const std::string name = quote_ident(column.name);
    std::string line = "\t\t\t\t" + name + pad_to(name.size(), name_stop) + type_text +
                       pad_to(type_text.size(), type_stop) + null_word;
    const std::string clause = column_clause(table, column, type_names[i]);
    if (!clause.empty()) line += pad_to(null_word.size(), 16) + clause;
    items.push_back(std::move(line));
  }

  const std::string item_indent(8, '\t');
  const std::string close_indent(7, '\t');
  if (!table.primary_key.empty()) {
    const std::string_view name = own_pk_name(table);
    items.push_back((name.empty() ? std::string("\t\t\t\tprimary key\t\t")
                                  : fmt::format("\t\t\t\tconstraint\t\t{} primary key ", quote_ident(name))) +
                    render_key_columns(table.primary_key, item_indent, close_indent,
                                       overlaps_suffix(table.pk_without_overlaps)) +
                    index_parameters(table.pk_include, table.pk_options, item_indent, close_indent) +
                    deferrability(table.pk_deferrable, table.pk_deferred));
  }
  for (size_t i = 0; i < table.unique_constraints.size(); ++i) {
    const UniqueConstraintDef& unique = table.unique_constraints[i];
    if (unique_added_apart(table, i)) continue;
    const std::string body = unique_body(unique, item_indent, close_indent);
    if (unique.name == default_unique_name(table.name, unique))
      items.push_back("\t\t\t\tunique\t\t\t" + body);
    else
      items.push_back(fmt::format("\t\t\t\tconstraint\t\t{} unique {}", quote_ident(unique.name), body));
  }
  for (const CheckConstraintDef& check : table.check_constraints) {
    if (is_not_valid(check)) continue;
    const std::string expression = check_expression(check.definition);
    if (check_named_by_server(table, check))
      items.push_back("\t\t\t\tcheck\t\t\t" + expression);
    else
      items.push_back(fmt::format("\t\t\t\tconstraint\t\t{} check {}", quote_ident(check.name), expression));
  }
  for (const ExclusionConstraintDef& exclusion : table.exclusion_constraints)
    items.push_back(
        fmt::format("\t\t\t\tconstraint\t\t{} {}", quote_ident(exclusion.name), exclusion_text(exclusion)));
  // A NOT NULL constraint the file names joins the column's NOT NULL.
  for (const ColumnDef& column : table.columns) {
    if (!column.not_null || !column.not_null_valid) continue;
    if (const std::optional<std::string> name = written_not_null_name(table, column))
      items.push_back(fmt::format("\t\t\t\tconstraint\t\t{} not null {}{}", quote_ident(*name),
                                  quote_ident(column.name), no_inherit(column)));
  }

  for (size_t i = 0; i < items.size(); ++i) {
    out += items[i];
    if (i + 1 < items.size()) out += ",";
    out += "\n";
  }
  out += "\t\t\t)";
  append_create_tail(out, table);

  for (size_t i = 0; i < table.unique_constraints.size(); ++i)
    if (unique_added_apart(table, i)) append_add_unique(out, qualified, table, table.unique_constraints[i]);
  for (const CheckConstraintDef& check : table.check_constraints)
    if (is_not_valid(check)) append_add_check(out, qualified, table, check);
  append_invalid_not_nulls(out, qualified, table);
  append_column_settings(out, table);
  append_replica_identity_and_cluster(out, qualified, table);
}

void append_partition_create(std::string& out, const std::string& qualified, const TableDef& table) {
  out += fmt::format("{}{}\n\tpartition of\t{}\t{}", create_words(table), qualified,
                     *table.parent_table + "\n", format_partition_bound(*table.partition_bound));
  append_create_tail(out, table);
  append_partition_not_nulls(out, qualified, table);
  append_taken_constraint_names(out, qualified, table);

  const std::string item_indent(4, '\t');
  const std::string close_indent(3, '\t');
  if (!table.primary_key.empty() && table.has_local_primary_key) {
    const std::string_view name = own_pk_name(table);
    out += fmt::format("\nalter table\t\t{}\n\tadd\t\t{}primary key {}{}{};\n", qualified,
                       name.empty() ? std::string() : fmt::format("constraint\t{} ", quote_ident(name)),
                       render_key_columns(table.primary_key, item_indent, close_indent,
                                          overlaps_suffix(table.pk_without_overlaps)),
                       index_parameters(table.pk_include, table.pk_options, item_indent, close_indent),
                       deferrability(table.pk_deferrable, table.pk_deferred));
  }
  for (const UniqueConstraintDef& unique : table.unique_constraints)
    append_add_unique(out, qualified, table, unique);
  // The partition's own checks and exclusion constraints: the record holds none it takes from
  // its parent.
  for (const CheckConstraintDef& check : table.check_constraints)
    append_add_check(out, qualified, table, check);
  for (const ExclusionConstraintDef& exclusion : table.exclusion_constraints)
    out += fmt::format("\nalter table\t\t{}\n\tadd\t\tconstraint\t{} {};\n", qualified,
                       quote_ident(exclusion.name), exclusion_text(exclusion));
  // The defaults in which the partition differs from its parent, whose defaults it takes.
  for (const ColumnDef& column : table.columns) {
    if (!column.default_expr || !std::holds_alternative<generation::None>(column.generation)) continue;
    if (*column.default_expr == kDroppedDefault)
      render_column_alter(out, table.schema, table.name, column.name, "drop default");
    else
      render_column_alter(out, table.schema, table.name, column.name,
                          "set default " + default_text(column, canonical_type_name(column.data_type)));
  }
  // Its own column settings: the record holds storage and compression only where they differ
  // from the parent's.
  append_column_settings(out, table);
  // Neither is taken from the parent.
  append_replica_identity_and_cluster(out, qualified, table);
}

}  // namespace

// ---- Partition columns ----------------------------------------------------------------------

std::optional<std::string> partition_column_default(const std::optional<std::string>& own,
                                                    const std::optional<std::string>& parent) {
  const bool has_own = own && *own != kDroppedDefault;
  const bool parent_has = parent && *parent != kDroppedDefault;
  if (has_own) {
    if (parent_has && *own == *parent) return std::nullopt;
    return own;
  }
  if (parent_has) return std::string(kDroppedDefault);
  return std::nullopt;
}

std::optional<std::string> partition_column_setting(const std::optional<std::string>& own,
                                                    const std::optional<std::string>& parent) {
  if (own == parent) return std::nullopt;
  if (own) return own;
  return std::string(kDefaultSetting);
}

// ---- Constraint names -----------------------------------------------------------------------

std::string default_not_null_name(std::string_view table, std::string_view column) {
  return fmt::format("{}_{}_not_null", table, column);
}

void add_taken_constraint_name(TableDef& table, std::string server_name, std::string name) {
  if (server_name == name) return;
  auto& names = table.taken_constraint_names;
  auto at = std::lower_bound(names.begin(), names.end(), name,
                             [](const auto& entry, const std::string& n) { return entry.second < n; });
  names.emplace(at, std::move(server_name), std::move(name));
}

void add_taken_exclusion(TableDef& table, const ExclusionConstraintDef& exclusion, bool parent_added_apart) {
  std::optional<std::string> server_name = server_exclusion_name(table.name, exclusion.definition);
  if (server_name && *server_name != exclusion.name) {
    add_taken_constraint_name(table, std::move(*server_name), exclusion.name);
    return;
  }
  if (!parent_added_apart) return;
  auto& names = table.awaited_exclusion_names;
  names.insert(std::lower_bound(names.begin(), names.end(), exclusion.name), exclusion.name);
}

// ---- Rendering ------------------------------------------------------------------------------

std::string exclusion_text(const ExclusionConstraintDef& exclusion) {
  return replace_in_code(replace_in_code(exclusion.definition, "EXCLUDE ", "exclude "), "USING ", "using ");
}

std::string check_expression(std::string_view definition) {
  constexpr std::string_view kPrefix = "CHECK ";
  if (definition.size() > 5 && definition.starts_with(kPrefix))
    return std::string(trim_unicode(definition.substr(kPrefix.size())));
  return std::string(definition);
}

std::string render_key_columns(std::span<const std::string> columns, std::string_view item_indent,
                               std::string_view close_indent, std::string_view last_suffix) {
  if (columns.size() == 1) return fmt::format("({}{})", quote_ident(columns.front()), last_suffix);
  std::string out = "(\n";
  for (size_t i = 0; i < columns.size(); ++i) {
    out += fmt::format("{}{}", item_indent, quote_ident(columns[i]));
    if (i + 1 < columns.size())
      out += ",";
    else
      out += last_suffix;
    out += "\n";
  }
  out += close_indent;
  out += ")";
  return out;
}

void render_column_alter(std::string& out, std::string_view schema, std::string_view table,
                         std::string_view column, std::string_view action) {
  out += fmt::format("\nalter table\t\t{}\n\talter column\t{} {};\n", qualified_name(schema, table),
                     quote_ident(column), action);
}

void render_row_security(std::string& out, std::string_view schema, std::string_view table, bool force) {
  out += fmt::format("\nalter table\t\t{}\n\tenable\t\trow level security;\n", qualified_name(schema, table));
  if (force)
    out +=
        fmt::format("\nalter table\t\t{}\n\tforce\t\trow level security;\n", qualified_name(schema, table));
}

void render_constraint_comment(std::string& out, std::string_view name, std::string_view qualified_table,
                               const std::optional<std::string>& comment) {
  if (!comment) return;
  out += fmt::format("\ncomment on constraint\t{}\n\ton\t\t{}\n\tis\t\t{};\n", quote_ident(name),
                     qualified_table, quote_literal(*comment));
}

void render_index_comment(std::string& out, std::string_view schema, std::string_view index,
                          const std::optional<std::string>& comment) {
  if (!comment) return;
  out += fmt::format("\ncomment on index\t{}\n\tis\t\t{};\n", qualified_name(schema, index),
                     quote_literal(*comment));
}

void render_table_comments(std::string& out, std::string_view qualified, const TableDef& table) {
  if (table.comment)
    out += fmt::format("\ncomment on table\t{}\n\tis\t\t{};\n", qualified, quote_literal(*table.comment));
  for (const auto& [column, comment] : table.column_comments)
    out += fmt::format("\ncomment on column\t{}.{}\n\tis\t\t{};\n", qualified, quote_ident(column),
                       quote_literal(comment));
  for (const ColumnDef& column : table.columns) {
    const auto* identity = std::get_if<generation::Identity>(&column.generation);
    if (identity && identity->sequence && identity->sequence->comment)
      out += fmt::format("\ncomment on sequence\t{}\n\tis\t\t{};\n",
                         qualified_name(identity->sequence->schema, identity->sequence->name),
                         quote_literal(*identity->sequence->comment));
  }
  if (!table.primary_key.empty()) render_constraint_comment(out, table.pk_name, qualified, table.pk_comment);
  for (const UniqueConstraintDef& unique : table.unique_constraints)
    render_constraint_comment(out, unique.name, qualified, unique.comment);
  for (const CheckConstraintDef& check : table.check_constraints)
    render_constraint_comment(out, check.name, qualified, check.comment);
  for (const ExclusionConstraintDef& exclusion : table.exclusion_constraints)
    render_constraint_comment(out, exclusion.name, qualified, exclusion.comment);
  for (const ColumnDef& column : table.columns)
    if (column.not_null)
      render_constraint_comment(out,
                                column.not_null_name.value_or(default_not_null_name(table.name, column.name)),
                                qualified, column.not_null_comment);
  // The indexes behind the key and exclusion constraints, which have the constraints' names.
  auto index_comment = [&](std::string_view index, const std::optional<std::string>& comment) {
    render_index_comment(out, table.schema, index, comment);
  };
  if (!table.primary_key.empty()) index_comment(table.pk_name, table.pk_index_comment);
  for (const UniqueConstraintDef& unique : table.unique_constraints) index_comment(unique.name, unique.index_comment);
  for (const ExclusionConstraintDef& exclusion : table.exclusion_constraints)
    index_comment(exclusion.name, exclusion.index_comment);
}

std::string render_table(const RenderOptions& options, const TableDef& table) {
  const std::string qualified = qualified_name(table.schema, table.name);
  std::string out;
  if (is_partition_form(table)) {
    append_partition_create(out, qualified, table);
  } else {
    append_regular_create(out, qualified, table);
    append_attach(out, qualified, table);
  }
  if (!options.no_owner) out += owner_line("table", qualified, table.owner);
  // A sequence and the table that owns it have one owner: the tie follows the owner statement.
  for (const ColumnDef& column : table.columns)
    for (const std::string& sequence : column.owned_sequences)
      out += fmt::format("\nalter sequence\t\t{}\n\towned by\t{}.{};\n",
                         qualified_name(table.schema, sequence), qualified, quote_ident(column.name));
  append_privileges(table.privileges, "table", qualified, out);
  render_table_comments(out, qualified, table);
  if (table.row_security) render_row_security(out, table.schema, table.name, table.force_row_security);
  return out;
}

}  // namespace kt
