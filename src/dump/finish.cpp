#include "dump/finish.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/lexis.h"
#include "base/text.h"
#include "catalog/index_names.h"
#include "catalog/indexes.h"
#include "dump/orders.h"
#include "dump/parse/routines.h"
#include "dump/sql.h"
#include "layout/kinds.h"
#include "sql/format.h"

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

// The storage and compression of a parent's column, which a partition made with `create
// table … partition of` takes.
struct ParentColumnSettings {
  std::optional<std::string> storage;
  std::optional<std::string> compression;
};

// What a partition takes from its parent with `create table … partition of`: the parent's
// checks (its own and those it takes in turn), the defaults of its plain columns, the storage
// and compression of its columns and their NOT NULL (its exclusion constraints are told by the
// indexes the dump attaches).
struct ParentDeclarations {
  std::set<std::string> checks;
  std::map<std::string, std::string> not_null;                 // column -> its NOT NULL's name
  std::vector<std::vector<std::string>> unique_columns;        // of each unique constraint
  std::map<std::string, std::optional<std::string>> defaults;  // by column name
  std::map<std::string, ParentColumnSettings> settings;        // by column name
  std::vector<std::string> column_order;                       // the column names in order
};

// pg_dump writes a partition as a table of its own that is then attached, so its CREATE TABLE
// repeats the checks it takes from its parent, the NOT NULL of its parent's columns (under the
// parent's constraint names) and the defaults it shares with it (and writes DEFAULT NULL for a
// column whose parent has a default it lacks), its storage and compression settings repeat the
// parent's, and it adds the exclusion constraints the partition inherits as its own. The
// partition's record keeps only what differs from the parent, as the live extraction reads it.
//
// A partition whose columns stand in another order than its parent's, or (with `named_not_nulls`,
// a dump of PostgreSQL 18 or later) that has a NOT NULL constraint of another name than its
// parent's or not valid on a column whose parent's column has one, is written as a table of
// its own and attached: its record keeps its columns as they are (but for the DEFAULT NULL that
// stands for a default of its parent's it lacks) and the checks it must have to be attached.
void keep_own_partition_declarations(TableDef& partition, const ParentDeclarations& parent,
                                     const std::map<DumpKey, DumpKey>& attached,
                                     const std::set<DumpKey>& exclusions_added_apart, bool named_not_nulls) {
  partition.attached_apart = [&] {
    if (partition.columns.size() != parent.column_order.size()) return true;
    for (size_t i = 0; i < partition.columns.size(); ++i)
      if (partition.columns[i].name != parent.column_order[i]) return true;
    for (const ColumnDef& column : partition.columns) {
      auto parents = parent.not_null.find(column.name);
      if (parents == parent.not_null.end() || !column.not_null) continue;
      if (!column.not_null_valid) return true;
      if (named_not_nulls &&
          column.not_null_name.value_or(default_not_null_name(partition.name, column.name)) != parents->second)
        return true;
    }
    return false;
  }();
  // A NOT NULL the partition holds as its own is its parent's too where the parent has one on
  // the column.
  for (ColumnDef& column : partition.columns)
    if (!parent.not_null.contains(column.name)) column.not_null_own_too = false;
  if (!partition.attached_apart)
    std::erase_if(partition.check_constraints,
                  [&](const CheckConstraintDef& check) { return parent.checks.contains(check.name); });
  // An exclusion constraint of the parent gives the partition one (attaching a table adds it
  // beside an equal one the table has): the one whose index the dump attaches to the parent's,
  // which the partition's file renames where its name is not the one the server gives it (or
  // names, where the parent's is added apart). One not attached is the partition's own, beside
  // a parent's that no partition's index is attached to.
  std::erase_if(partition.exclusion_constraints, [&](const ExclusionConstraintDef& exclusion) {
    auto parent_index = attached.find(DumpKey{partition.schema, exclusion.name});
    if (parent_index == attached.end()) return false;
    add_taken_exclusion(partition, exclusion, exclusions_added_apart.contains(parent_index->second));
    return true;
  });
  if (partition.attached_apart) {
    for (ColumnDef& column : partition.columns)
      if (column.default_expr && *column.default_expr == kDroppedDefault) column.default_expr.reset();
    return;
  }
  for (ColumnDef& column : partition.columns) {
    if (parent.not_null.contains(column.name)) {
      column.not_null = false;
      column.not_null_name.reset();
      column.not_null_valid = true;
      column.not_null_no_inherit = false;
    }
    if (auto found = parent.settings.find(column.name); found != parent.settings.end()) {
      column.storage = partition_column_setting(column.storage, found->second.storage);
      column.compression = partition_column_setting(column.compression, found->second.compression);
    }
    if (!std::holds_alternative<generation::None>(column.generation)) continue;
    auto found = parent.defaults.find(column.name);
    column.default_expr = partition_column_default(
        column.default_expr, found == parent.defaults.end() ? std::nullopt : found->second);
  }
}

