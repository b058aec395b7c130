/*
 * Turns text search dictionary and configuration records into the SQL text of their files. A
 * dictionary's option text is first cut into keys and literals by a scan that passes over
 * separators inside quotes, and the dictionary renderer then writes those pairs into its create
 * statement. Both renderers append to one string in a fixed order, create statement first, so that
 * the mapping, owner and comment statements name an object that already exists when the file runs.
 * The text depends on the record and the render options alone.
 */
#include "catalog/text_search.h"

#include <fmt/format.h>

#include <cstdint>

#include "base/lexis.h"
#include "base/text.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

// The positions of `wanted` in `text` outside quoted parts. An unclosed quote runs to the end
// of the text.
std::vector<size_t> unquoted_positions(std::string_view text, char wanted) {
  std::vector<size_t> found;
  for (SqlCursor cursor(text); !cursor.done();) {
    const Token token = cursor.next();
    // A separator inside a string belongs to the string's token and so is not seen here: for "a =
    // 'x,y', b = 1" and ',' the result is position 9, not 6.
    if (token.kind == TokenKind::kOther && text[token.start] == wanted) found.push_back(token.start);
  }
  return found;
}

// True when `value` is exactly one single-quoted literal, possibly an escape string.
bool is_complete_literal(std::string_view value) {
  if (value.empty()) return false;
  const Token token = SqlCursor(value).next();
  // The first token has to reach the end of the value, so 'a' 'b' fails. Text before the opening
  // quote is accepted for an escape string alone.
  return token.kind == TokenKind::kString && (token.open == token.start || token.escapes) && token.closed &&
         token.end == value.size();
}

// A value that is not one complete literal, as a literal: without the single quotes at its
// start and end, the others doubled.
std::string quote_option_value(std::string_view value) {
  // This test has to come before the stripping: 'it''s' would otherwise lose its outer quotes and
  // have the inner pair doubled again, giving 'it''''s'.
  if (is_complete_literal(value)) return std::string(value);
  while (!value.empty() && value.front() == '\'') value.remove_prefix(1);
  while (!value.empty() && value.back() == '\'') value.remove_suffix(1);
  return quote_literal(value);
}

}  // namespace

// ---- Renderers ------------------------------------------------------------------------------

std::vector<TsDictionaryOption> dictionary_options(std::string_view options) {
  std::vector<TsDictionaryOption> items;
  size_t start = 0;
  std::vector<size_t> cuts = unquoted_positions(options, ',');
  // The end of the text serves as the last cut, so the piece after the final comma, or a text
  // without commas, goes through the same loop.
  cuts.push_back(options.size());
  for (size_t cut : cuts) {
    const std::string_view piece = trim_unicode(options.substr(start, cut - start));
    // After the last cut this is one past the size, a start that substr would reject, but the loop
    // ends before using it.
    start = cut + 1;
    if (piece.empty()) continue;
    const std::vector<size_t> equals = unquoted_positions(piece, '=');
    if (equals.empty()) continue;
    const std::string_view key = trim_unicode(piece.substr(0, equals.front()));
    // Cutting at the first "=" leaves later ones in the value: "a = b=c" gives the key a and the
    // literal 'b=c'.
    const std::string_view value = trim_unicode(piece.substr(equals.front() + 1));
    items.push_back({std::string(key), quote_option_value(value)});
  }
  return items;
}

std::string render_ts_dictionary(const RenderOptions& options, const TsDictionaryDef& dictionary) {
  const std::string name = qualified_name(dictionary.schema, dictionary.name);
  std::string out = fmt::format("create text search dictionary\t{}\t(\n\t\t\t\t\t\ttemplate\t= {}", name,
                                dictionary.template_name);
  // The comma leads each option, so the list closes correctly after the template line when there
  // are no options.
  if (dictionary.options)
    for (const TsDictionaryOption& option : dictionary_options(*dictionary.options))
      out += fmt::format(",\n\t\t\t\t\t\t{}\t\t= {}", option.key, option.literal);
  out += "\n\t\t\t\t\t);\n";
  if (!options.no_owner) out += owner_line("text search dictionary", name, dictionary.owner);
  if (dictionary.comment)
    out += fmt::format("\ncomment on text search dictionary\n\t\t\t{}\n\tis\t\t{};\n", name,
                       quote_literal(*dictionary.comment));
  return out;
}

std::string render_ts_configuration(const RenderOptions& options, const TsConfigurationDef& configuration) {
  const std::string name = qualified_name(configuration.schema, configuration.name);
  std::string out =
      fmt::format("create text search configuration\t{}\t(\n\t\t\t\t\t\t\tparser\t= {}\n\t\t\t\t\t\t);\n",
                  name, configuration.parser);
  for (const TsMappingDef& mapping : configuration.mappings)
    out +=
        fmt::format("\nalter text search configuration\t{}\n\tadd mapping for\t\t\t{}\n\twith\t\t\t\t{};\n",
                    name, mapping.token_type, join(mapping.dictionaries, ", "));
  if (!options.no_owner) out += owner_line("text search configuration", name, configuration.owner);
  if (configuration.comment)
    out += fmt::format("\ncomment on text search configuration\n\t\t\t{}\n\tis\t\t{};\n", name,
                       quote_literal(*configuration.comment));
  return out;
}

}  // namespace kt
