/*
 * Recognises statements whose effect the model does not keep and records each through
 * count_skipped, under a kind and a text that identifies the object. The functions that return
 * bool say whether they took the statement; on false they have counted nothing and the caller
 * still has to deal with it. Several answers depend on what the model holds so far: languages
 * already counted, extensions, domains and the default access method. They are therefore right
 * only once the statements that supply those have been read.
 */
#include "dump/parse/left_out.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "base/text.h"
#include "catalog/domains.h"
#include "catalog/extensions.h"
#include "dump/kinds/domains.h"
#include "dump/kinds/extensions.h"
#include "dump/parse/parsers.h"
#include "dump/parse/references.h"
#include "dump/route.h"
#include "dump/sql.h"
#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {

namespace {

// The words of `text` joined with one blank: the same object written the same way by every
// statement on it.
std::string normalised(std::string_view text) {
  std::string out;
  for (std::string_view word : split_words(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The kind word keeps objects of different kinds apart when their references read the same, as
// both may be counted under one SkippedKind.
std::string object_identity(ObjectKind kind, std::string_view reference) {
  return fmt::format("{} {}", object_kind_word(kind), normalised(reference));
}

// The unquoted prefix matches in any ASCII case because the server folds it, while the quoted one
// must match exactly. The dot in both keeps a schema such as `pg_catalog_x` from matching.
bool in_pg_catalog(std::string_view reference) {
  return starts_with_ascii_fold(reference, "pg_catalog.") || reference.starts_with("\"pg_catalog\".");
}

// The languages every server has of its own, whose privileges pg_dump writes as changed.
bool is_builtin_language(std::string_view name) {
  return name == "internal" || name == "c" || name == "sql";
}

// A name as the server reads it: folded to lower case unless double-quoted.
std::string folded_name(std::string_view text) {
  // Trimming comes first, since a leading blank would hide the quote. `Heap` gives `heap`, and
  // `"Heap"` keeps its capital.
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.starts_with('"')) return read_ident(trimmed).ident;
  return ascii_lower_text(read_ident(trimmed).ident);
}

}  // namespace

Result<void> parse_create_language(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE"));
  // Each optional phrase is tried once, in the order of the grammar, and `text` moves on only past
  // those that are present.
  for (std::string_view words : {"OR REPLACE", "TRUSTED", "PROCEDURAL"}) {
    if (std::optional<std::string_view> rest = after_words(text, words)) text = *rest;
  }
  const std::optional<std::string_view> name = after_words(text, "LANGUAGE");
  if (!name) return fail(kNoParserMessage);
  const IdentRead language = read_ident(*name);
  if (language.ident.empty()) return fail("expected a language name after LANGUAGE");
  count_skipped(model, SkippedKind::kLanguages, language.ident);
  return {};
}

bool skip_extension_dependency(DumpModel& model, const DumpStatement& statement) {
  // Most ALTER statements say nothing of the kind, which a search for the word tells at once.
  const std::string_view text = statement.text;
  bool mentioned = false;
  // Adding 7 to `at` avoids subtracting from an unsigned size, which would wrap for a text shorter
  // than the word. A hit may lie inside a longer word or a string, so it only decides whether the
  // scan below is worth doing.
  for (size_t at = 0; at + 7 <= text.size() && !mentioned; ++at)
    mentioned = (text[at] == 'D' || text[at] == 'd') && equal_ascii_fold(text.substr(at, 7), "DEPENDS");
  if (!mentioned) return false;
  const StatementScan scan = scan_statement(text);
  const std::optional<size_t> depends = find_keyword(scan, "DEPENDS");
  if (!depends || !after_words(text.substr(*depends + 7), "ON EXTENSION")) return false;
  // The identity is the whole statement, so DEPENDS and NO DEPENDS on the same object are
  // different entries.
  count_skipped(model, SkippedKind::kExtensionDependencies, normalised(text));
  return true;
}

void count_table_access_method(DumpModel& model, const DumpKey& relation, std::optional<std::string_view> named) {
  // A USING clause wins over the default, so `USING HEAP` counts nothing even when the dump's
  // default is another method.
  const std::string method = named ? folded_name(*named) : model.table_access_method;
  if (method.empty() || method == "heap") return;
  count_skipped(model, SkippedKind::kTableAccessMethods, qualified_name(relation.first, relation.second));
}

Result<void> skip_column_privileges(DumpModel& model, std::string_view privileges, std::string_view object,
                                    std::string_view statement_word, std::string_view target_word) {
  std::string_view text = trim_start_unicode(object);
  text = after_words(text, "TABLE").value_or(text);
  const StatementScan object_scan = scan_statement(text);
  const std::optional<size_t> target = find_keyword(object_scan, target_word);
  if (!target) return failf("expected `{}` on a {}", target_word, statement_word);
  const DumpKey relation = KT_TRY(qualified_reference(trim_unicode(text.substr(0, *target))));
  const std::string table = qualified_name(relation.first, relation.second);

  // Every privilege of the list may carry its own column list: SELECT(a),UPDATE(a, b).
  std::set<std::string> columns;
  const StatementScan scan = scan_statement(privileges);
  // For `SELECT(a),UPDATE(a, b)` the first list adds a, the second adds a again and b, and the set
  // ends with two entries. Folding and requoting each name makes `A` and `"a"` the same column.
  // Setting `at` to the closing parenthesis resumes the search after the list.
  for (size_t at = 0; at < privileges.size(); ++at) {
    if (privileges[at] != '(' || !scan.top_level(at)) continue;
    const size_t close = KT_TRY(matching_paren(scan, at));
    for (std::string_view column : split_top_level(scan, at + 1, close))
      if (!column.empty()) columns.insert(table + " " + quote_ident(folded_name(column)));
    at = close;
  }
  if (columns.empty()) return failf("a {} naming no columns", statement_word);
  for (const std::string& column : columns) count_skipped(model, SkippedKind::kColumnPrivileges, column);
  return {};
}

bool skip_foreign_privileges(DumpModel& model, ObjectKind kind, std::string_view reference) {
  if (kind == ObjectKind::kLanguage) {
    // The name is taken from read_ident unfolded, just as parse_create_language records it, so
    // both spell it alike. A language found there was created by the dump and is left to the
    // caller.
    const std::string name = read_ident(reference).ident;
    if (model.skipped_objects[static_cast<size_t>(SkippedKind::kLanguages)].contains(name)) return false;
    // Here `c` counts as built-in, while `plpgsql` counts as an extension's member.
    count_skipped(model,
                  is_builtin_language(name) ? SkippedKind::kBuiltInPrivileges : SkippedKind::kExtensionMemberPrivileges,
                  object_identity(kind, name));
    return true;
  }
  // A schema's reference is a bare name without the dot that in_pg_catalog looks for, so it is
  // compared by itself.
  const bool builtin = kind == ObjectKind::kSchema ? unquote_ident(reference) == "pg_catalog" : in_pg_catalog(reference);
  if (!builtin) return false;
  count_skipped(model, SkippedKind::kBuiltInPrivileges, object_identity(kind, reference));
  return true;
}

bool skip_extension_member_privileges(DumpModel& model, ObjectKind kind, std::string_view reference) {
  if (!names_extension_members(kind)) return false;
  // An extension's members stand in the schema it was created in; a reference that does not
  // parse, or that names an object of any other schema, keeps its error.
  std::optional<std::string> schema;
  // Routine references carry an argument list, which needs its own parser; only the schema is used
  // from either result.
  if (kind == ObjectKind::kFunction || kind == ObjectKind::kProcedure || kind == ObjectKind::kAggregate) {
    if (Result<RoutineRef> routine = parse_routine_ref(reference)) schema = routine->schema;
  } else {
    if (Result<DumpKey> key = qualified_reference(reference)) schema = key->first;
  }
  const bool member_schema = std::ranges::any_of(model.extensions(), [&](const ExtensionDef& extension) {
    return extension.name != "plpgsql" && extension.schema == schema;
  });
  if (!member_schema) return false;
  count_skipped(model, SkippedKind::kExtensionMemberPrivileges, object_identity(kind, reference));
  return true;
}

void skip_domain_not_null_comments(DumpModel& model) {
  // Entries are erased during the walk, so the loop header has no increment: each branch moves
  // `it` on itself. A comment whose domain is unknown or nullable stays pending.
  for (auto it = model.pending_domain_check_comments.begin(); it != model.pending_domain_check_comments.end();) {
    const auto& [domain_key, constraint] = it->first;
    auto domain = model.domains().find(domain_key);
    if (domain == model.domains().end() || !domain->second.not_null) {
      ++it;
      continue;
    }
    // `domain_key` and `constraint` refer into the map entry, so the text must be built before the
    // erase. The constraint's name is not checked: whatever is still pending on a NOT NULL domain
    // is taken, so the domain's other constraints must have been read before this runs.
    count_skipped(model, SkippedKind::kDomainNotNullComments,
                  fmt::format("{}.{} {}", domain_key.first, domain_key.second, constraint));
    it = model.pending_domain_check_comments.erase(it);
  }
}

}  // namespace kt
