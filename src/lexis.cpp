/*
 * Finds where quoted parts, comments and numbers end in SQL text, and cuts the text into tokens.
 * The scans for quoted parts and block comments take the position of the opening delimiter and
 * answer `kUnterminated` when the text runs out first. `special` picks a scan by a token's first
 * byte and leaves `pos_` at the token's end, while `run_end` joins bytes that open nothing into
 * one token. `StatementNesting` keeps its own state from the words it is told, and uses the
 * comment scans to look ahead for ATOMIC.
 */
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

// The position just past the quoted part that `quote` opens at `open`: a doubled quote stands
// for one and continues it; with `escapes` a backslash escapes the byte after it.
size_t quoted_end(std::string_view text, size_t open, char quote, bool escapes) {
  const char stops[] = {quote, '\\'};
  size_t i = open + 1;
  while (true) {
    // In `'it''s'` opened at 0 the search stops at 3, sees the quote at 4, goes on from 5, stops
    // at 6 and returns 7.
    const size_t stop = escapes ? text.find_first_of(std::string_view(stops, 2), i) : text.find(quote, i);
    if (stop == std::string_view::npos) return kUnterminated;
    if (text[stop] == '\\') {
      // The escaped byte may be a quote or a backslash; any other character is passed over
      // by the next search all the same.
      i = stop + 2;
      // A backslash as the last byte puts `i` one past the end of the text.
      if (i > text.size()) return kUnterminated;
      continue;
    }
    if (stop + 1 < text.size() && text[stop + 1] == quote) {
      i = stop + 2;
      continue;
    }
    return stop + 1;
  }
}

size_t dollar_quoted_end(std::string_view text, size_t open, std::string_view tag) {
  // The search starts past the opening tag, which would otherwise match itself: `$a$x$a$` opened
  // at 0 is searched from 3, matches at 4 and ends at 7.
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
  // `i` is at most `n` here, so the subtraction cannot wrap. The byte after the word is checked so
  // that `ATOMICITY` does not pass.
  return n - i >= kAtomic.size() && equal_ascii_fold(text.substr(i, kAtomic.size()), kAtomic) &&
         (i + kAtomic.size() == n || !is_word_byte(text[i + kAtomic.size()]));
}

}  // namespace

bool equal_ascii_fold(std::string_view a, std::string_view b) {
  // The sizes are compared first because `std::equal` is given no end for `b` and would read past
  // a shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view dollar_tag_at(std::string_view text, size_t pos) {
  if (pos + 2 > text.size() || text[pos] != '$') return {};
  const char next = text[pos + 1];
  // `$1` is a parameter, not the start of a tag.
  if (next >= '0' && next <= '9') return {};
  for (size_t i = pos + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '$') return text.substr(pos, i + 1 - pos);
    if (!is_word_byte(c)) return {};
  }
  return {};
}

// `start` counts a prefix in and `open` is the delimiter itself: `E'a\'b'` at 0 has `start` 0,
// `open` 1 and end 7. An unclosed part takes the rest of the text, so the cursor still moves on.
Token SqlCursor::quoted(TokenKind kind, size_t start, size_t open, bool escapes) {
  size_t end = kUnterminated;
  if (kind == TokenKind::kDollarString) {
    end = dollar_quoted_end(text_, open, dollar_tag_at(text_, open));
  } else {
    end = quoted_end(text_, open, text_[open], escapes || backslashes_ == Backslashes::kEverywhere);
  }
  const bool closed = end != kUnterminated;
  pos_ = closed ? end : text_.size();
  // The token keeps the literal's own `escapes`, even where the cursor's mode made the scan honour
  // backslashes.
  return Token{kind, start, pos_, open, closed, escapes};
}

namespace {

// The end of the number that begins at `pos` (an ASCII digit).
size_t number_end(std::string_view text, size_t pos) {
  size_t end = pos + 1;
  while (end < text.size()) {
    const char c = text[end];
    // A dollar sign ends the number, so that a tag right behind it can still be recognised.
    if (!(lexis_detail::kBytes.word[static_cast<unsigned char>(c)] && c != '$') && c != '.') break;
    ++end;
  }
  return end;
}

}  // namespace

