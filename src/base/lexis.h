// The SQL lexis: the one token cursor that every reader of SQL text uses (the dump reader, the
// statement scan of the dump import, statement grouping, the layout of rules, expression
// tokens, secret redaction), bare words, and the nesting that keeps a ";" from ending its
// statement.
//
// All positions are byte offsets. The scans work on bytes: every byte of a non-ASCII
// character is above 0x7F, so an ASCII delimiter found by a scan always stands on a character
// boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kt {

// What the end scans return when the text ends inside the construct.
inline constexpr size_t kUnterminated = std::string_view::npos;

// True for the bytes that begin a bare word (a keyword or an unquoted identifier): ASCII
// letters, "_" and the bytes of non-ASCII characters.
constexpr bool is_word_start_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b >= 0x80;
}

// True for the bytes that continue a bare word: those that begin one, ASCII digits and "$".
constexpr bool is_word_byte(char c) {
  return is_word_start_byte(c) || (c >= '0' && c <= '9') || c == '$';
}

namespace lexis_detail {

// What a byte may begin, as the cursor tells tokens apart by their first byte.
// kStop marks, in the table of a cursor's stops, a byte that stands as a token of its own.
enum class Lead : uint8_t { kNone, kWord, kDigit, kQuote, kDoubleQuote, kDollar, kDash, kSlash, kStop };

struct ByteTables {
  Lead lead[256] = {};
  bool word[256] = {};

  constexpr ByteTables() {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      word[b] = is_word_byte(c);
      lead[b] = is_word_start_byte(c)   ? Lead::kWord
                : (c >= '0' && c <= '9') ? Lead::kDigit
                : c == '\''             ? Lead::kQuote
                : c == '"'              ? Lead::kDoubleQuote
                : c == '$'              ? Lead::kDollar
                : c == '-'              ? Lead::kDash
                : c == '/'              ? Lead::kSlash
                                        : Lead::kNone;
    }
  }
};

inline constexpr ByteTables kBytes;

}  // namespace lexis_detail

// The end of the bare word that begins at `pos`.
inline size_t word_end(std::string_view text, size_t pos) {
  const char* bytes = text.data();
  const size_t n = text.size();
  while (pos < n && lexis_detail::kBytes.word[static_cast<unsigned char>(bytes[pos])]) ++pos;
  return pos;
}

// Equal under ASCII case folding, byte for byte (so of the same length).
bool equal_ascii_fold(std::string_view a, std::string_view b);

// The dollar-quote tag that starts at byte `pos`: "$$" or "$name$" where the name is made of
// letters (ASCII or not), digits and "_" and does not start with a digit. Empty when none
// starts there.
std::string_view dollar_tag_at(std::string_view text, size_t pos);

// One token of SQL text read by a `SqlCursor`.
enum class TokenKind : uint8_t {
  kWord,          // a bare word: a keyword or an unquoted identifier
  kNumber,        // an ASCII digit and the letters, digits, "_" and "." that follow it
  kQuotedName,    // "…" ("" stands for one quote), or U&"…" with its prefix
  kString,        // '…' ('' stands for one quote), or with its prefix: E (backslash escapes; with the
                  // literals that continue it on later lines), U&, N, B, X
  kDollarString,  // $tag$…$tag$
  kLineComment,   // "--" up to the line feed, which is not part of it
  kBlockComment,  // "/* … */"; block comments nest
  kOther,         // a run of any other bytes, or one byte of the cursor's stops
};

struct Token {
  TokenKind kind = TokenKind::kOther;
  size_t start = 0;
  // One past the token; the end of the text for a quoted part or block comment that is not
  // closed.
  size_t end = 0;
  // Where the quote or opening tag stands: past the prefix of a string or quoted name, else
  // `start`.
  size_t open = 0;
  bool closed = true;    // false for a quoted part or block comment the text ends inside
  bool escapes = false;  // a string in which a backslash escapes the byte after it

