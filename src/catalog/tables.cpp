#include "catalog/tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

#include "batches.h"
#include "catalog/mod.h"
#include "catalog/privileges.h"
#include "catalog/sequences.h"
#include "exclusions.h"
#include "format.h"
#include "text.h"

namespace kt {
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

// The expression of a check definition: without its leading "CHECK " and trimmed.
std::string check_expression(std::string_view definition) {
  constexpr std::string_view kPrefix = "CHECK ";
  if (definition.size() > 5 && definition.starts_with(kPrefix))
    return std::string(trim_unicode(definition.substr(kPrefix.size())));
  return std::string(definition);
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

// An exclusion definition with its key words in lower case (outside quotes: literals and names
// keep theirs).
std::string exclusion_text(const ExclusionConstraintDef& exclusion) {
  return replace_in_code(replace_in_code(exclusion.definition, "EXCLUDE ", "exclude "), "USING ", "using ");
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

// A column's nullability words: a NOT NULL marked NOT VALID is added after the table.
std::string nullability(const ColumnDef& column) {
  if (!column.not_null || !column.not_null_valid) return "null";
  return "not null" + std::string(no_inherit(column));
}

// "alter table … add not null …": the column's NOT NULL constraint with its name unless it is
// the server's, NO INHERIT and NOT VALID as marked.
void append_add_not_null(std::string& out, const std::string& qualified, const ColumnDef& column) {
  const std::string_view validity = column.not_null_valid ? "" : " not valid";
  if (column.not_null_name)
    out += fmt::format("\nalter table\t\t{}\n\tadd\t\tconstraint\t{} not null {}{}{};\n", qualified,
                       quote_ident(*column.not_null_name), quote_ident(column.name), no_inherit(column),
                       validity);
  else
    out += fmt::format("\nalter table\t\t{}\n\tadd\t\tnot null {}{}{};\n", qualified,
                       quote_ident(column.name), no_inherit(column), validity);
}

// The NOT NULL constraints marked NOT VALID, in column order.
void append_invalid_not_nulls(std::string& out, const std::string& qualified, const TableDef& table) {
  for (const ColumnDef& column : table.columns)
    if (column.not_null && !column.not_null_valid) append_add_not_null(out, qualified, column);
}

// A partition's own NOT NULL constraints (its record holds none it takes from its parent), in
// column order: "set not null" for a plain one, the constraint itself for one of a name of its
// own, marked NO INHERIT or NOT VALID. Before its keys: a primary key would make a NOT NULL
// constraint of the server's name where there is none.
void append_partition_not_nulls(std::string& out, const std::string& qualified, const TableDef& table) {
  for (const ColumnDef& column : table.columns) {
    if (!column.not_null) continue;
    if (column.not_null_name || !column.not_null_valid || column.not_null_no_inherit)
      append_add_not_null(out, qualified, column);
    else
      render_column_alter(out, table.schema, table.name, column.name, "set not null");
  }
}

// A partition made with `partition of` with a parent and a bound; any other table is written
// with its columns.
bool is_partition_form(const TableDef& table) {
  return table.is_partition && table.parent_table && table.partition_bound;
}

// Whether the table's file makes the index `index`: the index of its primary key, or of one of
// the unique or exclusion constraints it writes. A partition's file writes a primary key that
// it takes from its parent only through `partition of`, which names the key's index
// "{table}_pkey".
bool file_makes_index(const TableDef& table, std::string_view index) {
  if (index.empty()) return false;
  if (!table.primary_key.empty() && table.pk_name == index)
    return !is_partition_form(table) || table.has_local_primary_key || index == table.name + "_pkey";
  for (const UniqueConstraintDef& unique : table.unique_constraints)
    if (unique.name == index) return true;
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
  // A NOT NULL constraint of a name of its own joins the column's NOT NULL.
  for (const ColumnDef& column : table.columns)
    if (column.not_null && column.not_null_valid && column.not_null_name)
      items.push_back(fmt::format("\t\t\t\tconstraint\t\t{} not null {}{}",
                                  quote_ident(*column.not_null_name), quote_ident(column.name),
                                  no_inherit(column)));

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

// ---- Catalog queries ------------------------------------------------------------------------

// The where clause of a detail query: the shared table filter, then the query's own
// conditions, each on an "and" line.
std::string detail_where(const OidSelection& selection, std::initializer_list<std::string_view> conditions) {
  std::string sql = "\twhere\t\t" + tables_query_filter() + "\n" + selection.condition("\"c\".\"oid\"");
  for (std::string_view condition : conditions) sql += fmt::format("\t\tand\t{}\n", condition);
  return sql;
}

constexpr std::string_view kJoinNamespace =
    "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
    "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n";

// The constraints of the tables: "con" joined to its table "c" and that table's namespace.
constexpr std::string_view kFromConstraints =
    "\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"con\"\n"
    "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
    "\t\ton\t\"c\".\"oid\" = \"con\".\"conrelid\"\n";

// The names of the unique constraint's columns joined with "_" in the order of its column list
// (the default name is made of them); NULL for a constraint of another kind.
constexpr std::string_view kKeyColsColumn =
    "\t\t\tcase when \"con\".\"contype\" = 'u' then (\n"
    "\t\t\t\tselect\t\t\t\"string_agg\" (\"a\".\"attname\", '_' order by \"array_position\" "
    "(\"con\".\"conkey\", \"a\".\"attnum\"))\n"
    "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
    "\t\t\t\t\twhere\t\t\"a\".\"attrelid\" = \"con\".\"conrelid\"\n"
    "\t\t\t\t\t\tand\t\"a\".\"attnum\" = any (\"con\".\"conkey\")\n"
    "\t\t\t) end \"key_cols\"";

// The column a check is named after by default: the one column of its expression (a
// constraint's column list holds each column once); NULL for a check of no column, of the
// whole row or of several columns.
constexpr std::string_view kCheckColumnColumn =
    "\t\t\t(\n"
    "\t\t\t\tselect\t\t\t\"a\".\"attname\"\n"
    "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
    "\t\t\t\t\twhere\t\t\"a\".\"attrelid\" = \"con\".\"conrelid\"\n"
    "\t\t\t\t\t\tand\t\"cardinality\" (\"con\".\"conkey\") = 1\n"
    "\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"con\".\"conkey\"[1]\n"
    "\t\t\t) \"key_cols\"";

std::string column_rows_query(const OidSelection& selection) {
  return std::string(
             "\n"
             "select\t\t\t\"a\".\"attname\",\n"
             "\t\t\t\"format_type\" (\"a\".\"atttypid\", \"a\".\"atttypmod\") \"type\",\n"
             "\t\t\t\"a\".\"attnotnull\",\n"
             "\t\t\t\"pg_get_expr\" (\"d\".\"adbin\", \"d\".\"adrelid\") \"default_expr\",\n"
             "\t\t\t\"a\".\"attidentity\"::text,\n"
             "\t\t\t\"a\".\"attgenerated\"::text,\n"
             "\t\t\t\"a\".\"attstorage\"::text,\n"
             "\t\t\t\"t\".\"typstorage\"::text,\n"
             "\t\t\t\"a\".\"attcompression\"::text,\n"
             "\t\t\t\"a\".\"attstattarget\"::int4,\n"
             "\t\t\t\"a\".\"attoptions\",\n"
             "\t\t\t\"c\".\"oid\"::int4 \"relid\",\n"
             "\t\t\t(\n"
             "\t\t\t\tselect\t\t\t\"pg_get_expr\" (\"pd\".\"adbin\", \"pd\".\"adrelid\")\n"
             "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"i\"\n"
             "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"pa\"\n"
             "\t\t\t\t\t\ton\t\"pa\".\"attrelid\" = \"i\".\"inhparent\"\n"
             "\t\t\t\t\t\tand\t\"pa\".\"attname\" = \"a\".\"attname\"\n"
             "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attrdef\" \"pd\"\n"
             "\t\t\t\t\t\ton\t\"pd\".\"adrelid\" = \"pa\".\"attrelid\"\n"
             "\t\t\t\t\t\tand\t\"pd\".\"adnum\" = \"pa\".\"attnum\"\n"
             "\t\t\t\t\twhere\t\t\"i\".\"inhrelid\" = \"c\".\"oid\"\n"
             "\t\t\t\t\t\tand\t\"c\".\"relispartition\"\n"
             "\t\t\t\t\t\tand\t\"pa\".\"attgenerated\" = ''\n"
             "\t\t\t) \"parent_default\",\n"
             "\t\t\t\"pa\".\"attstorage\"::text \"parent_storage\",\n"
             "\t\t\t\"pa\".\"attcompression\"::text \"parent_compression\",\n"
             "\t\t\t\"pa\".\"attnotnull\" \"parent_not_null\",\n"
             "\t\t\tnullif (\"a\".\"attcollation\", \"t\".\"typcollation\")::regcollation::text "
             "\"collation\",\n"
             "\t\t\t\"sn\".\"nspname\" \"identity_schema\",\n"
             "\t\t\t\"sc\".\"relname\" \"identity_name\",\n"
             "\t\t\t\"seq\".\"seqtypid\"::regtype::text \"identity_type\",\n"
             "\t\t\t\"seq\".\"seqstart\" \"identity_start\",\n"
             "\t\t\t\"seq\".\"seqincrement\" \"identity_increment\",\n"
             "\t\t\t\"seq\".\"seqmin\" \"identity_min\",\n"
             "\t\t\t\"seq\".\"seqmax\" \"identity_max\",\n"
             "\t\t\t\"seq\".\"seqcache\" \"identity_cache\",\n"
             "\t\t\t\"seq\".\"seqcycle\" \"identity_cycle\",\n"
             "\t\t\t\"sc\".\"relpersistence\" = 'u' \"identity_unlogged\",\n"
             "\t\t\t\"obj_description\" (\"sc\".\"oid\", 'pg_class') \"identity_comment\",\n"
             "\t\t\t\"os\".\"names\" \"owned_sequences\",\n" +
             description_column("pg_catalog.pg_class", "\"a\".\"attrelid\"", "\"a\".\"attnum\"") +
             " \"comment\"\n"
             "\tfrom\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
             "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
             "\t\ton\t\"c\".\"oid\" = \"a\".\"attrelid\"\n") +
         std::string(kJoinNamespace) +
         "\tjoin\t\t\"pg_catalog\".\"pg_type\" \"t\"\n"
         "\t\ton\t\"t\".\"oid\" = \"a\".\"atttypid\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_attrdef\" \"d\"\n"
         "\t\ton\t\"d\".\"adrelid\" = \"a\".\"attrelid\"\n"
         "\t\tand\t\"d\".\"adnum\" = \"a\".\"attnum\"\n"
         // a partition has exactly one parent
         "\tleft join\t\"pg_catalog\".\"pg_inherits\" \"pi\"\n"
         "\t\ton\t\"pi\".\"inhrelid\" = \"c\".\"oid\"\n"
         "\t\tand\t\"c\".\"relispartition\"\n"
         "\tleft join\t\"pg_catalog\".\"pg_attribute\" \"pa\"\n"
         "\t\ton\t\"pa\".\"attrelid\" = \"pi\".\"inhparent\"\n"
         "\t\tand\t\"pa\".\"attname\" = \"a\".\"attname\"\n"
         // the sequence of an identity column depends on the column internally
         "\tleft join\t(\n"
         "\t\t\"pg_catalog\".\"pg_depend\" \"sd\"\n"
         "\t\tjoin\t\"pg_catalog\".\"pg_sequence\" \"seq\"\n"
         "\t\t\ton\t\"seq\".\"seqrelid\" = \"sd\".\"objid\"\n"
         "\t\tjoin\t\"pg_catalog\".\"pg_class\" \"sc\"\n"
         "\t\t\ton\t\"sc\".\"oid\" = \"seq\".\"seqrelid\"\n"
         "\t\tjoin\t\"pg_catalog\".\"pg_namespace\" \"sn\"\n"
         "\t\t\ton\t\"sn\".\"oid\" = \"sc\".\"relnamespace\"\n"
         "\t)\n"
         "\t\ton\t\"sd\".\"classid\" = 'pg_catalog.pg_class'::regclass\n"
         "\t\tand\t\"sd\".\"refclassid\" = 'pg_catalog.pg_class'::regclass\n"
         "\t\tand\t\"sd\".\"refobjid\" = \"a\".\"attrelid\"\n"
         "\t\tand\t\"sd\".\"refobjsubid\" = \"a\".\"attnum\"\n"
         "\t\tand\t\"sd\".\"deptype\" = 'i'\n"
         // the sequences a column owns, by column: from the few sequences to their columns
         "\tleft join\t(\n"
         "\t\tselect\t\t\t\"od\".\"refobjid\",\n"
         "\t\t\t\t\"od\".\"refobjsubid\",\n"
         "\t\t\t\t\"array_agg\" (\"oc\".\"relname\" order by \"oc\".\"relname\") \"names\"\n"
         "\t\t\tfrom\t\t\"pg_catalog\".\"pg_sequence\" \"sq\"\n"
         "\t\t\tjoin\t\t\"pg_catalog\".\"pg_class\" \"oc\"\n"
         "\t\t\t\ton\t\"oc\".\"oid\" = \"sq\".\"seqrelid\"\n"
         "\t\t\tjoin\t\t\"pg_catalog\".\"pg_depend\" \"od\"\n"
         "\t\t\t\ton\t\"od\".\"classid\" = 'pg_catalog.pg_class'::regclass\n"
         "\t\t\t\tand\t\"od\".\"objid\" = \"sq\".\"seqrelid\"\n"
         "\t\t\t\tand\t\"od\".\"refclassid\" = 'pg_catalog.pg_class'::regclass\n"
         "\t\t\t\tand\t\"od\".\"deptype\" = 'a'\n"
         "\t\t\twhere\t\t\"oc\".\"relkind\" = 'S'\n"
         "\t\t\tgroup by\t\"od\".\"refobjid\", \"od\".\"refobjsubid\"\n"
         "\t) \"os\"\n"
         "\t\ton\t\"os\".\"refobjid\" = \"a\".\"attrelid\"\n"
         "\t\tand\t\"os\".\"refobjsubid\" = \"a\".\"attnum\"\n" +
         detail_where(selection, {"\"a\".\"attnum\" > 0", "not \"a\".\"attisdropped\""}) +
         "\torder by\t\"c\".\"oid\", \"a\".\"attnum\"\n";
}

// The INCLUDE columns of the index "i", in index order; NULL when it has none.
constexpr std::string_view kIncludeColumn =
    "\t\t\tcase when \"i\".\"indnatts\" > \"i\".\"indnkeyatts\" then (\n"
    "\t\t\t\tselect\t\t\t\"array_agg\" (\"a\".\"attname\" order by \"x\".\"ord\")\n"
    "\t\t\t\t\tfrom\t\t\"unnest\" (\"i\".\"indkey\"::int2[]) with ordinality \"x\" (\"attnum\", \"ord\")\n"
    "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
    "\t\t\t\t\t\ton\t\"a\".\"attrelid\" = \"i\".\"indrelid\"\n"
    "\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"x\".\"attnum\"\n"
    "\t\t\t\t\twhere\t\t\"x\".\"ord\" > \"i\".\"indnkeyatts\"\n"
    "\t\t\t) end \"include\"";

// The index "i" of the constraint "con" and that index's relation "ci".
constexpr std::string_view kJoinConstraintIndex =
    "\tjoin\t\t\"pg_catalog\".\"pg_index\" \"i\"\n"
    "\t\ton\t\"i\".\"indexrelid\" = \"con\".\"conindid\"\n"
    "\tjoin\t\t\"pg_catalog\".\"pg_class\" \"ci\"\n"
    "\t\ton\t\"ci\".\"oid\" = \"con\".\"conindid\"\n";

// The flag of a temporal key (PostgreSQL 18: WITHOUT OVERLAPS, PERIOD) of the constraint "con",
// as the select item "without_overlaps"; false before.
std::string period_column(bool has_periods) {
  return has_periods ? "\t\t\t\"con\".\"conperiod\" \"without_overlaps\""
                     : "\t\t\tfalse \"without_overlaps\"";
}

// The comment on the constraint "con", as the select item "comment".
std::string constraint_comment_column() {
  return description_column("pg_catalog.pg_constraint", "\"con\".\"oid\"") + " \"comment\"";
}

// The comment on the index of the constraint "con" (none for a check), as the select item
// "index_comment".
std::string constraint_index_comment_column() {
  return description_column("pg_catalog.pg_class", "\"con\".\"conindid\"") + " \"index_comment\"";
}

// The primary key and the local unique constraints, told apart by "contype" ('p' or 'u'), with
// their columns in key order and their indexes' parameters.
std::string key_constraints_query(bool has_periods, const OidSelection& selection) {
  return std::string(
             "\n"
             "select\t\t\t\"c\".\"oid\"::int4 \"relid\",\n"
             "\t\t\t\"con\".\"contype\"::text,\n"
             "\t\t\t\"con\".\"conname\",\n") +
         std::string(kKeyColsColumn) +
         ",\n"
         // each name one index lookup, not a hash join per constraint
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"array_agg\" ((\n"
         "\t\t\t\t\t\t\t\tselect\t\"a\".\"attname\"\n"
         "\t\t\t\t\t\t\t\tfrom\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
         "\t\t\t\t\t\t\t\twhere\t\"a\".\"attrelid\" = \"con\".\"conrelid\"\n"
         "\t\t\t\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"x\".\"attnum\"\n"
         "\t\t\t\t\t\t\t) order by \"x\".\"ord\")\n"
         "\t\t\t\t\tfrom\t\t\"unnest\" (\"con\".\"conkey\") with ordinality \"x\" (\"attnum\", \"ord\")\n"
         "\t\t\t) \"columns\",\n"
         "\t\t\t\"con\".\"condeferrable\",\n"
         "\t\t\t\"con\".\"condeferred\",\n"
         "\t\t\t\"con\".\"conislocal\",\n" +
         std::string(kIncludeColumn) +
         ",\n"
         "\t\t\t\"i\".\"indnullsnotdistinct\",\n"
         "\t\t\t\"ci\".\"reloptions\" \"options\",\n" +
         period_column(has_periods) + ",\n" + constraint_comment_column() + ",\n" +
         constraint_index_comment_column() + "\n" +
         std::string(kFromConstraints) + std::string(kJoinNamespace) + std::string(kJoinConstraintIndex) +
         detail_where(
             selection,
             {"(\"con\".\"contype\" = 'p' or \"con\".\"contype\" = 'u' and \"con\".\"conislocal\")"}) +
         "\torder by\t\"c\".\"oid\", \"con\".\"conname\"\n";
}

// The check constraints and the local exclusion constraints, told apart by "contype" ('c' or
// 'x'): both come with their definitions.
std::string check_and_exclusion_constraints_query(const OidSelection& selection) {
  return std::string(
             "\n"
             "select\t\t\t\"c\".\"oid\"::int4 \"relid\",\n"
             "\t\t\t\"con\".\"contype\"::text,\n"
             "\t\t\t\"con\".\"conname\",\n"
             "\t\t\t\"pg_get_constraintdef\" (\"con\".\"oid\") \"def\",\n") +
         std::string(kCheckColumnColumn) +
         ",\n"
         "\t\t\t\"con\".\"conislocal\",\n"
         // a check of its own whose name another constraint of the schema has, the copies
         // that tables take from their parents aside
         "\t\t\t\"con\".\"conislocal\" and exists (\n"
         "\t\t\t\tselect\t\t\t1\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_constraint\" \"o\"\n"
         "\t\t\t\t\twhere\t\t\"o\".\"conname\" = \"con\".\"conname\"\n"
         "\t\t\t\t\t\tand\t\"o\".\"connamespace\" = \"con\".\"connamespace\"\n"
         "\t\t\t\t\t\tand\t\"o\".\"oid\" <> \"con\".\"oid\"\n"
         "\t\t\t\t\t\tand\t\"o\".\"conislocal\"\n"
         "\t\t\t) \"name_shared\",\n" +
         constraint_comment_column() + ",\n" + constraint_index_comment_column() + "\n" +
         std::string(kFromConstraints) + std::string(kJoinNamespace) +
         detail_where(
             selection,
             {"(\"con\".\"contype\" = 'c' or \"con\".\"contype\" = 'x' and \"con\".\"conislocal\")"}) +
         "\torder by\t\"c\".\"oid\", \"con\".\"conname\"\n";
}

// PostgreSQL 18 keeps a column's NOT NULL as a constraint (contype 'n') on that one column;
// earlier servers have no such rows.
std::string not_null_constraints_query(const OidSelection& selection) {
  return std::string(
             "\n"
             "select\t\t\t\"c\".\"oid\"::int4 \"relid\",\n"
             "\t\t\t\"a\".\"attname\",\n"
             "\t\t\t\"con\".\"conname\",\n"
             "\t\t\t\"con\".\"convalidated\",\n"
             "\t\t\t\"con\".\"connoinherit\",\n") +
         constraint_comment_column() + "\n" + std::string(kFromConstraints) + std::string(kJoinNamespace) +
         "\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
         "\t\ton\t\"a\".\"attrelid\" = \"con\".\"conrelid\"\n"
         "\t\tand\t\"a\".\"attnum\" = \"con\".\"conkey\"[1]\n" +
         detail_where(selection, {"\"con\".\"contype\" = 'n'"});
}

// ---- Row folds ------------------------------------------------------------------------------

std::optional<std::string> storage_word(std::string_view code) {
  if (code == "p") return "plain";
  if (code == "m") return "main";
  if (code == "e") return "external";
  if (code == "x") return "extended";
  return std::nullopt;
}

std::optional<std::string> compression_word(std::string_view code) {
  if (code == "p") return "pglz";
  if (code == "l") return "lz4";
  return std::nullopt;
}

// The storage word of a column whose storage `code` differs from its type's (`type_code`);
// absent for the type's own.
std::optional<std::string> storage_setting(std::string_view code, std::string_view type_code) {
  if (code == type_code) return std::nullopt;
  return storage_word(code);
}

// A partition's column as the partition has it of its own: the default, storage and
// compression where they differ from the parent's, and NOT NULL where the parent's column has
// none (`partition of` gives it the parent's), from the columns "parent_default",
// "parent_storage", "parent_compression" and "parent_not_null" of its row.
Result<void> keep_own_partition_settings(ColumnDef& column, const Row& row) {
  if (std::holds_alternative<generation::None>(column.generation))
    column.default_expr =
        partition_column_default(column.default_expr, KT_TRY(row.opt_text("parent_default")));
  if (std::optional<std::string> parent = KT_TRY(row.opt_text("parent_storage")))
    column.storage = partition_column_setting(column.storage, storage_setting(*parent, KT_TRY(row.text(7))));
  if (std::optional<std::string> parent = KT_TRY(row.opt_text("parent_compression")))
    column.compression = partition_column_setting(column.compression, compression_word(*parent));
  if (KT_TRY(row.opt_boolean("parent_not_null")).value_or(false)) column.not_null = false;
  return {};
}

// What a column's row tells beyond `column_from_row`: its collation, the sequence of an identity
// column (with the sequence's comment) and the sequences the column owns, from the columns
// "collation", "identity_*" and "owned_sequences" of its row.
Result<void> read_column_ties(ColumnDef& column, const Row& row) {
  column.collation = KT_TRY(row.opt_text("collation"));
  if (column.collation && *column.collation == "-") column.collation.reset();
  auto* identity = std::get_if<generation::Identity>(&column.generation);
  if (identity) {
    if (std::optional<std::string> schema = KT_TRY(row.opt_text("identity_schema"))) {
      SequenceDef sequence;
      sequence.schema = std::move(*schema);
      sequence.name = KT_TRY(row.text("identity_name"));
      sequence.data_type = KT_TRY(row.text("identity_type"));
      sequence.start_value = KT_TRY(row.int8("identity_start"));
      sequence.increment = KT_TRY(row.int8("identity_increment"));
      sequence.min_value = KT_TRY(row.int8("identity_min"));
      sequence.max_value = KT_TRY(row.int8("identity_max"));
      sequence.cache_size = KT_TRY(row.int8("identity_cache"));
      sequence.is_cycle = KT_TRY(row.boolean("identity_cycle"));
      sequence.unlogged = KT_TRY(row.boolean("identity_unlogged"));
      sequence.comment = KT_TRY(row.opt_text("identity_comment"));
      identity->sequence = std::move(sequence);
    }
  }
  column.owned_sequences = KT_TRY(row.opt_text_list("owned_sequences")).value_or(std::vector<std::string>{});
  return {};
}

template <typename T>
std::vector<T> copy_entry(const std::unordered_map<int32_t, std::vector<T>>& map, int32_t oid) {
  auto found = map.find(oid);
  if (found == map.end()) return {};
  return found->second;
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

// ---- Rendering ------------------------------------------------------------------------------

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
    if (comment)
      out += fmt::format("\ncomment on index\t{}\n\tis\t\t{};\n", qualified_name(table.schema, index),
                         quote_literal(*comment));
  };
  if (!table.primary_key.empty()) index_comment(table.pk_name, table.pk_index_comment);
  for (const UniqueConstraintDef& unique : table.unique_constraints) index_comment(unique.name, unique.index_comment);
  for (const ExclusionConstraintDef& exclusion : table.exclusion_constraints)
    index_comment(exclusion.name, exclusion.index_comment);
}

std::string render_table(const Settings& settings, const TableDef& table) {
  const std::string qualified = qualified_name(table.schema, table.name);
  std::string out;
  if (is_partition_form(table))
    append_partition_create(out, qualified, table);
  else
    append_regular_create(out, qualified, table);
  if (!settings.no_owner) out += owner_line("table", qualified, table.owner);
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

// ---- Catalog rows ---------------------------------------------------------------------------

std::string tables_query_filter() {
  return "\"c\".\"relkind\" in ('r', 'p')\n"
         "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
         "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
         "\t\tand\t" +
         ext_member_filter("pg_catalog.pg_class", "\"c\".\"oid\"");
}

std::string tables_query(const OidSelection& selection) {
  // With several parents (plain inheritance) the first declared one is named, so the record
  // is the same on every run.
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table\",\n"
         "\t\t\t\"c\".\"oid\"::int4 \"oid\",\n"
         "\t\t\t\"c\".\"relispartition\" \"is_partition\",\n"
         "\t\t\t\"c\".\"relkind\" = 'p' \"is_partitioned\",\n"
         "\t\t\t\"pg_get_partkeydef\" (\"c\".\"oid\") \"partition_key\",\n"
         "\t\t\t\"pg_get_expr\" (\"c\".\"relpartbound\", \"c\".\"oid\") \"partition_bound\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t'\"' || \"replace\" (\"pn\".\"nspname\", '\"', '\"\"') || '\".\"'\n"
         "\t\t\t\t\t\t|| \"replace\" (\"pc\".\"relname\", '\"', '\"\"') || '\"'\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_inherits\" \"i\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_class\" \"pc\"\n"
         "\t\t\t\t\t\ton\t\"pc\".\"oid\" = \"i\".\"inhparent\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"pn\"\n"
         "\t\t\t\t\t\ton\t\"pn\".\"oid\" = \"pc\".\"relnamespace\"\n"
         "\t\t\t\t\twhere\t\t\"i\".\"inhrelid\" = \"c\".\"oid\"\n"
         "\t\t\t\t\torder by\t\"i\".\"inhseqno\"\n"
         "\t\t\t\t\tlimit\t\t1\n"
         "\t\t\t) \"parent_table\",\n"
         "\t\t\t\"c\".\"relrowsecurity\" \"row_security\",\n"
         "\t\t\t\"c\".\"relforcerowsecurity\" \"force_row_security\",\n"
         "\t\t\t\"c\".\"reloptions\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"t\".\"reloptions\"\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_class\" \"t\"\n"
         "\t\t\t\t\twhere\t\t\"t\".\"oid\" = \"c\".\"reltoastrelid\"\n"
         "\t\t\t) \"toast_reloptions\",\n"
         "\t\t\t\"pg_get_userbyid\" (\"c\".\"relowner\") \"owner\",\n"
         "\t\t\t\"c\".\"relreplident\"::text \"replica_identity\",\n"
         "\t\t\tcase when \"c\".\"relreplident\" = 'i' then (\n"
         "\t\t\t\tselect\t\t\t\"ic\".\"relname\"\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_index\" \"i\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_class\" \"ic\"\n"
         "\t\t\t\t\t\ton\t\"ic\".\"oid\" = \"i\".\"indexrelid\"\n"
         "\t\t\t\t\twhere\t\t\"i\".\"indrelid\" = \"c\".\"oid\"\n"
         "\t\t\t\t\t\tand\t\"i\".\"indisreplident\"\n"
         "\t\t\t) end \"replica_identity_index\",\n"
         "\t\t\t(\n"
         "\t\t\t\tselect\t\t\t\"ic\".\"relname\"\n"
         "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_index\" \"i\"\n"
         "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_class\" \"ic\"\n"
         "\t\t\t\t\t\ton\t\"ic\".\"oid\" = \"i\".\"indexrelid\"\n"
         "\t\t\t\t\twhere\t\t\"i\".\"indrelid\" = \"c\".\"oid\"\n"
         "\t\t\t\t\t\tand\t\"i\".\"indisclustered\"\n"
         "\t\t\t) \"cluster_index\",\n"
         "\t\t\t\"c\".\"relpersistence\" = 'u' and \"c\".\"relkind\" <> 'p' \"unlogged\",\n" +
         description_column("pg_catalog.pg_class", "\"c\".\"oid\"") +
         " \"comment\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"c\"\n" +
         std::string(kJoinNamespace) + "\twhere\t\t" + tables_query_filter() + "\n" +
         selection.condition("\"c\".\"oid\"") + "\torder by\t1, 2\n";
}

Result<ColumnDef> column_from_row(const Row& row) {
  ColumnDef column;
  column.name = KT_TRY(row.text(0));
  column.data_type = KT_TRY(row.text(1));
  column.not_null = KT_TRY(row.boolean(2));
  std::optional<std::string> default_expr = KT_TRY(row.opt_text(3));
  const std::string identity = KT_TRY(row.text(4));
  const std::string generated = KT_TRY(row.text(5));
  if (!identity.empty()) {
    column.generation = generation::Identity{identity == "a"};
  } else if ((generated == "s" || generated == "v") && default_expr) {
    column.generation = generation::Generated{std::move(*default_expr), generated == "v"};
  } else {
    column.default_expr = std::move(default_expr);
  }
  column.storage = storage_setting(KT_TRY(row.text(6)), KT_TRY(row.text(7)));
  column.compression = compression_word(KT_TRY(row.text(8)));
  const std::optional<int32_t> statistics = KT_TRY(row.opt_int4(9));
  if (statistics && *statistics >= 0) column.statistics = statistics;
  std::optional<std::vector<std::string>> options = KT_TRY(row.opt_text_list(10));
  if (options) column.options = std::move(*options);
  return column;
}

Result<void> decode_pk_deferrability_rows(std::span<const Row> rows, PkDeferrabilityMap& map) {
  for (const Row& row : rows) {
    const int32_t relid = KT_TRY(row.int4("relid"));
    const bool deferrable = KT_TRY(row.boolean("condeferrable"));
    const bool deferred = KT_TRY(row.boolean("condeferred"));
    map.insert_or_assign(relid, KeyDeferrability{deferrable, deferred});
  }
  return {};
}

Result<TableDetails> load_table_details(Client& client, const OidSelection& selection) {
  TableDetails details;
  const bool has_periods = client.server_version() >= 180000;

  const std::vector<Row> column_rows = KT_TRY(selection.query(client, column_rows_query(selection)));
  for (const Row& row : column_rows) {
    const int32_t relid = KT_TRY(row.int4("relid"));
    details.column_rows[relid].push_back(row);
  }

  const std::vector<Row> key_rows =
      KT_TRY(selection.query(client, key_constraints_query(has_periods, selection)));
  for (const Row& row : key_rows) {
    const int32_t relid = KT_TRY(row.int4("relid"));
    if (KT_TRY(row.text("contype")) == "p") {
      KT_TRY(decode_pk_deferrability_rows(std::span(&row, 1), details.pk_deferrability));
      details.primary_keys[relid] = KT_TRY(row.text_list("columns"));
      if (KT_TRY(row.boolean("conislocal"))) details.local_primary_keys.insert(relid);
      details.pk_names[relid] = KT_TRY(row.text("conname"));
      if (KT_TRY(row.boolean("without_overlaps"))) details.pk_without_overlaps.insert(relid);
      if (std::optional<std::string> comment = KT_TRY(row.opt_text("comment")))
        details.pk_comments[relid] = std::move(*comment);
      if (std::optional<std::string> comment = KT_TRY(row.opt_text("index_comment")))
        details.pk_index_comments[relid] = std::move(*comment);
      if (std::optional<std::vector<std::string>> include = KT_TRY(row.opt_text_list("include")))
        details.pk_include[relid] = std::move(*include);
      if (std::optional<std::vector<std::string>> options = KT_TRY(row.opt_text_list("options")))
        details.pk_options[relid] = std::move(*options);
      continue;
    }
    UniqueConstraintDef unique;
    unique.name = KT_TRY(row.text("conname"));
    unique.key_cols = KT_TRY(row.opt_text("key_cols"));
    unique.columns = KT_TRY(row.text_list("columns"));
    unique.deferrable = KT_TRY(row.boolean("condeferrable"));
    unique.deferred = KT_TRY(row.boolean("condeferred"));
    unique.include = KT_TRY(row.opt_text_list("include")).value_or(std::vector<std::string>{});
    unique.nulls_not_distinct = KT_TRY(row.boolean("indnullsnotdistinct"));
    unique.options = KT_TRY(row.opt_text_list("options")).value_or(std::vector<std::string>{});
    unique.without_overlaps = KT_TRY(row.boolean("without_overlaps"));
    unique.comment = KT_TRY(row.opt_text("comment"));
    unique.index_comment = KT_TRY(row.opt_text("index_comment"));
    details.unique_constraints[relid].push_back(std::move(unique));
  }

  const std::vector<Row> check_rows =
      KT_TRY(selection.query(client, check_and_exclusion_constraints_query(selection)));
  for (const Row& row : check_rows) {
    const int32_t relid = KT_TRY(row.int4("relid"));
    if (KT_TRY(row.text("contype")) == "x") {
      ExclusionConstraintDef exclusion;
      exclusion.name = KT_TRY(row.text("conname"));
      exclusion.definition = KT_TRY(row.text("def"));
      exclusion.comment = KT_TRY(row.opt_text("comment"));
      exclusion.index_comment = KT_TRY(row.opt_text("index_comment"));
      details.exclusion_constraints[relid].push_back(std::move(exclusion));
      continue;
    }
    CheckConstraintDef check;
    check.name = KT_TRY(row.text("conname"));
    check.definition = KT_TRY(row.text("def"));
    check.key_cols = KT_TRY(row.opt_text("key_cols"));
    check.name_shared = KT_TRY(row.boolean("name_shared"));
    check.comment = KT_TRY(row.opt_text("comment"));
    if (!KT_TRY(row.boolean("conislocal"))) details.inherited_checks[relid].insert(check.name);
    details.check_constraints[relid].push_back(std::move(check));
  }

  // Only PostgreSQL 18 and later keep NOT NULL constraints in pg_constraint.
  if (client.server_version() < 180000) return details;
  const std::vector<Row> not_null_rows =
      KT_TRY(selection.query(client, not_null_constraints_query(selection)));
  for (const Row& row : not_null_rows) {
    const int32_t relid = KT_TRY(row.int4("relid"));
    std::string column = KT_TRY(row.text("attname"));
    NotNullConstraint constraint{KT_TRY(row.text("conname")), KT_TRY(row.boolean("convalidated")),
                                 KT_TRY(row.boolean("connoinherit")), KT_TRY(row.opt_text("comment"))};
    details.not_null_constraints[relid].insert_or_assign(std::move(column), std::move(constraint));
  }

  return details;
}

// ---- The pass -------------------------------------------------------------------------------

namespace {

// The tables the pass writes, in schema and name order: columns "schema", "table", "oid".
std::string table_list_query() {
  return "\n"
         "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"c\".\"relname\" \"table\",\n"
         "\t\t\t\"c\".\"oid\"::int4 \"oid\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"c\"\n" +
         std::string(kJoinNamespace) + "\twhere\t\t" + tables_query_filter() +
         "\n"
         "\torder by\t1, 2\n";
}

// Loads, renders and writes the tables of one batch.
Result<void> write_tables(Client& client, const Settings& settings, OutputTree& tree,
                          const OidSelection& selection) {
  const PrivilegeMap privileges = KT_TRY(load_privileges(client, settings, kTablePrivileges, selection));
  const std::vector<Row> rows = KT_TRY(selection.query(client, tables_query(selection)));
  const TableDetails details = KT_TRY(load_table_details(client, selection));

  return write_object_rows(
      settings, tree, rows, "schema", "tables",
      [&](const Row& row, const std::string& schema) -> Result<RowOutput> {
        TableDef table;
        table.schema = schema;
        table.name = KT_TRY(row.text("table"));
        if (is_object_excluded(settings, schema, table.name)) return RowOutput{};

        const int32_t oid = KT_TRY(row.int4("oid"));
        table.is_partition = KT_TRY(row.boolean("is_partition"));
        table.is_partitioned = KT_TRY(row.boolean("is_partitioned"));
        table.partition_key = KT_TRY(row.opt_text("partition_key"));
        table.partition_bound = KT_TRY(row.opt_text("partition_bound"));
        table.parent_table = KT_TRY(row.opt_text("parent_table"));
        table.row_security = KT_TRY(row.boolean("row_security"));
        table.force_row_security = KT_TRY(row.boolean("force_row_security"));
        table.reloptions = KT_TRY(row.opt_text_list("reloptions")).value_or(std::vector<std::string>{});
        table.toast_reloptions =
            KT_TRY(row.opt_text_list("toast_reloptions")).value_or(std::vector<std::string>{});
        table.owner = KT_TRY(row.text("owner"));
        const std::string replica_identity = KT_TRY(row.text("replica_identity"));
        if (replica_identity == "f")
          table.replica_identity = ReplicaIdentity::Full;
        else if (replica_identity == "n")
          table.replica_identity = ReplicaIdentity::Nothing;
        else if (replica_identity == "i")
          table.replica_identity = ReplicaIdentity::Index;
        if (table.replica_identity == ReplicaIdentity::Index)
          table.replica_identity_index = KT_TRY(row.opt_text("replica_identity_index")).value_or("");
        table.cluster_index = KT_TRY(row.opt_text("cluster_index")).value_or("");
        table.unlogged = KT_TRY(row.boolean("unlogged"));

        const auto not_nulls = details.not_null_constraints.find(oid);
        if (auto found = details.column_rows.find(oid); found != details.column_rows.end()) {
          table.columns.reserve(found->second.size());
          for (const Row& column_row : found->second) {
            ColumnDef column = KT_TRY(column_from_row(column_row));
            KT_TRY(read_column_ties(column, column_row));
            if (std::optional<std::string> comment = KT_TRY(column_row.opt_text("comment")))
              table.column_comments.emplace_back(column.name, std::move(*comment));
            if (table.is_partition) KT_TRY(keep_own_partition_settings(column, column_row));
            if (column.not_null && not_nulls != details.not_null_constraints.end())
              if (auto constraint = not_nulls->second.find(column.name);
                  constraint != not_nulls->second.end()) {
                column.not_null_valid = constraint->second.valid;
                column.not_null_no_inherit = constraint->second.no_inherit;
                column.not_null_comment = constraint->second.comment;
                if (constraint->second.name != default_not_null_name(table.name, column.name))
                  column.not_null_name = constraint->second.name;
              }
            table.columns.push_back(std::move(column));
          }
        }
        table.primary_key = copy_entry(details.primary_keys, oid);
        if (auto found = details.pk_names.find(oid); found != details.pk_names.end())
          table.pk_name = found->second;
        table.pk_include = copy_entry(details.pk_include, oid);
        table.pk_options = copy_entry(details.pk_options, oid);
        table.pk_without_overlaps = details.pk_without_overlaps.contains(oid);
        if (auto found = details.pk_comments.find(oid); found != details.pk_comments.end())
          table.pk_comment = found->second;
        if (auto found = details.pk_index_comments.find(oid); found != details.pk_index_comments.end())
          table.pk_index_comment = found->second;
        if (auto found = details.pk_deferrability.find(oid); found != details.pk_deferrability.end()) {
          table.pk_deferrable = found->second.deferrable;
          table.pk_deferred = found->second.deferred;
        }
        table.has_local_primary_key = details.local_primary_keys.contains(oid);
        table.unique_constraints = copy_entry(details.unique_constraints, oid);
        table.check_constraints = copy_entry(details.check_constraints, oid);
        // A partition takes its parent's checks with `partition of`; a child of plain
        // inheritance is written without its parent and keeps them.
        if (auto inherited = details.inherited_checks.find(oid);
            table.is_partition && inherited != details.inherited_checks.end())
          std::erase_if(table.check_constraints, [&](const CheckConstraintDef& check) {
            return inherited->second.contains(check.name);
          });
        table.exclusion_constraints = copy_entry(details.exclusion_constraints, oid);

        table.comment = KT_TRY(row.opt_text("comment"));
        table.privileges = object_privileges(privileges, oid);
        return RenderedObject{table.name, render_table(settings, table)};
      });
}

}  // namespace

Result<void> extract_tables(Client& client, const Settings& settings, OutputTree& tree) {
  print_progress("Extracting tables...");
  const std::vector<Row> list = KT_TRY(client.query(table_list_query()));
  const std::vector<int32_t> oids = KT_TRY(included_oids(settings, list, "table", true));
  return run_batches(client, oids.size(), {200, 2000}, [&](Client& batch_client, size_t begin, size_t end) {
    return write_tables(batch_client, settings, tree, OidSelection::batch(oids, begin, end));
  });
}

}  // namespace kt
