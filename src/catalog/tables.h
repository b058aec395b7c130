// Tables: the table record with its columns and constraints, and the text of a table's file,
// <schema>/tables/<table>.sql, which both the live pass (catalog/tables_live.h) and the dump
// import render through `render_table`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "config/settings.h"
#include "sql/privileges.h"

namespace kt {

// ---- Records --------------------------------------------------------------------------------

// How a box copies, compares and deletes its value. A record that boxes a type it only names
// (declared, not defined, where the record is) declares these for that type, and one unit
// that sees the whole type defines them: units that only hold the record then need no more
// of the boxed type than its name.
template <typename T>
struct BoxedOps {
  static T* copy(const T& value) { return new T(value); }
  static bool equal(const T& a, const T& b) { return a == b; }
  static void destroy(T* value) noexcept { delete value; }
};

// An optional value kept on the heap, compared by value: for a large part of a record that
// few records have, so that the many that lack it stay small.
template <typename T>
class Boxed {
  struct Delete {
    void operator()(T* value) const noexcept { BoxedOps<T>::destroy(value); }
  };

 public:
  Boxed() = default;
  Boxed(std::nullopt_t) {}  // NOLINT(google-explicit-constructor): as std::optional
  Boxed(T value) : value_(new T(std::move(value))) {}  // NOLINT(google-explicit-constructor)
  Boxed(std::optional<T> value)  // NOLINT(google-explicit-constructor)
      : value_(value ? new T(std::move(*value)) : nullptr) {}
  Boxed(const Boxed& other) : value_(other.value_ ? BoxedOps<T>::copy(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_.reset(other.value_ ? BoxedOps<T>::copy(*other.value_) : nullptr);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  // A value of anything T is made of (a string from its literal), as std::optional takes it;
  // another box goes to the two above without asking what T is made of.
  template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Boxed> && std::is_constructible_v<T, U &&> &&
             !std::is_same_v<std::decay_t<U>, T>)
  Boxed& operator=(U&& value) {
    value_.reset(new T(std::forward<U>(value)));
    return *this;
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  void reset() { value_.reset(); }
  template <typename U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }
  // The value as a std::optional, for code that takes one. (A template, so that the
  // conversions a comparison of two boxes weighs need no more of T than its name.)
  template <typename U>
    requires std::is_same_v<U, T>
  operator std::optional<U>() const {  // NOLINT(google-explicit-constructor)
    return value_ ? std::optional<T>(*value_) : std::nullopt;
  }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || BoxedOps<T>::equal(*a.value_, *b.value_));
  }
  friend bool operator==(const Boxed& a, const T& b) { return a.has_value() && *a.value_ == b; }

 private:
  std::unique_ptr<T, Delete> value_;
};

// The sequence of an identity column is boxed by its name alone (catalog/sequences.h defines
// it); tables.cpp defines its box's operations.
struct SequenceDef;
template <>
struct BoxedOps<SequenceDef> {
  static SequenceDef* copy(const SequenceDef& value);
  static bool equal(const SequenceDef& a, const SequenceDef& b);
  static void destroy(SequenceDef* value) noexcept;
};

// How a column gets its values when none is given: one of the three forms below.
namespace generation {
// A plain column (it may still have a default expression).
struct None {
  bool operator==(const None&) const = default;
};
// An identity column: GENERATED ALWAYS (always) or BY DEFAULT (!always) AS IDENTITY, with its
// sequence when the source tells it: schema, name, data type, every option (defaults included;
// the renderer writes those that differ from what the server chooses) and comment.
struct Identity {
  bool always = false;
  Boxed<SequenceDef> sequence{};
  bool operator==(const Identity&) const = default;
};
// A generated column: GENERATED ALWAYS AS (expression) STORED, or VIRTUAL (PostgreSQL 18).
struct Generated {
  std::string expression;
  bool is_virtual = false;
  bool operator==(const Generated&) const = default;
};
}  // namespace generation

using ColumnGeneration = std::variant<generation::None, generation::Identity, generation::Generated>;

