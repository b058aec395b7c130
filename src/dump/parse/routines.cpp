// The creating parsers of routines and their neighbours: CREATE FUNCTION and PROCEDURE,
// CREATE AGGREGATE, CREATE OPERATOR and CREATE CAST.
//
// A function or procedure keeps the server's own definition text on the live path
// (pg_get_functiondef). Here that text is rebuilt from the dump's statement line by line, so
// that both sources render the same file; the places where pg_dump spells a thing differently
// from the server (attribute order, dollar-quote tags, the link symbol of a C
// function, type and function names in casts, the sort operator of an aggregate) are
// normalised to the server's spelling.
#include "dump/parse/routines.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/text.h"
#include "catalog/aggregates.h"
#include "catalog/casts.h"
#include "catalog/functions.h"
#include "catalog/operators.h"
#include "dump/parse/definitions.h"
#include "dump/parse/parsers.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {
namespace {

// ---------------------------------------------------------------------------------------------
// Small text helpers

// True when `text` holds only white space.
bool is_blank(std::string_view text) {
  return trim_unicode(text).empty();
}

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

Result<void> parse_create_routine(DumpModel& model, const DumpStatement& statement) {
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
  auto& overloads = is_function ? model.functions() : model.procedures();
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

namespace {

// The aggregate's sort operator as the server's regoperator prints it: pg_dump writes
// OPERATOR(schema.symbol); the catalog shows "symbol(type,type)" with the operator's schema in
// front unless it is pg_catalog. The operands of a sort operator are the aggregate's one
// argument type. Any other form is kept as written.
std::string server_sort_operator(const std::string& written, const std::vector<std::string>& arg_types) {
  if (arg_types.size() != 1 || !starts_with_ascii_fold(written, "OPERATOR(") || !written.ends_with(')'))
    return written;
  const std::string_view inner = trim_unicode(std::string_view(written).substr(9, written.size() - 10));
  const size_t dot = inner.rfind('.');
  if (dot == std::string_view::npos) return written;
  const std::string_view schema = trim_unicode(inner.substr(0, dot));
  const std::string_view symbol = trim_unicode(inner.substr(dot + 1));
  const std::string prefix = schema == "pg_catalog" ? std::string() : fmt::format("{}.", schema);
  return fmt::format("{}{}({},{})", prefix, symbol, arg_types.front(), arg_types.front());
}

// FINALFUNC_MODIFY or MFINALFUNC_MODIFY (`key`) as the live pass keeps it: the word in lower
// case, none when it is the default of the aggregate's kind.
Result<std::optional<std::string>> final_modify(const std::vector<DefinitionOption>& options,
                                                std::string_view key, bool ordered_set) {
  const std::optional<std::string> value = option_value(options, key);
  if (!value) return std::optional<std::string>();
  const std::string word = ascii_lower_text(*value);
  if (word != "read_only" && word != "shareable" && word != "read_write")
    return failf("expected READ_ONLY, SHAREABLE or READ_WRITE for {}, got `{}`", ascii_upper_text(key),
                 excerpt(*value));
  return final_modify_option(word, ordered_set);
}

// SSPACE or MSSPACE (`key`): a number of bytes (the server takes any int4); none for 0, which
// is the server's own estimate.
Result<std::optional<int32_t>> state_space(const std::vector<DefinitionOption>& options,
                                           std::string_view key) {
  const std::optional<std::string> value = option_value(options, key);
  if (!value) return std::optional<int32_t>();
  int32_t bytes = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, bytes);
  if (error != std::errc() || stop != end)
    return failf("expected a number of bytes for {}, got `{}`", ascii_upper_text(key), excerpt(*value));
  if (bytes == 0) return std::optional<int32_t>();
  return std::optional<int32_t>(bytes);
}

// PARALLEL: "safe" or "restricted"; none for unsafe, the default.
Result<std::optional<std::string>> parallel_safety(const std::vector<DefinitionOption>& options) {
  const std::optional<std::string> value = option_value(options, "parallel");
  if (!value) return std::optional<std::string>();
  std::string word = ascii_lower_text(*value);
  if (word == "unsafe") return std::optional<std::string>();
  if (word != "safe" && word != "restricted")
    return failf("expected SAFE, RESTRICTED or UNSAFE for PARALLEL, got `{}`", excerpt(*value));
  return std::optional<std::string>(std::move(word));
}

// The type of a cast as the catalog names it (pg_type.typname), from the dump's formatted type:
// a built-in type's SQL spelling becomes its catalog name ("integer" -> "int4", "character" ->
// "bpchar"), and an array type "t[]" becomes "_t".
std::pair<std::string, std::string> cast_type(std::string_view written) {
  std::string_view text = trim_unicode(written);
  bool array = false;
  while (text.ends_with("[]")) {
    array = true;
    text = trim_unicode(text.substr(0, text.size() - 2));
  }
  QualifiedName name = split_qualified(text);
  std::string schema = name.schema.value_or("pg_catalog");
  std::string type = std::move(name.name);
  if (schema == "pg_catalog") {
    static constexpr std::pair<std::string_view, std::string_view> kCatalogNames[] = {
        {"integer", "int4"},
        {"smallint", "int2"},
        {"bigint", "int8"},
        {"real", "float4"},
        {"double precision", "float8"},
        {"boolean", "bool"},
        {"character", "bpchar"},
        {"character varying", "varchar"},
        {"bit varying", "varbit"},
        {"time without time zone", "time"},
        {"time with time zone", "timetz"},
        {"timestamp without time zone", "timestamp"},
        {"timestamp with time zone", "timestamptz"},
    };
    for (const auto& [spelling, catalog] : kCatalogNames)
      if (type == spelling) type = std::string(catalog);
  }
  if (array) type = "_" + type;
  return {std::move(schema), std::move(type)};
}

// A cast function as the server's regprocedure prints it: pg_dump qualifies every function and
// separates the argument types with ", "; the catalog leaves pg_catalog functions bare and
// separates the types with ",".
std::string server_cast_function(std::string_view written) {
  std::string_view text = trim_unicode(written);
  if (text.starts_with("pg_catalog.")) text.remove_prefix(11);
  const StatementScan scan = scan_statement(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == ',' && scan.code[i] && scan.depth[i] == 1 && i + 1 < text.size() && text[i + 1] == ' ')
      ++i;
  }
  return out;
}

}  // namespace

