#include "catalog/index_names.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/lexis.h"
#include "catalog/types.h"

namespace kt {
namespace {

// ---- Names ----------------------------------------------------------------------------------

// The column names made distinct as the server makes them: a name that an earlier column has
// gets the first number from 1 on that makes it new, its text cut to leave room for it.
std::vector<std::string> distinct_column_names(const std::vector<std::string>& names) {
  std::vector<std::string> chosen;
  chosen.reserve(names.size());
  for (const std::string& name : names) {
    std::string candidate = name;
    for (int number = 1; std::find(chosen.begin(), chosen.end(), candidate) != chosen.end(); ++number) {
      const std::string digits = std::to_string(number);
      candidate = clip_name(name, kMaxNameBytes - digits.size()) + digits;
    }
    chosen.push_back(std::move(candidate));
  }
  return chosen;
}

// ---- Tokens ---------------------------------------------------------------------------------

// One token of a definition as the server prints it; white space and comments are dropped.
struct NameToken {
  enum class Kind { kWord, kQuotedName, kLiteral, kSymbol } kind;
  std::string_view text;  // as written; "::" is one symbol, any other symbol one byte

  bool is(std::string_view symbol) const { return kind == Kind::kSymbol && text == symbol; }
  bool is_word(std::string_view word) const { return kind == Kind::kWord && text == word; }
  // A word the server prints in capitals is a key word: it prints a name in lower case, or
  // quoted.
  bool is_key_word() const {
    return kind == Kind::kWord && std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  }
  bool is_name() const { return kind == Kind::kQuotedName || (kind == Kind::kWord && !is_key_word()); }
};

using Tokens = std::vector<NameToken>;

Tokens name_tokens(std::string_view text) {
  Tokens tokens;
  for (SqlCursor cursor(text); !cursor.done();) {
    const Token token = cursor.next();
    const std::string_view bytes = token.text(text);
    switch (token.kind) {
      case TokenKind::kWord:
        tokens.push_back({NameToken::Kind::kWord, bytes});
        break;
      case TokenKind::kQuotedName:
        tokens.push_back({NameToken::Kind::kQuotedName, bytes});
        break;
      case TokenKind::kNumber:
      case TokenKind::kString:
      case TokenKind::kDollarString:
        tokens.push_back({NameToken::Kind::kLiteral, bytes});
        break;
      case TokenKind::kLineComment:
      case TokenKind::kBlockComment:
        break;
      case TokenKind::kOther:
        if (bytes == ":" && cursor.pos() < text.size() && text[cursor.pos()] == ':') {
          cursor.next();
          tokens.push_back({NameToken::Kind::kSymbol, text.substr(token.start, 2)});
        } else if (bytes != " " && bytes != "\t" && bytes != "\n" && bytes != "\r") {
          tokens.push_back({NameToken::Kind::kSymbol, bytes});
        }
        break;
    }
  }
  return tokens;
}

// The name a name token stands for: a quoted one without its quotes ("" made one), a word in
// lower case, as the server reads them.
std::string identifier(const NameToken& token) {
  std::string name;
  if (token.kind == NameToken::Kind::kQuotedName) {
    const std::string_view inner = token.text.substr(1, token.text.size() >= 2 ? token.text.size() - 2 : 0);
    for (size_t i = 0; i < inner.size(); ++i) {
      name += inner[i];
      if (inner[i] == '"') ++i;
    }
    return name;
  }
  for (char c : token.text) name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

// The token after the bracket at `open` ("(" or "[") that closes it; `end` when none does.
size_t after_group(const Tokens& tokens, size_t open, size_t end) {
  size_t depth = 0;
  for (size_t i = open; i < end; ++i) {
    if (tokens[i].is("(") || tokens[i].is("[")) ++depth;
    if (tokens[i].is(")") || tokens[i].is("]")) {
      if (--depth == 0) return i + 1;
    }
  }
  return end;
}

// The pieces of [begin, end) between the commas outside brackets.
std::vector<std::pair<size_t, size_t>> comma_pieces(const Tokens& tokens, size_t begin, size_t end) {
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t start = begin;
  for (size_t i = begin; i < end;) {
    if (tokens[i].is("(") || tokens[i].is("[")) {
      i = after_group(tokens, i, end);
    } else if (tokens[i].is(",")) {
      pieces.emplace_back(start, i);
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < end) pieces.emplace_back(start, end);
  return pieces;
}

// ---- The name of an expression --------------------------------------------------------------

// The name the server's parser finds for an expression, and how strongly it holds it: 2 for a
// column, function, field and the like, 1 for a type or "case" it falls back on, 0 for none.
struct Figure {
  int strength = 0;
  std::string name;
};
using MaybeFigure = std::optional<Figure>;  // none: not told from the text

// The type names that the server prints in the words of the SQL standard, by the name its
// parser reads them as.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kStandardTypeNames{{
    {"bigint", "int8"},
    {"bit varying", "varbit"},
    {"boolean", "bool"},
    {"character", "bpchar"},
    {"character varying", "varchar"},
    {"double precision", "float8"},
    {"integer", "int4"},
    {"real", "float4"},
    {"smallint", "int2"},
    {"time with time zone", "timetz"},
    {"time without time zone", "time"},
    {"timestamp with time zone", "timestamptz"},
    {"timestamp without time zone", "timestamp"},
}};

class ExpressionNames {
 public:
  explicit ExpressionNames(const Tokens& tokens) : tokens_(tokens) {}

