#include "dump/constraints.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/lexis.h"
#include "catalog/domains.h"
#include "catalog/foreign_keys.h"
#include "catalog/functions.h"
#include "catalog/operators.h"
#include "catalog/tables.h"
#include "catalog/types.h"
#include "dump/expressions.h"
#include "dump/kinds/domains.h"
#include "dump/kinds/foreign_keys.h"
#include "dump/kinds/functions.h"
#include "dump/kinds/operators.h"
#include "dump/kinds/tables.h"
#include "dump/kinds/types.h"
#include "dump/partitions.h"
#include "dump/sql.h"

namespace kt {

// Foreign keys that reference exactly the referenced table's primary key.
void finish_foreign_keys(DumpModel& model) {
  for (auto& [_, group] : model.foreign_keys()) {
    for (ForeignKeyDef& fk : group.foreign_keys) {
      auto found = model.tables().find(DumpKey{fk.ref_schema, fk.ref_table});
      fk.references_primary_key = found != model.tables().end() && !found->second.primary_key.empty() &&
                                  fk.ref_columns == found->second.primary_key;
    }
  }
}

// The column each CHECK constraint is named after by default: the one column it uses,
// none when it uses none or several (as the server chooses a check's name).
void finish_check_columns(DumpModel& model) {
  for (auto& [_, table] : model.tables()) {
    std::vector<std::string> names;
    names.reserve(table.columns.size());
    for (const ColumnDef& column : table.columns) names.push_back(column.name);
    for (CheckConstraintDef& check : table.check_constraints) {
      std::vector<std::string> used = check_key_columns(names, check.definition);
      check.key_cols = used.size() == 1 ? std::optional<std::string>(used.front()) : std::nullopt;
    }
  }
}

namespace {

// The parent of a partition, when the dump makes it.
const TableDef* parent_of(const DumpModel& model, const TableDef& table) {
  if (!table.parent_table) return nullptr;
  const QualifiedName parent_name = split_qualified(*table.parent_table);
  if (!parent_name.schema) return nullptr;
  auto parent = model.tables().find(DumpKey{*parent_name.schema, parent_name.name});
  return parent == model.tables().end() ? nullptr : &parent->second;
}

// Whether `name` is a check of the parent of a partition attached apart, whose record keeps the
// copies of its parent's checks it must have to be attached.
bool is_parents_check(const DumpModel& model, const TableDef& table, const std::string& name) {
  if (!table.attached_apart) return false;
  const TableDef* parent = parent_of(model, table);
  return parent && std::any_of(parent->check_constraints.begin(), parent->check_constraints.end(),
                               [&](const CheckConstraintDef& check) { return check.name == name; });
}

// Whether a partition's NOT NULL constraint on `column` is its parent's, of the parent's name.
bool is_parents_not_null(const DumpModel& model, const TableDef& table, const ColumnDef& column) {
  const TableDef* parent = parent_of(model, table);
  if (!parent) return false;
  auto same = std::find_if(parent->columns.begin(), parent->columns.end(),
                           [&](const ColumnDef& c) { return c.name == column.name; });
  return same != parent->columns.end() && same->not_null &&
         not_null_name_of(*parent, *same) == not_null_name_of(table, column);
}

}  // namespace

// The checks and (in a dump of PostgreSQL 18 or later, which names them) the NOT NULL
// constraints whose name another constraint of the schema has too, not counting the copies
// that partitions take of their parents' constraints, as the live extraction reads it from the
// catalog.
void finish_shared_constraint_names(DumpModel& model) {
  const bool named_not_nulls = model.server_major && *model.server_major >= 18;
  // Only checks and NOT NULL constraints are marked, so only the names some of them have are
  // counted: (schema, name), kept as views of the model's strings (a NOT NULL's default name in
  // `default_names`), which stay in place meanwhile.
  using Name = std::pair<std::string_view, std::string_view>;
  struct NameHash {
    size_t operator()(const Name& name) const {
      const std::hash<std::string_view> hash;
      return hash(name.first) * 31 + hash(name.second);
    }
  };
  std::unordered_map<Name, size_t, NameHash> uses;
  std::deque<std::string> default_names;
  // The name of each NOT NULL constraint the model names, by table and column.
  std::map<std::pair<const TableDef*, const ColumnDef*>, std::string_view> not_null_names;
  for (const auto& [_, table] : model.tables()) {
    for (const CheckConstraintDef& check : table.check_constraints)
      if (!check.name.empty()) uses.emplace(Name{table.schema, check.name}, 0);
    for (const ColumnDef& column : table.columns) {
      if (!column.not_null || !(named_not_nulls || column.not_null_name)) continue;
      const std::string_view name =
          column.not_null_name
              ? std::string_view(*column.not_null_name)
              : std::string_view(default_names.emplace_back(default_not_null_name(table.name, column.name)));
      not_null_names.emplace(std::pair{&table, &column}, name);
      uses.emplace(Name{table.schema, name}, 0);
    }
  }
  if (uses.empty()) return;
  auto use = [&](std::string_view schema, std::string_view name) {
    if (auto found = uses.find(Name{schema, name}); found != uses.end()) ++found->second;
  };
  std::string default_pk_name;
  for (const auto& [_, table] : model.tables()) {
    if (!table.primary_key.empty() && (!table.is_partition || table.has_local_primary_key)) {
      if (table.pk_name.empty()) {
        default_pk_name.assign(table.name).append("_pkey");
        use(table.schema, default_pk_name);
      } else {
        use(table.schema, table.pk_name);
      }
    }
    for (const UniqueConstraintDef& unique : table.unique_constraints) use(table.schema, unique.name);
    for (const CheckConstraintDef& check : table.check_constraints)
      if (!is_parents_check(model, table, check.name)) use(table.schema, check.name);
    for (const ExclusionConstraintDef& exclusion : table.exclusion_constraints) use(table.schema, exclusion.name);
    for (const ColumnDef& column : table.columns)
      if (auto found = not_null_names.find(std::pair{&table, &column});
          found != not_null_names.end() && !is_parents_not_null(model, table, column))
        use(table.schema, found->second);
  }
  for (const auto& [_, group] : model.foreign_keys()) {
    for (const ForeignKeyDef& fk : group.foreign_keys) use(group.schema, fk.name);
    for (const CheckConstraintDef& check : group.checks) use(group.schema, check.name);
    for (const ExclusionConstraintDef& exclusion : group.exclusions) use(group.schema, exclusion.name);
  }
  for (const auto& [_, domain] : model.domains()) {
    for (const DomainConstraint& check : domain.constraints) use(domain.schema, check.name);
    for (const DomainConstraint& check : domain.not_valid_constraints) use(domain.schema, check.name);
  }
  // Shared: some other constraint than itself has the name (a copy of a parent's is not one
  // of those counted).
  auto shared = [&](std::string_view schema, std::string_view name, bool counted) {
    auto found = uses.find(Name{schema, name});
    return found != uses.end() && found->second > (counted ? 1 : 0);
  };
  for (auto& [_, table] : model.tables()) {
    for (CheckConstraintDef& check : table.check_constraints)
      check.name_shared = shared(table.schema, check.name, !is_parents_check(model, table, check.name));
    for (ColumnDef& column : table.columns)
      if (auto found = not_null_names.find(std::pair{&table, &column}); found != not_null_names.end())
        column.not_null_name_shared =
            shared(table.schema, found->second, !is_parents_not_null(model, table, column));
  }
}

namespace {

// The objects of the model that a check's table file may need in turn, as the server records
// what a constraint, a routine, an operator, a type and a table depend on: the routines a check
// calls, the operators it applies and the types and tables its text names; the types of a
// routine's arguments and result and what a body of SQL statements calls, applies and names; an
// operator's function and operand types; a domain's base type, a composite type's attributes'
// and a range's subtype; a table's columns' types and its checks. Names are matched as pg_dump
// writes them, qualified outside pg_catalog (an operator as OPERATOR(schema.symbol)).
class CheckNeeds {
 public:
  explicit CheckNeeds(const DumpModel& model) : model_(model) {}

