#include "dump/kinds/foreign_keys.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/foreign_keys.h"
#include "dump/kinds/common.h"
#include "dump/parse/clauses.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// ALTER TABLE … ADD CONSTRAINT … FOREIGN KEY

namespace {

// The columns of ON DELETE SET NULL (columns) or SET DEFAULT (columns) in the scanned text after
// a foreign key's referenced table; empty when the action names none.
Result<std::vector<std::string>> delete_set_columns(const StatementScan& tail) {
  std::optional<size_t> at = find_keyword(tail, "DELETE");
  if (!at) return std::vector<std::string>{};
  std::string_view action = trim_start_unicode(after_keyword(tail.text, *at, "DELETE"));
  size_t pos = 0;
  next_word(action, pos);  // SET
  next_word(action, pos);  // NULL or DEFAULT
  const std::string_view list = trim_start_unicode(action.substr(pos));
  if (!list.starts_with("(")) return std::vector<std::string>{};
  const StatementScan scan = scan_statement(list);
  const size_t close = KT_TRY(matching_paren(scan, 0));
  std::vector<std::string> columns;
  for (std::string_view piece : split_top_level(scan, 1, close)) columns.push_back(unquote_ident(piece));
  return columns;
}

}  // namespace

// The foreign-key file's group of a table, made empty on first use.
TableForeignKeys& foreign_key_group(DumpModel& model, const std::string& schema, const std::string& table) {
  auto [group, created] = model.foreign_keys().try_emplace(DumpKey{schema, table});
  if (created) {
    group->second.schema = schema;
    group->second.table = table;
  }
  return group->second;
}

// "FOREIGN KEY (columns) REFERENCES schema.table[(columns)] [MATCH …] [ON UPDATE …]
// [ON DELETE …] [DEFERRABLE [INITIALLY DEFERRED]] [NOT VALID | NOT ENFORCED]", filed under the
// altered table.
Result<void> add_foreign_key(DumpModel& model, const std::string& schema, const std::string& table,
                             std::string name, std::string_view body) {
  const StatementScan scan = scan_statement(body);
  ColumnList list = KT_TRY(constraint_columns(scan));
  std::optional<size_t> references = find_keyword(scan, "REFERENCES", list.close);
  if (!references) return fail("expected REFERENCES on a foreign key");

  const QualifiedRead target =
      read_qualified(trim_start_unicode(after_keyword(body, *references, "REFERENCES")));
  auto [ref_schema, ref_table] = KT_TRY(require_qualified(target));

  ForeignKeyDef key;
  key.name = std::move(name);
  key.columns = std::move(list.columns);
  key.period = list.temporal;
  key.ref_schema = std::move(ref_schema);
  key.ref_table = std::move(ref_table);

  std::string_view tail = trim_start_unicode(target.rest);
  if (tail.starts_with("(")) {
    const StatementScan ref_scan = scan_statement(tail);
    const size_t close = KT_TRY(matching_paren(ref_scan, 0));
    key.ref_columns = key_columns(split_top_level(ref_scan, 1, close)).columns;
    tail = tail.substr(close + 1);
  }

  const StatementScan tail_scan = scan_statement(tail);
  key.match_type = "s";
  if (std::optional<size_t> at = find_keyword(tail_scan, "MATCH")) {
    const std::string match =
        ascii_upper_text(strip_trailing_semicolons(trim_start_unicode(after_keyword(tail, *at, "MATCH"))));
    if (match.starts_with("FULL"))
      key.match_type = "f";
    else if (match.starts_with("PARTIAL"))
      key.match_type = "p";
  }
  key.update_action = parse_fk_action(tail_scan, "UPDATE");
  key.delete_action = parse_fk_action(tail_scan, "DELETE");
  if (key.delete_action == "n" || key.delete_action == "d")
    key.delete_set_columns = KT_TRY(delete_set_columns(tail_scan));
  key.is_deferrable = find_keyword(scan, "DEFERRABLE").has_value();
  key.is_deferred = find_keyword(scan, "DEFERRED").has_value();
  key.is_validated = !find_keyword(tail_scan, "VALID").has_value();
  // NOT ENFORCED (PostgreSQL 18) ends the text; the server never validates such a key.
  const std::vector<std::string_view> tail_words = split_words(strip_trailing_semicolons(tail));
  if (tail_words.size() >= 2 && equal_ascii_fold(tail_words[tail_words.size() - 2], "NOT") &&
      equal_ascii_fold(tail_words.back(), "ENFORCED")) {
    key.is_enforced = false;
    key.is_validated = false;
  }
  // Settled once the whole dump is read, when the referenced table's primary key is known.
  key.references_primary_key = key.ref_columns.empty();

  append_by_name(model, foreign_key_group(model, schema, table).foreign_keys, std::move(key));
  return {};
}

std::string parse_fk_action(const StatementScan& tail, std::string_view word) {
  std::optional<size_t> at = find_keyword(tail, word);
  if (!at) return "a";
  const std::string action = ascii_upper_text(trim_start_unicode(after_keyword(tail.text, *at, word)));
  if (action.starts_with("CASCADE")) return "c";
  if (action.starts_with("RESTRICT")) return "r";
  if (action.starts_with("SET NULL")) return "n";
  if (action.starts_with("SET DEFAULT")) return "d";
  return "a";
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

// The foreign keys come from the tables' ALTER TABLE … ADD CONSTRAINT, which the tables' route
// reads; no decoration names them apart from their table.
Result<void> write_foreign_keys(const Settings& s, const Discoveries& found, OutputTree& tree,
                                const DumpModel& model) {
  return write_table_groups(s, found, tree, model.foreign_keys(), kind_name(TreeKind::kForeignKeys),
                            [](const TableForeignKeys& g) { return render_foreign_keys(g); });
}

}  // namespace

const DumpStep kDumpForeignKeys = counted_step<&ForeignKeyStore::foreign_keys>(write_foreign_keys, {});

}  // namespace kt