  // The name of the index column that the element [begin, end) of a column list makes: a
  // column, possibly with a collation, operator class and order after it; an expression in
  // parentheses; or a function call.
  MaybeFigure element(size_t begin, size_t end) const {
    if (begin >= end) return std::nullopt;
    if (tokens_[begin].is("(")) {
      const size_t close = after_group(tokens_, begin, end);
      return expression(begin + 1, close - 1);
    }
    size_t pos = begin;
    MaybeFigure call = function_call(pos, end);
    if (call || pos != begin) return call;
    if (tokens_[begin].is_name() && (begin + 1 == end || !(tokens_[begin + 1].is(".") || tokens_[begin + 1].is("("))))
      return Figure{2, identifier(tokens_[begin])};
    return std::nullopt;
  }

 private:
  bool at(size_t pos, size_t end, std::string_view symbol) const { return pos < end && tokens_[pos].is(symbol); }

  // A function call at `pos` (a name, qualified or not, or a key word of the SQL syntax, then
  // its arguments): its figure, with `pos` moved past it. None, with `pos` where it was, when
  // none stands there; none, with `pos` moved, for a call whose name cannot be told.
  MaybeFigure function_call(size_t& pos, size_t end) const {
    size_t name = pos;
    size_t next = pos;
    if (tokens_[next].is_key_word()) {
      ++next;
    } else {
      while (next < end && tokens_[next].is_name()) {
        name = next++;
        if (!at(next, end, ".") || next + 1 >= end || !tokens_[next + 1].is_name()) break;
        ++next;
      }
    }
    if (next == pos || !at(next, end, "(")) return std::nullopt;
    const size_t arguments = next + 1;
    pos = after_group(tokens_, next, end);
    std::string called = identifier(tokens_[name]);
    // TRIM(BOTH …), TRIM(LEADING …) and TRIM(TRAILING …) call btrim, ltrim and rtrim.
    if (tokens_[name].is_word("TRIM")) {
      if (arguments < end && tokens_[arguments].is_word("BOTH")) return Figure{2, "btrim"};
      if (arguments < end && tokens_[arguments].is_word("LEADING")) return Figure{2, "ltrim"};
      if (arguments < end && tokens_[arguments].is_word("TRAILING")) return Figure{2, "rtrim"};
      return std::nullopt;
    }
    return Figure{2, std::move(called)};
  }

  // The name a type that begins at `pos` (after "::") stands for, with `pos` moved past it: its
  // words in lower case (a modifier in parentheses or array brackets between or after them
  // aside), the last part of a qualified name.
  std::optional<std::string> type_name(size_t& pos, size_t end) const {
    std::vector<std::string> words;
    std::string last;
    while (pos < end) {
      const NameToken& token = tokens_[pos];
      if (token.is_name()) {
        words.push_back(identifier(token));
        last = words.back();
        ++pos;
      } else if (token.is(".")) {
        words.clear();
        ++pos;
      } else if (token.is("(") || token.is("[")) {
        pos = after_group(tokens_, pos, end);
      } else {
        break;
      }
    }
    if (words.empty()) return std::nullopt;
    std::string spelled = words.front();
    for (size_t i = 1; i < words.size(); ++i) spelled += " " + words[i];
    for (const auto& [standard, name] : kStandardTypeNames)
      if (spelled == standard) return std::string(name);
    // an interval may name its fields after the word
    if (words.front() == "interval") return std::string("interval");
    if (words.size() > 1) return std::nullopt;
    return last;
  }

