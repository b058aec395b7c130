// Reading the SQL of one dump statement: a per-byte scan (SQL code or quoted text, and the
// bracket depth), searches built on it, readers of identifiers, qualified names and string
// literals, and the word-wise phrase test that picks a statement's parser.
//
// Statement texts come from the dump reader with their comments already removed. All positions
// are byte offsets into the statement text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/lexis.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// Characters

// True for the characters of the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// True for Unicode alphanumeric characters: the Alphabetic property or a numeric general
// category (Nd, Nl, No). ASCII letters and digits included.
bool is_unicode_alphanumeric(char32_t cp);

// One character of a UTF-8 text: its code point and its length in bytes. An ill-formed byte
// reads as a one-byte character U+FFFD, so walking a text always makes progress.
struct Utf8Char {
  char32_t cp = 0;
  size_t len = 0;
};

// The character that starts at byte `pos` (pos < text.size()).
Utf8Char utf8_char_at(std::string_view text, size_t pos);

// The character that ends just before byte `end` (0 < end <= text.size()).
Utf8Char utf8_char_before(std::string_view text, size_t end);

// The next word of `text` at or after byte `pos` (words are separated by Unicode white space),
// with `pos` moved past it; none when only white space is left.
std::optional<std::string_view> next_word(std::string_view text, size_t& pos);

// The words of `text`, split at runs of Unicode white space; no empty words.
std::vector<std::string_view> split_words(std::string_view text);

// `text` without Unicode white space at its start.
std::string_view trim_start_unicode(std::string_view text);

// `text` without Unicode white space at its end.
std::string_view trim_end_unicode(std::string_view text);

// ---------------------------------------------------------------------------------------------
// ASCII case folding (only A-Z and a-z fold; every other byte compares as it is)

// True for the bytes that continue a keyword: ASCII letters, digits and "_".
bool is_ascii_word_byte(char c);

// True when `text` begins with `prefix` under ASCII case folding.
bool starts_with_ascii_fold(std::string_view text, std::string_view prefix);

// The text with its ASCII letters upper-cased; every other byte unchanged.
std::string ascii_upper_text(std::string_view text);

// The text with its ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower_text(std::string_view text);

// ---------------------------------------------------------------------------------------------
// The statement scan

// The per-byte view of one statement. Both vectors have one entry per byte of `text` and one
// more at the end (true / the depth after the last byte). A byte is at top level when it is
// code and its depth is 0.
struct StatementScan {
  std::string_view text;        // borrowed: the text must outlive the scan
  std::vector<uint8_t> code;    // 0 inside quoted identifiers, literals and dollar-quoted bodies, else 1
  std::vector<uint16_t> depth;  // depth of ( and [ nesting; a bracket has the depth outside it

  bool top_level(size_t pos) const { return code[pos] && depth[pos] == 0; }
};

// Scans a statement text once, token by token (SqlCursor): strings (E'…' with its backslash
// escapes), quoted names and dollar-quoted strings are quoted parts, and so is a comment,
// though the dump reader has already removed them.
StatementScan scan_statement(std::string_view text);

// The first position >= start where `keyword` stands at top level as a whole word, compared
// ASCII-case-insensitively (a keyword of several words matches only the same single spaces). A
// whole word has no letter, digit, "_" or "." right before or after it (and no "$" before it):
// the parts of a qualified name (owner.t, public.storage) are names, never keywords.
std::optional<size_t> find_keyword(const StatementScan& scan, std::string_view keyword, size_t start = 0);

// The first position >= start where any of `keywords` stands at top level as a whole word (as
// `find_keyword` tells one), read in one pass over the text.
std::optional<size_t> find_first_keyword(const StatementScan& scan,
                                         std::span<const std::string_view> keywords, size_t start = 0);

// The position of the first top-level "(".
std::optional<size_t> find_open_paren(const StatementScan& scan);

// The position of the ")" that closes the "(" at `open`, or "unbalanced parentheses".
Result<size_t> matching_paren(const StatementScan& scan, size_t open);

// The first top-level "(" of a text and the ")" that closes it, with the scan of the text
// (which borrows the text, like every scan).
struct ParenList {
  StatementScan scan;
  size_t open = 0;
  size_t close = 0;
};

