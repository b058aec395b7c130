#include "lexis.h"

#include <algorithm>

namespace kt {

namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// True when the word ATOMIC follows `pos`, past white space and comments.
bool atomic_follows(std::string_view text, size_t pos) {
  const size_t n = text.size();
  size_t i = pos;
  while (i < n) {
    const char c = text[i];
    const char next = i + 1 < n ? text[i + 1] : '\0';
    if (is_blank(c)) {
      ++i;
    } else if (c == '-' && next == '-') {
      i = line_comment_end(text, i);
    } else if (c == '/' && next == '*') {
      i = block_comment_end(text, i);
      if (i == kUnterminated) return false;
    } else {
      break;
    }
  }
  constexpr std::string_view kAtomic = "ATOMIC";
  return n - i >= kAtomic.size() && equal_ascii_fold(text.substr(i, kAtomic.size()), kAtomic) &&
         (i + kAtomic.size() == n || !is_word_byte(text[i + kAtomic.size()]));
}

}  // namespace

size_t word_end(std::string_view text, size_t pos) {
  while (pos < text.size() && is_word_byte(text[pos])) ++pos;
  return pos;
}

bool equal_ascii_fold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view dollar_tag_at(std::string_view text, size_t pos) {
  if (pos + 2 > text.size() || text[pos] != '$') return {};
  const char next = text[pos + 1];
  if (next >= '0' && next <= '9') return {};
  for (size_t i = pos + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '$') return text.substr(pos, i + 1 - pos);
    const bool name_byte = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!name_byte) return {};
  }
  return {};
}

size_t quoted_identifier_end(std::string_view text, size_t open) {
  size_t i = open + 1;
  while (true) {
    const size_t quote = text.find('"', i);
    if (quote == std::string_view::npos) return kUnterminated;
    if (quote + 1 < text.size() && text[quote + 1] == '"') {
      i = quote + 2;
      continue;
    }
    return quote + 1;
  }
}

size_t string_literal_end(std::string_view text, size_t open, bool escapes) {
  size_t i = open + 1;
  while (true) {
    const size_t stop = escapes ? text.find_first_of("'\\", i) : text.find('\'', i);
    if (stop == std::string_view::npos) return kUnterminated;
    if (text[stop] == '\\') {
      // The escaped byte may be a quote or a backslash; any other character is passed over
      // by the next search all the same.
      i = stop + 2;
      if (i > text.size()) return kUnterminated;
      continue;
    }
    if (stop + 1 < text.size() && text[stop + 1] == '\'') {
      i = stop + 2;
      continue;
    }
    return stop + 1;
  }
}

size_t dollar_quoted_end(std::string_view text, size_t open, std::string_view tag) {
  const size_t close = text.find(tag, open + tag.size());
  return close == std::string_view::npos ? kUnterminated : close + tag.size();
}

size_t block_comment_end(std::string_view text, size_t open) {
  size_t depth = 0;
  size_t i = open;
  while (true) {
    i = text.find_first_of("/*", i);
    if (i == std::string_view::npos || i + 1 >= text.size()) return kUnterminated;
    if (text[i] == '/' && text[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (text[i] == '*' && text[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
}

size_t line_comment_end(std::string_view text, size_t open) {
  const size_t nl = text.find('\n', open);
  return nl == std::string_view::npos ? text.size() : nl;
}

void StatementNesting::word(std::string_view text, size_t start, size_t end) {
  const std::string_view word = text.substr(start, end - start);
  if (!decided_) {
    auto is = [&](std::string_view keyword) { return equal_ascii_fold(word, keyword); };
    switch (words_++) {
      case 0:
        decided_ = !is("CREATE");
        break;
      case 1:
        routine_ = is("FUNCTION") || is("PROCEDURE");
        decided_ = !is("OR");
        break;
      case 2:
        decided_ = !is("REPLACE");
        break;
      default:
        routine_ = is("FUNCTION") || is("PROCEDURE");
        decided_ = true;
        break;
    }
    return;
  }
  if (!routine_) return;
  if (blocks_ == 0) {
    if (parens_ == 0 && equal_ascii_fold(word, "BEGIN") && atomic_follows(text, end)) ++blocks_;
  } else if (equal_ascii_fold(word, "CASE")) {
    ++blocks_;
  } else if (equal_ascii_fold(word, "END")) {
    --blocks_;
  }
}

}  // namespace kt
