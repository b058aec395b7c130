// The dump road's part of the foreign keys: the dump model's store of its records (a part of
// DumpModel) and the kind's step, with the parsers and routes of its statements and the lookup of
// the record a decoration names (dump/steps.h).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "catalog/foreign_keys.h"
#include "dump/key.h"
#include "dump/steps.h"

namespace kt {

struct StatementScan;

struct ForeignKeyStore {
  std::map<DumpKey, TableForeignKeys> foreign_keys;

  bool operator==(const ForeignKeyStore&) const = default;
};

// The parsers of its statements.
// "FOREIGN KEY (columns) REFERENCES schema.table[(columns)] [MATCH …] [ON UPDATE …]
// [ON DELETE …] [DEFERRABLE [INITIALLY DEFERRED]] [NOT VALID | NOT ENFORCED]" (`body`), the
// foreign key `name` that ALTER TABLE … ADD CONSTRAINT adds to the table of (schema, table),
// filed in that table's group; the group's keys stay in name order.
Result<void> add_foreign_key(DumpModel& model, const std::string& schema, const std::string& table,
                             std::string name, std::string_view body);

// The foreign-key file's group of a table, made empty on first use.
TableForeignKeys& foreign_key_group(DumpModel& model, const std::string& schema, const std::string& table);

// The referential action code after the word `word` ("UPDATE" or "DELETE") in the scanned text
// that follows a foreign key's referenced table: "c" cascade, "r" restrict, "n" set null,
// "d" set default, "a" for no action, anything else, or no such word.
std::string parse_fk_action(const StatementScan& tail, std::string_view word);

extern const DumpStep kDumpForeignKeys;

}  // namespace kt
