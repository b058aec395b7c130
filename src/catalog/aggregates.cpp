/*
 * Turns the record of one aggregate into SQL that creates it again: the create statement first,
 * then its owner, privileges and comment, which need the aggregate to exist. Optional fields that
 * are absent leave no line, so whoever fills the record decides what is printed. The default for
 * the modify options is therefore dropped beforehand, through final_modify_option, and not while
 * rendering. The sort operator is the one option whose stored form is rewritten here.
 */
#include "catalog/aggregates.h"

#include <fmt/format.h>

#include <map>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "catalog/functions.h"
#include "sql/format.h"

namespace kt {
namespace {

// One option line after the previous one: ",\n", four tabs, the key and value text.
void append_option(std::string& out, std::string_view line) {
  out += ",\n\t\t\t\t";
  out += line;
}

bool is_operator_char(char c) {
  return std::string_view("+-*/<>=~!@#%^&|`?").find(c) != std::string_view::npos;
}

// Bytes from 0x80 up count as identifier characters, so a schema name with multi-byte letters is
// taken whole without decoding it.
bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The sort operator as CREATE AGGREGATE takes it. The record holds the operator's signature
// as the server prints it, "[schema.]symbol(left,right)" (the schema only when it is not
// pg_catalog), which the statement does not accept: the argument list goes, and a qualified
// operator is written "operator(schema.symbol)". A text of any other shape is written as it
// stands.
std::string sort_operator(std::string_view stored) {
  // `at` moves through the text once: schema, dot, symbol, then the argument list. For
  // "app.<(integer,integer)" the schema ends at 3, the symbol is the "<" at 4, and the result is
  // "operator(app.<)".
  size_t at = 0;
  std::string_view schema;
  if (!stored.empty() && stored[0] == '"') {
    for (at = 1; at < stored.size(); ++at) {
      if (stored[at] != '"') continue;
      // A doubled quote stands for a quote inside the name and is skipped as a pair; a single one
      // closes the name. Dots and parentheses inside the quotes thus do not end the schema.
      if (at + 1 < stored.size() && stored[at + 1] == '"')
        ++at;
      else
        break;
    }
    // The closing quote was never found, so the shape is not the expected one.
    if (at >= stored.size()) return std::string(stored);
    // Steps past the closing quote first, so that the schema keeps both quotes and can be written
    // back unchanged.
    schema = stored.substr(0, ++at);
  } else {
    while (at < stored.size() && is_identifier_char(stored[at])) ++at;
    schema = stored.substr(0, at);
  }
  // An unqualified operator starts with its symbol, which leaves the schema empty and `at` at 0;
  // otherwise a dot must follow directly.
  if (!schema.empty()) {
    if (at >= stored.size() || stored[at] != '.') return std::string(stored);
    ++at;
  }
  const size_t symbol_start = at;
  while (at < stored.size() && is_operator_char(stored[at])) ++at;
  const std::string_view symbol = stored.substr(symbol_start, at - symbol_start);
  if (symbol.empty() || at >= stored.size() || stored[at] != '(' || !stored.ends_with(')'))
    return std::string(stored);
  if (schema.empty()) return std::string(symbol);
  return fmt::format("operator({}.{})", schema, symbol);
}

}  // namespace

std::optional<std::string> final_modify_option(std::string_view word, bool ordered_set) {
  // Only the default of the aggregate's own kind is dropped: "read_only" vanishes for a normal
  // aggregate but is kept for an ordered-set one, where leaving it out would mean "read_write".
  if (word == (ordered_set ? "read_write" : "read_only")) return std::nullopt;
  return std::string(word);
}

std::string render_aggregate(const RenderOptions& options, const AggregateDef& aggregate) {
  const std::string name = qualified_name(aggregate.schema, aggregate.name);
  const std::string types = join(canonical_arg_types(aggregate.arg_types), ", ");
  // Built from the argument types alone, while the create statement prints `args`, which may also
  // hold an ORDER BY. The two signatures differ only when there are no types: "(*)" here, "()" for
  // the grants.
  const std::string owner_signature = fmt::format("{} ({})", name, types.empty() ? "*" : types);
  const std::string grant_signature = fmt::format("{} ({})", name, types);

  // The server prints the identity arguments of an aggregate without arguments as nothing;
  // the statement needs "*" there.
  std::string out =
      fmt::format("create aggregate\t{}\t({}) (\n", name, aggregate.args.empty() ? "*" : aggregate.args);
  out += fmt::format("\t\t\t\tsfunc\t\t= {},\n", aggregate.sfunc);
  // No comma or newline yet: append_option puts them in front of each further option, so the last
  // line never carries a trailing comma, whichever options are present.
  out += fmt::format("\t\t\t\tstype\t\t= {}", canonical_type_name(aggregate.stype));
  if (aggregate.sspace) append_option(out, fmt::format("sspace\t\t= {}", *aggregate.sspace));
  if (aggregate.finalfunc) append_option(out, "finalfunc\t= " + *aggregate.finalfunc);
  if (aggregate.finalfunc_extra) append_option(out, "finalfunc_extra");
  if (aggregate.finalfunc_modify) append_option(out, "finalfunc_modify\t= " + *aggregate.finalfunc_modify);
  if (aggregate.combinefunc) append_option(out, "combinefunc\t= " + *aggregate.combinefunc);
  if (aggregate.serialfunc) append_option(out, "serialfunc\t= " + *aggregate.serialfunc);
  if (aggregate.deserialfunc) append_option(out, "deserialfunc\t= " + *aggregate.deserialfunc);
  // The test is for presence, not content: an empty initial value is still written, as an empty
  // literal, because it differs from having none.
  if (aggregate.initcond) append_option(out, "initcond\t= " + quote_literal(*aggregate.initcond));
  // The other moving-aggregate options mean nothing without their transition function, so they are
  // skipped with it even when the record holds them.
  if (aggregate.msfunc) {
    append_option(out, "msfunc\t\t= " + *aggregate.msfunc);
    if (aggregate.mstype) append_option(out, "mstype\t\t= " + canonical_type_name(*aggregate.mstype));
    if (aggregate.msspace) append_option(out, fmt::format("msspace\t\t= {}", *aggregate.msspace));
    if (aggregate.minvfunc) append_option(out, "minvfunc\t= " + *aggregate.minvfunc);
    if (aggregate.mfinalfunc) append_option(out, "mfinalfunc\t= " + *aggregate.mfinalfunc);
    if (aggregate.mfinalfunc_extra) append_option(out, "mfinalfunc_extra");
    if (aggregate.mfinalfunc_modify)
      append_option(out, "mfinalfunc_modify\t= " + *aggregate.mfinalfunc_modify);
    if (aggregate.minitcond) append_option(out, "minitcond\t= " + quote_literal(*aggregate.minitcond));
  }
  if (aggregate.sortop) append_option(out, "sortop\t\t= " + sort_operator(*aggregate.sortop));
  if (aggregate.hypothetical) append_option(out, "hypothetical");
  if (aggregate.parallel) append_option(out, "parallel\t= " + *aggregate.parallel);
  out += "\n\t\t\t);\n";

  if (!options.no_owner) out += owner_line("aggregate", owner_signature, aggregate.owner);
  // The kind is "function" because PostgreSQL grants privileges on aggregates through its function
  // form; there is no separate one for aggregates.
  append_privileges(aggregate.privileges, "function", grant_signature, out);
  if (aggregate.comment)
    out += fmt::format("\ncomment on aggregate\t{}\n\tis\t\t{};\n", owner_signature,
                       quote_literal(*aggregate.comment));
  return out;
}

}  // namespace kt
