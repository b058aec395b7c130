/*
 * Breaks the references in dump statements into typed parts: the object kind, qualified names,
 * columns, routines, operators and names placed on a relation. One table of kind words serves both
 * directions, from text to kind and from kind to text. The longer forms read a name first and scan
 * only what follows it, so each offset found counts from the start of the scanned text, not of the
 * whole input. Several results hold views into the caller's text, which must outlive them. Nothing
 * here changes the model; a single lookup reads its noted definitions.
 */
#include "dump/parse/references.h"

#include <array>
#include <optional>
#include <utility>

#include "base/text.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {

namespace {

struct KindWord {
  ObjectKind kind;
  std::string_view word;
};

// Tried in this order: a word comes before every shorter word it begins with.
constexpr KindWord kKindWords[] = {
    {ObjectKind::kTextSearchConfiguration, "TEXT SEARCH CONFIGURATION"},
    {ObjectKind::kTextSearchDictionary, "TEXT SEARCH DICTIONARY"},
    {ObjectKind::kForeignDataWrapper, "FOREIGN DATA WRAPPER"},
    {ObjectKind::kMaterializedView, "MATERIALIZED VIEW"},
    {ObjectKind::kForeignServer, "FOREIGN SERVER"},
    {ObjectKind::kForeignTable, "FOREIGN TABLE"},
    {ObjectKind::kDefaultPrivileges, "DEFAULT PRIVILEGES"},
    {ObjectKind::kLanguage, "PROCEDURAL LANGUAGE"},
    {ObjectKind::kEventTrigger, "EVENT TRIGGER"},
    {ObjectKind::kSubscription, "SUBSCRIPTION"},
    {ObjectKind::kLargeObject, "LARGE OBJECT"},
    {ObjectKind::kPublication, "PUBLICATION"},
    {ObjectKind::kTransform, "TRANSFORM"},
    {ObjectKind::kLanguage, "LANGUAGE"},
    {ObjectKind::kAggregate, "AGGREGATE"},
    {ObjectKind::kCollation, "COLLATION"},
    {ObjectKind::kProcedure, "PROCEDURE"},
    {ObjectKind::kStatistics, "STATISTICS"},
    {ObjectKind::kExtension, "EXTENSION"},
    {ObjectKind::kSequence, "SEQUENCE"},
    {ObjectKind::kFunction, "FUNCTION"},
    {ObjectKind::kOperator, "OPERATOR"},
    {ObjectKind::kDomain, "DOMAIN"},
    {ObjectKind::kPolicy, "POLICY"},
    {ObjectKind::kSchema, "SCHEMA"},
    {ObjectKind::kServer, "SERVER"},
    {ObjectKind::kTrigger, "TRIGGER"},
    {ObjectKind::kColumn, "COLUMN"},
    {ObjectKind::kIndex, "INDEX"},
    {ObjectKind::kTable, "TABLE"},
    {ObjectKind::kType, "TYPE"},
    {ObjectKind::kView, "VIEW"},
    {ObjectKind::kRule, "RULE"},
    {ObjectKind::kCast, "CAST"},
};

}  // namespace

// The first entry of a kind wins, so kLanguage, which the table holds twice, gives "PROCEDURAL
// LANGUAGE". A kind without an entry gives an empty view.
std::string_view object_kind_word(ObjectKind kind) {
  for (const KindWord& entry : kKindWords)
    if (entry.kind == kind) return entry.word;
  return {};
}

// Both server kinds fall into one skipped kind, since the table reads "FOREIGN SERVER" and
// "SERVER" as different kinds. The result is empty for a kind that is not among the skipped ones.
std::optional<SkippedKind> skipped_kind_of(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::kEventTrigger:
      return SkippedKind::kEventTriggers;
    case ObjectKind::kPublication:
      return SkippedKind::kPublications;
    case ObjectKind::kSubscription:
      return SkippedKind::kSubscriptions;
    case ObjectKind::kForeignDataWrapper:
      return SkippedKind::kForeignDataWrappers;
    case ObjectKind::kForeignServer:
    case ObjectKind::kServer:
      return SkippedKind::kForeignServers;
    case ObjectKind::kLanguage:
      return SkippedKind::kLanguages;
    case ObjectKind::kTransform:
      return SkippedKind::kTransforms;
    default:
      return std::nullopt;
  }
}

