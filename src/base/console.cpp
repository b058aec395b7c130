#include "base/console.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/lexis.h"
#include "base/text.h"

namespace kt {

namespace {

constexpr std::string_view kRedacted = "<redacted>";

bool is_word_byte(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b >= 0x80;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// True for a word or identifier that names a password or a secret.
bool names_secret(std::string_view word) {
  std::string folded;
  folded.reserve(word.size());
  for (char c : word) folded += lower(c);
  return folded.find("password") != std::string::npos || folded.find("secret") != std::string::npos;
}

size_t line_end(std::string_view text, size_t pos) {
  size_t end = text.find('\n', pos);
  return end == std::string_view::npos ? text.size() : end;
}

size_t skip_blanks(std::string_view text, size_t pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return pos;
}

size_t skip_space(std::string_view text, size_t pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return pos;
}

// The quoted part (string, quoted name or dollar-quoted string) that begins at `pos`, read on
// its line only: a backslash escapes the byte after it in every quoted part, whichever
// convention the text follows, so that a secret is never cut short; one not closed on its
// line runs to the line end. None when no quoted part begins there.
std::optional<Token> quoted_part_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  SqlCursor cursor(text.substr(0, line_end(text, pos)), pos, kEveryByteStops, Backslashes::kEverywhere);
  const Token token = cursor.next();
  if (!token.quoted()) return std::nullopt;
  return token;
}

// The end of the SQL string literal that starts at `pos` ('…', E'…', U&'…', N'…' or $tag$…$tag$),
// or nullopt when none starts there.
std::optional<size_t> literal_end(std::string_view text, size_t pos) {
  const std::optional<Token> token = quoted_part_at(text, pos);
  if (!token || token->kind == TokenKind::kQuotedName) return std::nullopt;
  return token->end;
}

class Redactor {
 public:
  explicit Redactor(std::string_view text) : text_(text) { out_.reserve(text.size()); }

  std::string run() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (text_.compare(pos_, 3, "://") == 0) {
        uri_user_information();
      } else if (is_word_byte(c) && (pos_ == 0 || !is_word_byte(text_[pos_ - 1]))) {
        word();
      } else if (c == '"') {
        quoted_identifier();
      } else {
        out_ += c;
        ++pos_;
      }
    }
    return std::move(out_);
  }

 private:
  void copy_to(size_t end) {
    out_.append(text_.substr(pos_, end - pos_));
    pos_ = end;
  }

  // Copies the text up to `start` and puts the redaction in place of [start, end).
  void redact(size_t start, size_t end) {
    copy_to(start);
    out_ += kRedacted;
    pos_ = end;
  }

  // "scheme://user:password@host": the password goes. A password that was not percent-encoded
  // may hold any byte ("/", "#", "?", a blank, "@"), so it runs from the colon after the user
  // name to the last "@" of the URI: of the text up to the quote that closes the one the URI
  // stands in ('postgres://…' as ' user@host'), else of the line. A line that holds another "@"
  // further on loses more than the password, never less.
  void uri_user_information() {
    const size_t scheme_start = scheme_start_before(pos_);
    copy_to(pos_ + 3);
    size_t colon = pos_;
    while (colon < text_.size() && !is_space(text_[colon]) &&
           std::string_view(":/?#@'\"<>").find(text_[colon]) == std::string_view::npos) {
      ++colon;
    }
    if (colon >= text_.size() || text_[colon] != ':') return;
    const size_t stop = line_end(text_, colon);
    size_t at = std::string_view::npos;
    if (scheme_start > 0 && is_quote(text_[scheme_start - 1])) {
      const size_t closing = closing_quote(text_[scheme_start - 1], colon, stop);
      at = text_.substr(colon, closing - colon).rfind('@');
    }
    if (at == std::string_view::npos) at = text_.substr(colon, stop - colon).rfind('@');
    if (at == std::string_view::npos) return;
    redact(colon + 1, colon + at);
  }

  static bool is_quote(char c) { return c == '\'' || c == '"'; }

  // Where the URI scheme that ends at `end` (the "://") starts.
  size_t scheme_start_before(size_t end) const {
    size_t start = end;
    while (start > 0 && (is_word_byte(text_[start - 1]) || text_[start - 1] == '+' || text_[start - 1] == '-' ||
                         text_[start - 1] == '.')) {
      --start;
    }
    return start;
  }

  // The first `quote` in [from, stop) that closes a quoted text (the line or a blank follows
  // it, or punctuation that ends a phrase), else `stop`.
  size_t closing_quote(char quote, size_t from, size_t stop) const {
    for (size_t i = from; i < stop; ++i) {
      if (text_[i] == quote &&
          (i + 1 == stop || is_space(text_[i + 1]) || std::string_view(".,;:)").find(text_[i + 1]) != std::string_view::npos))
        return i;
    }
    return stop;
  }

