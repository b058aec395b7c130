// The dump road's part of the tables: the dump model's store of its records (a part of DumpModel)
// and the kind's step, with the parsers and routes of its statements and the lookup of the record a
// decoration names (dump/steps.h).
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "catalog/tables.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct ViewDef;

struct TableStore {
  std::map<DumpKey, TableDef> tables;

  bool operator==(const TableStore&) const = default;
};

// The parsers of its statements.
Result<void> parse_create_table(DumpModel& model, const DumpStatement& statement);
Result<void> parse_alter_table(DumpModel& model, const DumpStatement& statement);
// ALTER TABLE: ENABLE / DISABLE of a trigger or rule, and a view's column default; any other
// ALTER TABLE goes on to parse_alter_table.
Result<void> route_alter_table(DumpModel& model, const DumpStatement& statement);

// A constraint text split into its name and the rest.
struct ConstraintNameSplit {
  std::optional<std::string> name;  // unquoted; absent when the text does not name a constraint
  std::string_view rest;            // trimmed

  bool operator==(const ConstraintNameSplit&) const = default;
};

// Splits a trimmed text that begins with the word CONSTRAINT (any ASCII case, no blank needed
// after it, at least one more byte after it) into the identifier that follows the word and the
// trimmed text after that identifier. Any other text has no name and is the whole rest.
ConstraintNameSplit split_constraint_name(std::string_view text);

// The error of an ALTER TABLE that names a table no earlier statement created.
std::unexpected<Error> missing_table_error(std::string_view schema, std::string_view table);

// Reads the text after ALTER TABLE … ADD (trimmed: "CONSTRAINT name …") and stores the
// constraint: a primary key (with its name), unique, exclusion or check constraint, or a
// column's NOT NULL constraint (its name and validity), on the table of (schema, table), which
// must exist; a foreign key in that table's foreign-key group, created when missing. The lists a
// constraint joins stay sorted by constraint name. On failure the model is unchanged.
Result<void> apply_add_constraint(DumpModel& model, const std::string& schema, const std::string& table,
                                  std::string_view text);

// The record a relation reference names: a table, or a view or materialized view.
using RelationRecord = std::variant<TableDef*, ViewDef*>;

// The table of (schema, name), else the view, else the materialized view; none when the dump
// created no relation of that name.
std::optional<RelationRecord> find_relation(DumpModel& model, const DumpKey& key);

// The comment fields of a table's constraint named `name` (its primary key, a unique, check or
// exclusion constraint, or a column's NOT NULL) and of the index behind it, which has the
// constraint's name (null for a check or a NOT NULL); both null when the table has none such.
struct ConstraintComments {
  std::optional<std::string>* constraint = nullptr;
  std::optional<std::string>* index = nullptr;
};
ConstraintComments table_constraint_comments(TableDef& table, std::string_view name);

extern const DumpStep kDumpTables;

}  // namespace kt
