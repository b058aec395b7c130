#include "base/lexis.h"

#include <algorithm>
#include <optional>

#include "base/text.h"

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
    const size_t stop = escapes ? text.find_first_of(std::string_view(stops, 2), i) : text.find(quote, i);
    if (stop == std::string_view::npos) return kUnterminated;
    if (text[stop] == '\\') {
      // The escaped byte may be a quote or a backslash; any other character is passed over
      // by the next search all the same.
      i = stop + 2;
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

// SQL's white space: blank, tab, line feed, carriage return, form feed and vertical tab.
bool is_sql_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Where the literal that continues the one ending at `end` opens: a quote after white space
// that holds a line break ('a' <newline> 'b' is one literal); npos when none continues it.
size_t continuation_open(std::string_view text, size_t end) {
  bool line_break = false;
  size_t i = end;
  for (; i < text.size() && is_sql_space(text[i]); ++i)
    line_break = line_break || text[i] == '\n' || text[i] == '\r';
  return line_break && i < text.size() && text[i] == '\'' ? i : std::string_view::npos;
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
    if (!is_word_byte(c)) return {};
  }
  return {};
}

Token SqlCursor::quoted(TokenKind kind, size_t start, size_t open, bool escapes) {
  size_t end = kUnterminated;
  if (kind == TokenKind::kDollarString) {
    end = dollar_quoted_end(text_, open, dollar_tag_at(text_, open));
  } else {
    const bool backslash_escapes = escapes || backslashes_ == Backslashes::kEverywhere;
    end = quoted_end(text_, open, text_[open], backslash_escapes);
    // The literals that continue an escape string read its escapes too, so they belong to it.
    if (escapes) {
      for (size_t next = 0;
           end != kUnterminated && (next = continuation_open(text_, end)) != std::string_view::npos;)
        end = quoted_end(text_, next, '\'', true);
    }
  }
  const bool closed = end != kUnterminated;
  pos_ = closed ? end : text_.size();
  return Token{kind, start, pos_, open, closed, escapes};
}

