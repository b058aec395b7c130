#include "output/statements.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/lexis.h"
#include "base/text.h"

namespace kt {

namespace {

// Length of the code point at text[i]; ill-formed bytes count one at a time. Only the length
// and the code point's bytes matter here, so the lead byte decides.
size_t code_point_length(std::string_view text, size_t i) {
  auto b0 = static_cast<unsigned char>(text[i]);
  size_t len = 1;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    len = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF)
    len = 3;
  else if (b0 >= 0xF0 && b0 <= 0xF4)
    len = 4;
  if (i + len > text.size()) return 1;
  for (size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

bool is_white_space(std::string_view code_point) {
  // An ASCII character is told at once, as trim_unicode tells it.
  if (code_point.size() == 1 && static_cast<unsigned char>(code_point[0]) < 0x80)
    return code_point[0] == ' ' || (code_point[0] >= '\t' && code_point[0] <= '\r');
  return trim_unicode(code_point).empty();
}

bool is_keyword_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";      // U+212A, lower-cases to "k"
constexpr std::string_view kCapitalIWithDot = "\xC4\xB0";     // U+0130
constexpr std::string_view kIWithCombiningDot = "i\xCC\x87";  // its full lower case

// Lower-cases a line for keying. ASCII letters are lowered; of all other characters only the
// Kelvin sign lowers to an ASCII letter and only the capital I with dot lowers to text that
// begins with one, so those two are mapped as well. Every other non-ASCII character either
// has a non-ASCII lower case or none; since such a character can never belong to a keyword
// word, leaving it as it is gives the same key as full lower-casing.
std::string lower_for_key(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    size_t len = code_point_length(line, i);
    std::string_view cp = line.substr(i, len);
    if (len == 1) {
      char c = cp[0];
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (cp == kKelvinSign) {
      out += 'k';
    } else if (cp == kCapitalIWithDot) {
      out += kIWithCombiningDot;
    } else {
      out += cp;
    }
    i += len;
  }
  return out;
}

// True when the line holds nothing but white space.
bool is_blank_line(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const size_t len = code_point_length(line, i);
    if (!is_white_space(line.substr(i, len))) return false;
    i += len;
  }
  return true;
}

std::string statement_key(std::string_view line) {
  // Only the first three words can enter the key, so only they are lower-cased.
  size_t end = 0;
  int words = 0;
  bool in_word = false;
  while (end < line.size()) {
    const size_t len = code_point_length(line, end);
    const bool space = is_white_space(line.substr(end, len));
    if (space && in_word && ++words == 3) break;
    in_word = !space;
    end += len;
  }
  std::string key = join(collect_keyword_words(lower_for_key(line.substr(0, end))), " ");
  if (key == "create unique index") return "create index";
  if (key == "create constraint trigger") return "create trigger";
  if (key == "create extension if") return "create extension";
  return key;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The bytes the line scan acts on one at a time.
constexpr TokenStops kLineStops("\n;()");

// The end of the code that begins at `pos`, at the start of a line: the position of the first
// line feed that stands outside every quoted part and comment (or the end of the text). Quoted
// parts and comments are passed over whole, line feeds and all. `nesting` follows the
// statement; `semicolon` tells whether the last code on the line, blanks and comments aside,
// is a ";" that ends the statement.
size_t scan_line(std::string_view text, size_t pos, StatementNesting& nesting, bool& semicolon) {
  SqlCursor cursor(text, pos, kLineStops);
  semicolon = false;
  while (!cursor.done() && text[cursor.pos()] != '\n') {
    // Past a statement's leading words, its words matter only in a routine.
    cursor.words_in_runs(!nesting.wants_words());
    const Token token = cursor.next();
    switch (token.kind) {
      case TokenKind::kLineComment:
      case TokenKind::kBlockComment:
        break;
      case TokenKind::kWord:
        if (nesting.wants_words()) nesting.word(text, token.start, token.end);
        semicolon = false;
        break;
      case TokenKind::kOther: {
        const char c = text[token.start];
        if (c == ';') {
          semicolon = nesting.at_top();
        } else if (c == '(') {
          nesting.open_paren();
          semicolon = false;
        } else if (c == ')') {
          nesting.close_paren();
          semicolon = false;
        } else if (!std::all_of(text.begin() + token.start, text.begin() + token.end, is_blank)) {
          semicolon = false;
        }
        break;
      }
      default:
        semicolon = false;
        break;
    }
  }
  return cursor.pos();
}

}  // namespace

std::vector<std::string> collect_keyword_words(std::string_view lowered_line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (words.size() < 3) {
    // Skip white space before the word.
    while (i < lowered_line.size()) {
      size_t len = code_point_length(lowered_line, i);
      if (!is_white_space(lowered_line.substr(i, len))) break;
      i += len;
    }
    if (i >= lowered_line.size()) break;
    size_t start = i;
    bool keyword = true;
    while (i < lowered_line.size()) {
      size_t len = code_point_length(lowered_line, i);
      std::string_view cp = lowered_line.substr(i, len);
      if (is_white_space(cp)) break;
      if (len != 1 || !is_keyword_char(cp[0])) keyword = false;
      i += len;
    }
    if (!keyword) break;
    words.emplace_back(lowered_line.substr(start, i - start));
  }
  return words;
}

std::string group_statements(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  const size_t n = text.size();
  bool at_start = true;
  std::optional<std::string> previous_key;
  StatementNesting nesting;
  size_t pos = 0;  // the start of a line that begins outside quoted text
  while (pos < n) {
    const size_t eol = std::min(text.find('\n', pos), n);
    const std::string_view line = text.substr(pos, eol - pos);
    if (is_blank_line(line)) {
      pos = eol + 1;
      continue;
    }
    if (at_start) {
      std::string key = statement_key(line);
      if (previous_key && *previous_key != key) out += '\n';
      previous_key = std::move(key);
      nesting.reset();
    }
    at_start = false;
    bool semicolon = false;
    const size_t end = scan_line(text, pos, nesting, semicolon);
    // The line end outside quoted text becomes "\n"; quoted text keeps its bytes, CR included.
    const bool cr = end < n && text[end - 1] == '\r';
    out.append(text.substr(pos, end - pos - (cr ? 1 : 0)));
    // A quoted part left open runs to the end of the text, and its last line end with it.
    if (end < n || text.back() != '\n') out += '\n';
    if (semicolon) at_start = true;
    pos = end + 1;
  }
  return out;
}

}  // namespace kt
