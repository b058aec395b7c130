// Casts: the record of one cast, its file text, where its file goes, and the live pass that
// writes <schema>/casts/<source>_to_<target>.sql for every user-defined cast. A cast belongs
// to no schema: it is filed under its source type's schema, or under its target type's when
// the source is a built-in type of pg_catalog.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "connection.h"
#include "error.h"
#include "settings.h"

namespace kt {

// One cast, as the live pass reads it or the dump import builds it. Casts have no owner,
// privileges or comment in the tree.
struct CastDef {
  std::string source_schema;  // "pg_catalog" for a built-in type
  std::string source_type;    // the type name without schema
  std::string target_schema;
  std::string target_type;
  std::string method;   // "f" through a function, "i" through input/output, "b" without function
  std::string context;  // "e" explicit, "a" assignment, "i" implicit
  // The cast function with its argument types (schema-qualified outside pg_catalog).
  std::optional<std::string> function;

  bool operator==(const CastDef&) const = default;
};

// The text of one cast file: the create-cast statement with its method line (none for method
// "f" without a function or an unknown method) and its context line, "as implicit" for "i",
// "as assignment" for "a"; an explicit cast ("e", or any other text) has no context line,
// since the statement has no clause for it. The last line carries the semicolon. A type of
// "pg_catalog" is written by its canonical name, any other qualified.
std::string render_cast(const CastDef& cast);

// The schema a cast is filed under: `source_schema`, unless it is exactly "pg_catalog", then
// `target_schema`. A view into the record.
std::string_view cast_file_schema(const CastDef& cast);

// The file stem "{source}_to_{target}" of the `type_file_stem` of the two type names.
std::string cast_file_stem(const CastDef& cast);

// The live pass "casts": prints its progress line, then renders and writes one file per cast
// that touches a type of a user schema (extension members and the casts of range and
// multirange types left out) whose file schema is not excluded, in source schema, source type
// and target type order. Returns the first query, column or write error.
Result<void> extract_casts(Client& client, const Settings& settings);

}  // namespace kt