namespace {

// The end of the number that begins at `pos` (an ASCII digit).
size_t number_end(std::string_view text, size_t pos) {
  size_t end = pos + 1;
  while (end < text.size()) {
    const char c = text[end];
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
    switch (stops.in_run(bytes[pos])) {
      case Lead::kWord:
        if (!words_in_runs_) return pos;
        // A prefix and its quote open a quoted part.
        if (pos + 1 < n && (bytes[pos + 1] == '\'' || bytes[pos + 1] == '&')) return pos;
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
  if (!number && end == start + 1 && end < n) {
    const char after = text_[end];
    const char first = static_cast<char>(text_[start] | 0x20);
    if (after == '\'' && (first == 'e' || first == 'n' || first == 'b' || first == 'x'))
      return quoted(TokenKind::kString, start, end, first == 'e');
    if (after == '&' && first == 'u' && end + 1 < n && (text_[end + 1] == '\'' || text_[end + 1] == '"'))
      return quoted(text_[end + 1] == '"' ? TokenKind::kQuotedName : TokenKind::kString, start, end + 1, false);
  }
  if (words_in_runs_) {
    pos_ = run_end(end);
    return Token{TokenKind::kOther, start, pos_, start};
  }
  pos_ = end;
  return Token{number ? TokenKind::kNumber : TokenKind::kWord, start, end, start};
}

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
  pos_ = stops_->stop(c) ? start + 1 : run_end(start + 1);
  return Token{TokenKind::kOther, start, pos_, start};
}

size_t sql_quoted_part_end(std::string_view text, size_t i) {
  if (i >= text.size() || (i > 0 && is_word_byte(text[i - 1]) && is_word_byte(text[i]))) return i;
  SqlCursor cursor(text, i);
  const Token token = cursor.next();
  return token.quoted() ? token.end : i;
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

// ---- String constants ------------------------------------------------------------------------

namespace {

// What a string literal's prefix makes of its body.
enum class StringForm : uint8_t { kPlain, kEscape, kUnicode, kBits };

StringForm string_form(std::string_view text, const Token& token) {
  if (token.open == token.start) return StringForm::kPlain;
  if (token.open - token.start == 2) return StringForm::kUnicode;  // U&
  switch (text[token.start] | 0x20) {
    case 'e':
      return StringForm::kEscape;
    case 'n':
      return StringForm::kPlain;
    default:
      return StringForm::kBits;
  }
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

// The value of the `count` hex digits at `pos`, or none when fewer stand there.
std::optional<char32_t> hex_digits(std::string_view text, size_t pos, size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  char32_t value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (!is_hex_digit(c)) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// The escape that begins at `pos` as an error quotes it: its first `lead` bytes and the hex
// digits after them, at most `digits` of them.
std::string_view written_escape(std::string_view text, size_t pos, size_t lead, size_t digits) {
  size_t end = std::min(pos + lead, text.size());
  while (end < text.size() && end < pos + lead + digits && is_hex_digit(text[end])) ++end;
  return text.substr(pos, end - pos);
}

// The code points of Unicode escapes, written as UTF-8; two escapes of a UTF-16 surrogate pair
// make one character, and must follow each other.
class UnicodeEscapes {
 public:
  explicit UnicodeEscapes(std::string& out) : out_(out) {}

  // The escape `written` (quoted in errors) stands for `cp`.
  Result<void> add(char32_t cp, std::string_view written) {
    if (high_ != 0) {
      if (cp < 0xDC00 || cp > 0xDFFF) return surrogate_error(high_written_);
      cp = 0x10000 + ((high_ - 0xD800) << 10) + (cp - 0xDC00);
      high_ = 0;
    } else if (cp >= 0xD800 && cp <= 0xDBFF) {
      high_ = cp;
      high_written_ = written;
      return {};
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return surrogate_error(written);
    }
    if (cp == 0 || cp > 0x10FFFF)
      return failf("invalid Unicode escape value {} in a string literal", written);
    append_utf8(out_, cp);
    return {};
  }

  // Anything but a Unicode escape comes next, or the literal ends: the first half of a pair
  // may not stand alone.
  Result<void> other() {
    if (high_ != 0) return surrogate_error(high_written_);
    return {};
  }

 private:
  // `written`: the escape that has no other half.
  static std::unexpected<Error> surrogate_error(std::string_view written) {
    return failf("invalid Unicode surrogate pair in a string literal: {} has no other half", written);
  }

  std::string& out_;
  char32_t high_ = 0;
  std::string_view high_written_;  // the escape of `high_`
};

// The body of a literal with its doubled quotes made one, appended to `out`.
void append_undoubled(std::string& out, std::string_view body) {
  for (size_t i = 0; i < body.size(); ++i) {
    out += body[i];
    if (body[i] == '\'') ++i;
  }
}

char control_escape(char c) {
  switch (c) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      return '\0';
  }
}

// The body of an escape string read into `out`. `bytes` is set when an octal or hex escape made
// a byte that is not ASCII, or a zero byte: the value is then checked to be UTF-8.
Result<void> append_unescaped(std::string& out, std::string_view body, bool& bytes) {
  UnicodeEscapes unicode(out);
  for (size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c != '\\' || i + 1 >= body.size()) {
      KT_TRY(unicode.other());
      out += c;
      i += c == '\'' ? 2 : 1;
      continue;
    }
    const char e = body[i + 1];
    if (e == 'u' || e == 'U') {
      const size_t digits = e == 'u' ? 4 : 8;
      const std::optional<char32_t> cp = hex_digits(body, i + 2, digits);
      const std::string_view written = written_escape(body, i, 2, digits);
      if (!cp) {
        return failf(
            "invalid Unicode escape {} in a string literal: Unicode escapes are \\uXXXX or \\UXXXXXXXX",
            written);
      }
      KT_TRY(unicode.add(*cp, written));
      i += 2 + digits;
      continue;
    }
    KT_TRY(unicode.other());
    if (e >= '0' && e <= '7') {
      size_t end = i + 1;
      unsigned value = 0;
      for (; end < body.size() && end < i + 4 && body[end] >= '0' && body[end] <= '7'; ++end)
        value = value * 8 + static_cast<unsigned>(body[end] - '0');
      out += static_cast<char>(value & 0xFF);
      bytes = bytes || (value & 0xFF) == 0 || (value & 0x80) != 0;
      i = end;
    } else if (e == 'x' && i + 2 < body.size() && is_hex_digit(body[i + 2])) {
      const size_t digits = i + 3 < body.size() && is_hex_digit(body[i + 3]) ? 2 : 1;
      const char32_t value = *hex_digits(body, i + 2, digits);
      out += static_cast<char>(value);
      bytes = bytes || value == 0 || value >= 0x80;
      i += 2 + digits;
    } else if (const char control = control_escape(e); control != '\0') {
      out += control;
      i += 2;
    } else {
      // Any other character stands for itself, the backslash dropped.
      out += e;
      i += 2;
    }
  }
  return unicode.other();
}

// The raw value of a U&'…' literal read with the escape character `escape`.
Result<std::string> unicode_unescaped(std::string_view raw, char escape) {
  std::string out;
  UnicodeEscapes unicode(out);
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] != escape) {
      KT_TRY(unicode.other());
      out += raw[i++];
      continue;
    }
    if (i + 1 < raw.size() && raw[i + 1] == escape) {
      KT_TRY(unicode.other());
      out += escape;
      i += 2;
      continue;
    }
    const bool six = i + 1 < raw.size() && raw[i + 1] == '+';
    const size_t length = six ? 8 : 5;
    const std::optional<char32_t> cp = hex_digits(raw, i + (six ? 2 : 1), six ? 6 : 4);
    const std::string_view written = written_escape(raw, i, six ? 2 : 1, six ? 6 : 4);
    if (!cp) {
      return failf("invalid Unicode escape {} in a string literal: Unicode escapes are {}XXXX or {}+XXXXXX",
                   written, escape, escape);
    }
    KT_TRY(unicode.add(*cp, written));
    i += length;
  }
  KT_TRY(unicode.other());
  return out;
}

// The escape character of the UESCAPE clause at `pos` (past white space), moving `pos` past the
// clause; the backslash, with `pos` unchanged, when none stands there.
Result<char> uescape_clause(std::string_view text, size_t& pos) {
  constexpr std::string_view kWord = "UESCAPE";
  size_t i = pos;
  while (i < text.size() && is_sql_space(text[i])) ++i;
  if (text.size() - i < kWord.size() || !equal_ascii_fold(text.substr(i, kWord.size()), kWord) ||
      (i + kWord.size() < text.size() && is_word_byte(text[i + kWord.size()])))
    return '\\';
  i += kWord.size();
  while (i < text.size() && is_sql_space(text[i])) ++i;
  const Token token = i < text.size() ? SqlCursor(text, i).next() : Token{};
  const bool simple = token.kind == TokenKind::kDollarString ||
                      (token.kind == TokenKind::kString && token.open - token.start <= 1 &&
                       (token.open == token.start || (text[token.start] | 0x20) == 'e'));
  if (i >= text.size() || !simple) return fail("UESCAPE must be followed by a simple string literal");
  const StringConstant character = KT_TRY(read_string_constant(text, i));
  const std::string_view value = character.value;
  if (value.size() != 1 || is_hex_digit(value[0]) || value[0] == '+' || value[0] == '\'' || value[0] == '"' ||
      is_sql_space(value[0]))
    return failf("invalid Unicode escape character {} in UESCAPE",
                 excerpt(text.substr(i, character.end - i)));
  pos = character.end;
  return value[0];
}

}  // namespace

