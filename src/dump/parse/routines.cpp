// The reading of CREATE FUNCTION and CREATE PROCEDURE, which the functions' and the procedures'
// parsers share (dump/kinds/functions.h, dump/kinds/procedures.h), and the argument lists of every
// routine.
//
// A function or procedure keeps the server's own definition text on the live path
// (pg_get_functiondef). Here that text is rebuilt from the dump's statement line by line, so
// that both sources render the same file; the places where pg_dump spells a thing differently
// from the server (attribute order, dollar-quote tags, the link symbol of a C function) are
// normalised to the server's spelling.
#include "dump/parse/routines.h"

#include <fmt/format.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "catalog/functions.h"
#include "dump/model.h"
#include "dump/parse/clauses.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {
namespace {

// ---------------------------------------------------------------------------------------------
// Small text helpers

// The words of a text, split at white space outside quoted parts (a quoted name holding a
// blank stays one word).
std::vector<std::string_view> code_words(std::string_view text) {
  const StatementScan scan = scan_statement(text);
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = utf8_char_at(text, i);
    const bool separator = scan.code[i] && is_unicode_white_space(c.cp);
    if (separator && start != std::string_view::npos) {
      words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!separator && start == std::string_view::npos) {
      start = i;
    }
    i += c.len;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// The text wrapped in the server's dollar quotes: "$function$" ("$procedure$"), with an "x"
// appended to the tag for as long as the text contains the tag (without its closing "$").
std::string server_dollar_quote(std::string_view kind_lower, std::string_view inner) {
  std::string tag = fmt::format("${}", kind_lower);
  while (inner.find(tag) != std::string_view::npos) tag += 'x';
  return fmt::format("{0}${1}{0}$", tag, inner);
}

// ---------------------------------------------------------------------------------------------
// CREATE FUNCTION / PROCEDURE

// The option line and SET clauses of a routine, as its attributes set them.
struct RoutineAttributes {
  bool window = false;
  std::optional<std::string> volatility;
  bool strict = false;
  bool security_definer = false;
  bool leakproof = false;
  std::optional<std::string> parallel;
  std::optional<std::string> cost;
  std::optional<std::string> rows;
  std::optional<std::string> support;
  std::vector<std::string> set_clauses;

  // The option line in the server's order, each option after one blank; empty when none is set.
  std::string option_line() const {
    std::string line;
    auto add = [&line](std::string_view option) {
      line += ' ';
      line += option;
    };
    if (window) add("WINDOW");
    if (volatility) add(*volatility);
    if (parallel) add(*parallel);
    if (strict) add("STRICT");
    if (security_definer) add("SECURITY DEFINER");
    if (leakproof) add("LEAKPROOF");
    if (cost) add(*cost);
    if (rows) add(*rows);
    if (support) add(*support);
    return line;
  }
};

std::unexpected<Error> unrecognised_attribute(std::string_view word) {
  return failf(
      "kelpie does not recognise the routine attribute `{}`; emitting it in the wrong place would silently "
      "diverge from the live path",
      excerpt(ascii_upper_text(word)));
}

// A SET clause ("name TO values") with its values as the server prints them
// (`setting_values_text`); a clause without TO as written.
Result<std::string> server_set_clause(std::string_view clause) {
  const StatementScan scan = scan_statement(clause);
  const std::optional<size_t> to = find_keyword(scan, "TO");
  if (!to) return std::string(clause);
  return fmt::format("{} TO {}", trim_unicode(clause.substr(0, *to)),
                     KT_TRY(setting_values_text(clause.substr(*to + 2))));
}

// The SET clauses of the attribute text: from its first top-level SET keyword to its end, cut at
// every further top-level SET keyword.
Result<std::vector<std::string>> read_set_clauses(std::string_view attributes) {
  const StatementScan scan = scan_statement(attributes);
  std::optional<size_t> at = find_keyword(scan, "SET", 0);
  if (!at) return fail("expected a SET clause");
  std::vector<std::string> clauses;
  while (at) {
    const size_t start = *at + 3;
    const std::optional<size_t> next = find_keyword(scan, "SET", start);
    const size_t end = next ? *next : attributes.size();
    clauses.push_back(KT_TRY(server_set_clause(trim_unicode(attributes.substr(start, end - start)))));
    at = next;
  }
  return clauses;
}

Result<RoutineAttributes> read_attributes(std::string_view text) {
  RoutineAttributes attributes;
  const std::vector<std::string_view> words = code_words(text);
  for (size_t i = 0; i < words.size();) {
    const std::string keyword = ascii_upper_text(words[i]);
    const bool has_next = i + 1 < words.size();
    const std::string_view next = has_next ? words[i + 1] : std::string_view{};
    if (keyword == "WINDOW") {
      attributes.window = true;
      i += 1;
    } else if (keyword == "IMMUTABLE" || keyword == "STABLE") {
      attributes.volatility = keyword;
      i += 1;
    } else if (keyword == "VOLATILE") {
      attributes.volatility.reset();
      i += 1;
    } else if (keyword == "STRICT") {
      attributes.strict = true;
      i += 1;
    } else if (keyword == "RETURNS") {  // RETURNS NULL ON NULL INPUT
      attributes.strict = true;
      i += 5;
    } else if (keyword == "CALLED") {  // CALLED ON NULL INPUT
      attributes.strict = false;
      i += 4;
    } else if (keyword == "SECURITY") {
      attributes.security_definer = has_next && equal_ascii_fold(next, "DEFINER");
      i += 2;
    } else if (keyword == "LEAKPROOF") {
      attributes.leakproof = true;
      i += 1;
    } else if (keyword == "NOT") {
      if (!has_next || !equal_ascii_fold(next, "LEAKPROOF")) return unrecognised_attribute(words[i]);
      attributes.leakproof = false;
      i += 2;
    } else if (keyword == "PARALLEL") {
      const std::string mode = ascii_upper_text(next);
      if (mode == "SAFE" || mode == "RESTRICTED")
        attributes.parallel = "PARALLEL " + mode;
      else if (mode == "UNSAFE")
        attributes.parallel.reset();
      else
        return failf("unknown PARALLEL mode `{}`", excerpt(mode));
      i += 2;
    } else if (keyword == "COST" || keyword == "ROWS" || keyword == "SUPPORT") {
      std::optional<std::string>& setting =
          keyword == "COST" ? attributes.cost : (keyword == "ROWS" ? attributes.rows : attributes.support);
      if (!has_next)
        setting.reset();
      else if (keyword == "SUPPORT")
        setting = fmt::format("SUPPORT {}", next);
      else
        // pg_dump prints the value exactly, as the live pass writes it too.
        setting = fmt::format("{} {}", keyword, next);
      i += 2;
    } else if (keyword == "SET") {
      attributes.set_clauses = KT_TRY(read_set_clauses(text));
      break;
    } else {
      return unrecognised_attribute(words[i]);
    }
  }
  return attributes;
}

// The attribute text of a routine without its TRANSFORM clause, and the types that clause
// names (as written: pg_dump and the server both print them with format_type).
struct TransformClause {
  std::string attributes;
  std::vector<std::string> types;
};

// The words that begin an attribute, which end the last type of a TRANSFORM clause.
bool begins_attribute(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "WINDOW", "IMMUTABLE", "STABLE",   "VOLATILE", "STRICT", "RETURNS", "CALLED",
      "SECURITY", "EXTERNAL", "LEAKPROOF", "NOT",     "PARALLEL", "COST",  "ROWS", "SUPPORT", "SET"};
  for (std::string_view keyword : kWords)
    if (equal_ascii_fold(word, keyword)) return true;
  return false;
}

// TRANSFORM FOR TYPE t [, FOR TYPE t …] among the attributes.
Result<TransformClause> read_transform_clause(std::string_view attributes) {
  const StatementScan scan = scan_statement(attributes);
  const std::optional<size_t> at = find_keyword(scan, "TRANSFORM", 0);
  if (!at) return TransformClause{std::string(attributes), {}};
  TransformClause clause;
  std::string_view rest = attributes.substr(*at + 9);
  while (true) {
    const std::optional<std::string_view> type = after_words(rest, "FOR TYPE");
    if (!type) return fail("expected `FOR TYPE <type>` in a TRANSFORM clause");
    // The type runs to a comma outside parentheses, or to the first attribute word.
    const StatementScan type_scan = scan_statement(*type);
    size_t end = type->size();
    bool more = false;
    for (size_t i = 0; i < type->size(); ++i) {
      if (type_scan.code[i] && type_scan.depth[i] == 0 && (*type)[i] == ',') {
        end = i;
        more = true;
        break;
      }
    }
    size_t pos = 0;
    for (bool first = true;; first = false) {
      const std::optional<std::string_view> word = next_word(type->substr(0, end), pos);
      if (!word) break;
      const size_t start = static_cast<size_t>(word->data() - type->data());
      if (!first && type_scan.code[start] && begins_attribute(*word)) {
        end = start;
        more = false;
        break;
      }
    }
    clause.types.emplace_back(trim_unicode(type->substr(0, end)));
    if (clause.types.back().empty()) return fail("expected a type after FOR TYPE");
    rest = type->substr(more ? end + 1 : end);
    if (!more) break;
  }
  clause.attributes = std::string(attributes.substr(0, *at)) + " " + std::string(rest);
  return clause;
}

// "FOR TYPE a, FOR TYPE b", as the server prints the clause.
std::string transform_list(const std::vector<std::string>& types) {
  std::string out;
  for (const std::string& type : types) {
    if (!out.empty()) out += ", ";
    out += "FOR TYPE " + type;
  }
  return out;
}

// The body as the server prints it: the source (a string constant) dollar-quoted with the
// server's tag; a C function's object file and link symbol (two constants) as the object file's
// literal and the symbol dollar-quoted; anything else verbatim. Without the "AS ".
Result<std::string> server_body(std::string_view body, std::string_view kind_lower) {
  const std::string_view tag = dollar_tag_at(body, 0);
  if (!tag.empty() && (body.size() < 2 * tag.size() || !body.ends_with(tag)))
    return fail("a routine body whose opening and closing tags do not match");
  if (!string_constant_at(body, 0)) return std::string(body);
  const StringConstant source = KT_TRY(read_string_constant(body, 0));
  std::string_view rest = trim_unicode(body.substr(source.end));
  if (rest.empty()) return server_dollar_quote(kind_lower, source.value);
  if (rest[0] != ',') return std::string(body);
  rest = trim_unicode(rest.substr(1));
  if (!string_constant_at(rest, 0)) return std::string(body);
  const StringConstant symbol = KT_TRY(read_string_constant(rest, 0));
  if (!trim_unicode(rest.substr(symbol.end)).empty()) return std::string(body);
  return fmt::format("{}, {}", quote_literal(source.value), server_dollar_quote(kind_lower, symbol.value));
}

// The type named by the leading identifier alone, or by the whole text: the SQL types whose
// names take several words.
bool starts_multi_word_type(std::string_view ident, std::string_view after) {
  for (std::string_view word : {"bit", "time", "interval", "national", "timestamp", "character"})
    if (equal_ascii_fold(ident, word)) return true;
  // "double" is an unreserved word, so an argument may be named by it unquoted; it starts a type
  // only in "double precision".
  if (equal_ascii_fold(ident, "double")) {
    const std::vector<std::string_view> words = split_words(after);
    if (words.empty() || !starts_with_ascii_fold(words[0], "precision")) return false;
    // "double precision[]" and "double precision(…)" continue the word directly.
    const std::string_view tail = words[0].substr(9);
    return tail.empty() ||
           !(std::isalnum(static_cast<unsigned char>(tail[0])) || tail[0] == '_' || tail[0] == '$');
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Argument lists

std::optional<std::string> parse_routine_argument(std::string_view argument) {
  std::string_view text = trim_unicode(argument);
  if (text == "*") return std::nullopt;
  for (std::string_view mode : {"VARIADIC", "INOUT", "IN", "OUT"}) {
    if (text.size() > mode.size() && starts_with_ascii_fold(text, mode) && text[mode.size()] == ' ') {
      if (mode == "OUT") return std::nullopt;
      text = trim_start_unicode(text.substr(mode.size() + 1));
      break;
    }
  }
  const StatementScan scan = scan_statement(text);
  if (const std::optional<size_t> at = find_keyword(scan, "DEFAULT", 0)) text = text.substr(0, *at);
  text = trim_unicode(text);

  const IdentRead first = read_ident(text);
  const std::string_view after = trim_unicode(first.rest);
  if (after.empty()) return std::string(text);
  // A name is separated from its type by white space; a qualified or array type ("app.t",
  // "integer[]") continues its first identifier directly.
  const bool separated = !first.rest.empty() && is_unicode_white_space(utf8_char_at(first.rest, 0).cp);
  const bool quoted = text.starts_with('"');
  if (!separated || (!quoted && starts_multi_word_type(first.ident, after))) return std::string(text);
  return std::string(after);
}

std::vector<std::string> signature_arg_types(std::string_view list) {
  const StatementScan scan = scan_statement(list);
  auto types_of = [&](size_t start, size_t end, std::vector<std::string_view>* pieces) {
    std::vector<std::string> types;
    for (std::string_view piece : split_top_level(scan, start, end)) {
      if (piece.empty()) continue;
      if (pieces != nullptr) pieces->push_back(piece);
      if (std::optional<std::string> type = parse_routine_argument(piece)) types.push_back(std::move(*type));
    }
    return types;
  };

  // An ordered-set aggregate lists its direct arguments, ORDER BY, then its aggregated ones;
  // the catalog holds both groups in one list. When the last direct argument is VARIADIC, the
  // server prints it a second time after ORDER BY although it is stored once.
  const std::optional<size_t> order_by = find_keyword(scan, "ORDER BY", 0);
  if (!order_by) return types_of(0, list.size(), nullptr);
  std::vector<std::string_view> direct_pieces;
  std::vector<std::string_view> ordered_pieces;
  std::vector<std::string> types = types_of(0, *order_by, &direct_pieces);
  std::vector<std::string> ordered = types_of(*order_by + 8, list.size(), &ordered_pieces);
  const bool repeated_variadic = !direct_pieces.empty() && ordered_pieces.size() == 1 &&
                                 starts_with_ascii_fold(direct_pieces.back(), "VARIADIC ") &&
                                 starts_with_ascii_fold(ordered_pieces.front(), "VARIADIC ") &&
                                 !types.empty() && ordered.size() == 1 && ordered.front() == types.back();
  if (!repeated_variadic) types.insert(types.end(), ordered.begin(), ordered.end());
  return types;
}

std::string definition_identity_arguments(std::string_view definition) {
  const std::vector<std::string_view> words = split_words(definition);
  if (words.size() < 3) return "";
  // "CREATE FUNCTION " or "CREATE PROCEDURE ", then the name and its argument list
  const std::string_view after_kind =
      trim_start_unicode(definition.substr(words[1].data() + words[1].size() - definition.data()));
  const Result<ObjectName> name = read_object_name(after_kind);
  if (!name) return "";
  const Result<ParenList> list = paren_list(name->rest, "argument");
  if (!list) return "";
  std::vector<std::string> pieces;
  for (std::string_view piece : split_top_level(list->scan, list->open + 1, list->close)) {
    const StatementScan scan = scan_statement(piece);
    if (const std::optional<size_t> at = find_keyword(scan, "DEFAULT", 0)) piece = piece.substr(0, *at);
    pieces.emplace_back(trim_unicode(piece));
  }
  return join(pieces, ", ");
}

// ---------------------------------------------------------------------------------------------
// Parsers

Result<void> add_created_routine(DumpModel& model, const DumpStatement& statement,
                                 std::map<DumpKey, std::vector<RoutineDef>>& overloads) {
  const std::string_view text = trim_unicode(statement.text);
  std::string_view rest = KT_TRY(skip_phrase(text, "CREATE"));
  rest = after_words(rest, "OR REPLACE").value_or(rest);
  const bool is_function = starts_with_words(rest, "FUNCTION");
  const std::string_view kind = is_function ? "FUNCTION" : "PROCEDURE";
  const std::string_view kind_lower = is_function ? "function" : "procedure";
  rest = KT_TRY(skip_phrase(rest, kind));

  // The qualified name, kept as written for the head line.
  const ObjectName name = KT_TRY(read_object_name(rest));
  const std::string_view qualified = trim_unicode(rest.substr(0, rest.size() - name.rest.size()));

  // The argument list, directly after the name.
  const std::string_view after_name = name.rest;
  const StatementScan name_scan = scan_statement(after_name);
  const std::optional<size_t> open = find_open_paren(name_scan);
  if (!open || !is_blank(after_name.substr(0, *open)))
    return failf("expected an argument list on a CREATE {}", kind);
  const size_t close = KT_TRY(matching_paren(name_scan, *open));
  const std::string_view arguments = after_name.substr(*open + 1, close - *open - 1);
  const std::string head = fmt::format("{}({})", qualified, arguments);

  // RETURNS and LANGUAGE.
  const std::string_view tail = after_name.substr(close + 1);
  const StatementScan tail_scan = scan_statement(tail);
  const std::optional<size_t> language_at = find_keyword(tail_scan, "LANGUAGE", 0);
  if (!language_at) return fail("expected LANGUAGE on a routine definition");
  std::optional<std::string_view> returns;
  if (const std::optional<size_t> returns_at = find_keyword(tail_scan, "RETURNS", 0);
      returns_at && *returns_at < *language_at)
    returns = trim_unicode(tail.substr(*returns_at + 7, *language_at - *returns_at - 7));
  if (!returns && is_function) return fail("a function must declare RETURNS");

  // The language name, as written (the server and pg_dump quote it alike).
  const std::string_view language_text = trim_start_unicode(tail.substr(*language_at + 8));
  const IdentRead language = read_ident(language_text);
  if (language.ident.empty()) return fail("expected a language name after LANGUAGE");
  const std::string_view language_name = language_text.substr(0, language_text.size() - language.rest.size());

  // The attributes run up to the body: AS and a quoted body, or an SQL-standard body
  // (BEGIN ATOMIC … END, or RETURN expression), whichever comes first.
  const std::string_view after_language = language.rest;
  const StatementScan body_scan = scan_statement(after_language);
  std::optional<size_t> body_at;
  std::string_view body_keyword;
  for (std::string_view keyword : {"AS", "BEGIN ATOMIC", "RETURN"}) {
    const std::optional<size_t> at = find_keyword(body_scan, keyword, 0);
    if (at && (!body_at || *at < *body_at)) {
      body_at = at;
      body_keyword = keyword;
    }
  }
  if (!body_at) return fail("expected `AS <body>` on a routine definition");
  const TransformClause transform = KT_TRY(read_transform_clause(after_language.substr(0, *body_at)));
  const RoutineAttributes attributes = KT_TRY(read_attributes(trim_unicode(transform.attributes)));

  std::string body;
  if (body_keyword == "AS") {
    body = "AS " + KT_TRY(server_body(trim_unicode(after_language.substr(*body_at + 2)), kind_lower));
  } else {
    // The server prints an SQL-standard body the way pg_dump received it.
    const std::string_view sql_body = trim_unicode(after_language.substr(*body_at));
    if (body_keyword == "BEGIN ATOMIC") {
      const StatementScan sql_scan = scan_statement(sql_body);
      const bool ends_with_end =
          sql_body.size() >= 3 && find_keyword(sql_scan, "END", sql_body.size() - 3).has_value();
      if (!ends_with_end) return fail("expected END at the end of a BEGIN ATOMIC routine body");
    }
    body = std::string(sql_body);
  }

  std::string definition = fmt::format("CREATE {} {}\n", kind, head);
  if (returns) definition += fmt::format(" RETURNS {}\n", *returns);
  if (!transform.types.empty()) definition += fmt::format(" TRANSFORM {}\n", transform_list(transform.types));
  definition += fmt::format(" LANGUAGE {}\n", language_name);
  if (const std::string options = attributes.option_line(); !options.empty()) definition += options + "\n";
  for (const std::string& clause : attributes.set_clauses) definition += fmt::format(" SET {}\n", clause);
  definition += body;

  RoutineDef routine;
  routine.schema = name.schema;
  routine.name = name.name;
  routine.definition = std::move(definition);
  routine.arg_types = signature_arg_types(arguments);
  routine.owner = model.session_role;
  DumpKey key{routine.schema, routine.name};
  const auto existing = overloads.find(key);
  KT_TRY(model.definitions.define(
      {is_function ? Namespace::kFunction : Namespace::kProcedure, routine.schema, routine.name,
       join(routine.arg_types, ", ")},
      {statement.line, is_function ? DefinitionKind::kFunction : DefinitionKind::kProcedure,
       existing == overloads.end() ? 0 : existing->second.size()}));
  overloads[std::move(key)].push_back(std::move(routine));
  return {};
}

}  // namespace kt
