/*
 * Turns one table's gathered constraints into the SQL text of its foreign-key file, without
 * reading the server or writing output. Control runs from `render_foreign_keys` down to
 * `render_key` for each key, which builds a list of lines and hands its column lists to
 * `append_column_list`. The text grows in a single string in a fixed order: keys, checks,
 * exclusion constraints, then comments. Whether that string is still empty decides the blank line
 * between statements.
 */
#include "catalog/foreign_keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "catalog/tables.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {
namespace {

// The words of a referential action code; nothing for "a" (no action, the default) or any
// other text.
std::string_view action_words(std::string_view code) {
  if (code == "c") return "cascade";
  if (code == "d") return "set default";
  if (code == "n") return "set null";
  if (code == "r") return "restrict";
  return {};
}

// A parenthesised column list: one column on the head line, or the head line ending in "(",
// one line per column after `indent` and the closing line after `close_indent`. A temporal
// key's last column is a PERIOD one.
void append_column_list(std::vector<std::string>& lines, std::string_view head,
                        const std::vector<std::string>& columns, std::string_view indent,
                        std::string_view close_indent, bool period) {
  // Only the last column can get the prefix: with `period` set, columns id and span come out as id
  // and then period span.
  auto column = [&](size_t i) {
    return fmt::format("{}{}", period && i + 1 == columns.size() ? "period " : "", quote_ident(columns[i]));
  };
  // An empty list does not take this branch; it gives just the opening and closing lines.
  if (columns.size() == 1) {
    lines.push_back(fmt::format("{}({})", head, column(0)));
    return;
  }
  lines.push_back(fmt::format("{}(", head));
  for (size_t i = 0; i < columns.size(); ++i)
    lines.push_back(fmt::format("{}{}{}", indent, column(i), i + 1 < columns.size() ? "," : ""));
  lines.push_back(fmt::format("{})", close_indent));
}

// The columns a SET NULL or SET DEFAULT action sets, when it names them: " (\"a\", \"b\")".
std::string set_columns(const std::vector<std::string>& columns) {
  if (columns.empty()) return "";
  std::vector<std::string> quoted;
  for (const std::string& column : columns) quoted.push_back(quote_ident(column));
  return " (" + join(quoted, ", ") + ")";
}

// The clause has no trailing comma, semicolon or newline, because only the caller knows whether
// another key follows.
std::string render_key(const ForeignKeyDef& key) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("\tadd constraint\t{}", quote_ident(key.name)));
  append_column_list(lines, "\t\t\tforeign key\t\t", key.columns, "\t\t\t", "\t\t", key.period);
  const std::string ref_table = qualified_name(key.ref_schema, key.ref_table);
  // With no column list, PostgreSQL takes the referenced table's primary key, so the flag must
  // hold only when the columns match that key in order.
  if (key.references_primary_key)
    lines.push_back(fmt::format("\t\t\t\treferences\t{}", ref_table));
  else
    append_column_list(lines, fmt::format("\t\t\t\treferences\t{} ", ref_table), key.ref_columns,
                       "\t\t\t\t\t\t", "\t\t\t\t\t", key.period);
  if (key.match_type == "p") lines.emplace_back("\t\t\t\tmatch\t\tpartial");
  if (key.match_type == "f") lines.emplace_back("\t\t\t\tmatch\t\tfull");
  if (std::string_view words = action_words(key.update_action); !words.empty())
    lines.push_back(fmt::format("\t\t\t\ton update\t{}", words));
  // The column list is printed only along with an action, so for code "a" any `delete_set_columns`
  // are dropped.
  if (std::string_view words = action_words(key.delete_action); !words.empty())
    lines.push_back(fmt::format("\t\t\t\ton delete\t{}{}", words, set_columns(key.delete_set_columns)));
  if (key.is_deferrable) {
    lines.emplace_back("\t\t\t\tdeferrable");
    if (key.is_deferred) lines.emplace_back("\t\t\t\tinitially\tdeferred");
  }
  // A key that is not enforced is never validated either, so this test comes first; otherwise such
  // a key would be written as "not valid".
  if (!key.is_enforced)
    lines.emplace_back("\t\t\t\tnot enforced");
  else if (!key.is_validated)
    lines.emplace_back("\t\t\t\tnot valid");
  return join(lines, "\n");
}

}  // namespace

std::string render_foreign_keys(const TableForeignKeys& group) {
  const std::string table = qualified_name(group.schema, group.table);
  std::string out;
  // A group with only checks or exclusion constraints gets no head here, which would otherwise be
  // left without a clause.
  if (!group.foreign_keys.empty()) out = fmt::format("alter table\t\t{}\n", table);
  for (size_t i = 0; i < group.foreign_keys.size(); ++i) {
    out += render_key(group.foreign_keys[i]);
    // Three keys end in ",", "," and ";", making one statement.
    out += i + 1 == group.foreign_keys.size() ? ";\n" : ",\n";
  }
  // With no keys and two checks, the first starts the text and the second follows a blank line.
  for (const CheckConstraintDef& check : group.checks)
    out += fmt::format("{}alter table\t\t{}\n\tadd\t\tconstraint\t{} check {};\n", out.empty() ? "" : "\n",
                       table, quote_ident(check.name), check_expression(check.definition));
  for (const ExclusionConstraintDef& exclusion : group.exclusions)
    out += fmt::format("{}alter table only\t{}\n\tadd\t\tconstraint\t{} {};\n", out.empty() ? "" : "\n",
                       table, quote_ident(exclusion.name), exclusion_text(exclusion));
  // Comments wait until every statement is out, since a constraint must exist before it can be
  // commented on.
  for (const ForeignKeyDef& key : group.foreign_keys)
    render_constraint_comment(out, key.name, table, key.comment);
  for (const CheckConstraintDef& check : group.checks)
    render_constraint_comment(out, check.name, table, check.comment);
  for (const ExclusionConstraintDef& exclusion : group.exclusions)
    render_constraint_comment(out, exclusion.name, table, exclusion.comment);
  // The index behind an exclusion constraint shares its name and lives in the table's schema,
  // hence these two arguments.
  for (const ExclusionConstraintDef& exclusion : group.exclusions)
    render_index_comment(out, group.schema, exclusion.name, exclusion.index_comment);
  return out;
}

}  // namespace kt