// The name of a column's NOT NULL constraint: its own, else the one the server gives it.
std::string not_null_name_of(const TableDef& table, const ColumnDef& column) {
  return column.not_null_name.value_or(default_not_null_name(table.name, column.name));
}

// pg_dump adds a NOT NULL constraint that is not valid to a partitioned table after it has
// attached the partitions (which must have a NOT NULL on the column to be attached, unless the
// parent's is not valid), and the server adds it to every partition below that has none on the
// column, by its name and not valid. The partitions are given it here, each parent before its
// partitions, so that their records hold what the server holds.
void inherit_invalid_not_nulls(DumpModel& model, const std::vector<std::pair<DumpKey, DumpKey>>& children) {
  std::map<DumpKey, std::vector<DumpKey>> partitions;  // parent -> its partitions
  std::set<DumpKey> below_another;                    // partitions whose parent the dump makes
  for (const auto& [child_key, parent_key] : children) {
    partitions[parent_key].push_back(child_key);
    if (model.tables.contains(parent_key)) below_another.insert(child_key);
  }
  std::vector<DumpKey> pending;  // parents whose partitions are still to be given theirs
  for (const auto& [parent_key, _] : partitions)
    if (!below_another.contains(parent_key)) pending.push_back(parent_key);
  while (!pending.empty()) {
    const DumpKey parent_key = std::move(pending.back());
    pending.pop_back();
    auto parent = model.tables.find(parent_key);
    auto below = partitions.find(parent_key);
    if (parent == model.tables.end() || below == partitions.end()) continue;
    for (const DumpKey& child_key : below->second) {
      auto child = model.tables.find(child_key);
      if (child == model.tables.end()) continue;
      for (const ColumnDef& column : parent->second.columns) {
        if (!column.not_null || column.not_null_valid) continue;
        auto own = std::find_if(child->second.columns.begin(), child->second.columns.end(),
                                [&](const ColumnDef& c) { return c.name == column.name; });
        if (own == child->second.columns.end() || own->not_null) continue;
        own->not_null = true;
        own->not_null_valid = false;
        const std::string name = not_null_name_of(parent->second, column);
        if (name != default_not_null_name(child->second.name, own->name)) own->not_null_name = name;
      }
      pending.push_back(child_key);
    }
  }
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
  // A partition's NOT NULL that is not valid is its own when the dump adds it to the partition
  // (pg_dump writes none the partition only takes from its parent): marked before the
  // partitions are given those of their parents.
  for (const auto& [child_key, _] : children)
    for (ColumnDef& column : model.tables.at(child_key).columns)
      column.not_null_own_too = column.not_null && !column.not_null_valid;
  inherit_invalid_not_nulls(model, children);
  // Taken before any partition changes: a partition that is a parent in turn hands on all it
  // declares, what it takes from its own parent included.
  std::map<DumpKey, ParentDeclarations> declared;
  for (const auto& [child_key, parent_key] : children) {
    auto parent = model.tables.find(parent_key);
    if (parent == model.tables.end() || declared.contains(parent_key)) continue;
    ParentDeclarations& declarations = declared[parent_key];
    for (const CheckConstraintDef& check : parent->second.check_constraints)
      declarations.checks.insert(check.name);
    for (const UniqueConstraintDef& unique : parent->second.unique_constraints)
      declarations.unique_columns.push_back(unique.columns);
    for (const ColumnDef& column : parent->second.columns) {
      declarations.column_order.push_back(column.name);
      if (column.not_null) declarations.not_null.emplace(column.name, not_null_name_of(parent->second, column));
      declarations.settings.emplace(column.name, ParentColumnSettings{column.storage, column.compression});
      if (std::holds_alternative<generation::None>(column.generation))
        declarations.defaults.emplace(column.name, column.default_expr);
    }
  }
  // The partitioned tables' exclusion constraints that are not valid, which their foreign-key
  // files add.
  std::set<DumpKey> exclusions_added_apart;
  for (const auto& [_, group] : model.foreign_keys)
    for (const ExclusionConstraintDef& exclusion : group.exclusions)
      exclusions_added_apart.emplace(group.schema, exclusion.name);
  for (const auto& [child_key, parent_key] : children) {
    bool own_key = true;
    if (auto parent = model.tables.find(parent_key); parent != model.tables.end())
      own_key = parent->second.primary_key.empty();
    auto child = model.tables.find(child_key);
    if (child == model.tables.end()) continue;
    child->second.has_local_primary_key = own_key;
    auto declarations = declared.find(parent_key);
    if (declarations == declared.end()) continue;
    // A unique constraint on the columns of one of the parent's is the parent's, handed down:
    // compared with all the parent declares, so a grandchild drops what it takes through its
    // parent from further up, as the live extraction does.
    const auto& parent_lists = declarations->second.unique_columns;
    TableDef& partition = child->second;
    std::erase_if(partition.unique_constraints, [&](const UniqueConstraintDef& unique) {
      if (std::find(parent_lists.begin(), parent_lists.end(), unique.columns) == parent_lists.end()) return false;
      add_taken_constraint_name(partition, server_unique_name(partition.name, unique.columns, unique.include),
                                unique.name);
      return true;
    });
    keep_own_partition_declarations(child->second, declarations->second, model.attached_indexes,
                                    exclusions_added_apart, model.server_major && *model.server_major >= 18);
  }
}