Result<void> parse_create_aggregate(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = trim_unicode(statement.text);
  const std::string_view rest = KT_TRY(skip_phrase(text, "CREATE AGGREGATE"));
  const ObjectName name = KT_TRY(read_object_name(rest));

  const ParenList arg_list = KT_TRY(paren_list(name.rest, "aggregate argument"));
  if (!is_blank(name.rest.substr(0, arg_list.open)))
    return fail("expected a parenthesized aggregate argument list");
  const std::string_view args =
      trim_unicode(name.rest.substr(arg_list.open + 1, arg_list.close - arg_list.open - 1));

  const ParenList option_list = KT_TRY(paren_list(name.rest.substr(arg_list.close + 1), "aggregate option"));
  const std::vector<DefinitionOption> options =
      definition_list(option_list.scan, option_list.open, option_list.close);

  AggregateDef aggregate;
  aggregate.schema = name.schema;
  aggregate.name = name.name;
  aggregate.args = std::string(args);
  std::optional<std::string> sfunc = option_value(options, "sfunc");
  if (!sfunc) return fail("an aggregate must declare an SFUNC");
  std::optional<std::string> stype = option_value(options, "stype");
  if (!stype) return fail("an aggregate must declare an STYPE");
  aggregate.sfunc = std::move(*sfunc);
  aggregate.stype = std::move(*stype);
  aggregate.arg_types = signature_arg_types(args);
  aggregate.finalfunc = option_value(options, "finalfunc");
  aggregate.combinefunc = option_value(options, "combinefunc");
  aggregate.serialfunc = option_value(options, "serialfunc");
  aggregate.deserialfunc = option_value(options, "deserialfunc");
  if (std::optional<std::string> initcond = option_value(options, "initcond"))
    aggregate.initcond = KT_TRY(string_literal(*initcond));
  aggregate.msfunc = option_value(options, "msfunc");
  if (aggregate.msfunc) {
    aggregate.mstype = option_value(options, "mstype");
    aggregate.minvfunc = option_value(options, "minvfunc");
    aggregate.mfinalfunc = option_value(options, "mfinalfunc");
    if (std::optional<std::string> minitcond = option_value(options, "minitcond"))
      aggregate.minitcond = KT_TRY(string_literal(*minitcond));
  }
  if (std::optional<std::string> sortop = option_value(options, "sortop"))
    aggregate.sortop = server_sort_operator(*sortop, aggregate.arg_types);
  for (const DefinitionOption& option : options) {
    if (option.value) continue;
    if (option.key == "hypothetical") aggregate.hypothetical = true;
    if (option.key == "finalfunc_extra") aggregate.finalfunc_extra = true;
    if (option.key == "mfinalfunc_extra" && aggregate.msfunc) aggregate.mfinalfunc_extra = true;
  }
  // The final functions' modify options count only with their functions, and their default
  // depends on the kind: an ordered-set (or hypothetical-set) aggregate lists ORDER BY.
  const bool ordered_set =
      aggregate.hypothetical || find_keyword(scan_statement(args), "ORDER BY").has_value();
  if (aggregate.finalfunc)
    aggregate.finalfunc_modify = KT_TRY(final_modify(options, "finalfunc_modify", ordered_set));
  if (aggregate.mfinalfunc)
    aggregate.mfinalfunc_modify = KT_TRY(final_modify(options, "mfinalfunc_modify", ordered_set));
  aggregate.sspace = KT_TRY(state_space(options, "sspace"));
  if (aggregate.msfunc) aggregate.msspace = KT_TRY(state_space(options, "msspace"));
  aggregate.parallel = KT_TRY(parallel_safety(options));

  aggregate.owner = model.session_role;
  DumpKey key{aggregate.schema, aggregate.name};
  const auto existing = model.aggregates().find(key);
  KT_TRY(model.definitions.define(
      {Namespace::kAggregate, aggregate.schema, aggregate.name, join(aggregate.arg_types, ", ")},
      {statement.line, DefinitionKind::kAggregate, existing == model.aggregates().end() ? 0 : existing->second.size()}));
  model.aggregates()[std::move(key)].push_back(std::move(aggregate));
  return {};
}

