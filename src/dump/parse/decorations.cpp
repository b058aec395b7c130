// The decoration parsers: COMMENT ON, ALTER … OWNER TO, GRANT and REVOKE, and ALTER DEFAULT
// PRIVILEGES. The first three complete a record that an earlier statement of the dump created;
// the last one adds default-privilege records. Every parser reads and resolves its whole
// statement before it changes the model, so a failing statement leaves the model as it was.
#include "dump/parse/decorations.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <variant>

#include "dump/parse/left_out.h"
#include "dump/parse/parsers.h"
#include "dump/parse/references.h"
#include "dump/parse/routines.h"
#include "dump/sql.h"
#include "text.h"

namespace kt {

namespace {

// The record of a keyed collection that a qualified reference names.
template <class Def>
Result<Def*> keyed_record(std::map<DumpKey, Def>& records, std::string_view reference,
                          std::string_view missing) {
  DumpKey key = KT_TRY(qualified_reference(reference));
  auto found = records.find(key);
  if (found == records.end()) return fail(std::string(missing));
  return &found->second;
}

// The schema record that a schema reference names.
Result<SchemaDef*> schema_record(DumpModel& model, std::string_view reference, std::string_view missing) {
  auto found = model.schemas.find(unquote_ident(reference));
  if (found == model.schemas.end()) return fail(std::string(missing));
  return &found->second;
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

// The sequence record that a qualified reference names. pg_dump creates the sequence of an
// identity column inside its ALTER TABLE … ADD GENERATED … AS IDENTITY, which keeps no sequence
// record, yet decorates that sequence like any other; the live extraction leaves such sequences
// out. So a sequence the dump never created, in a schema with an identity column, is taken for
// one of those: the result is then null and the decoration is dropped.
Result<SequenceDef*> sequence_record(DumpModel& model, std::string_view reference, std::string_view missing) {
  DumpKey key = KT_TRY(qualified_reference(reference));
  auto found = model.sequences.find(key);
  if (found != model.sequences.end()) return &found->second;
  if (schema_has_identity_column(model, key.first)) return nullptr;
  return fail(std::string(missing));
}

// The sequence of an identity column of any table that has this schema and name; null for none.
SequenceDef* identity_sequence_record(DumpModel& model, const DumpKey& key) {
  for (auto& [_, table] : model.tables)
    for (ColumnDef& column : table.columns)
      if (auto* identity = std::get_if<generation::Identity>(&column.generation);
          identity && identity->sequence && identity->sequence->schema == key.first &&
          identity->sequence->name == key.second)
        return &*identity->sequence;
  return nullptr;
}

// The routine overload of a routine reference.
template <class Def>
std::expected<Def*, OverloadMiss> routine_overload(std::map<DumpKey, std::vector<Def>>& overloads,
                                                   const RoutineRef& reference) {
  return find_overload(overloads, DumpKey{reference.schema, reference.name},
                       signature_arg_types(reference.arguments));
}

// The overload that a routine reference names: `no_name` when the dump created no routine of
// that schema and name, `no_overload` when none of its overloads has those argument types.
template <class Def>
Result<Def*> overload_record(std::map<DumpKey, std::vector<Def>>& overloads, std::string_view reference,
                             std::string_view no_name, std::string_view no_overload) {
  RoutineRef ref = KT_TRY(parse_routine_ref(reference));
  auto found = routine_overload(overloads, ref);
  if (found) return *found;
  return fail(std::string(found.error() == OverloadMiss::kNoSuchName ? no_name : no_overload));
}

// The operator that an operator reference names.
Result<OperatorDef*> operator_record(DumpModel& model, std::string_view reference, std::string_view missing) {
  OperatorRef ref = KT_TRY(parse_operator_ref(reference));
  OperatorDef* op = find_operator(model.operators, ref);
  if (op == nullptr) return fail(std::string(missing));
  return op;
}

// The table, view or materialized view that a qualified relation reference names.
Result<RelationRecord> relation_record(DumpModel& model, std::string_view reference,
                                       std::string_view missing) {
  DumpKey key = KT_TRY(qualified_reference(reference));
  std::optional<RelationRecord> record = find_relation(model, key);
  if (!record) return fail(std::string(missing));
  return *record;
}

bool is_composite_type(const DumpModel& model, const DumpKey& key) {
  auto found = model.types.find(key);
  return found != model.types.end() && std::holds_alternative<CompositeType>(found->second.body);
}

// A statement on an object the tree does not hold, which is skipped (the object is counted by
// the statement that creates it), or, for a large object, noted as data. False for every other
// kind.
bool skip_unheld_kind(DumpModel& model, ObjectKind kind) {
  if (kind == ObjectKind::kLargeObject) {
    model.data_statements_skipped = true;
    return true;
  }
  return skipped_kind_of(kind).has_value();
}

// ---- COMMENT ON -----------------------------------------------------------------------------

// The comment of a COMMENT ON … IS '<text>': the empty text removes the comment, as it does on
// the server.
std::optional<std::string> comment_value(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

Result<void> comment_on_column(DumpModel& model, std::string_view reference,
                               std::optional<std::string> comment) {
  ColumnReference column = split_column_ref(reference);
  DumpKey relation = KT_TRY(qualified_reference(column.relation));
  auto record = find_relation(model, relation);
  if (!record) {
    // The attributes of a composite type are commented on as columns; the live extraction
    // keeps no attribute comments, so neither does the dump.
    if (is_composite_type(model, relation)) return {};
    return fail("COMMENT ON COLUMN for a relation the dump never created");
  }
  if (!comment) {
    std::visit(
        [&](auto* def) {
          std::erase_if(def->column_comments, [&](const auto& pair) { return pair.first == column.column; });
        },
        *record);
    return {};
  }
  return apply_column_comment(model, relation, std::move(column.column), std::move(*comment));
}

// Sets the comment of the record that `reference` names, for every kind that has one.
Result<void> comment_on(DumpModel& model, ObjectKind kind, std::string_view reference,
                        const std::optional<std::string>& comment) {
  const std::string_view word = object_kind_word(kind);
  switch (kind) {
    case ObjectKind::kSchema:
      KT_TRY(schema_record(model, reference, "COMMENT ON SCHEMA for a schema the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kType:
      KT_TRY(keyed_record(model.types, reference, "COMMENT ON TYPE for a type the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kDomain:
      KT_TRY(keyed_record(model.domains, reference, "COMMENT ON DOMAIN for a domain the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kSequence: {
      // The sequence of an identity column has its comment written with its table.
      if (SequenceDef* identity = identity_sequence_record(model, KT_TRY(qualified_reference(reference)))) {
        identity->comment = comment;
        return {};
      }
      if (SequenceDef* sequence = KT_TRY(
              sequence_record(model, reference, "COMMENT ON SEQUENCE for a sequence the dump never created")))
        sequence->comment = comment;
      return {};
    }
    case ObjectKind::kTable: {
      RelationRecord record =
          KT_TRY(relation_record(model, reference, "COMMENT ON TABLE for a relation the dump never created"));
      std::visit([&](auto* def) { def->comment = comment; }, record);
      return {};
    }
    case ObjectKind::kView:
      KT_TRY(keyed_record(model.views, reference, "COMMENT ON VIEW for a view the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kMaterializedView:
      KT_TRY(keyed_record(model.materialized_views, reference,
                          "COMMENT ON MATERIALIZED VIEW for a view the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kColumn:
      return comment_on_column(model, reference, comment);
    case ObjectKind::kIndex: {
      DumpKey key = KT_TRY(qualified_reference(reference));
      TableIndexes* group = find_index_owner(model.indexes, key.first, key.second);
      if (!group) return fail("COMMENT ON INDEX for an index the dump never created");
      for (IndexDef& index : group->indexes)
        if (index.name == key.second) index.comment = comment;
      return {};
    }
    case ObjectKind::kTrigger: {
      NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
      auto group = model.triggers.find(DumpKey{ref.schema, ref.relation});
      if (group == model.triggers.end())
        return fail("COMMENT ON TRIGGER for a relation the dump never created");
      for (TriggerDef& trigger : group->second.triggers)
        if (trigger.name == ref.name) trigger.comment = comment;
      return {};
    }
    case ObjectKind::kRule: {
      NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
      RuleDef* rule = find_rule(model.rules, ref.name, ref.schema, ref.relation);
      if (!rule) return fail("COMMENT ON RULE for a rule the dump never created");
      rule->comment = comment;
      return {};
    }
    case ObjectKind::kFunction:
    case ObjectKind::kProcedure:
      KT_TRY(overload_record(kind == ObjectKind::kFunction ? model.functions : model.procedures, reference,
                             fmt::format("COMMENT ON {} for a routine the dump never created", word),
                             fmt::format("COMMENT ON {} names an overload the dump never created", word)))
          ->comment = comment;
      return {};
    case ObjectKind::kAggregate:
      KT_TRY(overload_record(model.aggregates, reference,
                             "COMMENT ON AGGREGATE for an aggregate the dump never created",
                             "COMMENT ON AGGREGATE names an overload the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kOperator:
      KT_TRY(operator_record(model, reference, "COMMENT ON OPERATOR for an operator the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kCollation:
      KT_TRY(keyed_record(model.collations, reference,
                          "COMMENT ON COLLATION for a collation the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kStatistics:
      KT_TRY(keyed_record(model.statistics, reference,
                          "COMMENT ON STATISTICS for an object the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kTextSearchDictionary:
      KT_TRY(keyed_record(model.ts_dictionaries, reference,
                          "COMMENT ON TEXT SEARCH DICTIONARY for an object the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kTextSearchConfiguration:
      KT_TRY(keyed_record(model.ts_configurations, reference,
                          "COMMENT ON TEXT SEARCH CONFIGURATION for an object the dump never created"))
          ->comment = comment;
      return {};
    case ObjectKind::kPolicy: {
      NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
      auto policy = std::find_if(model.policies.begin(), model.policies.end(), [&](const PolicyDef& p) {
        return p.name == ref.name && p.schema == ref.schema && p.table == ref.relation;
      });
      if (policy == model.policies.end())
        return fail("COMMENT ON POLICY for a policy the dump never created");
      policy->comment = comment;
      return {};
    }
    case ObjectKind::kExtension:
    case ObjectKind::kCast:
      // These records carry no comment.
      return {};
    case ObjectKind::kForeignTable:
    case ObjectKind::kDefaultPrivileges:
    default:  // the kinds the tree does not hold, which never get here
      break;
  }
  return failf("kelpie has no parser for `COMMENT ON {}`", excerpt(word));
}

// The comment field of a table's constraint named `name`: its primary key, a unique, check or
// exclusion constraint, or a column's NOT NULL constraint; null for none.
std::optional<std::string>* table_constraint_comment(TableDef& table, std::string_view name) {
  if (!table.primary_key.empty() && table.pk_name == name) return &table.pk_comment;
  for (UniqueConstraintDef& unique : table.unique_constraints)
    if (unique.name == name) return &unique.comment;
  for (CheckConstraintDef& check : table.check_constraints)
    if (check.name == name) return &check.comment;
  for (ExclusionConstraintDef& exclusion : table.exclusion_constraints)
    if (exclusion.name == name) return &exclusion.comment;
  for (ColumnDef& column : table.columns)
    if (column.not_null &&
        column.not_null_name.value_or(default_not_null_name(table.name, column.name)) == name)
      return &column.not_null_comment;
  return nullptr;
}

// COMMENT ON CONSTRAINT name ON schema.table: the comment of one of the table's constraints or of
// one of its foreign keys; COMMENT ON CONSTRAINT name ON DOMAIN schema.domain: of one of the
// domain's checks.
Result<void> comment_on_constraint(DumpModel& model, std::string_view reference,
                                   const std::optional<std::string>& comment) {
  const IdentRead name = read_ident(reference);
  const StatementScan scan = scan_statement(name.rest);
  if (std::optional<size_t> on = find_keyword(scan, "ON")) {
    const std::string_view target = trim_start_unicode(name.rest.substr(*on + 2));
    if (starts_with_words(target, "DOMAIN")) {
      DomainDef* domain = KT_TRY(keyed_record(model.domains, trim_unicode(target.substr(6)),
                                              "COMMENT ON CONSTRAINT for a domain the dump never created"));
      for (std::vector<DomainConstraint>* group : {&domain->constraints, &domain->not_valid_constraints})
        for (DomainConstraint& constraint : *group)
          if (constraint.name == name.ident) {
            constraint.comment = comment;
            return {};
          }
      const DumpKey key{domain->schema, domain->name};
      model.pending_domain_check_comments[{key, name.ident}] = comment;
      return {};
    }
  }
  const NameOnRelation ref = KT_TRY(parse_name_on_relation(reference));
  const DumpKey key{ref.schema, ref.relation};
  std::optional<std::string>* field = nullptr;
  if (auto table = model.tables.find(key); table != model.tables.end())
    field = table_constraint_comment(table->second, ref.name);
  if (auto group = model.foreign_keys.find(key); !field && group != model.foreign_keys.end())
    for (ForeignKeyDef& foreign_key : group->second.foreign_keys)
      if (foreign_key.name == ref.name) field = &foreign_key.comment;
  if (!field) return fail("COMMENT ON CONSTRAINT for a constraint the dump never created");
  *field = comment;
  return {};
}

// ---- ALTER … OWNER TO -----------------------------------------------------------------------

Result<void> set_owner(DumpModel& model, ObjectKind kind, std::string_view reference,
                       const std::string& role) {
  const std::string_view word = object_kind_word(kind);
  switch (kind) {
    case ObjectKind::kSchema:
      KT_TRY(schema_record(model, reference, "ALTER SCHEMA … OWNER TO for a schema the dump never created"))
          ->owner = role;
      return {};
    case ObjectKind::kType:
      KT_TRY(keyed_record(model.types, reference, "ALTER TYPE … OWNER TO for a type the dump never created"))
          ->owner = role;
      return {};
    case ObjectKind::kDomain:
      KT_TRY(keyed_record(model.domains, reference,
                          "ALTER DOMAIN … OWNER TO for a domain the dump never created"))
          ->owner = role;
      return {};
    case ObjectKind::kSequence:
      if (SequenceDef* sequence = KT_TRY(sequence_record(
              model, reference, "ALTER SEQUENCE … OWNER TO for a sequence the dump never created")))
        sequence->owner = role;
      return {};
    case ObjectKind::kTable:
    case ObjectKind::kForeignTable:
      return set_relation_owner(model, KT_TRY(qualified_reference(reference)), role);
    case ObjectKind::kView:
      KT_TRY(keyed_record(model.views, reference, "ALTER VIEW … OWNER TO for a view the dump never created"))
          ->owner = role;
      return {};
    case ObjectKind::kMaterializedView:
      KT_TRY(keyed_record(model.materialized_views, reference,
                          "ALTER MATERIALIZED VIEW … OWNER TO for a view the dump never created"))
          ->owner = role;
      return {};
    case ObjectKind::kFunction:
    case ObjectKind::kProcedure:
      KT_TRY(overload_record(kind == ObjectKind::kFunction ? model.functions : model.procedures, reference,
                             fmt::format("ALTER {} … OWNER TO for a routine the dump never created", word),
                             fmt::format("ALTER {} … OWNER TO names an unknown overload", word)))
          ->owner = role;
      return {};
    case ObjectKind::kAggregate:
      KT_TRY(overload_record(model.aggregates, reference,
                             "ALTER AGGREGATE … OWNER TO for an aggregate the dump never created",
                             "ALTER AGGREGATE … OWNER TO names an unknown overload"))
          ->owner = role;
      return {};
    case ObjectKind::kOperator:
      KT_TRY(operator_record(model, reference,
                             "ALTER OPERATOR … OWNER TO for an operator the dump never created"))
          ->owner = role;
      return {};
    case ObjectKind::kCollation:
      KT_TRY(keyed_record(model.collations, reference,
                          "ALTER COLLATION … OWNER TO for a collation the dump never created"))
          ->owner = role;
      return {};
    case ObjectKind::kStatistics:
      KT_TRY(keyed_record(model.statistics, reference,
                          "ALTER STATISTICS … OWNER TO for an object the dump never created"))
          ->owner = role;
      return {};
    case ObjectKind::kTextSearchDictionary:
      KT_TRY(keyed_record(model.ts_dictionaries, reference,
                          "ALTER TEXT SEARCH DICTIONARY … OWNER TO for an unknown object"))
          ->owner = role;
      return {};
    case ObjectKind::kTextSearchConfiguration:
      KT_TRY(keyed_record(model.ts_configurations, reference,
                          "ALTER TEXT SEARCH CONFIGURATION … OWNER TO for an unknown object"))
          ->owner = role;
      return {};
    case ObjectKind::kExtension:
    case ObjectKind::kIndex:
    case ObjectKind::kTrigger:
    case ObjectKind::kRule:
    case ObjectKind::kPolicy:
    case ObjectKind::kCast:
    case ObjectKind::kColumn:
    case ObjectKind::kDefaultPrivileges:
    default:  // the kinds the tree does not hold, which never get here
      break;
  }
  return failf("kelpie has no parser for `ALTER {} … OWNER TO`", excerpt(word));
}

// ---- GRANT and REVOKE -----------------------------------------------------------------------

Result<void> grant_on(DumpModel& model, ObjectKind kind, std::string_view reference, AclEntry entry) {
  switch (kind) {
    case ObjectKind::kTable:
    case ObjectKind::kForeignTable: {
      RelationRecord record = KT_TRY(
          relation_record(model, reference, "GRANT/REVOKE ON TABLE for a relation the dump never created"));
      std::visit([&](auto* def) { append_acl_entry(def->privileges, std::move(entry)); }, record);
      return {};
    }
    case ObjectKind::kSequence:
      if (SequenceDef* sequence = KT_TRY(sequence_record(
              model, reference, "GRANT/REVOKE ON SEQUENCE for a sequence the dump never created")))
        append_acl_entry(sequence->privileges, std::move(entry));
      return {};
    case ObjectKind::kSchema:
      if (model.implicit_public && unquote_ident(reference) == "public") {
        model.public_acl_statements.push_back(std::move(entry));
        return {};
      }
      append_acl_entry(KT_TRY(schema_record(model, reference,
                                            "GRANT/REVOKE ON SCHEMA for a schema the dump never created"))
                           ->privileges,
                       std::move(entry));
      return {};
    case ObjectKind::kType: {
      // pg_dump grants on a domain as on a type.
      DumpKey key = KT_TRY(qualified_reference(reference));
      if (auto type = model.types.find(key); type != model.types.end()) {
        append_acl_entry(type->second.privileges, std::move(entry));
      } else if (auto domain = model.domains.find(key); domain != model.domains.end()) {
        append_acl_entry(domain->second.privileges, std::move(entry));
      } else {
        return fail("GRANT/REVOKE ON TYPE for a type the dump never created");
      }
      return {};
    }
    case ObjectKind::kDomain:
      append_acl_entry(KT_TRY(keyed_record(model.domains, reference,
                                           "GRANT/REVOKE ON DOMAIN for a domain the dump never created"))
                           ->privileges,
                       std::move(entry));
      return {};
    case ObjectKind::kFunction:
    case ObjectKind::kProcedure: {
      // pg_dump grants on an aggregate as on a function.
      RoutineRef ref = KT_TRY(parse_routine_ref(reference));
      if (auto routine =
              routine_overload(kind == ObjectKind::kFunction ? model.functions : model.procedures, ref)) {
        append_acl_entry((*routine)->privileges, std::move(entry));
      } else if (auto aggregate = routine_overload(model.aggregates, ref)) {
        append_acl_entry((*aggregate)->privileges, std::move(entry));
      } else {
        return fail("GRANT/REVOKE names a routine overload the dump never created");
      }
      return {};
    }
    case ObjectKind::kAggregate:
      append_acl_entry(
          KT_TRY(overload_record(model.aggregates, reference,
                                 "GRANT/REVOKE for an aggregate the dump never created",
                                 "GRANT/REVOKE names an aggregate overload the dump never created"))
              ->privileges,
          std::move(entry));
      return {};
    default:
      break;
  }
  return failf("kelpie has no parser for `GRANT … ON {}`", object_kind_word(kind));
}

}  // namespace

// ---- Shared pieces --------------------------------------------------------------------------

Result<void> set_relation_owner(DumpModel& model, const DumpKey& key, std::string role) {
  if (std::optional<RelationRecord> record = find_relation(model, key)) {
    std::visit([&](auto* def) { def->owner = std::move(role); }, *record);
    return {};
  }
  // pg_dump 15 and older change a sequence's owner through ALTER TABLE as well.
  if (auto sequence = model.sequences.find(key); sequence != model.sequences.end()) {
    sequence->second.owner = std::move(role);
    return {};
  }
  return fail("ALTER TABLE … OWNER TO for a relation the dump never created");
}

std::optional<OwnerClause> owner_clause(std::string_view text) {
  const StatementScan scan = scan_statement(text);
  // The clause ends the statement; a name before it (a schema or table named owner) may hold
  // the word too, so the last OWNER that TO follows is the clause's.
  std::optional<OwnerClause> clause;
  for (std::optional<size_t> at = find_keyword(scan, "OWNER"); at;
       at = find_keyword(scan, "OWNER", *at + 5)) {
    std::optional<std::string_view> role = after_words(text.substr(*at + 5), "TO");
    if (!role) continue;
    clause = OwnerClause{trim_unicode(text.substr(0, *at)), read_ident(*role).ident};
  }
  return clause;
}

Result<void> apply_column_comment(DumpModel& model, const DumpKey& relation, std::string column,
                                  std::string comment) {
  auto record = find_relation(model, relation);
  if (!record) return fail("COMMENT ON COLUMN for a relation the dump never created");
  std::visit([&](auto* def) { def->column_comments.emplace_back(std::move(column), std::move(comment)); },
             *record);
  return {};
}

void append_acl_entry(std::vector<AclEntry>& entries, AclEntry entry) {
  entries.push_back(std::move(entry));
  std::stable_sort(entries.begin(), entries.end(), [](const AclEntry& a, const AclEntry& b) {
    return std::tie(a.is_grant, a.grantee, a.with_grant_option) <
           std::tie(b.is_grant, b.grantee, b.with_grant_option);
  });
}

std::vector<std::string> privilege_words(std::string_view text) {
  std::vector<std::string> words;
  for (const std::string& piece : split(text, ',')) {
    std::string_view word = trim_unicode(piece);
    if (!word.empty()) words.push_back(ascii_upper_text(word));
  }
  return words;
}

Grantee read_grantee(std::string_view text) {
  Grantee grantee;
  std::string_view t = trim_unicode(text);
  StatementScan scan = scan_statement(t);
  if (std::optional<size_t> with = find_keyword(scan, "WITH")) {
    grantee.with_grant_option = true;
    t = trim_unicode(t.substr(0, *with));
  }
  while (t.ends_with(';')) t.remove_suffix(1);
  t = trim_unicode(t);
  if (!equal_ascii_fold(t, "public")) grantee.name = unquote_ident(t);
  return grantee;
}

std::optional<EnabledStateAction> read_enabled_state_action(std::string_view action) {
  std::string_view rest = action;
  // The next key word, upper-cased; empty when the text goes on with a quoted name or nothing.
  auto keyword = [&rest]() -> std::string {
    rest = trim_start_unicode(rest);
    if (rest.starts_with('"')) return {};
    IdentRead word = read_ident(rest);
    rest = word.rest;
    return ascii_upper_text(word.ident);
  };
  EnabledStateAction read;
  const std::string verb = keyword();
  if (verb == "DISABLE") {
    read.enabled = "D";
  } else if (verb == "ENABLE") {
    read.enabled = "O";
  } else {
    return std::nullopt;
  }
  std::string object = keyword();
  if (read.enabled == "O" && (object == "REPLICA" || object == "ALWAYS")) {
    read.enabled = object == "REPLICA" ? "R" : "A";
    object = keyword();
  }
  if (object != "TRIGGER" && object != "RULE") return std::nullopt;
  read.rule = object == "RULE";
  rest = trim_start_unicode(rest);
  const bool quoted = rest.starts_with('"');
  IdentRead name = read_ident(rest);
  if (name.ident.empty()) return std::nullopt;
  if (!quoted && (equal_ascii_fold(name.ident, "ALL") || equal_ascii_fold(name.ident, "USER")))
    return std::nullopt;
  std::string_view tail = trim_unicode(name.rest);
  while (tail.ends_with(';')) tail.remove_suffix(1);
  if (!trim_unicode(tail).empty()) return std::nullopt;
  read.name = std::move(name.ident);
  return read;
}

Result<void> apply_enabled_state(DumpModel& model, const DumpKey& relation, EnabledStateAction action) {
  if (action.rule) {
    RuleDef* rule = find_rule(model.rules, action.name, relation.first, relation.second);
    if (!rule) return fail("ALTER TABLE … RULE for a rule the dump never created");
    rule->enabled = std::move(action.enabled);
    return {};
  }
  if (!find_relation(model, relation))
    return fail("ALTER TABLE … TRIGGER for a relation the dump never created");
  auto [entry, created] = model.triggers.try_emplace(relation);
  TableTriggers& group = entry->second;
  if (created) {
    group.schema = relation.first;
    group.table = relation.second;
  }
  auto trigger = std::find_if(group.triggers.begin(), group.triggers.end(),
                              [&](const TriggerDef& t) { return t.name == action.name; });
  if (trigger != group.triggers.end()) {
    trigger->enabled = std::move(action.enabled);
    return {};
  }
  // The server names the triggers behind a foreign key so; they are internal, also on partitions.
  if (action.name.starts_with("RI_ConstraintTrigger_")) {
    if (group.triggers.empty()) model.triggers.erase(entry);
    return {};
  }
  auto at = std::find_if(group.triggers.begin(), group.triggers.end(),
                         [&](const TriggerDef& t) { return action.name < t.name; });
  TriggerDef clone;
  clone.name = std::move(action.name);
  clone.enabled = std::move(action.enabled);
  clone.inherited = true;
  group.triggers.insert(at, std::move(clone));
  return {};
}

std::optional<std::string> defacl_objtype_code(std::string_view object_word) {
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"tables", "r"},   {"sequences", "S"}, {"functions", "f"},
      {"routines", "f"}, {"types", "T"},     {"schemas", "n"},
  };
  for (const auto& [word, code] : kCodes)
    if (equal_ascii_fold(object_word, word)) return std::string(code);
  return std::nullopt;
}

// ---- The parsers ----------------------------------------------------------------------------

Result<void> apply_comment(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "COMMENT ON"));
  // A constraint is named on its relation; it is no kind of the other decorations.
  constexpr std::string_view kConstraint = "CONSTRAINT";
  const bool constraint = starts_with_words(text, kConstraint);
  std::optional<ObjectKindRead> kind;
  if (!constraint) {
    kind = split_object_kind(text);
    if (!kind) return fail("kelpie has no parser for this COMMENT ON object kind");
    if (skip_unheld_kind(model, kind->kind)) return {};
  }
  const std::string_view rest = constraint ? trim_start_unicode(text.substr(kConstraint.size())) : kind->rest;
  StatementScan scan = scan_statement(rest);
  std::optional<size_t> is = find_keyword(scan, "IS");
  if (!is) return fail("expected `IS '<text>'` on a COMMENT");
  std::string_view reference = trim_unicode(rest.substr(0, *is));
  std::string_view value = trim_unicode(rest.substr(*is + 2));
  // IS NULL keeps whatever comment the object already has, except on the implicit schema
  // public, where pg_dump writes it for a database whose public lost its standard comment.
  if (equal_ascii_fold(value, "NULL")) {
    if (kind && kind->kind == ObjectKind::kSchema && model.implicit_public &&
        unquote_ident(reference) == "public")
      model.schemas.at("public").comment.reset();
    return {};
  }
  std::string comment = KT_TRY(string_literal(value));
  if (constraint) return comment_on_constraint(model, reference, comment_value(std::move(comment)));
  return comment_on(model, kind->kind, reference, comment_value(std::move(comment)));
}

Result<void> apply_owner(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER"));
  std::optional<ObjectKindRead> kind = split_object_kind(text);
  if (!kind) return fail("kelpie has no parser for this ALTER object kind");
  if (skip_unheld_kind(model, kind->kind)) return {};
  std::optional<OwnerClause> owner = owner_clause(kind->rest);
  if (!owner) return fail("kelpie has no parser for this ALTER action");
  return set_owner(model, kind->kind, owner->reference, owner->role);
}

Result<void> apply_grant(DumpModel& model, const DumpStatement& statement) {
  const bool is_grant = starts_with_words(statement.text, "GRANT");
  const std::string_view statement_word = is_grant ? "GRANT" : "REVOKE";
  const std::string_view target_word = is_grant ? "TO" : "FROM";
  std::string_view text = KT_TRY(skip_phrase(statement.text, statement_word));

  StatementScan scan = scan_statement(text);
  std::optional<size_t> on = find_keyword(scan, "ON");
  if (!on) return {};  // a grant of role membership
  std::string_view privilege_text = trim_unicode(text.substr(0, *on));
  if (privilege_text.find('(') != std::string_view::npos) return {};  // column privileges

  std::optional<ObjectKindRead> kind = split_object_kind(text.substr(*on + 2));
  if (!kind) return fail("kelpie has no parser for this GRANT/REVOKE object kind");
  StatementScan rest_scan = scan_statement(kind->rest);
  std::optional<size_t> target = find_keyword(rest_scan, target_word);
  if (!target) return failf("expected `{}` on a {}", target_word, statement_word);
  std::string_view reference = trim_unicode(kind->rest.substr(0, *target));
  if (skip_foreign_privileges(model, kind->kind, reference)) return {};
  if (skip_unheld_kind(model, kind->kind)) return {};
  Grantee grantee = read_grantee(kind->rest.substr(*target + target_word.size()));

  std::vector<std::string> words = privilege_words(privilege_text);
  if (words.empty()) return failf("a {} naming no privileges", statement_word);
  AclEntry entry{std::move(grantee.name), normalize_privileges(std::move(words), {}), is_grant,
                 grantee.with_grant_option};
  Result<void> granted = grant_on(model, kind->kind, reference, std::move(entry));
  if (!granted && skip_extension_member_privileges(model, kind->kind, reference)) return {};
  return granted;
}

Result<void> apply_default_privileges(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER DEFAULT PRIVILEGES"));
  // FOR ROLE role [IN SCHEMA schema] GRANT …, read in that order: a role or schema may be named
  // like any of these words.
  std::optional<std::string_view> after_for = after_words(text, "FOR ROLE");
  if (!after_for) after_for = after_words(text, "FOR USER");
  if (!after_for) return fail("expected `FOR ROLE <role>` on an ALTER DEFAULT PRIVILEGES");
  IdentRead role = read_ident(*after_for);
  std::string for_role = std::move(role.ident);

  std::string schema;
  std::string_view rest = role.rest;
  const std::optional<std::string_view> after_in = after_words(rest, "IN SCHEMA");
  if (after_in) {
    IdentRead schema_name = read_ident(*after_in);
    schema = std::move(schema_name.ident);
    rest = schema_name.rest;
  }

  // The action, GRANT … TO … or REVOKE … FROM …, right after the role and schema.
  const std::optional<std::string_view> granted = after_words(rest, "GRANT");
  const std::optional<std::string_view> revoked = granted ? std::nullopt : after_words(rest, "REVOKE");
  if (!granted && !revoked) return fail("expected `GRANT` or `REVOKE` on an ALTER DEFAULT PRIVILEGES");
  const bool is_grant = granted.has_value();
  const std::string_view target_word = is_grant ? "TO" : "FROM";
  const std::string_view action = is_grant ? *granted : *revoked;
  if (!is_grant && starts_with_words(trim_start_unicode(action), "GRANT OPTION FOR"))
    return fail("kelpie has no parser for REVOKE GRANT OPTION FOR on an ALTER DEFAULT PRIVILEGES");
  StatementScan action_scan = scan_statement(action);
  std::optional<size_t> on = find_keyword(action_scan, "ON");
  if (!on) return fail("expected `ON <objects>` on an ALTER DEFAULT PRIVILEGES");
  std::optional<size_t> to = find_keyword(action_scan, target_word, *on);
  if (!to) return failf("expected `{} <grantee>` on an ALTER DEFAULT PRIVILEGES", target_word);

  std::string_view privilege_text = trim_unicode(action.substr(0, *on));
  std::string_view object_text = trim_unicode(action.substr(*on + 2, *to - *on - 2));
  Grantee grantee = read_grantee(action.substr(*to + target_word.size()));
  std::optional<std::string> objtype = defacl_objtype_code(object_text);
  if (!objtype) return failf("kelpie has no parser for default privileges on `{}`", excerpt(object_text));

  std::vector<DefaultPrivilegeRecord>& records =
      after_in ? model.default_privileges_in_schema : model.default_privileges_role_wide;
  // The dump's grants and revokes in statement order; finishing the dump replays them.
  for (std::string& word : privilege_words(privilege_text))
    records.push_back({schema, for_role, *objtype, grantee.name, std::move(word), is_grant ? "a" : "r",
                       is_grant && grantee.with_grant_option});
  return {};
}

}  // namespace kt