  bool quoted() const {
    return kind == TokenKind::kQuotedName || kind == TokenKind::kString || kind == TokenKind::kDollarString;
  }
  bool comment() const { return kind == TokenKind::kLineComment || kind == TokenKind::kBlockComment; }
  std::string_view text(std::string_view source) const { return source.substr(start, end - start); }
};

// The bytes that a cursor gives as one-byte kOther tokens of their own; the other bytes that
// begin no token are given in runs.
class TokenStops {
 public:
  constexpr explicit TokenStops(std::string_view bytes) {
    for (int b = 0; b < 256; ++b) in_run_[b] = lexis_detail::kBytes.lead[b];
    for (char c : bytes) in_run_[static_cast<unsigned char>(c)] = lexis_detail::Lead::kStop;
  }
  // Every byte stands alone.
  static constexpr TokenStops every_byte() {
    TokenStops stops("");
    for (lexis_detail::Lead& lead : stops.in_run_) lead = lexis_detail::Lead::kStop;
    return stops;
  }

  bool stop(char c) const { return in_run(c) == lexis_detail::Lead::kStop; }
  // True for a byte that may begin a token, or stops a run.
  bool may_begin(char c) const { return in_run(c) != lexis_detail::Lead::kNone; }
  // What the byte is to a run: kStop for a stop, else what it may begin (kNone: nothing).
  lexis_detail::Lead in_run(char c) const { return in_run_[static_cast<unsigned char>(c)]; }

 private:
  lexis_detail::Lead in_run_[256] = {};
};

inline constexpr TokenStops kEveryByteStops = TokenStops::every_byte();

// How a backslash reads inside quoted parts.
enum class Backslashes : uint8_t {
  // As PostgreSQL reads them: an escape in E'…' only.
  kSql,
  // An escape in every string and quoted name: the reading of a text of unknown origin that
  // never ends a quoted part before PostgreSQL would, whatever its settings.
  kEverywhere,
};

// Reads SQL text token by token, from a position that begins a token. Unterminated quoted
// parts and block comments run to the end of the text, and say so (`Token::closed`). White
// space and every other byte that begins no token come in kOther runs, cut before each byte of
// the stops, which stands as a token of its own.
class SqlCursor {
 public:
  explicit SqlCursor(std::string_view text, size_t pos = 0, const TokenStops& stops = kEveryByteStops,
                     Backslashes backslashes = Backslashes::kSql)
      : text_(text), pos_(pos), stops_(&stops), backslashes_(backslashes) {}

  bool done() const { return pos_ >= text_.size(); }
  size_t pos() const { return pos_; }
  std::string_view text() const { return text_; }
  // Moves to `pos`, which must begin a token.
  void seek(size_t pos) { pos_ = pos; }
  // With `in_runs`, words and numbers are given as part of kOther runs rather than as tokens
  // of their own (for a reader that has no use for them); they still open no quoted part
  // inside them, and a prefix still opens its string or quoted name.
  void words_in_runs(bool in_runs) { words_in_runs_ = in_runs; }

  // The token at the position, moving past it. Only when not done().
  Token next() {
    const size_t start = pos_;
    const char c = text_[start];
    switch (lexis_detail::kBytes.lead[static_cast<unsigned char>(c)]) {
      case lexis_detail::Lead::kNone:
        pos_ = stops_->stop(c) ? start + 1 : run_end(start + 1);
        return Token{TokenKind::kOther, start, pos_, start};
      case lexis_detail::Lead::kWord: {
        const size_t end = word_end(text_, start);
        // A one-letter word before a quote or "&" may be the prefix of a quoted part.
        if (end == start + 1 && end < text_.size() && (text_[end] == '\'' || text_[end] == '&'))
          return word_or_number(start, end, false);
        if (words_in_runs_) {
          pos_ = run_end(end);
          return Token{TokenKind::kOther, start, pos_, start};
        }
        pos_ = end;
        return Token{TokenKind::kWord, start, end, start};
      }
      default:
        return special(start);
    }
  }