std::optional<std::string> operator_ref_option(const std::vector<DefinitionOption>& options,
                                               std::string_view key) {
  std::optional<std::string> value = option_value(options, key);
  if (!value) return std::nullopt;
  std::string_view reference = trim_unicode(*value);
  constexpr std::string_view kOperator = "OPERATOR";
  if (reference.size() > kOperator.size() &&
      equal_ascii_fold(reference.substr(0, kOperator.size()), kOperator)) {
    const std::string_view inner = trim_start_unicode(reference.substr(kOperator.size()));
    if (inner.starts_with('(') && inner.ends_with(')'))
      reference = trim_unicode(inner.substr(1, inner.size() - 2));
  }
  // The symbol never holds a dot itself (a schema name may).
  const size_t dot = reference.rfind('.');
  if (dot == std::string_view::npos) return std::string(reference);
  return quote_ident(unquote_ident(reference.substr(0, dot))) + "." + std::string(reference.substr(dot + 1));
}

Result<void> refuse_alter_operator_family(DumpModel&, const DumpStatement&) {
  return fail("kelpie does not read operator families (ALTER OPERATOR FAMILY)");
}

Result<void> parse_create_operator(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = trim_unicode(statement.text);
  const std::string_view rest = KT_TRY(skip_phrase(text, "CREATE OPERATOR"));
  if (const std::vector<std::string_view> words = split_words(rest); !words.empty()) {
    if (equal_ascii_fold(words[0], "CLASS"))
      return fail("kelpie does not read operator classes (CREATE OPERATOR CLASS)");
    if (equal_ascii_fold(words[0], "FAMILY"))
      return fail("kelpie does not read operator families (CREATE OPERATOR FAMILY)");
  }

  const ParenList list = KT_TRY(paren_list(rest, "operator option"));
  const std::string_view name_text = trim_unicode(rest.substr(0, list.open));
  QualifiedName name = split_qualified(name_text);
  if (!name.schema || name.schema->empty() || name.name.empty())
    return failf("expected a schema-qualified operator, got `{}`", excerpt(name_text));
  const std::vector<DefinitionOption> options = definition_list(list.scan, list.open, list.close);

  OperatorDef op;
  op.schema = std::move(*name.schema);
  op.name = std::move(name.name);
  std::optional<std::string> function = option_value(options, "function");
  if (!function) return fail("an operator must declare a FUNCTION");
  op.function = std::move(*function);
  op.leftarg = option_value(options, "leftarg");
  op.rightarg = option_value(options, "rightarg");
  op.commutator = operator_ref_option(options, "commutator");
  op.negator = operator_ref_option(options, "negator");
  op.restrict = option_value(options, "restrict");
  op.join = option_value(options, "join");
  for (const DefinitionOption& option : options) {
    if (option.value) continue;
    if (option.key == "hashes") op.hashes = true;
    if (option.key == "merges") op.merges = true;
  }
  op.owner = model.session_role;
  // Operand types are compared by their canonical names: integer and int4 are one type.
  auto operand = [](const std::optional<std::string>& type) {
    return type ? canonical_type_name(*type) : std::string("NONE");
  };
  KT_TRY(model.definitions.define(
      {Namespace::kOperator, op.schema, op.name, fmt::format("{}, {}", operand(op.leftarg), operand(op.rightarg))},
      {statement.line, DefinitionKind::kOperator}));
  model.operators().push_back(std::move(op));
  return {};
}

