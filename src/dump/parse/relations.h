// The pieces of the table parsers (CREATE TABLE, ALTER TABLE and its ADD CONSTRAINT action) that
// other parsers and tests use on their own. The statement parsers themselves are declared in
// dump/parse/parsers.h.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dump/model.h"
#include "dump/sql.h"

namespace kt {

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

// A storage-parameter list as "key=value" texts, split into the ordinary parameters and the
// "toast." ones (their keys without that prefix); both in list order.
struct StorageParameters {
  std::vector<std::string> options;
  std::vector<std::string> toast;

  bool operator==(const StorageParameters&) const = default;
};

// Reads the list between the "(" at `open` and its ")" at `close` of a scanned text: pieces
// cut at top-level commas; a piece without "=" is skipped; the key is the trimmed text before the
// first "=", the value the trimmed text after it: the value of a string constant (as pg_dump
// writes every value), or a word or number as written. A literal that cannot be read fails.
Result<StorageParameters> parse_storage_parameters(const StatementScan& scan, size_t open, size_t close);

// The error of an ALTER TABLE that names a table no earlier statement created.
std::unexpected<Error> missing_table_error(std::string_view schema, std::string_view table);

// Reads the text after ALTER TABLE … ADD (trimmed: "CONSTRAINT name …") and stores the
// constraint: a primary key (with its name), unique, exclusion or check constraint, or a
// column's NOT NULL constraint (its name and validity), on the table of (schema, table), which
// must exist; a foreign key in that table's foreign-key group, created when missing. The lists a
// constraint joins stay sorted by constraint name. On failure the model is unchanged.
Result<void> apply_add_constraint(DumpModel& model, const std::string& schema, const std::string& table,
                                  std::string_view text);

// The referential action code after the word `word` ("UPDATE" or "DELETE") in the scanned text
// that follows a foreign key's referenced table: "c" cascade, "r" restrict, "n" set null,
// "d" set default, "a" for no action, anything else, or no such word.
std::string parse_fk_action(const StatementScan& tail, std::string_view word);

}  // namespace kt