  // Whether the check `definition` of `table` needs objects that need the table: its file and
  // theirs would need each other.
  bool needs_its_table(const DumpKey& table, std::string_view definition) {
    std::set<Node> seen;
    std::vector<Node> pending;
    for (const Node& node : names_in(definition, true))
      if (node != Node{Kind::Relation, table}) pending.push_back(node);
    while (!pending.empty()) {
      const Node node = std::move(pending.back());
      pending.pop_back();
      if (!seen.insert(node).second) continue;
      if (node == Node{Kind::Relation, table}) return true;
      for (Node& next : needs_of(node)) pending.push_back(std::move(next));
    }
    return false;
  }

 private:
  // A relation: a table, or a type or domain. An operator: every one of a schema and symbol.
  enum class Kind { Routine, Relation, Operator };
  using Node = std::pair<Kind, DumpKey>;

  // The schema and symbol of the operator that OPERATOR(schema.symbol) at `k` names, if the
  // model holds one: the symbol is the marks up to the closing parenthesis.
  std::optional<DumpKey> operator_at(const std::vector<ExpressionToken>& tokens, size_t k) {
    if (tokens[k].kind != ExpressionToken::Kind::Word || !equal_ascii_fold(tokens[k].text, "OPERATOR") ||
        !is_punctuation(tokens, k + 1, "(") || !is_name(tokens, k + 2) || !is_punctuation(tokens, k + 3, "."))
      return std::nullopt;
    std::string symbol;
    size_t end = k + 4;
    for (; end < tokens.size() && tokens[end].kind == ExpressionToken::Kind::Punctuation &&
           tokens[end].text != ")";
         ++end)
      symbol += tokens[end].text;
    if (symbol.empty() || !is_punctuation(tokens, end, ")")) return std::nullopt;
    DumpKey key{tokens[k + 2].text, std::move(symbol)};
    if (!operators().contains(key)) return std::nullopt;
    return key;
  }