namespace {

// The source and target types that the text between a cast's parentheses names ("integer AS
// app.mood"), as a cast's record holds them; `statement` names the statement in the error.
Result<void> read_cast_types(std::string_view pair, std::string_view statement, CastDef& cast) {
  const StatementScan pair_scan = scan_statement(pair);
  const std::optional<size_t> as = find_keyword(pair_scan, "AS", 0);
  const std::string_view source = as ? trim_unicode(pair.substr(0, *as)) : std::string_view{};
  const std::string_view target = as ? trim_unicode(pair.substr(*as + 2)) : std::string_view{};
  if (source.empty() || target.empty()) return failf("expected `(<source> AS <target>)` on a {}", statement);
  std::tie(cast.source_schema, cast.source_type) = cast_type(source);
  std::tie(cast.target_schema, cast.target_type) = cast_type(target);
  return {};
}

}  // namespace

Result<void> parse_create_cast(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = trim_unicode(statement.text);
  const ParenList list = KT_TRY(paren_list(text, "cast source/target"));
  CastDef cast;
  KT_TRY(read_cast_types(text.substr(list.open + 1, list.close - list.open - 1), "CREATE CAST", cast));

  const std::string_view tail = text.substr(list.close + 1);
  const StatementScan tail_scan = scan_statement(tail);
  if (find_keyword(tail_scan, "INOUT", 0)) {
    cast.method = "i";
  } else {
    const std::optional<size_t> function_at = find_keyword(tail_scan, "FUNCTION", 0);
    if (!function_at) return fail("expected WITH FUNCTION / WITH INOUT / WITHOUT FUNCTION on a CREATE CAST");
    if (find_keyword(tail_scan, "WITHOUT", 0)) {
      cast.method = "b";
    } else {
      cast.method = "f";
      const size_t start = *function_at + 8;
      const std::optional<size_t> as_at = find_keyword(tail_scan, "AS", start);
      const std::string_view function =
          trim_unicode(tail.substr(start, (as_at ? *as_at : tail.size()) - start));
      if (function.empty()) return fail("expected the cast function after WITH FUNCTION");
      cast.function = server_cast_function(function);
    }
  }
  if (find_keyword(tail_scan, "ASSIGNMENT", 0))
    cast.context = "a";
  else if (find_keyword(tail_scan, "IMPLICIT", 0))
    cast.context = "i";
  else
    cast.context = "e";
  KT_TRY(model.definitions.define({Namespace::kCast, {}, qualified_name(cast.source_schema, cast.source_type),
                                   qualified_name(cast.target_schema, cast.target_type)},
                                  {statement.line, DefinitionKind::kCast}));
  model.casts().push_back(std::move(cast));
  return {};
}

Result<CastDef*> find_cast(DumpModel& model, std::string_view reference) {
  const std::string_view text = trim_unicode(reference);
  if (!text.starts_with('(') || !text.ends_with(')'))
    return failf("expected `(<source> AS <target>)` after COMMENT ON CAST, got `{}`", excerpt(text));
  CastDef key;
  KT_TRY(read_cast_types(text.substr(1, text.size() - 2), "COMMENT ON CAST", key));
  for (CastDef& cast : model.casts())
    if (cast.source_schema == key.source_schema && cast.source_type == key.source_type &&
        cast.target_schema == key.target_schema && cast.target_type == key.target_type)
      return &cast;
  return nullptr;
}

}  // namespace kt
