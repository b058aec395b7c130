// Casts: the record of one cast, its file text and where its file goes, which the live pass
// (catalog/casts_live.h) and the dump import share. A cast belongs to no schema: it is filed
// under its source type's schema, or under its target type's when the source is a built-in type
// of pg_catalog; a cast a user made between two built-in types goes with its function's schema,
// or, without a function of a user schema, to pg_catalog.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/discoveries.h"
#include "config/settings.h"

namespace kt {

class OutputTree;

// One cast, as the live pass reads it or the dump import builds it. Casts have no owner or
// privileges; a comment on a cast is written after it.
struct CastDef {
  std::string source_schema;  // "pg_catalog" for a built-in type
  std::string source_type;    // the type name without schema
  std::string target_schema;
  std::string target_type;
  std::string method;   // "f" through a function, "i" through input/output, "b" without function
  std::string context;  // "e" explicit, "a" assignment, "i" implicit
  // The cast function with its argument types (schema-qualified outside pg_catalog).
  std::optional<std::string> function;
  std::optional<std::string> comment;

  bool operator==(const CastDef&) const = default;
};

// The text of one cast file: the create-cast statement with its method line (none for method
// "f" without a function or an unknown method) and its context line, "as implicit" for "i",
// "as assignment" for "a"; an explicit cast ("e", or any other text) has no context line,
// since the statement has no clause for it. The last line carries the semicolon. A type of
// "pg_catalog" is written by its canonical name, any other qualified. A comment follows after
// a blank line.
std::string render_cast(const CastDef& cast);

// The schema of a routine signature as the server's regprocedure prints it ("app.f(integer)",
// "\"My App\".f(text)"), unquoted; none for a routine named without its schema (one of
// pg_catalog).
std::optional<std::string> routine_schema(std::string_view signature);

// The schema a cast is filed under: `source_schema`, unless it is exactly "pg_catalog", then
// `target_schema`, unless that is "pg_catalog" too: then the schema of the cast's function, or
// "pg_catalog" for a cast without a function outside pg_catalog. So a cast lives with the user
// schema it cannot exist without, and one that needs none lives with its types.
std::string cast_file_schema(const CastDef& cast);

// Whether the casts filed under `schema` are left out: `is_schema_excluded`, except for
// pg_catalog, which holds only the casts users made between built-in types and is left out
// only when `--schema` does not name it or `--exclude` does.
bool is_cast_schema_excluded(const Settings& settings, const Discoveries& found, std::string_view schema);

// The file stem "{source}_to_{target}" of the `type_file_stem` of the two type names.
std::string cast_file_stem(const CastDef& cast);

// Renders and writes the file of one cast under its file schema, unless that schema is
// excluded (`is_cast_schema_excluded`). Both the live pass and the dump import write casts so.
Result<void> write_cast(const Settings& settings, const Discoveries& found, OutputTree& tree,
                        const CastDef& cast);

}  // namespace kt
