// Object references of the decoration statements (COMMENT ON, ALTER … OWNER TO, GRANT and
// REVOKE): the object kind word, the reference that follows it in the shape of its kind, and
// the lookup of the record that an earlier statement of the dump put into the model.
//
// The readers are pure functions of text. The lookups hand back a pointer into the model (valid
// until the collection it points into changes) or report that the dump has no such record; they
// never create records.
#pragma once

#include <algorithm>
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

struct IndexDef;
struct OperatorDef;
struct PolicyDef;
struct RuleDef;
struct TableDef;
struct TableIndexes;
struct TableTriggers;
struct TriggerDef;
struct ViewDef;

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

// The record a relation reference names: a table, or a view or materialized view.
using RelationRecord = std::variant<TableDef*, ViewDef*>;

// The table of (schema, name), else the view, else the materialized view; none when the dump
// created no relation of that name.
std::optional<RelationRecord> find_relation(DumpModel& model, const DumpKey& key);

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

// The first operator, in creation order, with the reference's schema and symbol and, when the
// reference lists them, its operand types (compared by their canonical names, so integer finds
// int4).
OperatorDef* find_operator(std::vector<OperatorDef>& operators, const OperatorRef& ref);

// The first rule, in creation order, of this name on (schema, relation).
RuleDef* find_rule(std::vector<RuleDef>& rules, std::string_view name, std::string_view schema,
                   std::string_view relation);

// The first index group, in key order, of this schema that holds an index of this name.
TableIndexes* find_index_owner(std::map<DumpKey, TableIndexes>& indexes, std::string_view schema,
                               std::string_view index_name);

// The lookups of records kept in lists that the statements after a dump's CREATE use: the
// record the model's definitions note, where it still stands in its list (a model that reads a
// whole dump keeps them in place until it is finished); else, in a model built otherwise, what
// a search of the list finds.

// The indexes of `schema` named `index_name`: the one noted, else those of that name in the
// group `find_index_owner` gives; none when there is no such index.
std::vector<IndexDef*> find_indexes(DumpModel& model, std::string_view schema, std::string_view index_name);

// The triggers of `group` named `name`: the one noted, else all of that name.
std::vector<TriggerDef*> find_triggers(DumpModel& model, TableTriggers& group, std::string_view name);

// The rule of this name on (schema, relation): the one noted, else `find_rule`'s.
RuleDef* find_noted_rule(DumpModel& model, std::string_view name, std::string_view schema,
                         std::string_view relation);

// The first policy of this name on (schema, relation), likewise.
PolicyDef* find_noted_policy(DumpModel& model, std::string_view name, std::string_view schema,
                             std::string_view relation);

}  // namespace kt