bool string_constant_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  const Token token = SqlCursor(text, pos).next();
  return token.kind == TokenKind::kDollarString ||
         (token.kind == TokenKind::kString && string_form(text, token) != StringForm::kBits);
}

Result<StringConstant> read_string_constant(std::string_view text, size_t pos) {
  const Token token = pos < text.size() ? SqlCursor(text, pos).next() : Token{};
  if (token.kind == TokenKind::kDollarString && token.closed) {
    const size_t tag = dollar_tag_at(text, token.open).size();
    return StringConstant{std::string(text.substr(token.open + tag, token.end - token.open - 2 * tag)),
                          token.end};
  }
  const StringForm form = token.kind == TokenKind::kString ? string_form(text, token) : StringForm::kBits;
  if (form == StringForm::kBits || !token.closed)
    return failf("expected a quoted string literal, got: {}",
                 excerpt(text.substr(std::min(pos, text.size()))));

  StringConstant constant;
  bool bytes = false;
  size_t open = token.open;
  while (true) {
    constant.end = quoted_end(text, open, '\'', form == StringForm::kEscape);
    if (constant.end == kUnterminated) return fail("unterminated string literal");
    const std::string_view body = text.substr(open + 1, constant.end - open - 2);
    if (form == StringForm::kEscape)
      KT_TRY(append_unescaped(constant.value, body, bytes));
    else
      append_undoubled(constant.value, body);
    open = continuation_open(text, constant.end);
    if (open == std::string_view::npos) break;
  }
  if (form == StringForm::kUnicode) {
    const char escape = KT_TRY(uescape_clause(text, constant.end));
    constant.value = KT_TRY(unicode_unescaped(constant.value, escape));
  }
  if (bytes) {
    if (constant.value.find('\0') != std::string::npos)
      return fail("the escapes of a string literal make a zero byte, which no text holds");
    if (const size_t bad = first_invalid_utf8(constant.value); bad != std::string::npos) {
      return failf("the escapes of a string literal make bytes that are not UTF-8 (byte 0x{:02X})",
                   static_cast<unsigned char>(constant.value[bad]));
    }
  }
  return constant;
}

}  // namespace kt