  // CASE … END at `pos`: the figure of its ELSE result when that has a strong one, else "case";
  // `pos` moved past END.
  MaybeFigure case_expression(size_t& pos, size_t end) const {
    size_t depth = 0;
    size_t else_at = end;
    for (size_t i = pos; i < end;) {
      const NameToken& token = tokens_[i];
      if (token.is("(") || token.is("[")) {
        i = after_group(tokens_, i, end);
        continue;
      }
      if (token.is_word("CASE")) ++depth;
      if (token.is_word("ELSE") && depth == 1) else_at = i;
      if (token.is_word("END") && --depth == 0) {
        pos = i + 1;
        if (else_at == end) return Figure{1, "case"};
        MaybeFigure result = expression(else_at + 1, i);
        if (!result) return std::nullopt;
        if (result->strength <= 1) return Figure{1, "case"};
        return result;
      }
      ++i;
    }
    return std::nullopt;
  }

  // The first operand of the expression at `pos`, with `pos` moved past it; `whole` set when
  // it makes the whole expression one of no name (NOT, a sign).
  MaybeFigure primary(size_t& pos, size_t end, bool& whole) const {
    const NameToken& token = tokens_[pos];
    if (token.is("(")) {
      const size_t close = after_group(tokens_, pos, end);
      MaybeFigure inner = expression(pos + 1, close - 1);
      pos = close;
      return inner;
    }
    if (token.kind == NameToken::Kind::kLiteral || token.is_word("true") || token.is_word("false") ||
        token.is_word("NULL") || token.is_word("TRUE") || token.is_word("FALSE")) {
      ++pos;
      return Figure{};
    }
    if (token.kind == NameToken::Kind::kSymbol || token.is_word("NOT")) {
      whole = true;
      return Figure{};
    }
    if (token.is_word("CASE")) return case_expression(pos, end);
    if (token.is_word("ARRAY") && (at(pos + 1, end, "[") || at(pos + 1, end, "("))) {
      pos = after_group(tokens_, pos + 1, end);
      return Figure{2, "array"};
    }
    const size_t start = pos;
    MaybeFigure call = function_call(pos, end);
    if (call || pos != start) return call;
    if (!token.is_name()) return std::nullopt;
    // A column, possibly qualified: its last name.
    std::string name = identifier(token);
    for (++pos; at(pos, end, ".") && pos + 1 < end && tokens_[pos + 1].is_name(); pos += 2)
      name = identifier(tokens_[pos + 1]);
    return Figure{2, std::move(name)};
  }

  // The name of the expression [begin, end), as the server deparses it without pretty-printing:
  // an operator and its operands stand in parentheses of their own, so what follows the first
  // operand and its casts, fields and subscripts makes an expression of no name (an operator, a
  // test) but for AT TIME ZONE, a call of timezone, and COLLATE, which keeps its operand's.
  MaybeFigure expression(size_t begin, size_t end) const {
    if (begin >= end) return std::nullopt;
    size_t pos = begin;
    bool whole = false;
    MaybeFigure figure = primary(pos, end, whole);
    if (whole) return Figure{};
    if (!figure) return std::nullopt;
    while (pos < end) {
      const NameToken& token = tokens_[pos];
      if (token.is("::")) {
        ++pos;
        std::optional<std::string> type = type_name(pos, end);
        if (!type) return std::nullopt;
        if (figure->strength <= 1) figure = Figure{1, std::move(*type)};
      } else if (token.is("[")) {
        pos = after_group(tokens_, pos, end);
      } else if (token.is(".") && pos + 1 < end && tokens_[pos + 1].is_name()) {
        figure = Figure{2, identifier(tokens_[pos + 1])};
        pos += 2;
      } else {
        break;
      }
    }
    if (pos == end) return figure;
    const NameToken& next = tokens_[pos];
    if (next.is_word("AT")) return Figure{2, "timezone"};
    if (next.is_word("COLLATE")) {
      size_t after = pos + 1;
      while (after < end && (tokens_[after].is_name() || tokens_[after].is("."))) ++after;
      return after == end ? figure : std::nullopt;
    }
    if (next.is_word("IS")) {
      for (size_t i = pos; i < end; ++i)
        if (tokens_[i].is_word("NORMALIZED")) return std::nullopt;  // a call of is_normalized
      return Figure{};
    }
    static constexpr std::array<std::string_view, 11> kOperatorWords{
        "AND", "OR", "NOT", "ISNULL", "NOTNULL", "LIKE", "ILIKE", "SIMILAR", "IN", "BETWEEN", "OPERATOR"};
    const bool operator_word =
        std::find(kOperatorWords.begin(), kOperatorWords.end(), next.text) != kOperatorWords.end();
    if ((next.kind == NameToken::Kind::kSymbol && !next.is(",") && !next.is("(") && !next.is(")") &&
         !next.is("]")) ||
        (next.kind == NameToken::Kind::kWord && operator_word))
      return Figure{};
    return std::nullopt;
  }