// One column of a table.
struct ColumnDef {
  std::string name;
  std::string data_type;  // as the server formats it (format_type with the modifier)
  // The column's collation where it is not its type's: bare in pg_catalog, else qualified, as
  // the server's regcollation prints it ("C", public.german).
  Boxed<std::string> collation;
  // The column has a NOT NULL constraint, valid or not. For a partition, only one of its own
  // on a column its parent leaves nullable: `partition of` gives it the parent's.
  bool not_null = false;
  // PostgreSQL 18 keeps NOT NULL as a constraint of its own: its name, when it is not the one
  // the server chooses ("{table}_{column}_not_null"), whether it is valid (a constraint added
  // NOT VALID is not) and whether it is marked NO INHERIT.
  Boxed<std::string> not_null_name;
  bool not_null_valid = true;
  bool not_null_no_inherit = false;
  // A partition's NOT NULL constraint that is not valid and is its own as well as its parent's
  // (added to the partition before the parent added one on the column): attaching a table
  // makes its constraint its parent's only, so the partition's file adds it again once the
  // partition is attached.
  bool not_null_own_too = false;
  // Another constraint of the schema has the name of that constraint (not counting the copies
  // partitions take of their parents'): the server, which gives a NOT NULL a name no constraint
  // of the schema has, would not give it this one again, so the file names it even where it
  // is the default (as `CheckConstraintDef::name_shared`).
  bool not_null_name_shared = false;
  std::optional<std::string> not_null_comment;  // the comment on that constraint
  // The default expression as the server deparses it; absent for identity and generated
  // columns (the expression of a generated column lives in `generation`). For a partition, only
  // a default of its own (see `partition_column_default`).
  Boxed<std::string> default_expr;
  ColumnGeneration generation;
  // "plain", "main", "external" or "extended"; only when it differs from the type's default.
  // For a partition, only where it differs from its parent's (see `partition_column_setting`).
  Boxed<std::string> storage;
  // "pglz" or "lz4"; for a partition, as `storage`.
  Boxed<std::string> compression;
  std::optional<int32_t> statistics;  // the statistics target, only when set and >= 0
  std::vector<std::string> options;   // attribute options, "key=value" as stored
  // The sequences owned by the column (ALTER SEQUENCE … OWNED BY), by name; a sequence and the
  // table that owns it share a schema.
  std::vector<std::string> owned_sequences;

  bool operator==(const ColumnDef&) const = default;
};

// One unique constraint of a table (its own, not one a partition inherits).
struct UniqueConstraintDef {
  std::string name;
  std::vector<std::string> columns;     // key order
  std::optional<std::string> key_cols;  // the key columns joined with "_", key order
  bool deferrable = false;
  bool deferred = false;  // initially deferred
  // The INCLUDE columns of the constraint's index, in index order.
  std::vector<std::string> include;
  bool nulls_not_distinct = false;
  // The storage parameters of the constraint's index, "name=value" as stored.
  std::vector<std::string> options;
  bool without_overlaps = false;  // the last key column is WITHOUT OVERLAPS (PostgreSQL 18)
  std::optional<std::string> comment{};
  std::optional<std::string> index_comment{};  // the comment on the constraint's index

  bool operator==(const UniqueConstraintDef&) const = default;
};

// One check constraint of a table: own or inherited for a table, the partition's own for a
// partition (the parent's checks come with the parent).
struct CheckConstraintDef {
  std::string name;
  // "CHECK ((price > 0))", as the server prints it; one not validated ends in " NOT VALID".
  std::string definition;
  // The column the server names a check after by default ("{table}_{column}_check"): the one
  // column its expression uses; absent when it uses none or several ("{table}_check").
  std::optional<std::string> key_cols;
  std::optional<std::string> comment{};
  // Another constraint of the schema has the same name (not counting the copies tables take
  // from their parents): the server, which gives a check a name no constraint of the schema
  // has, would not give it this one again, so the file names it even where it is the default.
  bool name_shared = false;

  bool operator==(const CheckConstraintDef&) const = default;
};

// One exclusion constraint of a table (its own, not one a partition inherits).
struct ExclusionConstraintDef {
  std::string name;
  std::string definition;  // "EXCLUDE USING gist (room WITH =, during WITH &&)"
  std::optional<std::string> comment{};
  std::optional<std::string> index_comment{};  // the comment on the constraint's index

  bool operator==(const ExclusionConstraintDef&) const = default;
};

// How logical replication identifies a table's rows (ALTER TABLE … REPLICA IDENTITY).
enum class ReplicaIdentity {
  Default,  // by the primary key, if any
  Full,     // by the whole row
  Nothing,  // not at all
  Index,    // by the index `TableDef::replica_identity_index`
};