// Step 0: the indexes that ALTER INDEX … ATTACH PARTITION attached to a partitioned table's
// index. pg_dump makes every partitioned index ON ONLY its table and attaches the partitions'
// indexes to it one by one; the index is valid when every partition has one attached (that is
// valid in turn). A valid one is written made on the whole hierarchy, which makes the
// partitions' indexes too, so theirs of the names the server gives them are left out (with a
// replica identity or clustering on them), as the live extraction does; one of another name is
// written with its table, and taken up by the file that makes its parent, as the index of a
// constraint of a partition's own attached to a plain index is. One that is not valid stays ON
// ONLY, and the partitions' indexes attached to it are written with their tables, each with
// its attachment. An exclusion constraint of a partitioned table that is not valid is added by
// the table's foreign-key file.
class PartitionedIndexes {
 public:
  explicit PartitionedIndexes(DumpModel& model) : model_(model) {}

  bool valid(const DumpKey& index) {
    if (auto known = valid_.find(index); known != valid_.end()) return known->second;
    find_owners();
    bool valid = true;
    if (auto owner = owners_.find(index); owner != owners_.end()) {
      auto partitions = partitions_.find(qualified_name(owner->second.first, owner->second.second));
      if (partitions != partitions_.end())
        for (const DumpKey& partition : partitions->second) {
          bool covered = false;
          for (const DumpKey& child : children_[index]) {
            auto child_owner = owners_.find(child);
            if (child_owner != owners_.end() && child_owner->second == partition && this->valid(child)) {
              covered = true;
              break;
            }
          }
          if (!covered) {
            valid = false;
            break;
          }
        }
    }
    valid_.emplace(index, valid);
    return valid;
  }

  void settle() {
    // Without a partitioned table or an attached index no index changes, and the owners of the
    // indexes are never looked up.
    const bool any_partitioned = std::any_of(model_.tables.begin(), model_.tables.end(),
                                             [](const auto& entry) { return entry.second.is_partitioned; });
    if (any_partitioned || !model_.attached_indexes.empty())
      for (auto& [key, group] : model_.indexes) settle(key, group);
    std::erase_if(model_.indexes, [](const auto& entry) { return entry.second.indexes.empty(); });
    if (any_partitioned) settle_exclusions();
    if (!model_.attached_indexes.empty()) take_apart_indexes();
  }

 private:
  void settle(const DumpKey& key, TableIndexes& group) {
    const bool partitioned = [&] {
      auto table = model_.tables.find(key);
      return table != model_.tables.end() && table->second.is_partitioned;
    }();
    std::erase_if(group.indexes, [&](IndexDef& index) {
      const DumpKey self{group.schema, index.name};
      if (partitioned && !valid(self)) index.only = true;
      auto parent = model_.attached_indexes.find(self);
      if (parent == model_.attached_indexes.end()) return false;
      if (!valid(parent->second)) {
        index.attached_to = qualified_name(parent->second.first, parent->second.second);
        return false;
      }
      if (!server_names_partition_index(group.table, index.name, index.definition)) {
        index.if_not_exists = true;
        apart_.push_back(PartitionIndexLink{self, parent->second, key});
        return false;
      }
      left_to_server_.emplace(self, parent->second);
      if (group.replica_identity_index == index.name) group.replica_identity_index.clear();
      if (group.cluster_index == index.name) group.cluster_index.clear();
      return true;
    });
  }

  // A partitioned table's exclusion constraint that is not valid (pg_dump adds every one ON
  // ONLY the table, then attaches the partitions' indexes) goes to the table's foreign-key file,
  // which adds it once the partitions are made, as the live extraction finds it. Taken after
  // every question on validity was asked of the whole model.
  void settle_exclusions() {
    std::vector<std::pair<DumpKey, std::string>> moving;  // (table, constraint name)
    for (const auto& [key, table] : model_.tables)
      if (table.is_partitioned)
        for (const ExclusionConstraintDef& exclusion : table.exclusion_constraints)
          if (!valid(DumpKey{key.first, exclusion.name})) moving.emplace_back(key, exclusion.name);
    for (const auto& [key, name] : moving) {
      auto& exclusions = model_.tables.at(key).exclusion_constraints;
      auto exclusion = std::find_if(exclusions.begin(), exclusions.end(),
                                    [&](const ExclusionConstraintDef& e) { return e.name == name; });
      TableForeignKeys& group = model_.foreign_keys[key];
      group.schema = key.first;
      group.table = key.second;
      group.exclusions.push_back(std::move(*exclusion));  // in name order, as the table has them
      exclusions.erase(exclusion);
    }
  }