std::optional<ObjectKindRead> split_object_kind(std::string_view text) {
  std::string_view t = trim_start_unicode(text);
  if (t.empty()) return std::nullopt;
  // Clearing bit 0x20 turns an ASCII lower-case letter into its capital ('t' 0x74 becomes 'T'
  // 0x54). It may also change other characters, which does no harm because the full word is still
  // compared below.
  const char first = static_cast<char>(t[0] & ~0x20);  // the kind words are upper case
  for (const KindWord& entry : kKindWords) {
    if (entry.word[0] == first && starts_with_ascii_fold(t, entry.word))
      return ObjectKindRead{entry.kind, trim_start_unicode(t.substr(entry.word.size()))};
  }
  return std::nullopt;
}

Result<DumpKey> qualified_reference(std::string_view text) {
  return require_qualified(split_qualified(text));
}

std::string collation_after_keyword(std::string_view text) {
  const QualifiedRead read = read_qualified(text);
  // The length read is the difference between the two sizes, so the name keeps its quotes as
  // written: from `pg_catalog."C" NOT NULL` this takes `pg_catalog."C"`, and the 11 characters of
  // the prefix then go, leaving `"C"`.
  std::string written(trim_unicode(text.substr(0, text.size() - read.rest.size())));
  if (written.starts_with("pg_catalog.")) written.erase(0, 11);
  return written;
}

ColumnReference split_column_ref(std::string_view text) {
  std::string_view t = trim_unicode(text);
  // The last dot splits off the column: `public.t.c` gives the relation `public.t`, still quoted
  // as written, and the column `c`. Without such a dot the relation is empty.
  if (const size_t dot = last_dot_outside_quotes(t); dot != std::string_view::npos)
    return {t.substr(0, dot), unquote_ident(t.substr(dot + 1))};
  return {std::string_view(), unquote_ident(t)};
}

Result<NameOnRelation> parse_name_on_relation(std::string_view text) {
  IdentRead name = read_ident(text);
  StatementScan scan = scan_statement(name.rest);
  // The name has been read already, so an object itself named "ON" in quotes is not taken for the
  // keyword.
  std::optional<size_t> on = find_keyword(scan, "ON");
  if (!on) return fail("expected `<name> ON <relation>`");
  auto [schema, relation] = KT_TRY(qualified_reference(name.rest.substr(*on + 2)));
  return NameOnRelation{std::move(name.ident), std::move(schema), std::move(relation)};
}

Result<RoutineRef> parse_routine_ref(std::string_view text) {
  IdentRead schema = read_ident(text);
  // A routine must be written with its schema; require_qualified is called without one only to
  // obtain its error.
  if (!schema.rest.starts_with('.'))
    return std::unexpected(require_qualified(std::nullopt, std::move(schema.ident)).error());
  IdentRead name = read_ident(schema.rest.substr(1));
  StatementScan scan = scan_statement(name.rest);
  std::optional<size_t> open = find_open_paren(scan);
  if (!open) return fail("expected an argument list on a routine reference");
  size_t close = KT_TRY(matching_paren(scan, *open));
  // The arguments stay one trimmed text: `public.f(integer, text)` gives `integer, text`, and
  // `public.f()` gives an empty view.
  return RoutineRef{std::move(schema.ident), std::move(name.ident),
                    trim_unicode(name.rest.substr(*open + 1, close - *open - 1))};
}

Result<OperatorRef> parse_operator_ref(std::string_view text) {
  StatementScan scan = scan_statement(text);
  std::optional<size_t> open = find_open_paren(scan);
  // Without a parenthesis the whole text is the name, and the operands stay unset.
  QualifiedName name = split_qualified(open ? text.substr(0, *open) : text);
  if (!name.schema) return failf("expected a schema-qualified operator, got `{}`", excerpt(name.name));
  OperatorRef ref{std::move(*name.schema), std::move(name.name), std::nullopt};
  if (open) {
    // Operators share a symbol across operand types, so the list decides which one is meant.
    const size_t close = KT_TRY(matching_paren(scan, *open));
    const std::vector<std::string_view> pieces = split_top_level(scan, *open + 1, close);
    if (pieces.size() != 2)
      return failf("expected two operand types on the operator `{}`", excerpt(ref.symbol));
    auto operand = [](std::string_view piece) -> std::optional<std::string> {
      // NONE marks the missing side of an operator with one operand: `(NONE, integer)` becomes an
      // empty left operand and `integer` on the right.
      if (ascii_upper_text(piece) == "NONE") return std::nullopt;
      return std::string(piece);
    };
    ref.operands.emplace(operand(pieces[0]), operand(pieces[1]));
  }
  return ref;
}

size_t noted_position(const DumpModel& model, const DefinitionKey& key) {
  const std::optional<Definition> noted = model.definitions.find(key);
  // A key that was never noted gets the largest size_t, which no smaller position can exceed when
  // the two are compared.
  return noted ? noted->position : static_cast<size_t>(-1);
}

}  // namespace kt