// One ordinary or partitioned table, as the live pass reads it or the dump import builds it.
struct TableDef {
  std::string schema;
  std::string name;
  std::vector<std::string> reloptions;        // "name=value"
  std::vector<std::string> toast_reloptions;  // "name=value", without the "toast." prefix
  std::string owner;                          // empty: no owner statement
  std::vector<ColumnDef> columns;             // column order
  std::vector<std::string> primary_key;       // key order; empty without a primary key
  std::string pk_name;                        // the primary-key constraint's name
  std::vector<std::string> pk_include;        // INCLUDE columns of the primary key's index
  std::vector<std::string> pk_options;        // storage parameters of that index, "name=value"
  bool pk_without_overlaps = false;           // its last column is WITHOUT OVERLAPS
  std::optional<std::string> pk_comment;      // the comment on the primary-key constraint
  std::optional<std::string> pk_index_comment;  // the comment on the primary key's index
  std::vector<UniqueConstraintDef> unique_constraints;
  std::vector<CheckConstraintDef> check_constraints;
  // Those but a partitioned table's that not every partition's index is attached to (added ON
  // ONLY the table), which the table's foreign-key file adds.
  std::vector<ExclusionConstraintDef> exclusion_constraints;
  // The unique and exclusion constraints a partition takes from its parent (which `partition
  // of`, or the attachment, makes under the names the server gives them) that have names of
  // their own: (the server's name, the partition's), by the partition's. The file renames them
  // once they are made, as it renames a primary key taken so (`pk_name`).
  std::vector<std::pair<std::string, std::string>> taken_constraint_names;
  // The exclusion constraints, under the names the server gives them, that a partition takes
  // from a parent's added ON ONLY the parent and not valid (the parent's foreign-key file adds
  // it): the file names each, so that it loads only once the parent's constraint is there and
  // `partition of` makes them (those renamed are named by their renaming).
  std::vector<std::string> awaited_exclusion_names;
  // (column name, comment text): column-number order live, statement order from a dump.
  std::vector<std::pair<std::string, std::string>> column_comments;
  std::vector<AclEntry> privileges;            // non-default privileges, in statement order
  std::optional<std::string> partition_key;    // "RANGE (created_at)"
  std::optional<std::string> partition_bound;  // "FOR VALUES IN (1, 2)", "DEFAULT"
  // The parent of a partition as SQL: `"schema"."table"`, both parts quoted (quote_ident).
  std::optional<std::string> parent_table;
  std::optional<std::string> comment;
  ReplicaIdentity replica_identity = ReplicaIdentity::Default;
  // The index of `ReplicaIdentity::Index`; empty otherwise (and when the index is gone).
  std::string replica_identity_index;
  std::string cluster_index;  // the index CLUSTER uses by default; empty for none
  bool pk_deferrable = false;
  bool pk_deferred = false;
  bool is_partition = false;
  bool is_partitioned = false;
  // A partition whose columns stand in another order than its parent's (a table made on its
  // own and attached): `partition of` would give it its parent's order, so it is written as a
  // table of its own, with all its columns as they are, and then attached. So is a partition
  // with a NOT NULL constraint (PostgreSQL 18) of another name than its parent's, or not valid,
  // on a column whose parent's column has one: `partition of` would give it the parent's
  // constraint, valid, which no later statement can rename or make not valid. Its record holds the
  // column settings, defaults and NOT NULL constraints it has, not only those in which it
  // differs from its parent.
  bool attached_apart = false;
  // CREATE UNLOGGED TABLE. Never set for a partitioned table, which has no storage of its own:
  // there it has no effect, and PostgreSQL 18 refuses it.
  bool unlogged = false;
  bool row_security = false;
  bool force_row_security = false;
  // The primary key is defined on the table itself, not taken from a partitioned parent.
  bool has_local_primary_key = false;

  bool operator==(const TableDef&) const = default;
};

// ---- Partition columns ----------------------------------------------------------------------

// The default of a partition's column record when the partition lacks a default its parent
// has: `create table … partition of` gives every column its parent's default, so the
// partition's file drops that one.
inline constexpr std::string_view kDroppedDefault = "NULL";

// The default of a partition's column from its own default and its parent's default of the
// same column, each absent without one (the text "NULL" counts as none: pg_dump writes
// DEFAULT NULL for a column whose parent has a default and which has none). Absent when the
// two are equal or neither has one; the partition's default when it has one of its own;
// `kDroppedDefault` when the parent has one and the partition none.
std::optional<std::string> partition_column_default(const std::optional<std::string>& own,
                                                    const std::optional<std::string>& parent);