  const Tokens& tokens_;
};

// The position of the first word `word` (in capitals, as the server prints key words) outside
// brackets in [begin, end); `end` when there is none.
size_t find_word(const Tokens& tokens, std::string_view word, size_t begin, size_t end) {
  for (size_t i = begin; i < end;) {
    if (tokens[i].is("(") || tokens[i].is("[")) {
      i = after_group(tokens, i, end);
    } else if (tokens[i].is_word(word)) {
      return i;
    } else {
      ++i;
    }
  }
  return end;
}

std::string name_with_columns(std::string_view table, const std::vector<std::string>& columns,
                              std::string_view label) {
  return server_object_name(table, index_name_addition(columns), label);
}

}  // namespace

std::string server_object_name(std::string_view name, std::optional<std::string_view> columns,
                               std::string_view label) {
  const size_t overhead = (columns ? 1 : 0) + label.size() + 1;
  const size_t available = kMaxNameBytes - overhead;
  size_t name_bytes = name.size();
  size_t columns_bytes = columns ? columns->size() : 0;
  while (name_bytes + columns_bytes > available) {
    if (name_bytes > columns_bytes)
      --name_bytes;
    else
      --columns_bytes;
  }
  std::string out = clip_name(name, name_bytes);
  if (columns) {
    out += '_';
    out += clip_name(*columns, columns_bytes);
  }
  out += '_';
  out += label;
  return out;
}

std::string index_name_addition(std::span<const std::string> columns) {
  std::string text;
  for (const std::string& column : columns) {
    if (!text.empty()) text += '_';
    text += clip_name(column, kMaxNameBytes);
    if (text.size() > kMaxNameBytes) break;
  }
  return text;
}

std::optional<std::vector<std::string>> index_column_names(std::string_view definition) {
  const Tokens tokens = name_tokens(definition);
  const size_t using_at = find_word(tokens, "USING", 0, tokens.size());
  size_t open = using_at;
  while (open < tokens.size() && !tokens[open].is("(")) ++open;
  if (open == tokens.size()) return std::nullopt;
  const size_t list_end = after_group(tokens, open, tokens.size());
  if (list_end == tokens.size() && !tokens.back().is(")")) return std::nullopt;

  const ExpressionNames names(tokens);
  std::vector<std::string> columns;
  for (const auto& [begin, end] : comma_pieces(tokens, open + 1, list_end - 1)) {
    MaybeFigure figure = names.element(begin, end);
    if (!figure) return std::nullopt;
    columns.push_back(figure->strength > 0 ? std::move(figure->name) : "expr");
  }
  const size_t include = find_word(tokens, "INCLUDE", list_end, tokens.size());
  if (include + 1 < tokens.size() && tokens[include + 1].is("(")) {
    const size_t include_end = after_group(tokens, include + 1, tokens.size());
    for (const auto& [begin, end] : comma_pieces(tokens, include + 2, include_end - 1)) {
      if (end != begin + 1 || !tokens[begin].is_name()) return std::nullopt;
      columns.push_back(identifier(tokens[begin]));
    }
  }
  return distinct_column_names(columns);
}

std::optional<std::string> server_index_name(std::string_view table, std::string_view definition) {
  std::optional<std::vector<std::string>> columns = index_column_names(definition);
  if (!columns) return std::nullopt;
  return name_with_columns(table, *columns, "idx");
}

std::optional<std::string> server_exclusion_name(std::string_view table, std::string_view definition) {
  std::optional<std::vector<std::string>> columns = index_column_names(definition);
  if (!columns) return std::nullopt;
  return name_with_columns(table, *columns, "excl");
}

std::string server_unique_name(std::string_view table, std::span<const std::string> columns,
                               std::span<const std::string> include) {
  std::vector<std::string> all(columns.begin(), columns.end());
  all.insert(all.end(), include.begin(), include.end());
  return name_with_columns(table, all, "key");
}

std::string server_primary_key_name(std::string_view table) {
  return server_object_name(table, std::nullopt, "pkey");
}

}  // namespace kt