 private:
  // The token at `start`, whose byte may begin a number, a quoted part or a comment.
  Token special(size_t start);
  Token quoted(TokenKind kind, size_t start, size_t open, bool escapes);
  size_t run_end(size_t pos) const;
  // The token that the word (or number, with `number`) [start, end) begins.
  Token word_or_number(size_t start, size_t end, bool number);

  std::string_view text_;
  size_t pos_;
  const TokenStops* stops_;
  Backslashes backslashes_;
  bool words_in_runs_ = false;
};

// ---- String constants ------------------------------------------------------------------------

// A string constant of SQL text read as PostgreSQL reads it (standard_conforming_strings on):
// its value, and the position just past it.
struct StringConstant {
  std::string value;
  size_t end = 0;
};

// True when a string constant begins at `pos`: a string ('…', E'…', N'…', U&'…', in any case of
// the prefix) or a dollar-quoted string. A bit string (B'…', X'…') is none.
bool string_constant_at(std::string_view text, size_t pos);

// Reads the string constant that begins at `pos` into its value: in '…' and N'…' a doubled quote
// stands for one; E'…' reads the backslash escapes \b \f \n \r \t \v (a vertical tab, as
// PostgreSQL 17 and later read it), \ooo (octal), \xhh (hex), \uXXXX and \UXXXXXXXX (a surrogate
// pair of \u escapes is one character), and a backslash before any other character stands for
// that character; U&'…' reads \XXXX and \+XXXXXX, or the same with the character of a UESCAPE
// clause after it, which belongs to the constant; a dollar-quoted string stands as written. A
// literal continues on a later line: a second one after white space that holds a line break adds
// its value ('a' <newline> 'b' is 'ab') and reads as the first one does. Fails, saying what is
// wrong and quoting only the escape, on an escape PostgreSQL refuses, on a value that is not
// UTF-8 or holds a zero byte, on an unclosed literal, and when no string constant begins at
// `pos`.
Result<StringConstant> read_string_constant(std::string_view text, size_t pos);

// The end of the quoted part (string, quoted name or dollar-quoted string) that begins at `i`
// of an SQL text, or `i` when none begins there: an E, U, N, B, X or "$" that continues a word
// opens nothing. Unterminated: the end of the text.
size_t sql_quoted_part_end(std::string_view text, size_t i);

// Where a ";" ends its statement: outside parentheses (the actions of a multi-action rule stand
// inside them) and outside the BEGIN ATOMIC … END body of a routine written in standard SQL.
// One object follows one statement: it is told of its parentheses and of its bare words, in
// order, and reset when the statement ends.
class StatementNesting {
 public:
  void open_paren() { ++parens_; }
  // A stray ")" is ignored.
  void close_paren() {
    if (parens_ > 0) --parens_;
  }

  // True while the words of the statement still matter: its leading words, which say whether
  // it creates a function or procedure, and then every word of such a statement.
  bool wants_words() const { return !decided_ || routine_; }

  // The bare word text[start, end). Inside CREATE [OR REPLACE] FUNCTION or PROCEDURE, the
  // word BEGIN outside parentheses with the word ATOMIC after it (past white space and
  // comments) opens the body; within the body CASE opens a block and END closes one. BEGIN
  // anywhere else (a name, a column) opens nothing.
  void word(std::string_view text, size_t start, size_t end);

  // True when a ";" here ends the statement.
  bool at_top() const { return parens_ == 0 && blocks_ == 0; }

  void reset() { *this = StatementNesting(); }

 private:
  size_t parens_ = 0;
  size_t blocks_ = 0;
  int words_ = 0;          // leading words seen
  bool decided_ = false;  // the leading words have said whether it is a routine
  bool routine_ = false;  // CREATE [OR REPLACE] FUNCTION or PROCEDURE
};

}  // namespace kt