// The storage or compression setting of a partition's column record when the partition's
// setting is that of its type or of the server while its parent's is another one.
inline constexpr std::string_view kDefaultSetting = "default";

// A partition's storage or compression setting of a column from its own and its parent's
// setting of the same column, each absent for the default: `create table … partition of`
// gives every column its parent's storage and compression (but not its statistics target or
// options). Absent when the two are equal; the partition's own when it has one;
// `kDefaultSetting` when only the parent has one.
std::optional<std::string> partition_column_setting(const std::optional<std::string>& own,
                                                    const std::optional<std::string>& parent);

// ---- Constraint names -----------------------------------------------------------------------

// The name PostgreSQL 18 gives a column's NOT NULL constraint: "{table}_{column}_not_null"
// (as pg_dump compares it; the server shortens a name longer than it keeps).
std::string default_not_null_name(std::string_view table, std::string_view column);

// A unique or exclusion constraint that the partition `table` takes from its parent, of the
// name `name` where the server gives it `server_name`: kept in `taken_constraint_names` when
// the two differ.
void add_taken_constraint_name(TableDef& table, std::string server_name, std::string name);

// An exclusion constraint that the partition `table` takes from its parent, with
// `parent_added_apart` where the parent's is not valid (added ON ONLY the parent): kept in
// `taken_constraint_names` when it has a name of its own, else in `awaited_exclusion_names`
// when the parent's is added apart.
void add_taken_exclusion(TableDef& table, const ExclusionConstraintDef& exclusion, bool parent_added_apart);

// ---- Rendering ------------------------------------------------------------------------------

// An exclusion definition with its key words in lower case (outside quotes: literals and names
// keep theirs): "exclude using gist (room WITH =)".
std::string exclusion_text(const ExclusionConstraintDef& exclusion);

// The expression of a check definition ("CHECK ((a > 0))" as the server prints it): without its
// leading "CHECK " and trimmed; any other text unchanged.
std::string check_expression(std::string_view definition);

// A parenthesised column list, each name through quote_ident: one column gives ("a");
// otherwise "(\n", one line per column after `item_indent` with a "," after all but the last,
// then `close_indent` and ")". The last column is followed by `last_suffix` (" without
// overlaps").
std::string render_key_columns(std::span<const std::string> columns, std::string_view item_indent,
                               std::string_view close_indent, std::string_view last_suffix = {});

// Appends "\nalter table\t\t"schema"."table"\n\talter column\t"column" {action};\n" (names
// through quote_ident).
void render_column_alter(std::string& out, std::string_view schema, std::string_view table,
                         std::string_view column, std::string_view action);

// Appends the statement that enables row level security and, with `force`, the one that
// forces it for the owner too.
void render_row_security(std::string& out, std::string_view schema, std::string_view table, bool force);

// Appends "\ncomment on constraint\t"name"\n\ton\t\t{qualified_table}\n\tis\t\t'…';\n" when
// there is a comment; nothing otherwise.
void render_constraint_comment(std::string& out, std::string_view name, std::string_view qualified_table,
                               const std::optional<std::string>& comment);

// Appends "\ncomment on index\t"schema"."index"\n\tis\t\t'…';\n" when there is a comment;
// nothing otherwise.
void render_index_comment(std::string& out, std::string_view schema, std::string_view index,
                          const std::optional<std::string>& comment);

// Appends the table's comment (when it has one), its column comments in list order, the
// comments of its identity columns' sequences and of its constraints (primary key, unique,
// check, exclusion, NOT NULL), then those of the indexes behind its primary key, unique and
// exclusion constraints.
void render_table_comments(std::string& out, std::string_view qualified, const TableDef& table);

// The text of one table file: the create statement (the partition-of form, followed by the
// partition's own NOT NULL constraints, primary key, unique, check and exclusion constraints,
// its column defaults and its column settings, for a partition with a parent and a bound; for
// any other table the checks and NOT NULL constraints marked NOT VALID follow it, then the
// column settings), the replica identity and the clustering index where the file makes that
// index (the one of its primary key or of one of its unique or exclusion constraints; a
// stand-alone index is made by a file of its own, after the table's), the owner statement
// unless `options.no_owner`, the ties of the sequences its columns own, the grant and revoke
// statements, the comments and the row level security statements.
std::string render_table(const RenderOptions& options, const TableDef& table);

}  // namespace kt
