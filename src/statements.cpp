#include "statements.h"

#include <cstdint>
#include <optional>

#include "text.h"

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

std::string statement_key(std::string_view line) {
  std::string key = join(collect_keyword_words(lower_for_key(line)), " ");
  if (key == "create unique index") return "create index";
  if (key == "create constraint trigger") return "create trigger";
  if (key == "create extension if") return "create extension";
  return key;
}

// The quote state carried from line to line.
struct QuoteState {
  bool in_single_quote = false;
  std::optional<std::string> dollar_tag;

  bool open() const { return in_single_quote || dollar_tag.has_value(); }

  // Length of a dollar-quote tag starting at line[i] ("$", then letters, digits and "_", then
  // "$", the first character after the opening "$" not a digit), or 0 when none starts there.
  static size_t dollar_tag_length(std::string_view line, size_t i) {
    size_t j = i + 1;
    if (j < line.size() && line[j] >= '0' && line[j] <= '9') return 0;
    while (j < line.size()) {
      char c = line[j];
      if (c == '$') return j - i + 1;
      bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      if (!word) return 0;
      ++j;
    }
    return 0;
  }

  void scan(std::string_view line) {
    size_t i = 0;
    while (i < line.size()) {
      if (dollar_tag) {
        if (line.substr(i).starts_with(*dollar_tag)) {
          i += dollar_tag->size();
          dollar_tag.reset();
        } else {
          ++i;
        }
      } else if (in_single_quote) {
        if (line[i] == '\'') in_single_quote = false;
        ++i;
      } else if (line[i] == '\'') {
        in_single_quote = true;
        ++i;
      } else if (line[i] == '$') {
        size_t len = dollar_tag_length(line, i);
        if (len > 0) {
          dollar_tag = std::string(line.substr(i, len));
          i += len;
        } else {
          ++i;
        }
      } else {
        ++i;
      }
    }
  }
};

// The blocks of a routine body written in standard SQL (BEGIN ATOMIC … END), whose statements end
// in ";" like the routine's own: BEGIN opens a block, CASE opens one within a block and END
// closes one, counted in the code of a line (outside quotes and parentheses).
class BodyBlocks {
 public:
  int depth() const { return depth_; }

  // `quotes` is the quote state at the start of the line.
  void scan(std::string_view line, const QuoteState& quotes) {
    bool in_single_quote = quotes.in_single_quote;
    std::optional<std::string> dollar_tag = quotes.dollar_tag;
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (dollar_tag) {
        if (line.substr(i).starts_with(*dollar_tag)) {
          i += dollar_tag->size();
          dollar_tag.reset();
        } else {
          ++i;
        }
      } else if (in_single_quote) {
        if (c == '\'') in_single_quote = false;
        ++i;
      } else if (c == '\'') {
        in_single_quote = true;
        ++i;
      } else if (c == '$') {
        const size_t len = QuoteState::dollar_tag_length(line, i);
        if (len > 0) dollar_tag = std::string(line.substr(i, len));
        i += len > 0 ? len : 1;
      } else if (c == '"') {
        const size_t close = line.find('"', i + 1);
        i = close == std::string_view::npos ? line.size() : close + 1;
      } else if (is_keyword_char(c) && (i == 0 || !is_word_char(line[i - 1]))) {
        const size_t start = i;
        while (i < line.size() && is_word_char(line[i])) ++i;
        if (parens_ == 0) count(lower_for_key(line.substr(start, i - start)));
      } else {
        if (c == '(') ++parens_;
        if (c == ')' && parens_ > 0) --parens_;
        ++i;
      }
    }
  }

 private:
  static bool is_word_char(char c) { return is_keyword_char(c) || (c >= '0' && c <= '9') || c == '$'; }

  void count(const std::string& word) {
    if (word == "begin") {
      ++depth_;
    } else if (word == "case" && depth_ > 0) {
      ++depth_;
    } else if (word == "end" && depth_ > 0) {
      --depth_;
    }
  }

  int depth_ = 0;
  int parens_ = 0;
};

bool starts_routine(std::string_view key) {
  return key.starts_with("create function") || key.starts_with("create procedure") ||
         key.starts_with("create or replace");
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
  out.reserve(text.size());
  bool at_start = true;
  QuoteState quotes;
  std::optional<std::string> previous_key;
  std::optional<BodyBlocks> routine;  // while a routine's statement is open

  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, end - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      pos = end + 1;
    }

    if (!quotes.open()) {
      std::string_view trimmed = trim_unicode(line);
      if (trimmed.empty()) continue;
      if (at_start) {
        // trim_unicode also trims the end, which cannot change the leading words.
        std::string key = statement_key(trimmed);
        if (previous_key && *previous_key != key) out += '\n';
        routine.reset();
        if (starts_routine(key)) routine.emplace();
        previous_key = std::move(key);
      }
      at_start = false;
    }
    out += line;
    out += '\n';
    if (routine) routine->scan(line, quotes);
    quotes.scan(line);
    if (!quotes.open() && trim_unicode(line).ends_with(';') && (!routine || routine->depth() == 0))
      at_start = true;
  }
  return out;
}

}  // namespace kt
