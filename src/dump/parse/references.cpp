#include "dump/parse/references.h"

#include <array>
#include <optional>
#include <utility>

#include "base/text.h"
#include "catalog/indexes.h"
#include "catalog/operators.h"
#include "catalog/policies.h"
#include "catalog/rules.h"
#include "catalog/tables.h"
#include "catalog/triggers.h"
#include "catalog/views.h"
#include "dump/kinds/indexes.h"
#include "dump/kinds/materialized_views.h"
#include "dump/kinds/policies.h"
#include "dump/kinds/rules.h"
#include "dump/kinds/tables.h"
#include "dump/kinds/views.h"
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

std::string_view object_kind_word(ObjectKind kind) {
  for (const KindWord& entry : kKindWords)
    if (entry.kind == kind) return entry.word;
  return {};
}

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
  std::string written(trim_unicode(text.substr(0, text.size() - read.rest.size())));
  if (written.starts_with("pg_catalog.")) written.erase(0, 11);
  return written;
}

ColumnReference split_column_ref(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (const size_t dot = last_dot_outside_quotes(t); dot != std::string_view::npos)
    return {t.substr(0, dot), unquote_ident(t.substr(dot + 1))};
  return {std::string_view(), unquote_ident(t)};
}

Result<NameOnRelation> parse_name_on_relation(std::string_view text) {
  IdentRead name = read_ident(text);
  StatementScan scan = scan_statement(name.rest);
  std::optional<size_t> on = find_keyword(scan, "ON");
  if (!on) return fail("expected `<name> ON <relation>`");
  auto [schema, relation] = KT_TRY(qualified_reference(name.rest.substr(*on + 2)));
  return NameOnRelation{std::move(name.ident), std::move(schema), std::move(relation)};
}

Result<RoutineRef> parse_routine_ref(std::string_view text) {
  IdentRead schema = read_ident(text);
  if (!schema.rest.starts_with('.'))
    return std::unexpected(require_qualified(std::nullopt, std::move(schema.ident)).error());
  IdentRead name = read_ident(schema.rest.substr(1));
  StatementScan scan = scan_statement(name.rest);
  std::optional<size_t> open = find_open_paren(scan);
  if (!open) return fail("expected an argument list on a routine reference");
  size_t close = KT_TRY(matching_paren(scan, *open));
  return RoutineRef{std::move(schema.ident), std::move(name.ident),
                    trim_unicode(name.rest.substr(*open + 1, close - *open - 1))};
}

Result<OperatorRef> parse_operator_ref(std::string_view text) {
  StatementScan scan = scan_statement(text);
  std::optional<size_t> open = find_open_paren(scan);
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
      if (ascii_upper_text(piece) == "NONE") return std::nullopt;
      return std::string(piece);
    };
    ref.operands.emplace(operand(pieces[0]), operand(pieces[1]));
  }
  return ref;
}

std::optional<RelationRecord> find_relation(DumpModel& model, const DumpKey& key) {
  if (auto found = model.tables().find(key); found != model.tables().end()) return RelationRecord(&found->second);
  if (auto found = model.views().find(key); found != model.views().end()) return RelationRecord(&found->second);
  if (auto found = model.materialized_views().find(key); found != model.materialized_views().end())
    return RelationRecord(&found->second);
  return std::nullopt;
}

OperatorDef* find_operator(std::vector<OperatorDef>& operators, const OperatorRef& ref) {
  auto same_type = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return canonical_type_name(*a) == canonical_type_name(*b);
  };
  for (OperatorDef& op : operators) {
    if (op.schema != ref.schema || op.name != ref.symbol) continue;
    if (ref.operands &&
        !(same_type(op.leftarg, ref.operands->first) && same_type(op.rightarg, ref.operands->second)))
      continue;
    return &op;
  }
  return nullptr;
}

RuleDef* find_rule(std::vector<RuleDef>& rules, std::string_view name, std::string_view schema,
                   std::string_view relation) {
  for (RuleDef& rule : rules)
    if (rule.name == name && rule.schema == schema && rule.table == relation) return &rule;
  return nullptr;
}

TableIndexes* find_index_owner(std::map<DumpKey, TableIndexes>& indexes, std::string_view schema,
                               std::string_view index_name) {
  for (auto& [key, group] : indexes) {
    if (group.schema != schema) continue;
    for (const IndexDef& index : group.indexes)
      if (index.name == index_name) return &group;
  }
  return nullptr;
}

namespace {

// The place the definitions note for the object of `key` in its list; past any list when none.
size_t noted_position(const DumpModel& model, const DefinitionKey& key) {
  const std::optional<Definition> noted = model.definitions.find(key);
  return noted ? noted->position : static_cast<size_t>(-1);
}

}  // namespace

std::vector<IndexDef*> find_indexes(DumpModel& model, std::string_view schema, std::string_view index_name) {
  if (const std::optional<Definition> noted = model.definitions.find({Namespace::kRelation, schema, index_name});
      noted && noted->kind == DefinitionKind::kIndex) {
    auto group = model.indexes().find(DumpKey{schema, noted->table});
    if (group != model.indexes().end() && noted->position < group->second.indexes.size()) {
      IndexDef& index = group->second.indexes[noted->position];
      if (index.name == index_name) return {&index};
    }
  }
  std::vector<IndexDef*> found;
  if (TableIndexes* group = find_index_owner(model.indexes(), schema, index_name))
    for (IndexDef& index : group->indexes)
      if (index.name == index_name) found.push_back(&index);
  return found;
}

std::vector<TriggerDef*> find_triggers(DumpModel& model, TableTriggers& group, std::string_view name) {
  const size_t position =
      noted_position(model, {Namespace::kTrigger, group.schema, name, group.table});
  if (position < group.triggers.size() && group.triggers[position].name == name) return {&group.triggers[position]};
  std::vector<TriggerDef*> found;
  for (TriggerDef& trigger : group.triggers)
    if (trigger.name == name) found.push_back(&trigger);
  return found;
}

RuleDef* find_noted_rule(DumpModel& model, std::string_view name, std::string_view schema,
                         std::string_view relation) {
  const size_t position =
      noted_position(model, {Namespace::kRule, schema, name, relation});
  if (position < model.rules().size()) {
    RuleDef& rule = model.rules()[position];
    if (rule.name == name && rule.schema == schema && rule.table == relation) return &rule;
  }
  return find_rule(model.rules(), name, schema, relation);
}

PolicyDef* find_noted_policy(DumpModel& model, std::string_view name, std::string_view schema,
                             std::string_view relation) {
  const auto matches = [&](const PolicyDef& policy) {
    return policy.name == name && policy.schema == schema && policy.table == relation;
  };
  const size_t position =
      noted_position(model, {Namespace::kPolicy, schema, name, relation});
  if (position < model.policies().size() && matches(model.policies()[position])) return &model.policies()[position];
  auto found = std::find_if(model.policies().begin(), model.policies().end(), matches);
  return found == model.policies().end() ? nullptr : &*found;
}

}  // namespace kt
