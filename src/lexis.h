// The SQL lexis that the dump reader and statement grouping share: where a quoted part or a
// comment that opens at a position ends, bare words, and the nesting that keeps a ";" from
// ending its statement.
//
// All positions are byte offsets. The scans work on bytes: every byte of a non-ASCII
// character is above 0x7F, so an ASCII delimiter found by a scan always stands on a character
// boundary.
#pragma once

#include <cstddef>
#include <string_view>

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

// The end of the bare word that begins at `pos`.
size_t word_end(std::string_view text, size_t pos);

// Equal under ASCII case folding, byte for byte (so of the same length).
bool equal_ascii_fold(std::string_view a, std::string_view b);

// The dollar-quote tag that starts at byte `pos`: "$$" or "$name$" where the name is made of
// ASCII letters, digits and "_" and does not start with a digit. Empty when none starts there.
std::string_view dollar_tag_at(std::string_view text, size_t pos);

// The position just past the quoted identifier that opens at `open` (a double quote); a
// doubled double quote stands for one and continues it.
size_t quoted_identifier_end(std::string_view text, size_t open);

// The position just past the string literal that opens at `open` (a single quote); a doubled
// quote continues it, and in an escape-string literal a backslash escapes the byte after it.
size_t string_literal_end(std::string_view text, size_t open, bool escapes);

// The position just past the closing tag of the dollar-quoted string whose tag `tag` opens at
// `open`.
size_t dollar_quoted_end(std::string_view text, size_t open, std::string_view tag);

// The position just past the "*/" that closes the block comment opening at `open`; block
// comments nest.
size_t block_comment_end(std::string_view text, size_t open);

// The position of the line feed that ends the line comment opening at `open`, or the end of
// the text.
size_t line_comment_end(std::string_view text, size_t open);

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