  // True when `quote` is open at `pos`: the line holds an odd number of them before it.
  bool quote_open_at(char quote, size_t pos) const {
    const size_t line_start = text_.rfind('\n', pos == 0 ? 0 : pos - 1);
    const size_t from = line_start == std::string_view::npos || pos == 0 ? 0 : line_start + 1;
    return std::count(text_.begin() + static_cast<std::ptrdiff_t>(from), text_.begin() + static_cast<std::ptrdiff_t>(pos),
                      quote) % 2 == 1;
  }

  void word() {
    size_t end = pos_;
    while (end < text_.size() && is_word_byte(text_[end])) ++end;
    const std::string_view word = text_.substr(pos_, end - pos_);
    copy_to(end);
    if (names_secret(word)) {
      secret_value(word == "PASSWORD");
    } else if (equals_ignoring_case(word, "connection")) {
      literal_after_blanks();
    }
  }

  // Double-quoted text: its inside is read for secrets like any text (a server's message may
  // quote a URI or a connection string); a quoted name of a secret ("password", "Api Secret")
  // is then a key like a word. An unclosed quote is an ordinary character.
  void quoted_identifier() {
    const std::optional<Token> quoted = quoted_part_at(text_, pos_);
    if (!quoted || !quoted->closed) {
      copy_to(pos_ + 1);
      return;
    }
    const size_t end = quoted->end;
    const std::string_view inside = text_.substr(pos_ + 1, end - pos_ - 2);
    out_ += '"';
    out_ += Redactor(inside).run();
    out_ += '"';
    pos_ = end;
    if (names_secret(inside)) secret_value(false);
  }

  // After a word that names a secret: "= value", or blanks and a literal; after the keyword
  // PASSWORD written in capitals also a bare word, which only broken SQL has there.
  void secret_value(bool bare_word_too) {
    const size_t after = skip_blanks(text_, pos_);
    if (after < text_.size() && text_[after] == '=') {
      const size_t start = skip_blanks(text_, after + 1);
      size_t end = start;
      if (start < text_.size() && (text_[start] == '\'' || text_[start] == '"')) {
        end = quoted_part_at(text_, start)->end;
      } else {
        // A backslash keeps the next byte in the value ("password=Ab\ 9Q" is one value).
        while (end < text_.size() && !is_space(text_[end]) && text_[end] != '&') {
          end += text_[end] == '\\' && end + 1 < text_.size() ? 2 : 1;
        }
        // A quote that closes the quoted text the key stands in ends the value ("Connecting to
        // database 'host=h password=x' as …"): it stays.
        for (char quote : {'\'', '"'}) {
          if (end > start + 1 && quote_open_at(quote, start)) end = closing_quote(quote, start + 1, end);
        }
      }
      if (end > start) redact(start, end);
      return;
    }
    if (literal_after_blanks() || !bare_word_too || after == pos_) return;
    size_t end = after;
    while (end < text_.size() && !is_space(text_[end]) &&
           std::string_view(";,)").find(text_[end]) == std::string_view::npos) {
      ++end;
    }
    const std::string_view bare = text_.substr(after, end - after);
    if (!bare.empty() && !equals_ignoring_case(bare, "null")) redact(after, end);
  }

  // Redacts the literal that follows white space at the position, or a quote right at it
  // ("PASSWORD'x'" is valid SQL); false when there is none.
  bool literal_after_blanks() {
    const size_t start = skip_space(text_, pos_);
    if (start == pos_ && (start >= text_.size() || text_[start] != '\'')) return false;
    std::optional<size_t> end = literal_end(text_, start);
    if (!end) return false;
    redact(start, *end);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string out_;
};

// The length of the well-formed UTF-8 sequence at text[i], or 0.
size_t utf8_length_at(std::string_view text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  size_t len = b < 0x80                 ? 1
               : b >= 0xC2 && b <= 0xDF ? 2
               : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xF0 && b <= 0xF4 ? 4
                                        : 0;
  if (len == 0 || i + len > text.size()) return 0;
  return len == 1 || is_valid_utf8(text.substr(i, len)) ? len : 0;
}

void append_escaped(std::string& out, std::string_view bytes) {
  for (char c : bytes) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  return Redactor(text).run();
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8_length_at(text, i);
    if (len == 0) {
      append_escaped(out, text.substr(i, 1));
      ++i;
      continue;
    }
    const auto b0 = static_cast<unsigned char>(text[i]);
    const bool control = len == 1 ? (b0 < 0x20 && b0 != '\n' && b0 != '\t') || b0 == 0x7F
                                  : len == 2 && b0 == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (control) {
      append_escaped(out, text.substr(i, len));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string printable(std::string_view text) {
  return escape_controls(redact_secrets(text));
}

void print_text(std::FILE* stream, std::string_view text) {
  // A stream that failed once (a reader that closed its pipe, a full disk) is let go: what the
  // program prints is progress and report, never its result, so the run goes on without it.
  if (std::ferror(stream)) return;
  const std::string shown = printable(text);
  std::fwrite(shown.data(), 1, shown.size(), stream);
  std::fflush(stream);
}

void print_line(std::FILE* stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  print_text(stream, text);
}

void print_progress(std::string_view line, std::FILE* out) {
  print_line(out, line);
}

}  // namespace kt