  // The indexes of the partitions' own constraints attached to plain indexes join the indexes
  // written apart; each is taken up by the index whose file makes its parent.
  void take_apart_indexes() {
    find_owners();
    std::map<DumpKey, IndexDef*> written;
    for (auto& [key, group] : model_.indexes)
      for (IndexDef& index : group.indexes) written.emplace(DumpKey{key.first, index.name}, &index);
    for (const auto& [child, parent] : model_.attached_indexes) {
      auto table = owners_.find(child);
      if (constraints_.contains(child) && owners_.contains(parent) && !constraints_.contains(parent))
        apart_.push_back(PartitionIndexLink{child, parent, table->second});
    }
    add_taken_indexes(left_to_server_, apart_, [&](const DumpKey& index) -> IndexDef* {
      auto found = written.find(index);
      return found == written.end() ? nullptr : found->second;
    });
  }

  // The table of every index and index-backed constraint, the partitions of each table and the
  // indexes attached to each: made on the first question.
  void find_owners() {
    if (owners_found_) return;
    owners_found_ = true;
    for (const auto& [key, group] : model_.indexes)
      for (const IndexDef& index : group.indexes) owners_.emplace(DumpKey{group.schema, index.name}, key);
    for (const auto& [key, table] : model_.tables) {
      const auto own = [&](const std::string& name) {
        owners_.emplace(DumpKey{key.first, name}, key);
        constraints_.emplace(key.first, name);
      };
      if (!table.primary_key.empty()) own(table.pk_name);
      for (const UniqueConstraintDef& unique : table.unique_constraints) own(unique.name);
      for (const ExclusionConstraintDef& exclusion : table.exclusion_constraints) own(exclusion.name);
      if (table.parent_table) partitions_[*table.parent_table].push_back(key);
    }
    for (const auto& [child, parent] : model_.attached_indexes) children_[parent].push_back(child);
  }

  DumpModel& model_;
  bool owners_found_ = false;
  std::map<DumpKey, DumpKey> owners_;                               // index -> its table
  std::map<std::string, std::vector<DumpKey>> partitions_;          // by parent as SQL
  std::map<DumpKey, std::vector<DumpKey>> children_;                // index -> attached indexes
  std::map<DumpKey, bool> valid_;
  std::set<DumpKey> constraints_;                                   // the indexes of constraints
  std::map<DumpKey, DumpKey> left_to_server_;  // partitions' indexes made with their parents
  std::vector<PartitionIndexLink> apart_;      // partitions' indexes made apart
};

void finish_partitioned_indexes(DumpModel& model) {
  PartitionedIndexes(model).settle();
}

