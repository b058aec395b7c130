/*
 * Turns one cast record into its SQL text and picks the schema and file name it is stored under.
 * write_cast ties the steps together: it finds the file schema, stops without an error if that
 * schema is excluded, and otherwise renders and writes the file. Since a cast has no schema of its
 * own, the choice rests on its two types and, when both are built in, on the schema parsed from
 * its function's signature.
 */
#include "catalog/casts.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {
namespace {

// A type of the cast statement: built-ins by their canonical name, others qualified. The
// internal type "char" keeps its quotes: bare, char is the SQL name of character.
std::string cast_type(std::string_view schema, std::string_view type) {
  if (schema == "pg_catalog") return type == "char" ? quote_ident(type) : canonical_type_name(type);
  return qualified_name(schema, type);
}

}  // namespace

std::string render_cast(const CastDef& cast) {
  // The type pair identifies a cast, so the same text serves the create statement and the comment
  // statement.
  const std::string types = fmt::format("({} as {})", cast_type(cast.source_schema, cast.source_type),
                                        cast_type(cast.target_schema, cast.target_type));
  std::string out = "create cast\t\t" + types;
  if (cast.method == "b")
    out += "\n\twithout function";
  else if (cast.method == "i")
    out += "\n\twith inout";
  else if (cast.method == "f" && cast.function)
    out += fmt::format("\n\twith function\t{}", *cast.function);
  // An explicit cast has no clause of its own: CREATE CAST knows no "as explicit", a cast
  // declared without a context is explicit.
  if (cast.context == "i")
    out += "\n\tas implicit";
  else if (cast.context == "a")
    out += "\n\tas assignment";
  out += ";\n";
  if (cast.comment) out += fmt::format("\ncomment on cast\t\t{}\n\tis\t\t{};\n", types, quote_literal(*cast.comment));
  return out;
}

std::optional<std::string> routine_schema(std::string_view signature) {
  std::string schema;
  size_t i = 0;
  // Inside a quoted name a doubled quote stands for one quote, and a dot or parenthesis is an
  // ordinary character. For "a.""b".f(text) the loop collects a."b and stops at the closing quote.
  if (signature.starts_with('"')) {
    for (i = 1; i < signature.size(); ++i) {
      if (signature[i] != '"') {
        schema += signature[i];
      } else if (i + 1 < signature.size() && signature[i + 1] == '"') {
        schema += '"';
        ++i;
      } else {
        break;
      }
    }
    // Steps past the closing quote. If the quote was never closed, the index is now beyond the end
    // and the size check below returns nullopt.
    ++i;
  } else {
    while (i < signature.size() && signature[i] != '.' && signature[i] != '(') schema += signature[i++];
  }
  // Only a dot right after the first name makes it a schema: app.f(integer) gives app, while
  // f(integer) stops at the parenthesis and gives nullopt.
  if (i >= signature.size() || signature[i] != '.') return std::nullopt;
  return schema;
}

std::string cast_file_schema(const CastDef& cast) {
  if (cast.source_schema != "pg_catalog") return cast.source_schema;
  if (cast.target_schema != "pg_catalog") return cast.target_schema;
  if (cast.function)
    if (std::optional<std::string> schema = routine_schema(*cast.function)) return *schema;
  return "pg_catalog";
}

bool is_cast_schema_excluded(const Settings& settings, const Discoveries& found, std::string_view schema) {
  if (schema != "pg_catalog") return is_schema_excluded(settings, found, schema);
  auto listed = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), schema) != names.end();
  };
  // An empty include list sets no limit. The exclude list is tested on its own, so it wins when
  // both lists name pg_catalog.
  return (!settings.include_schemas.empty() && !listed(settings.include_schemas)) ||
         listed(settings.exclude_schemas);
}

Result<void> write_cast(const Settings& settings, const Discoveries& found, OutputTree& tree,
                        const CastDef& cast) {
  const std::string schema = cast_file_schema(cast);
  if (is_cast_schema_excluded(settings, found, schema)) return {};
  return write_object_file(tree, schema, kind_name(TreeKind::kCasts), cast_file_stem(cast),
                           render_cast(cast));
}

std::string cast_file_stem(const CastDef& cast) {
  return fmt::format("{}_to_{}", type_file_stem(cast.source_type), type_file_stem(cast.target_type));
}

}  // namespace kt
