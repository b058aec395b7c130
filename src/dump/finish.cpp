#include "dump/finish.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "dump/sql.h"
#include "text.h"

namespace kt {

namespace {

bool needs_array_quotes(std::string_view text) {
  if (text.empty()) return true;
  for (size_t pos = 0; pos < text.size();) {
    Utf8Char c = utf8_char_at(text, pos);
    pos += c.len;
    if (is_unicode_white_space(c.cp)) return true;
    switch (c.cp) {
      case U'"':
      case U',':
      case U'\\':
      case U'{':
      case U'}':
        return true;
      default:
        break;
    }
  }
  return false;
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Step 1: partition children against their parents.
void finish_partitions(DumpModel& model) {
  std::vector<std::pair<DumpKey, DumpKey>> children;  // (child, parent)
  for (const auto& [key, table] : model.tables) {
    if (!table.parent_table) continue;
    QualifiedName parent = split_qualified(*table.parent_table);
    if (!parent.schema) continue;
    children.emplace_back(key, DumpKey{*parent.schema, parent.name});
  }
  for (const auto& [child_key, parent_key] : children) {
    bool own_key = true;
    std::vector<std::vector<std::string>> parent_lists;
    if (auto parent = model.tables.find(parent_key); parent != model.tables.end()) {
      own_key = parent->second.primary_key.empty();
      for (const auto& unique : parent->second.unique_constraints) parent_lists.push_back(unique.columns);
    }
    auto child = model.tables.find(child_key);
    if (child == model.tables.end()) continue;
    child->second.has_local_primary_key = own_key;
    std::erase_if(child->second.unique_constraints, [&](const UniqueConstraintDef& unique) {
      return std::find(parent_lists.begin(), parent_lists.end(), unique.columns) != parent_lists.end();
    });
  }
}

// Step 2: foreign keys that reference exactly the referenced table's primary key.
void finish_foreign_keys(DumpModel& model) {
  std::map<DumpKey, const std::vector<std::string>*> primary_keys;
  for (const auto& [key, table] : model.tables) primary_keys.emplace(key, &table.primary_key);
  for (auto& [_, group] : model.foreign_keys) {
    for (ForeignKeyDef& fk : group.foreign_keys) {
      auto found = primary_keys.find(DumpKey{fk.ref_schema, fk.ref_table});
      fk.references_primary_key =
          found != primary_keys.end() && !found->second->empty() && fk.ref_columns == *found->second;
    }
  }
}

template <class Record, class Key>
void sort_overloads(std::map<DumpKey, std::vector<Record>>& map, Key key_of) {
  for (auto& [_, overloads] : map) {
    if (overloads.size() < 2) continue;
    std::stable_sort(overloads.begin(), overloads.end(), [&](const Record& a, const Record& b) {
      return key_of(a) < key_of(b);  // std::string compares bytes as unsigned char
    });
  }
}

// Step 3: a stable order of the overloads of one name.
void finish_overloads(DumpModel& model) {
  sort_overloads(model.functions, [](const RoutineDef& r) { return array_literal(r.arg_types); });
  sort_overloads(model.procedures, [](const RoutineDef& r) { return join(r.arg_types, ", "); });
  sort_overloads(model.aggregates, [](const AggregateDef& a) { return a.args; });
}

// Step 4: the columns each CHECK constraint uses.
void finish_check_columns(DumpModel& model) {
  for (auto& [_, table] : model.tables) {
    std::vector<std::string> names;
    names.reserve(table.columns.size());
    for (const ColumnDef& column : table.columns) names.push_back(column.name);
    for (CheckConstraintDef& check : table.check_constraints) {
      std::vector<std::string> used = check_key_columns(names, check.definition);
      check.key_cols = used.empty() ? std::nullopt : std::optional<std::string>(join(used, "_"));
    }
  }
}

}  // namespace

std::string quote_array_element(std::string_view text) {
  if (!needs_array_quotes(text)) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string array_literal(const std::vector<std::string>& elements) {
  std::string out = "{";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ',';
    out += quote_array_element(elements[i]);
  }
  out += '}';
  return out;
}

bool keyword_occurs(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  StatementScan scan = scan_statement(text);
  for (size_t pos = text.find(word); pos != std::string_view::npos; pos = text.find(word, pos + 1)) {
    if (!scan.code[pos]) continue;
    if (pos > 0 && is_word_byte(text[pos - 1])) continue;
    size_t end = pos + word.size();
    if (end < text.size() && is_word_byte(text[end])) continue;
    return true;
  }
  return false;
}

std::vector<std::string> check_key_columns(const std::vector<std::string>& columns,
                                           std::string_view definition) {
  std::vector<std::string> used;
  for (const std::string& column : columns) {
    if (keyword_occurs(definition, column)) used.push_back(column);
  }
  return used;
}

void finish_dump_tree(DumpModel& model) {
  finish_partitions(model);
  finish_foreign_keys(model);
  finish_overloads(model);
  finish_check_columns(model);
}

}  // namespace kt
