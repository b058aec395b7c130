// Object references of the decoration statements (COMMENT ON, ALTER … OWNER TO, GRANT and
// REVOKE): the object kind word, the reference that follows it in the shape of its kind, and
// what the lookups of the records that an earlier statement of the dump put into the model share.
// Each kind's lookups stand in its dump unit (`find_indexes` in dump/kinds/indexes.h …).
//
// The readers are pure functions of text. The lookups hand back a pointer into the model (valid
// until the collection it points into changes) or report that the dump has no such record; they
// never create records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "dump/model.h"
#include "layout/object_kinds.h"

namespace kt {


// ---------------------------------------------------------------------------------------------
// Kind words

// The canonical upper-case word of a kind ("TEXT SEARCH CONFIGURATION", "TABLE", ...).
std::string_view object_kind_word(ObjectKind kind);

struct ObjectKindRead {
  ObjectKind kind;
  std::string_view rest;  // the text after the word, leading white space removed
};

// The kind word at the start of the text (after leading white space), compared ASCII
// case-insensitively byte by byte. The word need not end a word of the text: "TABLESPACE x"
// reads as TABLE with the rest "SPACE x". None when the text begins with no kind word.
std::optional<ObjectKindRead> split_object_kind(std::string_view text);

// The kind a statement on an object of `kind` is skipped as, for the kinds the tree does not
// hold (a foreign server counts whether its statement says SERVER or FOREIGN SERVER); none for
// every other kind.
std::optional<SkippedKind> skipped_kind_of(ObjectKind kind);

// ---------------------------------------------------------------------------------------------
// Reference readers

// "schema.name" that must carry its schema: (schema, name), both unquoted.
Result<DumpKey> qualified_reference(std::string_view text);

// A column reference "schema.relation.column": the text before the last dot outside quotes
// (exactly as written) and the column after it, unquoted. Without such a dot the relation part
// is empty and the column is the whole text unquoted.
struct ColumnReference {
  std::string_view relation;
  std::string column;

  bool operator==(const ColumnReference&) const = default;
};
ColumnReference split_column_ref(std::string_view text);

// The collation of a COLLATE clause as the server's regcollation names it: pg_dump qualifies
// every collation, the server leaves the schema off one of pg_catalog. `text` starts after
// the word COLLATE; the collation is its first (possibly qualified) name, as written.
std::string collation_after_keyword(std::string_view text);

// "name ON schema.relation" (rules and triggers).
struct NameOnRelation {
  std::string name;
  std::string schema;
  std::string relation;

  bool operator==(const NameOnRelation&) const = default;
};
Result<NameOnRelation> parse_name_on_relation(std::string_view text);

// "schema.name(arguments)": the argument text is the trimmed text between the parentheses;
// `signature_arg_types` turns it into the overload's argument types.
struct RoutineRef {
  std::string schema;
  std::string name;
  std::string_view arguments;

  bool operator==(const RoutineRef&) const = default;
};
Result<RoutineRef> parse_routine_ref(std::string_view text);

// "schema.symbol(left, right)": schema, symbol and, when the list is there, the two operand
// types as written (NONE, in any case, for a missing operand).
struct OperatorRef {
  std::string schema;
  std::string symbol;
  std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> operands;

  bool operator==(const OperatorRef&) const = default;
};
Result<OperatorRef> parse_operator_ref(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Lookups

// Why an overload lookup found nothing.
enum class OverloadMiss {
  kNoSuchName,       // no overload list for (schema, name)
  kNoMatchingTypes,  // the list exists, but no overload has these argument types
};

// The first overload of (schema, name) whose `arg_types` equal `arg_types` element by element.
template <class Def>
std::expected<Def*, OverloadMiss> find_overload(std::map<DumpKey, std::vector<Def>>& overloads,
                                                const DumpKey& key,
                                                const std::vector<std::string>& arg_types) {
  auto found = overloads.find(key);
  if (found == overloads.end()) return std::unexpected(OverloadMiss::kNoSuchName);
  auto match = std::find_if(found->second.begin(), found->second.end(),
                            [&](const Def& overload) { return overload.arg_types == arg_types; });
  if (match == found->second.end()) return std::unexpected(OverloadMiss::kNoMatchingTypes);
  return &*match;
}

// The lookups of records kept in lists that the statements after a dump's CREATE use (each in
// its kind's unit) take the record the model's definitions note, where it still stands in its
// list (a model that reads a whole dump keeps them in place until it is finished); else, in a
// model built otherwise, what a search of the list finds. This is the place the definitions note
// for the object of `key` in its list; past any list when none.
size_t noted_position(const DumpModel& model, const DefinitionKey& key);

}  // namespace kt