  // The model's operators by schema and symbol, gathered on the first operator a text applies.
  const std::map<DumpKey, std::vector<const OperatorDef*>>& operators() {
    if (!operators_) {
      operators_.emplace();
      for (const OperatorDef& op : model_.operators())
        (*operators_)[DumpKey{op.schema, op.name}].push_back(&op);
    }
    return *operators_;
  }

  // The routines called (a qualified name before "(", with `calls`), the operators applied (with
  // `calls`) and the relations named (any other qualified name the model holds) in a text.
  std::vector<Node> names_in(std::string_view text, bool calls) {
    std::vector<Node> found;
    const std::vector<ExpressionToken> tokens = expression_tokens(text);
    for (size_t k = 0; k + 2 < tokens.size(); ++k) {
      if (calls)
        if (std::optional<DumpKey> op = operator_at(tokens, k)) {
          found.emplace_back(Kind::Operator, std::move(*op));
          continue;
        }
      if (!is_name(tokens, k) || !is_punctuation(tokens, k + 1, ".") || !is_name(tokens, k + 2)) continue;
      if (k > 0 && is_punctuation(tokens, k - 1, ".")) continue;
      DumpKey key{tokens[k].text, tokens[k + 2].text};
      if (calls && is_punctuation(tokens, k + 3, "(") && model_.functions().contains(key))
        found.emplace_back(Kind::Routine, std::move(key));
      else if (model_.tables().contains(key) || model_.types().contains(key) || model_.domains().contains(key))
        found.emplace_back(Kind::Relation, std::move(key));
    }
    return found;
  }

  std::vector<Node> needs_of(const Node& node) {
    std::vector<Node> needs;
    auto add = [&](std::string_view text, bool calls) {
      for (Node& found : names_in(text, calls)) needs.push_back(std::move(found));
    };
    if (node.first == Kind::Operator) {
      auto found = operators().find(node.second);
      if (found == operators().end()) return needs;
      for (const OperatorDef* op : found->second) {
        // its function and its selectivity estimators, which are routines too
        for (const std::optional<std::string>& routine :
             {std::optional<std::string>(op->function), op->restrict, op->join}) {
          if (!routine) continue;
          QualifiedName name = split_qualified(*routine);
          DumpKey key{name.schema.value_or(""), std::move(name.name)};
          if (name.schema && model_.functions().contains(key))
            needs.emplace_back(Kind::Routine, std::move(key));
        }
        if (op->leftarg) add(*op->leftarg, false);
        if (op->rightarg) add(*op->rightarg, false);
      }
      return needs;
    }
    if (node.first == Kind::Routine) {
      auto overloads = model_.functions().find(node.second);
      if (overloads == model_.functions().end()) return needs;
      // the types of its arguments and result and, in a body of SQL statements (not a quoted
      // one), what the body calls, applies and names
      for (const RoutineDef& routine : overloads->second) add(routine.definition, true);
      return needs;
    }
    if (auto table = model_.tables().find(node.second); table != model_.tables().end()) {
      for (const ColumnDef& column : table->second.columns) add(column.data_type, false);
      for (const CheckConstraintDef& check : table->second.check_constraints) add(check.definition, true);
      if (auto group = model_.foreign_keys().find(node.second); group != model_.foreign_keys().end())
        for (const CheckConstraintDef& check : group->second.checks) add(check.definition, true);
    }
    if (auto type = model_.types().find(node.second); type != model_.types().end()) {
      if (const auto* composite = std::get_if<CompositeType>(&type->second.body))
        for (const CompositeAttribute& attribute : composite->attributes) add(attribute.type, false);
      if (const auto* range = std::get_if<RangeType>(&type->second.body)) add(range->subtype, false);
    }
    if (auto domain = model_.domains().find(node.second); domain != model_.domains().end())
      add(domain->second.base_type, false);
    return needs;
  }

  const DumpModel& model_;
  std::optional<std::map<DumpKey, std::vector<const OperatorDef*>>> operators_;
};

}  // namespace

// The checks that need objects that need their table, whether valid or not: their table's file
// and those objects' would need each other, so each is the foreign-key file's, added once the
// objects are made, as the live extraction finds it. (pg_dump adds a valid one apart only
// then; one not valid or not enforced it adds apart in every case.)
void finish_checks_needing_their_tables(DumpModel& model) {
  CheckNeeds needs(model);
  std::vector<std::pair<DumpKey, std::string>> moving;  // (table, check name)
  for (const auto& [key, table] : model.tables())
    for (const CheckConstraintDef& check : table.check_constraints)
      if (needs.needs_its_table(key, check.definition)) moving.emplace_back(key, check.name);
  for (const auto& [key, name] : moving) {
    TableDef& table = model.tables().at(key);
    auto check = std::find_if(table.check_constraints.begin(), table.check_constraints.end(),
                              [&](const CheckConstraintDef& c) { return c.name == name; });
    TableForeignKeys& group = model.foreign_keys()[key];
    group.schema = key.first;
    group.table = key.second;
    auto at = std::lower_bound(group.checks.begin(), group.checks.end(), name,
                               [](const CheckConstraintDef& c, const std::string& n) { return c.name < n; });
    group.checks.insert(at, std::move(*check));
    table.check_constraints.erase(check);
  }
}

}  // namespace kt