// The end of the run of bytes from `pos` that begin no token and are no stop.
size_t SqlCursor::run_end(size_t pos) const {
  using lexis_detail::Lead;
  const char* bytes = text_.data();
  const size_t n = text_.size();
  const TokenStops& stops = *stops_;
  while (true) {
    while (pos < n && stops.in_run(bytes[pos]) == Lead::kNone) ++pos;
    if (pos >= n) return pos;
    // Each case either returns or moves `pos` forward, so the outer loop cannot stall.
    switch (stops.in_run(bytes[pos])) {
      case Lead::kWord:
        if (!words_in_runs_) return pos;
        // A prefix and its quote open a quoted part.
        if (pos + 1 < n && (bytes[pos + 1] == '\'' || bytes[pos + 1] == '&')) return pos;
        // The word is passed whole, so that the dollar signs in `a$b$` are not tried as a tag.
        pos = word_end(text_, pos + 1);
        break;
      case Lead::kDigit:
        if (!words_in_runs_) return pos;
        pos = number_end(text_, pos);
        break;
      case Lead::kDash:
        if (pos + 1 < n && bytes[pos + 1] == '-') return pos;
        ++pos;
        break;
      case Lead::kSlash:
        if (pos + 1 < n && bytes[pos + 1] == '*') return pos;
        ++pos;
        break;
      case Lead::kDollar:
        if (!dollar_tag_at(text_, pos).empty()) return pos;
        ++pos;
        break;
      default:  // a stop, or a quote
        return pos;
    }
  }
}

Token SqlCursor::word_or_number(size_t start, size_t end, bool number) {
  const size_t n = text_.size();
  // A literal's prefix is a single letter directly before the quote, so longer words, numbers and
  // a word at the end of the text skip these tests.
  if (!number && end == start + 1 && end < n) {
    const char after = text_[end];
    // Setting bit 0x20 lowers an ASCII capital: `E` (0x45) becomes `e` (0x65).
    const char first = static_cast<char>(text_[start] | 0x20);
    if (after == '\'' && (first == 'e' || first == 'n' || first == 'b' || first == 'x'))
      return quoted(TokenKind::kString, start, end, first == 'e');
    if (after == '&' && first == 'u' && end + 1 < n && (text_[end + 1] == '\'' || text_[end + 1] == '"'))
      return quoted(text_[end + 1] == '"' ? TokenKind::kQuotedName : TokenKind::kString, start, end + 1, false);
  }
  // Here the word only begins a longer token, which goes on to the next byte that must start its
  // own.
  if (words_in_runs_) {
    pos_ = run_end(end);
    return Token{TokenKind::kOther, start, pos_, start};
  }
  pos_ = end;
  return Token{number ? TokenKind::kNumber : TokenKind::kWord, start, end, start};
}

// A dash, slash or dollar sign that opens nothing leaves the switch and is treated as an ordinary
// byte.
Token SqlCursor::special(size_t start) {
  using lexis_detail::Lead;
  const size_t n = text_.size();
  const char c = text_[start];
  switch (lexis_detail::kBytes.lead[static_cast<unsigned char>(c)]) {
    case Lead::kDigit:
      return word_or_number(start, number_end(text_, start), true);
    case Lead::kQuote:
      return quoted(TokenKind::kString, start, start, false);
    case Lead::kDoubleQuote:
      return quoted(TokenKind::kQuotedName, start, start, false);
    case Lead::kDollar:
      if (!dollar_tag_at(text_, start).empty()) return quoted(TokenKind::kDollarString, start, start, false);
      break;
    case Lead::kDash:
      if (start + 1 < n && text_[start + 1] == '-') {
        pos_ = line_comment_end(text_, start);
        return Token{TokenKind::kLineComment, start, pos_, start};
      }
      break;
    case Lead::kSlash:
      if (start + 1 < n && text_[start + 1] == '*') {
        const size_t end = block_comment_end(text_, start);
        pos_ = end == kUnterminated ? n : end;
        return Token{TokenKind::kBlockComment, start, pos_, start, end != kUnterminated};
      }
      break;
    default:
      break;
  }
  // The token holds at least the byte at `start`, so the cursor advances even when the run ends at
  // once.
  pos_ = stops_->stop(c) ? start + 1 : run_end(start + 1);
  return Token{TokenKind::kOther, start, pos_, start};
}

size_t sql_quoted_part_end(std::string_view text, size_t i) {
  // A position inside a word opens nothing: the first `$` of `a$b$` belongs to the name. Returning
  // `i` itself means that no quoted part begins here.
  if (i >= text.size() || (i > 0 && is_word_byte(text[i - 1]) && is_word_byte(text[i]))) return i;
  SqlCursor cursor(text, i);
  const Token token = cursor.next();
  return token.quoted() ? token.end : i;
}

// `CREATE OR REPLACE FUNCTION` is decided at its fourth word, `CREATE TABLE` at its second, with
// `routine_` false. Words must come in order, since `words_` picks the test.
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
  // For `BEGIN ATOMIC SELECT CASE WHEN a THEN 1 END; END` `blocks_` goes 1, 2, 1, 0, so the inner
  // `;` does not end the statement.
  if (blocks_ == 0) {
    if (parens_ == 0 && equal_ascii_fold(word, "BEGIN") && atomic_follows(text, end)) ++blocks_;
  } else if (equal_ascii_fold(word, "CASE")) {
    ++blocks_;
  } else if (equal_ascii_fold(word, "END")) {
    // This branch is reached only with `blocks_` above zero, so the count cannot wrap.
    --blocks_;
  }
}

}  // namespace kt
