// The statements of a dump that hold no object: session settings (of which only the search
// path matters, as the schema of an extension created without one, the session authorization,
// as the owner of what is created under it, and the default table access method, as that of
// the tables created under it), the function calls that carry data
// (sequence values, large objects, planner statistics), and the DROP statements of
// `pg_dump --clean`.
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "dump/parse/parsers.h"
#include "dump/route.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {
namespace {

// One element of a search path written as an identifier list (unquoted names fold to lower
// case, double-quoted ones stand as written).
std::string search_path_element(std::string_view element) {
  const std::string_view trimmed = trim_unicode(element);
  if (trimmed.starts_with('"')) return unquote_ident(trimmed);
  return ascii_lower_text(trimmed);
}

// The creation schema of a search path: its first element other than "$user" (whose schema
// depends on the role that restores the dump); empty when there is none.
std::string creation_schema(const std::vector<std::string>& elements) {
  for (const std::string& element : elements)
    if (!element.empty() && element != "$user") return element;
  return {};
}

// The elements of a search path's value list in a SET statement: identifiers and string
// literals (a literal is one schema name, as written).
Result<std::vector<std::string>> set_value_list(std::string_view text) {
  const std::string wrapped = "(" + std::string(text) + ")";
  const StatementScan scan = scan_statement(wrapped);
  std::vector<std::string> elements;
  for (std::string_view piece : split_top_level(scan, 1, wrapped.size() - 1)) {
    if (string_constant_at(piece, 0))
      elements.push_back(KT_TRY(string_literal(piece)));
    else
      elements.push_back(search_path_element(piece));
  }
  return elements;
}

// The elements of a search path given as one text (the value of set_config): names split at
// the commas outside double quotes.
std::vector<std::string> path_text_list(std::string_view text) {
  std::vector<std::string> elements;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i == text.size() || (text[i] == ',' && !quoted)) {
      elements.push_back(search_path_element(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return elements;
}

// The access method that a value of default_table_access_method names, empty for heap: a name
// folds to lower case unless double-quoted, a literal stands as written, DEFAULT is heap.
Result<std::string> table_access_method(std::string_view value) {
  std::string name;
  if (value.starts_with('\'') || starts_with_ascii_fold(value, "E'"))
    name = KT_TRY(string_literal(value));
  else if (!equal_ascii_fold(value, "DEFAULT"))
    name = search_path_element(value);
  if (name == "heap") name.clear();
  return name;
}

bool is_large_object_function(std::string_view name) {
  for (std::string_view function : {"lo_create", "lo_open", "lowrite", "lo_close", "lo_unlink"})
    if (name == function) return true;
  return false;
}

// The functions that load planner statistics, which pg_dump 18 writes with --with-statistics
// (as `SELECT * FROM pg_catalog.<function>(…)`).
bool is_statistics_function(std::string_view name) {
  for (std::string_view function :
       {"pg_restore_relation_stats", "pg_restore_attribute_stats", "pg_restore_extended_stats"})
    if (name == function) return true;
  return false;
}

}  // namespace

Result<void> parse_set(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "SET"));
  if (std::optional<std::string_view> role = after_words(text, "SESSION AUTHORIZATION")) {
    // A role name as a string literal (as pg_dump writes it) or as an identifier; DEFAULT goes
    // back to the role of the session.
    const std::string_view value = trim_unicode(*role);
    if (string_constant_at(value, 0))
      model.session_role = KT_TRY(string_literal(value));
    else if (equal_ascii_fold(value, "DEFAULT"))
      model.session_role.clear();
    else
      model.session_role = read_ident(value).ident;
    return {};
  }
  for (std::string_view scope : {"SESSION", "LOCAL"}) text = after_words(text, scope).value_or(text);
  const IdentRead name = read_ident(text);
  const bool access_method = equal_ascii_fold(name.ident, "default_table_access_method");
  if (!access_method && !equal_ascii_fold(name.ident, "search_path")) return {};
  std::string_view value = trim_unicode(name.rest);
  if (value.starts_with('='))
    value = trim_start_unicode(value.substr(1));
  else
    value = after_words(value, "TO").value_or(value);
  if (access_method) {
    model.table_access_method = KT_TRY(table_access_method(value));
    return {};
  }
  if (equal_ascii_fold(value, "DEFAULT")) {
    model.search_path_schema.clear();
    return {};
  }
  model.search_path_schema = creation_schema(KT_TRY(set_value_list(value)));
  return {};
}

Result<void> parse_reset(DumpModel& model, const DumpStatement& statement) {
  const std::string_view name = KT_TRY(skip_phrase(statement.text, "RESET"));
  if (equal_ascii_fold(name, "search_path")) model.search_path_schema.clear();
  if (equal_ascii_fold(name, "default_table_access_method")) model.table_access_method.clear();
  if (std::optional<std::string_view> rest = after_words(name, "SESSION AUTHORIZATION");
      rest && trim_unicode(*rest).empty())
    model.session_role.clear();
  return {};
}

Result<void> parse_select(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "SELECT"));
  const std::optional<std::string_view> from = after_words(text, "* FROM");
  if (from) text = *from;
  const QualifiedRead function = read_qualified(text);
  if (function.schema && *function.schema != "pg_catalog") return fail(kNoParserMessage);
  const std::string name = ascii_lower_text(function.name);
  if (is_statistics_function(name)) {
    model.data_statements_skipped = true;
    return {};
  }
  if (from) return fail(kNoParserMessage);
  if (name == "setval" || is_large_object_function(name)) {
    model.data_statements_skipped = true;
    return {};
  }
  if (name != "set_config") return fail(kNoParserMessage);
  const ParenList list = KT_TRY(paren_list(function.rest, "set_config argument"));
  const std::vector<std::string_view> arguments = split_top_level(list.scan, list.open + 1, list.close);
  if (arguments.size() != 3) return fail("expected three arguments to set_config");
  const std::string setting = KT_TRY(string_literal(arguments[0]));
  if (setting == "default_table_access_method") {
    model.table_access_method = KT_TRY(table_access_method(arguments[1]));
    return {};
  }
  if (setting != "search_path") return {};
  model.search_path_schema = creation_schema(path_text_list(KT_TRY(string_literal(arguments[1]))));
  return {};
}

Result<void> parse_create_database(DumpModel& model, const DumpStatement& statement) {
  const std::string_view rest = KT_TRY(skip_phrase(statement.text, "CREATE DATABASE"));
  IdentRead name = read_ident(rest);
  if (name.ident.empty()) return fail("expected a database name after CREATE DATABASE");
  if (model.database) {
    return failf("a second CREATE DATABASE, after the one of {}: kelpie reads the dump of one database",
                 excerpt(quote_ident(*model.database)));
  }
  model.database = std::move(name.ident);
  return {};
}

Result<void> skip_alter_database(DumpModel& model, const DumpStatement& statement) {
  if (!model.database) return apply_owner(model, statement);
  return {};
}

Result<void> skip_database_comment(DumpModel& model, const DumpStatement& statement) {
  if (!model.database) return apply_comment(model, statement);
  return {};
}

Result<void> skip_role_database_setting(DumpModel& model, const DumpStatement& statement) {
  const IdentRead role = read_ident(KT_TRY(skip_phrase(statement.text, "ALTER ROLE")));
  if (!model.database || !after_words(role.rest, "IN DATABASE")) return fail(kPgDumpallMessage);
  return {};
}

Result<void> skip_drop(DumpModel& model, const DumpStatement&) {
  if (holds_created_objects(model)) return fail(kDropAfterCreateMessage);
  return {};
}

}  // namespace kt
