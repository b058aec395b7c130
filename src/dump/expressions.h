// Expressions as the server deparses them, read for the dump's finishing: the text form of a
// text array, the tokens of an expression, and the names an expression reads as columns (the
// column a CHECK constraint is named after).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kt {

// One element of an array literal: quoted (backslashes and double quotes escaped with a
// backslash, the whole in double quotes) when it is empty or holds white space, a double quote,
// a comma, a backslash or a curly bracket; otherwise as it stands.
std::string quote_array_element(std::string_view text);

// "{" + the elements through `quote_array_element`, joined with "," + "}": the text form of a
// text array, as the server prints it.
std::string array_literal(const std::vector<std::string>& elements);

// One token of an expression: a name (quoted or not), a literal or number, or a punctuation
// mark ("::" is one).
struct ExpressionToken {
  enum class Kind { Word, QuotedName, Literal, Punctuation } kind;
  std::string text;  // a quoted name without its quotes and with "" undone
};

// The tokens of `text` in order, comments and white space left out.
std::vector<ExpressionToken> expression_tokens(std::string_view text);

// Whether token `k` is there and is the punctuation mark `mark`.
inline bool is_punctuation(const std::vector<ExpressionToken>& tokens, size_t k, std::string_view mark) {
  return k < tokens.size() && tokens[k].kind == ExpressionToken::Kind::Punctuation && tokens[k].text == mark;
}

// Whether token `k` is there and is a name, quoted or not.
inline bool is_name(const std::vector<ExpressionToken>& tokens, size_t k) {
  return k < tokens.size() && (tokens[k].kind == ExpressionToken::Kind::Word ||
                               tokens[k].kind == ExpressionToken::Kind::QuotedName);
}

// The names that an expression, as the server deparses it, reads as column references: every
// name outside literals (a quoted one with its "" undone, an unquoted word as it stands),
// except key words (an unquoted word with a capital letter: the server writes key words in
// capitals and quotes every name that is not all lower case), true and false, a function's
// name (before "("), a part of a qualified name (before or after "."), a type after "::" (with
// its further words, modifier and array brackets), the collation after COLLATE and the field
// of EXTRACT(…).
std::set<std::string> expression_column_names(std::string_view expression);

// The names of `columns` (in their order) that `definition` uses, as
// `expression_column_names` tells.
std::vector<std::string> check_key_columns(const std::vector<std::string>& columns,
                                           std::string_view definition);

}  // namespace kt