// Step 2: foreign keys that reference exactly the referenced table's primary key.
void finish_foreign_keys(DumpModel& model) {
  for (auto& [_, group] : model.foreign_keys) {
    for (ForeignKeyDef& fk : group.foreign_keys) {
      auto found = model.tables.find(DumpKey{fk.ref_schema, fk.ref_table});
      fk.references_primary_key = found != model.tables.end() && !found->second.primary_key.empty() &&
                                  fk.ref_columns == found->second.primary_key;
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
  // as the live passes: procedures by their identity arguments (modes and names included),
  // aggregates too, where "*" is the empty list
  sort_overloads(model.procedures,
                 [](const RoutineDef& r) { return definition_identity_arguments(r.definition); });
  sort_overloads(model.aggregates, [](const AggregateDef& a) { return a.args == "*" ? std::string() : a.args; });
}

// Step 4: the column each CHECK constraint is named after by default: the one column it uses,
// none when it uses none or several (as the server chooses a check's name).
void finish_check_columns(DumpModel& model) {
  for (auto& [_, table] : model.tables) {
    std::vector<std::string> names;
    names.reserve(table.columns.size());
    for (const ColumnDef& column : table.columns) names.push_back(column.name);
    for (CheckConstraintDef& check : table.check_constraints) {
      std::vector<std::string> used = check_key_columns(names, check.definition);
      check.key_cols = used.size() == 1 ? std::optional<std::string>(used.front()) : std::nullopt;
    }
  }
}

// The parent of a partition, when the dump makes it.
const TableDef* parent_of(const DumpModel& model, const TableDef& table) {
  if (!table.parent_table) return nullptr;
  const QualifiedName parent_name = split_qualified(*table.parent_table);
  if (!parent_name.schema) return nullptr;
  auto parent = model.tables.find(DumpKey{*parent_name.schema, parent_name.name});
  return parent == model.tables.end() ? nullptr : &parent->second;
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

// Step 5: the checks and (in a dump of PostgreSQL 18 or later, which names them) the NOT NULL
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
  for (const auto& [_, table] : model.tables) {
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
  for (const auto& [_, table] : model.tables) {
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
  for (const auto& [_, group] : model.foreign_keys) {
    for (const ForeignKeyDef& fk : group.foreign_keys) use(group.schema, fk.name);
    for (const CheckConstraintDef& check : group.checks) use(group.schema, check.name);
    for (const ExclusionConstraintDef& exclusion : group.exclusions) use(group.schema, exclusion.name);
  }
  for (const auto& [_, domain] : model.domains) {
    for (const DomainConstraint& check : domain.constraints) use(domain.schema, check.name);
    for (const DomainConstraint& check : domain.not_valid_constraints) use(domain.schema, check.name);
  }
  // Shared: some other constraint than itself has the name (a copy of a parent's is not one
  // of those counted).
  auto shared = [&](std::string_view schema, std::string_view name, bool counted) {
    auto found = uses.find(Name{schema, name});
    return found != uses.end() && found->second > (counted ? 1 : 0);
  };
  for (auto& [_, table] : model.tables) {
    for (CheckConstraintDef& check : table.check_constraints)
      check.name_shared = shared(table.schema, check.name, !is_parents_check(model, table, check.name));
    for (ColumnDef& column : table.columns)
      if (auto found = not_null_names.find(std::pair{&table, &column}); found != not_null_names.end())
        column.not_null_name_shared =
            shared(table.schema, found->second, !is_parents_not_null(model, table, column));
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

namespace {

// One token of an expression: a name (quoted or not), a literal or number, or a punctuation
// mark ("::" is one).
struct ExpressionToken {
  enum class Kind { Word, QuotedName, Literal, Punctuation } kind;
  std::string text;  // a quoted name without its quotes and with "" undone
};

std::vector<ExpressionToken> expression_tokens(std::string_view text) {
  using Kind = ExpressionToken::Kind;
  std::vector<ExpressionToken> tokens;
  for (SqlCursor cursor(text); !cursor.done();) {
    const Token token = cursor.next();
    const std::string_view bytes = token.text(text);
    switch (token.kind) {
      case TokenKind::kWord:
        tokens.push_back({Kind::Word, std::string(bytes)});
        break;
      case TokenKind::kQuotedName: {
        std::string name;
        const size_t close = token.closed ? token.end - 1 : token.end;
        for (size_t j = token.open + 1; j < close; ++j) {
          name += text[j];
          if (text[j] == '"') ++j;
        }
        tokens.push_back({Kind::QuotedName, std::move(name)});
        break;
      }
      case TokenKind::kNumber:
      case TokenKind::kString:
      case TokenKind::kDollarString:
        tokens.push_back({Kind::Literal, std::string(bytes)});
        break;
      case TokenKind::kLineComment:
      case TokenKind::kBlockComment:
        break;
      case TokenKind::kOther: {
        const char c = bytes[0];
        if (c == ':' && cursor.pos() < text.size() && text[cursor.pos()] == ':') {
          cursor.next();
          tokens.push_back({Kind::Punctuation, "::"});
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
          tokens.push_back({Kind::Punctuation, std::string(1, c)});
        }
        break;
      }
    }
  }
  return tokens;
}

bool is_punctuation(const std::vector<ExpressionToken>& tokens, size_t k, std::string_view mark) {
  return k < tokens.size() && tokens[k].kind == ExpressionToken::Kind::Punctuation && tokens[k].text == mark;
}

bool is_name(const std::vector<ExpressionToken>& tokens, size_t k) {
  return k < tokens.size() && (tokens[k].kind == ExpressionToken::Kind::Word ||
                               tokens[k].kind == ExpressionToken::Kind::QuotedName);
}

// Past a possibly qualified name that starts at `k`.
size_t skip_qualified_name(const std::vector<ExpressionToken>& tokens, size_t k) {
  if (!is_name(tokens, k)) return k;
  ++k;
  while (is_punctuation(tokens, k, ".") && is_name(tokens, k + 1)) k += 2;
  return k;
}

// Past the bracketed part that opens at `k` with `open` and closes with `close`, nested ones
// included.
size_t skip_brackets(const std::vector<ExpressionToken>& tokens, size_t k, std::string_view open,
                     std::string_view close) {
  size_t depth = 0;
  for (; k < tokens.size(); ++k) {
    if (is_punctuation(tokens, k, open)) ++depth;
    if (is_punctuation(tokens, k, close) && --depth == 0) return k + 1;
  }
  return k;
}

// Past the type of a cast that starts at `k`: its name, the further words of the types the
// server writes in several ("character varying", "timestamp(3) with time zone", "interval
// year to month"), its modifier and its array brackets.
size_t skip_type(const std::vector<ExpressionToken>& tokens, size_t k) {
  static const std::set<std::string, std::less<>> kTypeWords = {
      "varying", "precision", "with", "without", "time",   "zone",  "to",
      "year",    "month",     "day",  "hour",    "minute", "second"};
  k = skip_qualified_name(tokens, k);
  while (k < tokens.size()) {
    if (is_punctuation(tokens, k, "("))
      k = skip_brackets(tokens, k, "(", ")");
    else if (is_punctuation(tokens, k, "["))
      k = skip_brackets(tokens, k, "[", "]");
    else if (tokens[k].kind == ExpressionToken::Kind::Word && kTypeWords.contains(tokens[k].text))
      ++k;
    else
      break;
  }
  return k;
}

bool has_capital(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

std::set<std::string> expression_column_names(std::string_view expression) {
  using Kind = ExpressionToken::Kind;
  const std::vector<ExpressionToken> tokens = expression_tokens(expression);
  std::set<std::string> names;
  for (size_t k = 0; k < tokens.size();) {
    const ExpressionToken& token = tokens[k];
    if (is_punctuation(tokens, k, "::")) {
      k = skip_type(tokens, k + 1);
      continue;
    }
    if (token.kind == Kind::Word && token.text == "COLLATE") {
      k = skip_qualified_name(tokens, k + 1);
      continue;
    }
    if (token.kind == Kind::Word && token.text == "EXTRACT" && is_punctuation(tokens, k + 1, "(")) {
      k += 3;  // the field: a word, not a column
      continue;
    }
    const bool qualified =
        is_punctuation(tokens, k + 1, ".") || (k > 0 && is_punctuation(tokens, k - 1, "."));
    const bool call = is_punctuation(tokens, k + 1, "(");
    const bool key_word = token.kind == Kind::Word &&
                          (has_capital(token.text) || token.text == "true" || token.text == "false");
    if (is_name(tokens, k) && !qualified && !call && !key_word) names.insert(token.text);
    ++k;
  }
  return names;
}

std::vector<std::string> check_key_columns(const std::vector<std::string>& columns,
                                           std::string_view definition) {
  const std::set<std::string> names = expression_column_names(definition);
  std::vector<std::string> used;
  for (const std::string& column : columns) {
    if (names.contains(column)) used.push_back(column);
  }
  return used;
}

// ---- Privileges ------------------------------------------------------------------------------
//
// pg_dump writes an object's privileges as the grants and revokes that turn the access list of a
// new object (its kind's default for its owner) into the object's own: revokes first, then
// grants. Replaying them on that default list gives the object's access list, and its difference
// from the default is what the live extraction writes; one statement per entry would not read
// the same where pg_dump revokes ALL and grants back the rest.

// The access list of a new object of a kind ('r' relations, 's' sequences, 'f' routines, 'T'
// types and domains, 'n' schemas; 'S' is the sequences of default privileges) for its owner.
std::vector<AclItem> default_acl(char kind, const std::string& owner, bool maintain) {
  std::vector<AclItem> items;
  auto owner_has = [&](std::initializer_list<const char*> privileges) {
    for (const char* privilege : privileges) items.push_back({owner, privilege, false});
  };
  switch (kind) {
    case 'r':
      owner_has({"SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "TRIGGER"});
      if (maintain) owner_has({"MAINTAIN"});
      break;
    case 's':
    case 'S':
      owner_has({"SELECT", "UPDATE", "USAGE"});
      break;
    case 'f':
      owner_has({"EXECUTE"});
      items.push_back({"", "EXECUTE", false});
      break;
    case 'T':
      owner_has({"USAGE"});
      items.push_back({"", "USAGE", false});
      break;
    case 'n':
      owner_has({"USAGE", "CREATE"});
      break;
    default:
      break;
  }
  return items;
}

// `acl` changed by the entries in their order; ALL stands for the privileges of `defaults`.
std::vector<AclItem> replay_privileges(std::vector<AclItem> acl, const std::vector<AclEntry>& entries,
                                       const std::vector<AclItem>& defaults) {
  // The items in their order, a revoked one left empty until the end; each held one found by
  // its grantee and privilege.
  std::vector<std::optional<AclItem>> items(std::make_move_iterator(acl.begin()), std::make_move_iterator(acl.end()));
  std::map<std::pair<std::string, std::string>, size_t> held;
  for (size_t i = 0; i < items.size(); ++i) held.try_emplace({items[i]->grantee, items[i]->privilege_type}, i);
  for (const AclEntry& entry : entries) {
    std::vector<std::string> privileges;
    for (const std::string& privilege : entry.privileges) {
      if (privilege != "all") {
        privileges.push_back(ascii_upper_text(privilege));
        continue;
      }
      for (const AclItem& item : defaults)
        if (std::find(privileges.begin(), privileges.end(), item.privilege_type) == privileges.end())
          privileges.push_back(item.privilege_type);
    }
    for (const std::string& privilege : privileges) {
      auto found = held.find(std::pair{entry.grantee, privilege});
      if (!entry.is_grant) {
        if (found != held.end()) {
          items[found->second].reset();
          held.erase(found);
        }
      } else if (found == held.end()) {
        items.push_back(AclItem{entry.grantee, privilege, entry.with_grant_option});
        held.try_emplace({items.back()->grantee, items.back()->privilege_type}, items.size() - 1);
      } else {
        AclItem& item = *items[found->second];
        item.is_grantable = item.is_grantable || entry.with_grant_option;
      }
    }
  }
  acl.clear();
  for (std::optional<AclItem>& item : items)
    if (item) acl.push_back(std::move(*item));
  return acl;
}

// The record's entries (revokes before grants, as they are kept) as the difference between its
// access list and its kind's default. Without an owner (a dump taken without ownership) the
// default is unknown and the entries stay as the dump wrote them.
void settle_privileges(std::vector<AclEntry>& privileges, const std::string& owner, char kind,
                       bool maintain) {
  if (privileges.empty() || owner.empty()) return;
  const std::vector<AclItem> defaults = default_acl(kind, owner, maintain);
  privileges = diff_acl(replay_privileges(defaults, privileges, defaults), defaults);
}

namespace {

// `settle_privileges`, remembering the last entries it settled: the objects of a dump come kind
// by kind, and many in a row have the same owner and the same grants.
class PrivilegeSettler {
 public:
  explicit PrivilegeSettler(bool maintain) : maintain_(maintain) {}

  void operator()(std::vector<AclEntry>& privileges, const std::string& owner, char kind) {
    if (privileges.empty() || owner.empty()) return;
    if (kind == kind_ && owner == owner_ && privileges == given_) {
      privileges = settled_;
      return;
    }
    kind_ = kind;
    owner_ = owner;
    given_ = privileges;
    settle_privileges(privileges, owner, kind, maintain_);
    settled_ = privileges;
  }

 private:
  bool maintain_;
  char kind_ = 0;
  std::string owner_;
  std::vector<AclEntry> given_;
  std::vector<AclEntry> settled_;
};

}  // namespace

// Every record's privileges. Those of the schema public are written against what a new
// database's public has; the access list of the implicit one starts as there: its owner's
// USAGE and CREATE, and USAGE for PUBLIC.
void finish_privileges(DumpModel& model) {
  const bool maintain = !model.server_major || *model.server_major >= 17;
  for (auto& [name, schema] : model.schemas) {
    // Without an owner (a dump taken without ownership) the default is unknown, as for any schema.
    if (name == "public" && (model.implicit_public || !schema.owner.empty())) {
      const std::vector<AclItem> defaults = default_acl(kind_acl(TreeKind::kSchemas), schema.owner, maintain);
      std::vector<AclItem> initial = defaults;
      if (model.implicit_public) initial.push_back({"", "USAGE", false});
      const std::vector<AclItem> actual = replay_privileges(
          initial, model.implicit_public ? model.public_acl_statements : schema.privileges, defaults);
      schema.privileges = public_schema_privileges(diff_acl(actual, defaults), actual);
      continue;
    }
    settle_privileges(schema.privileges, schema.owner, kind_acl(TreeKind::kSchemas), maintain);
  }
  PrivilegeSettler settle(maintain);
  for (auto& [key, type] : model.types) settle(type.privileges, type.owner, kind_acl(TreeKind::kTypes));
  for (auto& [key, domain] : model.domains)
    settle(domain.privileges, domain.owner, kind_acl(TreeKind::kDomains));
  for (auto& [key, sequence] : model.sequences)
    settle(sequence.privileges, sequence.owner, kind_acl(TreeKind::kSequences));
  for (auto& [key, table] : model.tables) settle(table.privileges, table.owner, kind_acl(TreeKind::kTables));
  for (auto& [key, view] : model.views) settle(view.privileges, view.owner, kind_acl(TreeKind::kViews));
  for (auto& [key, view] : model.materialized_views)
    settle(view.privileges, view.owner, kind_acl(TreeKind::kMaterializedViews));
  for (auto& [key, overloads] : model.functions)
    for (RoutineDef& routine : overloads)
      settle(routine.privileges, routine.owner, kind_acl(TreeKind::kFunctions));
  for (auto& [key, overloads] : model.procedures)
    for (RoutineDef& routine : overloads)
      settle(routine.privileges, routine.owner, kind_acl(TreeKind::kProcedures));
  for (auto& [key, overloads] : model.aggregates)
    for (AggregateDef& aggregate : overloads)
      settle(aggregate.privileges, aggregate.owner, kind_acl(TreeKind::kAggregates));
}

// pg_dump writes a default access list as the grants and revokes that turn the list it starts
// from into the stored one: role-wide, the built-in default of the role and object type, which
// the list replaces; in a schema, the empty list, since a schema's list only adds to the
// role-wide one. Replayed in statement order they give the stored list (kind "a"), as the live
// query reads it, and the built-in default goes beside it (kind "d"), as the live query gives
// it too: the renderer writes the difference, and "all" for a whole set, from either source.
void finish_default_privileges(std::vector<DefaultPrivilegeRecord>& records, bool role_wide, bool maintain) {
  struct Statements {
    const DefaultPrivilegeRecord* list;  // the first record of the list: schema, role, object type
    std::vector<AclEntry> entries;
  };
  std::vector<Statements> lists;  // in the order the dump first names them
  using ListKey = std::tuple<std::string_view, std::string_view, std::string_view>;
  std::map<ListKey, size_t> list_at;  // schema, role and object type -> the list's place
  for (const DefaultPrivilegeRecord& record : records) {
    if ((record.kind != "a" && record.kind != "r") || record.objtype.size() != 1) continue;
    auto [at, added] = list_at.try_emplace(ListKey{record.schema, record.for_role, record.objtype}, lists.size());
    if (added) lists.push_back(Statements{&record, {}});
    Statements& list = lists[at->second];
    const std::string privilege = record.privilege_type == "ALL" ? "all" : record.privilege_type;
    list.entries.push_back({record.grantee, {privilege}, record.kind == "a", record.is_grantable});
  }
  std::vector<DefaultPrivilegeRecord> finished;
  for (const auto& [list, entries] : lists) {
    const std::vector<AclItem> built_in = default_acl(list->objtype[0], list->for_role, maintain);
    auto add = [&](const AclItem& item, const char* kind) {
      finished.push_back({list->schema, list->for_role, list->objtype, item.grantee, item.privilege_type,
                          kind, item.is_grantable});
    };
    for (const AclItem& item :
         replay_privileges(role_wide ? built_in : std::vector<AclItem>(), entries, built_in))
      add(item, "a");
    for (const AclItem& item : built_in) add(item, "d");
  }
  records = std::move(finished);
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
      for (const OperatorDef& op : model_.operators)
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
      if (calls && is_punctuation(tokens, k + 3, "(") && model_.functions.contains(key))
        found.emplace_back(Kind::Routine, std::move(key));
      else if (model_.tables.contains(key) || model_.types.contains(key) || model_.domains.contains(key))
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
          if (name.schema && model_.functions.contains(key))
            needs.emplace_back(Kind::Routine, std::move(key));
        }
        if (op->leftarg) add(*op->leftarg, false);
        if (op->rightarg) add(*op->rightarg, false);
      }
      return needs;
    }
    if (node.first == Kind::Routine) {
      auto overloads = model_.functions.find(node.second);
      if (overloads == model_.functions.end()) return needs;
      // the types of its arguments and result and, in a body of SQL statements (not a quoted
      // one), what the body calls, applies and names
      for (const RoutineDef& routine : overloads->second) add(routine.definition, true);
      return needs;
    }
    if (auto table = model_.tables.find(node.second); table != model_.tables.end()) {
      for (const ColumnDef& column : table->second.columns) add(column.data_type, false);
      for (const CheckConstraintDef& check : table->second.check_constraints) add(check.definition, true);
      if (auto group = model_.foreign_keys.find(node.second); group != model_.foreign_keys.end())
        for (const CheckConstraintDef& check : group->second.checks) add(check.definition, true);
    }
    if (auto type = model_.types.find(node.second); type != model_.types.end()) {
      if (const auto* composite = std::get_if<CompositeType>(&type->second.body))
        for (const CompositeAttribute& attribute : composite->attributes) add(attribute.type, false);
      if (const auto* range = std::get_if<RangeType>(&type->second.body)) add(range->subtype, false);
    }
    if (auto domain = model_.domains.find(node.second); domain != model_.domains.end())
      add(domain->second.base_type, false);
    return needs;
  }

  const DumpModel& model_;
  std::optional<std::map<DumpKey, std::vector<const OperatorDef*>>> operators_;
};

// The checks that need objects that need their table, whether valid or not: their table's file
// and those objects' would need each other, so each is the foreign-key file's, added once the
// objects are made, as the live extraction finds it. (pg_dump adds a valid one apart only
// then; one not valid or not enforced it adds apart in every case.)
void finish_checks_needing_their_tables(DumpModel& model) {
  CheckNeeds needs(model);
  std::vector<std::pair<DumpKey, std::string>> moving;  // (table, check name)
  for (const auto& [key, table] : model.tables)
    for (const CheckConstraintDef& check : table.check_constraints)
      if (needs.needs_its_table(key, check.definition)) moving.emplace_back(key, check.name);
  for (const auto& [key, name] : moving) {
    TableDef& table = model.tables.at(key);
    auto check = std::find_if(table.check_constraints.begin(), table.check_constraints.end(),
                              [&](const CheckConstraintDef& c) { return c.name == name; });
    TableForeignKeys& group = model.foreign_keys[key];
    group.schema = key.first;
    group.table = key.second;
    auto at = std::lower_bound(group.checks.begin(), group.checks.end(), name,
                               [](const CheckConstraintDef& c, const std::string& n) { return c.name < n; });
    group.checks.insert(at, std::move(*check));
    table.check_constraints.erase(check);
  }
}

}  // namespace

void finish_dump_tree(DumpModel& model) {
  const bool maintain = !model.server_major || *model.server_major >= 17;
  if (model.orders_at_finish) order_model_lists(model);
  finish_privileges(model);
  finish_default_privileges(model.default_privileges_in_schema, false, maintain);
  finish_default_privileges(model.default_privileges_role_wide, true, maintain);
  finish_partitioned_indexes(model);
  finish_partitions(model);
  finish_checks_needing_their_tables(model);
  finish_foreign_keys(model);
  finish_overloads(model);
  finish_check_columns(model);
  finish_shared_constraint_names(model);
  // The definitions served the statements that named what the dump had defined; the finished
  // model is only read.
  if (model.orders_at_finish) model.definitions.clear();
}

}  // namespace kt
