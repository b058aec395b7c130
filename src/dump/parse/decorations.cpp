// The decoration parsers: COMMENT ON, ALTER … OWNER TO, GRANT and REVOKE. Each completes a record
// that an earlier statement of the dump created. Every parser reads and resolves its whole
// statement before it changes the model, so a failing statement leaves the model as it was.
#include "dump/parse/decorations.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <variant>

#include "base/text.h"
#include "catalog/default_privileges.h"
#include "catalog/domains.h"
#include "catalog/foreign_keys.h"
#include "catalog/rules.h"
#include "catalog/schemas.h"
#include "catalog/tables.h"
#include "catalog/triggers.h"
#include "catalog/types.h"
#include "catalog/views.h"
#include "dump/kinds/domains.h"
#include "dump/kinds/foreign_keys.h"
#include "dump/kinds/rules.h"
#include "dump/kinds/schemas.h"
#include "dump/kinds/sequences.h"
#include "dump/kinds/tables.h"
#include "dump/kinds/triggers.h"
#include "dump/kinds/types.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/left_out.h"
#include "dump/parse/parsers.h"
#include "dump/parse/references.h"
#include "dump/parse/routines.h"
#include "dump/sql.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {

namespace {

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

// Finds the record that a decoration names (`find_decoration_target`) and hands its fields to
// `apply`; an object the tree leaves out on purpose takes nothing.
template <class Apply>
Result<void> decorate(DumpModel& model, Decoration decoration, ObjectKind kind, std::string_view reference,
                      Apply apply) {
  const DecorationLookup found = KT_TRY(find_decoration_target(model, decoration, kind, reference));
  if (const DecorationTarget* target = std::get_if<DecorationTarget>(&found)) apply(*target);
  return {};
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
    // The attributes of a composite type are commented on as columns.
    if (auto type = model.types().find(relation); type != model.types().end())
      if (auto* composite = std::get_if<CompositeType>(&type->second.body)) {
        for (CompositeAttribute& attribute : composite->attributes)
          if (attribute.name == column.column) {
            attribute.comment = std::move(comment);
            return {};
          }
        return fail("COMMENT ON COLUMN for an attribute the dump never created");
      }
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
  if (kind == ObjectKind::kColumn) return comment_on_column(model, reference, comment);
  if (!decoration_applies(Decoration::kComment, kind))
    return failf("kelpie has no parser for `COMMENT ON {}`", object_kind_word(kind));
  return decorate(model, Decoration::kComment, kind, reference,
                  [&](const DecorationTarget& target) {
                    for (std::optional<std::string>* field : target.comments) *field = comment;
                  });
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
      auto found = model.domains().find(KT_TRY(qualified_reference(trim_unicode(target.substr(6)))));
      if (found == model.domains().end()) return fail("COMMENT ON CONSTRAINT for a domain the dump never created");
      DomainDef* domain = &found->second;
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
  if (auto table = model.tables().find(key); table != model.tables().end())
    field = table_constraint_comments(table->second, ref.name).constraint;
  if (auto group = model.foreign_keys().find(key); !field && group != model.foreign_keys().end()) {
    for (ForeignKeyDef& foreign_key : group->second.foreign_keys)
      if (foreign_key.name == ref.name) field = &foreign_key.comment;
    for (CheckConstraintDef& check : group->second.checks)
      if (check.name == ref.name) field = &check.comment;
  }
  if (!field) return fail("COMMENT ON CONSTRAINT for a constraint the dump never created");
  *field = comment;
  return {};
}

// ---- ALTER … OWNER TO -----------------------------------------------------------------------

Result<void> set_owner(DumpModel& model, ObjectKind kind, std::string_view reference,
                       const std::string& role) {
  if (!decoration_applies(Decoration::kOwner, kind))
    return failf("kelpie has no parser for `ALTER {} … OWNER TO`", object_kind_word(kind));
  // pg_dump 15 and older change a sequence's owner through ALTER TABLE as well: a name the
  // tables' lookup knows as no relation may be a sequence's.
  if (const KindLayout* entry = kind_decorated_by(kind); entry && entry->id == TreeKind::kTables) {
    if (Result<DumpKey> key = qualified_reference(reference); key && !find_relation(model, *key)) {
      if (auto sequence = model.sequences().find(*key); sequence != model.sequences().end()) {
        sequence->second.owner = role;
        return {};
      }
    }
  }
  return decorate(model, Decoration::kOwner, kind, reference,
                  [&](const DecorationTarget& target) { *target.owner = role; });
}

// ---- GRANT and REVOKE -----------------------------------------------------------------------

Result<void> grant_on(DumpModel& model, ObjectKind kind, std::string_view reference, AclEntry entry) {
  if (!decoration_applies(Decoration::kPrivileges, kind))
    return failf("kelpie has no parser for `GRANT … ON {}`", object_kind_word(kind));
  return decorate(model, Decoration::kPrivileges, kind, reference, [&](const DecorationTarget& target) {
    // A model that reads a whole dump puts the entries in order once it is finished.
    if (target.privileges_in_statement_order || model.orders_at_finish)
      target.privileges->push_back(std::move(entry));
    else
      append_acl_entry(*target.privileges, std::move(entry));
  });
}

}  // namespace

// ---- Shared pieces --------------------------------------------------------------------------

Result<void> set_relation_owner(DumpModel& model, const DumpKey& key, std::string role) {
  // A relation the dump created, found by the name already read; anything else (a sequence
  // older pg_dumps name as a table, an unknown name) takes the lookup by its written name.
  if (std::optional<RelationRecord> record = find_relation(model, key)) {
    std::visit([&](auto* def) { def->owner = std::move(role); }, *record);
    return {};
  }
  return set_owner(model, ObjectKind::kTable, qualified_name(key.first, key.second), role);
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
    RuleDef* rule = find_noted_rule(model, action.name, relation.first, relation.second);
    if (!rule) return fail("ALTER TABLE … RULE for a rule the dump never created");
    rule->enabled = std::move(action.enabled);
    return {};
  }
  if (!find_relation(model, relation))
    return fail("ALTER TABLE … TRIGGER for a relation the dump never created");
  auto [entry, created] = model.triggers().try_emplace(relation);
  TableTriggers& group = entry->second;
  if (created) {
    group.schema = relation.first;
    group.table = relation.second;
  }
  if (std::vector<TriggerDef*> triggers = find_triggers(model, group, action.name); !triggers.empty()) {
    triggers.front()->enabled = std::move(action.enabled);
    return {};
  }
  // The server names the triggers behind a foreign key so; they are internal, also on partitions.
  if (action.name.starts_with("RI_ConstraintTrigger_")) {
    if (group.triggers.empty()) model.triggers().erase(entry);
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
      model.schemas().at("public").comment.reset();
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
  if (privilege_text.find('(') != std::string_view::npos)
    return skip_column_privileges(model, privilege_text, text.substr(*on + 2), statement_word, target_word);
  // The privileges on the database a dump creates are the database's own: the tree holds none.
  if (model.database && starts_with_words(text.substr(*on + 2), "DATABASE")) return {};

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

}  // namespace kt