// Finds the list; "expected a parenthesized {what} list" without a top-level "(", and
// "unbalanced parentheses" when it is never closed.
Result<ParenList> paren_list(std::string_view text, std::string_view what);

// The range [start, end) cut at the commas that stand at the depth of `start`, outside quotes;
// each piece trimmed. An empty range gives no pieces; "a," gives "a" and "".
std::vector<std::string_view> split_top_level(const StatementScan& scan, size_t start, size_t end);

// ---------------------------------------------------------------------------------------------
// Names and literals

// An identifier read from the front of a text, and the text after it.
struct IdentRead {
  std::string ident;  // unquoted; empty when the text does not start with an identifier
  std::string_view rest;
};

// A possibly schema-qualified name read from the front of a text, and the text after it.
struct QualifiedRead {
  std::optional<std::string> schema;
  std::string name;
  std::string_view rest;
};

// A possibly schema-qualified name, both parts unquoted.
struct QualifiedName {
  std::optional<std::string> schema;
  std::string name;

  bool operator==(const QualifiedName&) const = default;
};

// Reads one identifier after leading white space: a double-quoted identifier (doubled quotes
// made single; an unclosed one runs to the end), or a run of ASCII letters, digits, "_", "$"
// and Unicode alphanumerics in the case written.
IdentRead read_ident(std::string_view text);

// Reads an identifier and, when a "." follows it directly, a second one: schema and name.
QualifiedRead read_qualified(std::string_view text);

// The trimmed text without its surrounding double quotes (doubled quotes made single), or the
// trimmed text unchanged when it is not quoted.
std::string unquote_ident(std::string_view text);

// The position of the last "." of `text` that stands outside every quoted part and comment
// (npos when there is none).
size_t last_dot_outside_quotes(std::string_view text);

// Splits a trimmed text at its last dot outside quotes into schema and name, each unquoted.
QualifiedName split_qualified(std::string_view text);

// The value of a text that is one string constant and nothing else (white space aside), as
// `read_string_constant` reads it: '…', E'…', N'…', U&'…' [UESCAPE '…'], $tag$…$tag$, and the
// literals that continue it on later lines. Any other text fails ("expected a quoted string
// literal, got: …"), and so does an escape PostgreSQL refuses.
Result<std::string> string_literal(std::string_view text);

// A setting's comma-separated values as the server prints them once stored: each string
// constant written again from its value (`quote_literal`: quotes doubled, a backslash as it is),
// any other value as written, joined with ", ". A literal that cannot be read fails.
Result<std::string> setting_values_text(std::string_view text);

// True when the statement's first words are the words of `phrase`, each the same length and
// equal under ASCII case folding, with any white space between them.
bool starts_with_words(std::string_view statement, std::string_view phrase);

// The schema and name of a name that must be schema-qualified; a bare name fails.
Result<std::pair<std::string, std::string>> require_qualified(std::optional<std::string> schema,
                                                              std::string name);
Result<std::pair<std::string, std::string>> require_qualified(QualifiedName name);
Result<std::pair<std::string, std::string>> require_qualified(const QualifiedRead& name);

// The schema-qualified name of the object a creating statement makes, read from the front of a
// text with `read_qualified`, and the text after it (a slice of `text`). A bare name fails like
// `require_qualified`; an empty schema or name fails too, since each names a directory or a file.
struct ObjectName {
  std::string schema;
  std::string name;
  std::string_view rest;
};
Result<ObjectName> read_object_name(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Leading words

// The text after `phrase`'s words (written with single blanks between them) when `text` begins
// with them, each compared ASCII-case-
// insensitively and ending where no name goes on (not before a letter, digit, "_", "$" or "."),
// with any white space before and between them; white space is removed from the start of the
// rest. None when the text does not begin with those words.
std::optional<std::string_view> after_words(std::string_view text, std::string_view phrase);

// The statement text after its leading words `phrase` (`after_words`); a text that does not
// begin with them fails with "expected the leading words `{phrase}`".
Result<std::string_view> skip_phrase(std::string_view text, std::string_view phrase);

// The text after its first two words ("CREATE ROLE x" gives "x").
std::string_view skip_two_words(std::string_view text);

}  // namespace kt
