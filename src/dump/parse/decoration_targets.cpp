#include "dump/parse/decoration_targets.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "dump/parse/routines.h"
#include "dump/sql.h"
#include "kinds.h"

namespace kt {

namespace {

// The decorations each kind of record takes, and how the messages name such a record: the
// registry's word on it.
const DecoratedKind* decorated_kind(ObjectKind kind) {
  for (const DecoratedKind& entry : kDecoratedKinds)
    if (entry.kind == kind) return &entry;
  return nullptr;
}

// Why the lookup found nothing.
enum class Miss {
  kObject,    // no record of that name
  kOverload,  // a routine of that name, but none with those argument types
  kRelation,  // (triggers) no trigger at all on the relation named
};

// The error of a lookup that found nothing, in the wording of the decoration.
Error missing(Decoration decoration, ObjectKind kind, Miss miss) {
  const std::string_view word =
      kind == ObjectKind::kForeignTable ? object_kind_word(ObjectKind::kTable) : object_kind_word(kind);
  const std::string_view noun = miss == Miss::kRelation ? "a relation" : decorated_kind(kind)->noun;
  const bool text_search =
      kind == ObjectKind::kTextSearchDictionary || kind == ObjectKind::kTextSearchConfiguration;
  switch (decoration) {
    case Decoration::kComment:
      if (miss == Miss::kOverload) return Error(fmt::format("COMMENT ON {} names an overload the dump never created", word));
      return Error(fmt::format("COMMENT ON {} for {} the dump never created", word, noun));
    case Decoration::kOwner:
      if (miss == Miss::kOverload) return Error(fmt::format("ALTER {} … OWNER TO names an unknown overload", word));
      if (text_search) return Error(fmt::format("ALTER {} … OWNER TO for an unknown object", word));
      return Error(fmt::format("ALTER {} … OWNER TO for {} the dump never created", word, noun));
    case Decoration::kPrivileges:
      if (kind == ObjectKind::kFunction || kind == ObjectKind::kProcedure)
        return Error("GRANT/REVOKE names a routine overload the dump never created");
      if (kind == ObjectKind::kAggregate)
        return Error(miss == Miss::kOverload ? "GRANT/REVOKE names an aggregate overload the dump never created"
                                             : "GRANT/REVOKE for an aggregate the dump never created");
      return Error(fmt::format("GRANT/REVOKE ON {} for {} the dump never created", word, noun));
  }
  return Error("internal error: an unknown decoration");
}

// The target of a record with all three decorations, or with some of them (null fields).
template <class Def>
DecorationTarget full_target(Def& def) {
  return DecorationTarget{{&def.comment}, &def.owner, &def.privileges};
}
template <class Def>
DecorationTarget owned_target(Def& def) {
  return DecorationTarget{{&def.comment}, &def.owner, nullptr};
}
template <class Def>
DecorationTarget comment_target(Def& def) {
  return DecorationTarget{{&def.comment}, nullptr, nullptr};
}

// True when a table of `schema` has an identity column.
bool schema_has_identity_column(const DumpModel& model, const std::string& schema) {
  for (auto it = model.tables.lower_bound(DumpKey{schema, ""});
       it != model.tables.end() && it->first.first == schema; ++it) {
    for (const ColumnDef& column : it->second.columns)
      if (std::holds_alternative<generation::Identity>(column.generation)) return true;
  }
  return false;
}

// The sequence of an identity column of any table that has this schema and name; null for none.
SequenceDef* identity_sequence(DumpModel& model, const DumpKey& key) {
  for (auto& [_, table] : model.tables)
    for (ColumnDef& column : table.columns)
      if (auto* identity = std::get_if<generation::Identity>(&column.generation);
          identity && identity->sequence && identity->sequence->schema == key.first &&
          identity->sequence->name == key.second)
        return &*identity->sequence;
  return nullptr;
}

// The comment fields of the indexes of `schema` named `name`: the stand-alone indexes of one
// table, else the index of a table's constraint; none when the dump never created such an index.
std::vector<std::optional<std::string>*> index_comments(DumpModel& model, const DumpKey& key) {
  std::vector<std::optional<std::string>*> comments;
  if (TableIndexes* group = find_index_owner(model.indexes, key.first, key.second)) {
    for (IndexDef& index : group->indexes)
      if (index.name == key.second) comments.push_back(&index.comment);
    return comments;
  }
  for (auto it = model.tables.lower_bound(DumpKey{key.first, ""});
       it != model.tables.end() && it->first.first == key.first; ++it)
    if (std::optional<std::string>* comment = table_constraint_comments(it->second, key.second).index) {
      comments.push_back(comment);
      break;
    }
  return comments;
}

using Found = std::variant<DecorationTarget, SkippedTarget, Miss>;

template <class Def>
Found keyed(std::map<DumpKey, Def>& records, const DumpKey& key, DecorationTarget (*target)(Def&)) {
  auto found = records.find(key);
  if (found == records.end()) return Miss::kObject;
  return target(found->second);
}

// An overload of a routine, looked for in `primary`, then, for a grant, among the aggregates
// (pg_dump names an aggregate as a function in its grants); the miss is the primary map's.
template <class Def>
Found routine(DumpModel& model, Decoration decoration, std::map<DumpKey, std::vector<Def>>& primary,
              const RoutineRef& ref) {
  const DumpKey key{ref.schema, ref.name};
  const std::vector<std::string> arg_types = signature_arg_types(ref.arguments);
  auto found = find_overload(primary, key, arg_types);
  if (found) return full_target(**found);
  if constexpr (!std::is_same_v<Def, AggregateDef>) {
    if (decoration == Decoration::kPrivileges)
      if (auto aggregate = find_overload(model.aggregates, key, arg_types)) return full_target(**aggregate);
  }
  return found.error() == OverloadMiss::kNoSuchName ? Miss::kObject : Miss::kOverload;
}

// The record of a kind named by a schema-qualified name, by that name read; none for any other
// kind.
std::optional<Found> find_by_key(DumpModel& model, Decoration decoration, ObjectKind kind, const DumpKey& key) {
  switch (kind) {
    case ObjectKind::kType: {
      if (auto type = model.types.find(key); type != model.types.end()) return Found(full_target(type->second));
      // pg_dump grants on a domain as on a type.
      if (decoration == Decoration::kPrivileges) return keyed(model.domains, key, full_target<DomainDef>);
      return Found(Miss::kObject);
    }
    case ObjectKind::kDomain:
      return keyed(model.domains, key, full_target<DomainDef>);
    case ObjectKind::kSequence: {
      if (auto sequence = model.sequences.find(key); sequence != model.sequences.end())
        return Found(full_target(sequence->second));
      // pg_dump creates the sequence of an identity column inside the ALTER TABLE that adds the
      // identity, and decorates it like any other: its comment is written with its table, its
      // owner and privileges are its table's. A sequence the dump never created, in a schema
      // with an identity column, is taken for one of those.
      if (SequenceDef* identity = identity_sequence(model, key); identity && decoration == Decoration::kComment)
        return Found(DecorationTarget{{&identity->comment}});
      if (schema_has_identity_column(model, key.first)) return Found(SkippedTarget{});
      return Found(Miss::kObject);
    }
    case ObjectKind::kTable:
    case ObjectKind::kForeignTable: {
      if (std::optional<RelationRecord> record = find_relation(model, key))
        return Found(std::visit([](auto* def) { return full_target(*def); }, *record));
      // pg_dump 15 and older change a sequence's owner through ALTER TABLE as well.
      if (auto sequence = model.sequences.find(key);
          decoration == Decoration::kOwner && sequence != model.sequences.end())
        return Found(full_target(sequence->second));
      return Found(Miss::kObject);
    }
    case ObjectKind::kView:
      return keyed(model.views, key, full_target<ViewDef>);
    case ObjectKind::kMaterializedView:
      return keyed(model.materialized_views, key, full_target<ViewDef>);
    case ObjectKind::kIndex: {
      DecorationTarget target{index_comments(model, key)};
      if (target.comments.empty()) return Found(Miss::kObject);
      return Found(target);
    }
    case ObjectKind::kCollation:
      return keyed(model.collations, key, owned_target<CollationDef>);
    case ObjectKind::kStatistics:
      return keyed(model.statistics, key, owned_target<StatisticsDef>);
    case ObjectKind::kTextSearchDictionary:
      return keyed(model.ts_dictionaries, key, owned_target<TsDictionaryDef>);
    case ObjectKind::kTextSearchConfiguration:
      return keyed(model.ts_configurations, key, owned_target<TsConfigurationDef>);
    default:
      return std::nullopt;
  }
}

Result<Found> find(DumpModel& model, Decoration decoration, ObjectKind kind, std::string_view reference) {
  switch (kind) {
    case ObjectKind::kSchema: {
      auto found = model.schemas.find(unquote_ident(reference));
      if (found == model.schemas.end()) return Found(Miss::kObject);
      DecorationTarget target = full_target(found->second);
      if (model.implicit_public && found->first == "public") {
        target.privileges = &model.public_acl_statements;
        target.privileges_in_statement_order = true;
      }
      return Found(target);
    }
    case ObjectKind::kType:
    case ObjectKind::kDomain:
    case ObjectKind::kSequence:
    case ObjectKind::kTable:
    case ObjectKind::kForeignTable:
    case ObjectKind::kView:
    case ObjectKind::kMaterializedView:
    case ObjectKind::kIndex:
    case ObjectKind::kCollation:
    case ObjectKind::kStatistics:
    case ObjectKind::kTextSearchDictionary:
    case ObjectKind::kTextSearchConfiguration:
      return *find_by_key(model, decoration, kind, KT_TRY(qualified_reference(reference)));
    case ObjectKind::kTrigger: {
      const NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
      auto group = model.triggers.find(DumpKey{ref.schema, ref.relation});
      if (group == model.triggers.end()) return Found(Miss::kRelation);
      DecorationTarget target;
      for (TriggerDef& trigger : group->second.triggers)
        if (trigger.name == ref.name) target.comments.push_back(&trigger.comment);
      if (target.comments.empty()) return Found(Miss::kObject);
      return Found(target);
    }
    case ObjectKind::kRule: {
      const NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
      RuleDef* rule = find_rule(model.rules, ref.name, ref.schema, ref.relation);
      if (!rule) return Found(Miss::kObject);
      return Found(comment_target(*rule));
    }
    case ObjectKind::kPolicy: {
      const NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
      auto policy = std::find_if(model.policies.begin(), model.policies.end(), [&](const PolicyDef& p) {
        return p.name == ref.name && p.schema == ref.schema && p.table == ref.relation;
      });
      if (policy == model.policies.end()) return Found(Miss::kObject);
      return Found(comment_target(*policy));
    }
    case ObjectKind::kFunction:
      return routine(model, decoration, model.functions, KT_TRY(parse_routine_ref(reference)));
    case ObjectKind::kProcedure:
      return routine(model, decoration, model.procedures, KT_TRY(parse_routine_ref(reference)));
    case ObjectKind::kAggregate:
      return routine(model, decoration, model.aggregates, KT_TRY(parse_routine_ref(reference)));
    case ObjectKind::kOperator: {
      OperatorDef* op = find_operator(model.operators, KT_TRY(parse_operator_ref(reference)));
      if (!op) return Found(Miss::kObject);
      return Found(owned_target(*op));
    }
    case ObjectKind::kExtension: {
      const std::string name = unquote_ident(reference);
      auto extension = std::find_if(model.extensions.begin(), model.extensions.end(),
                                    [&](const ExtensionDef& e) { return e.name == name; });
      if (extension == model.extensions.end()) return Found(Miss::kObject);
      return Found(comment_target(*extension));
    }
    case ObjectKind::kCast:
      // A cast's record carries no comment.
      return Found(SkippedTarget{});
    default:
      break;
  }
  return fail(fmt::format("internal error: no decoration lookup for {}", object_kind_word(kind)));
}

}  // namespace

ConstraintComments table_constraint_comments(TableDef& table, std::string_view name) {
  if (!table.primary_key.empty() && table.pk_name == name) return {&table.pk_comment, &table.pk_index_comment};
  for (UniqueConstraintDef& unique : table.unique_constraints)
    if (unique.name == name) return {&unique.comment, &unique.index_comment};
  for (CheckConstraintDef& check : table.check_constraints)
    if (check.name == name) return {&check.comment, nullptr};
  for (ExclusionConstraintDef& exclusion : table.exclusion_constraints)
    if (exclusion.name == name) return {&exclusion.comment, &exclusion.index_comment};
  for (ColumnDef& column : table.columns)
    if (column.not_null && column.not_null_name.value_or(default_not_null_name(table.name, column.name)) == name)
      return {&column.not_null_comment, nullptr};
  return {};
}

bool decoration_applies(Decoration decoration, ObjectKind kind) {
  const DecoratedKind* entry = decorated_kind(kind);
  if (!entry) return false;
  switch (decoration) {
    case Decoration::kComment:
      return entry->comment;
    case Decoration::kOwner:
      return entry->owner;
    case Decoration::kPrivileges:
      return entry->privileges;
  }
  return false;
}

namespace {

// What a lookup found, as the callers take it: a miss becomes its error.
Result<DecorationLookup> lookup_result(Decoration decoration, ObjectKind kind, const Found& found) {
  if (const Miss* miss = std::get_if<Miss>(&found)) return std::unexpected(missing(decoration, kind, *miss));
  if (std::holds_alternative<SkippedTarget>(found)) return DecorationLookup(SkippedTarget{});
  return DecorationLookup(std::get<DecorationTarget>(found));
}

Result<void> check_applies(Decoration decoration, ObjectKind kind) {
  if (!decoration_applies(decoration, kind))
    return fail(fmt::format("internal error: {} takes no such decoration", object_kind_word(kind)));
  return {};
}

}  // namespace

Result<DecorationLookup> find_decoration_target(DumpModel& model, Decoration decoration, ObjectKind kind,
                                                std::string_view reference) {
  KT_TRY(check_applies(decoration, kind));
  return lookup_result(decoration, kind, KT_TRY(find(model, decoration, kind, reference)));
}

Result<DecorationLookup> find_decoration_target(DumpModel& model, Decoration decoration, ObjectKind kind,
                                                const DumpKey& key) {
  KT_TRY(check_applies(decoration, kind));
  std::optional<Found> found = find_by_key(model, decoration, kind, key);
  if (!found)
    return fail(fmt::format("internal error: {} is not named by a schema-qualified name", object_kind_word(kind)));
  return lookup_result(decoration, kind, *found);
}

}  // namespace kt
