/*
 * Turns one routine record into the SQL text that recreates it with its owner, privileges and
 * comment. render_routine works in order: it rewrites the head of the definition, closes it with a
 * semicolon, then appends the statements that name the routine by its signature. That signature
 * takes its argument types through canonical_arg_types, so those statements use the canonical
 * spellings rather than the record's.
 */
#include "catalog/functions.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>

#include "base/console.h"
#include "base/text.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {
namespace {

// `text` without Unicode white space at its end (its start is kept).
std::string_view trim_end_unicode(std::string_view text) {
  std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return {};
  // The length is the offset of the trimmed part plus its size, so leading white space counts: two
  // spaces, "ab" and a newline give 2 + 2 = 4 bytes. This needs `trimmed` to be a view into
  // `text`.
  return text.substr(0, static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

std::vector<std::string> canonical_arg_types(const std::vector<std::string>& arg_types) {
  std::vector<std::string> canonical;
  canonical.reserve(arg_types.size());
  for (const std::string& type : arg_types) canonical.push_back(canonical_type_name(type));
  return canonical;
}

std::string routine_signature(std::string_view schema, std::string_view name,
                              const std::vector<std::string>& arg_types) {
  return fmt::format("{} ({})", qualified_name(schema, name), join(canonical_arg_types(arg_types), ", "));
}

std::string render_routine(const RenderOptions& options, std::string_view kind_word,
                           const RoutineDef& routine) {
  // The statement's head only: a body (quoted, or in standard SQL with its literals) keeps its text.
  std::string definition =
      replace_in_code(routine.definition, "CREATE OR REPLACE FUNCTION", "CREATE FUNCTION");
  definition = replace_in_code(definition, "CREATE OR REPLACE PROCEDURE", "CREATE PROCEDURE");
  std::string out(trim_end_unicode(definition));
  out += ';';

  const std::string signature = routine_signature(routine.schema, routine.name, routine.arg_types);
  if (!options.no_owner) out += owner_line(kind_word, signature, routine.owner);
  append_privileges(routine.privileges, kind_word, signature, out);
  // Tests presence, not length: an empty comment string still gets its statement.
  if (routine.comment)
    out += fmt::format("\ncomment on {}\t{}\n\tis\t\t{};\n", kind_word, signature,
                       quote_literal(*routine.comment));
  return out;
}

}  // namespace kt
