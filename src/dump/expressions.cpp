/*
 * Writes text arrays in their literal form and finds the columns an expression reads, working from
 * tokens instead of a full parse. One left-to-right pass jumps over stretches whose names are not
 * columns, such as cast types and collations, and judges each remaining name by its neighbouring
 * tokens. The names found are then matched against a given column list, so a name outside that
 * list drops out there.
 */
#include "dump/expressions.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "base/lexis.h"
#include "dump/sql.h"

namespace kt {

namespace {

bool needs_array_quotes(std::string_view text) {
  // An unquoted empty element would vanish: {} reads as an array of no elements, {""} as one empty
  // string.
  if (text.empty()) return true;
  for (size_t pos = 0; pos < text.size();) {
    // Decoded character by character, not byte by byte, so that white space outside ASCII is seen
    // too.
    Utf8Char c = utf8_char_at(text, pos);
    pos += c.len;
    if (is_unicode_white_space(c.cp)) return true;
    switch (c.cp) {
      case U'"':
      case U',':
      case U'\\':
      case U'{':
      case U'}':
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

std::string quote_array_element(std::string_view text) {
  if (!needs_array_quotes(text)) return std::string(text);
  std::string out = "\"";
  // Going byte by byte is enough here: in UTF-8 the bytes of a longer character are all above the
  // ASCII range, so none can pass for a quote or a backslash. The text a"b becomes "a\"b".
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The elements a, b c and an empty one give {a,"b c",""}; an empty list gives {}.
std::string array_literal(const std::vector<std::string>& elements) {
  std::string out = "{";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ',';
    out += quote_array_element(elements[i]);
  }
  out += '}';
  return out;
}

std::vector<ExpressionToken> expression_tokens(std::string_view text) {
  using Kind = ExpressionToken::Kind;
  std::vector<ExpressionToken> tokens;
  for (SqlCursor cursor(text); !cursor.done();) {
    const Token token = cursor.next();
    const std::string_view bytes = token.text(text);
    switch (token.kind) {
      case TokenKind::kWord:
        tokens.push_back({Kind::Word, std::string(bytes)});
        break;
      case TokenKind::kQuotedName: {
        std::string name;
        // An unclosed name has no final quote to leave off, so its text runs to the end of the
        // token.
        const size_t close = token.closed ? token.end - 1 : token.end;
        for (size_t j = token.open + 1; j < close; ++j) {
          name += text[j];
          // Inside the name a quote stands doubled; the first was just kept, and this steps over
          // the second, so "a""b" gives a"b.
          if (text[j] == '"') ++j;
        }
        tokens.push_back({Kind::QuotedName, std::move(name)});
        break;
      }
      case TokenKind::kNumber:
      case TokenKind::kString:
      case TokenKind::kDollarString:
        tokens.push_back({Kind::Literal, std::string(bytes)});
        break;
      case TokenKind::kLineComment:
      case TokenKind::kBlockComment:
        break;
      case TokenKind::kOther: {
        const char c = bytes[0];
        // The cursor hands over the first colon alone; when another follows at once, it is taken
        // too and both become one mark. A single colon, as in an array slice, stays a mark of its
        // own.
        if (c == ':' && cursor.pos() < text.size() && text[cursor.pos()] == ':') {
          cursor.next();
          tokens.push_back({Kind::Punctuation, "::"});
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
          tokens.push_back({Kind::Punctuation, std::string(1, c)});
        }
        break;
      }
    }
  }
  return tokens;
}

namespace {

// Past a possibly qualified name that starts at `k`.
size_t skip_qualified_name(const std::vector<ExpressionToken>& tokens, size_t k) {
  // Where no name starts, the position comes back unchanged, so callers need not test first.
  if (!is_name(tokens, k)) return k;
  ++k;
  while (is_punctuation(tokens, k, ".") && is_name(tokens, k + 1)) k += 2;
  return k;
}

// Past the bracketed part that opens at `k` with `open` and closes with `close`, nested ones
// included.
size_t skip_brackets(const std::vector<ExpressionToken>& tokens, size_t k, std::string_view open,
                     std::string_view close) {
  // Callers start on the opening mark, so the depth is at least one before a closing mark lowers
  // it. Brackets that never close take the rest of the tokens.
  size_t depth = 0;
  for (; k < tokens.size(); ++k) {
    if (is_punctuation(tokens, k, open)) ++depth;
    if (is_punctuation(tokens, k, close) && --depth == 0) return k + 1;
  }
  return k;
}

// Past the type of a cast that starts at `k`: its name, the further words of the types the
// server writes in several ("character varying", "timestamp(3) with time zone", "interval
// year to month"), its modifier and its array brackets.
size_t skip_type(const std::vector<ExpressionToken>& tokens, size_t k) {
  // Lower case only, and matched against unquoted words only: a key word in capitals, such as AND
  // after a cast, ends the type instead of being swallowed.
  static const std::set<std::string, std::less<>> kTypeWords = {
      "varying", "precision", "with", "without", "time",   "zone",  "to",
      "year",    "month",     "day",  "hour",    "minute", "second"};
  k = skip_qualified_name(tokens, k);
  while (k < tokens.size()) {
    if (is_punctuation(tokens, k, "("))
      k = skip_brackets(tokens, k, "(", ")");
    else if (is_punctuation(tokens, k, "["))
      k = skip_brackets(tokens, k, "[", "]");
    else if (tokens[k].kind == ExpressionToken::Kind::Word && kTypeWords.contains(tokens[k].text))
      ++k;
    else
      break;
  }
  return k;
}

// Only ASCII capitals count.
bool has_capital(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// For (lower(name) = 'x'::text) AND (qty > 0) the result is name and qty: lower stands before a
// bracket, 'x' is a literal, text is skipped as a type and AND has capitals.
std::set<std::string> expression_column_names(std::string_view expression) {
  using Kind = ExpressionToken::Kind;
  const std::vector<ExpressionToken> tokens = expression_tokens(expression);
  std::set<std::string> names;
  for (size_t k = 0; k < tokens.size();) {
    const ExpressionToken& token = tokens[k];
    if (is_punctuation(tokens, k, "::")) {
      k = skip_type(tokens, k + 1);
      continue;
    }
    if (token.kind == Kind::Word && token.text == "COLLATE") {
      // Without this jump the collation in COLLATE "C" would be taken for a column, being a quoted
      // name with no dot or bracket beside it.
      k = skip_qualified_name(tokens, k + 1);
      continue;
    }
    if (token.kind == Kind::Word && token.text == "EXTRACT" && is_punctuation(tokens, k + 1, "(")) {
      // Steps over EXTRACT, the bracket and the field: in EXTRACT(year FROM created) the scan goes
      // on at FROM, and created is still found.
      k += 3;  // the field: a word, not a column
      continue;
    }
    const bool qualified =
        is_punctuation(tokens, k + 1, ".") || (k > 0 && is_punctuation(tokens, k - 1, "."));
    const bool call = is_punctuation(tokens, k + 1, "(");
    // Quoted names are exempt, so a column written "Total" or "true" is kept.
    const bool key_word = token.kind == Kind::Word &&
                          (has_capital(token.text) || token.text == "true" || token.text == "false");
    if (is_name(tokens, k) && !qualified && !call && !key_word) names.insert(token.text);
    ++k;
  }
  return names;
}

// The order, and any repeats, come from the column list and not from where the names stand in the
// definition.
std::vector<std::string> check_key_columns(const std::vector<std::string>& columns,
                                           std::string_view definition) {
  const std::set<std::string> names = expression_column_names(definition);
  std::vector<std::string> used;
  for (const std::string& column : columns) {
    if (names.contains(column)) used.push_back(column);
  }
  return used;
}

}  // namespace kt
