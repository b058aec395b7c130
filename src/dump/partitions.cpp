#include "dump/partitions.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "catalog/foreign_keys.h"
#include "catalog/index_names.h"
#include "catalog/indexes.h"
#include "catalog/tables.h"
#include "dump/kinds/foreign_keys.h"
#include "dump/kinds/indexes.h"
#include "dump/kinds/tables.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {

namespace {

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
    if (model.tables().contains(parent_key)) below_another.insert(child_key);
  }
  std::vector<DumpKey> pending;  // parents whose partitions are still to be given theirs
  for (const auto& [parent_key, _] : partitions)
    if (!below_another.contains(parent_key)) pending.push_back(parent_key);
  while (!pending.empty()) {
    const DumpKey parent_key = std::move(pending.back());
    pending.pop_back();
    auto parent = model.tables().find(parent_key);
    auto below = partitions.find(parent_key);
    if (parent == model.tables().end() || below == partitions.end()) continue;
    for (const DumpKey& child_key : below->second) {
      auto child = model.tables().find(child_key);
      if (child == model.tables().end()) continue;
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

}  // namespace

// The name of a column's NOT NULL constraint: its own, else the one the server gives it.
std::string not_null_name_of(const TableDef& table, const ColumnDef& column) {
  return column.not_null_name.value_or(default_not_null_name(table.name, column.name));
}

// Partition children against their parents.
void finish_partitions(DumpModel& model) {
  std::vector<std::pair<DumpKey, DumpKey>> children;  // (child, parent)
  for (const auto& [key, table] : model.tables()) {
    if (!table.parent_table) continue;
    QualifiedName parent = split_qualified(*table.parent_table);
    if (!parent.schema) continue;
    children.emplace_back(key, DumpKey{*parent.schema, parent.name});
  }
  // A partition's NOT NULL that is not valid is its own when the dump adds it to the partition
  // (pg_dump writes none the partition only takes from its parent): marked before the
  // partitions are given those of their parents.
  for (const auto& [child_key, _] : children)
    for (ColumnDef& column : model.tables().at(child_key).columns)
      column.not_null_own_too = column.not_null && !column.not_null_valid;
  inherit_invalid_not_nulls(model, children);
  // Taken before any partition changes: a partition that is a parent in turn hands on all it
  // declares, what it takes from its own parent included.
  std::map<DumpKey, ParentDeclarations> declared;
  for (const auto& [child_key, parent_key] : children) {
    auto parent = model.tables().find(parent_key);
    if (parent == model.tables().end() || declared.contains(parent_key)) continue;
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
  for (const auto& [_, group] : model.foreign_keys())
    for (const ExclusionConstraintDef& exclusion : group.exclusions)
      exclusions_added_apart.emplace(group.schema, exclusion.name);
  for (const auto& [child_key, parent_key] : children) {
    bool own_key = true;
    if (auto parent = model.tables().find(parent_key); parent != model.tables().end())
      own_key = parent->second.primary_key.empty();
    auto child = model.tables().find(child_key);
    if (child == model.tables().end()) continue;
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

namespace {

// The indexes that ALTER INDEX … ATTACH PARTITION attached to a partitioned table's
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
    const bool any_partitioned = std::any_of(model_.tables().begin(), model_.tables().end(),
                                             [](const auto& entry) { return entry.second.is_partitioned; });
    if (any_partitioned || !model_.attached_indexes.empty())
      for (auto& [key, group] : model_.indexes()) settle(key, group);
    std::erase_if(model_.indexes(), [](const auto& entry) { return entry.second.indexes.empty(); });
    if (any_partitioned) settle_exclusions();
    if (!model_.attached_indexes.empty()) take_apart_indexes();
  }

 private:
  void settle(const DumpKey& key, TableIndexes& group) {
    const bool partitioned = [&] {
      auto table = model_.tables().find(key);
      return table != model_.tables().end() && table->second.is_partitioned;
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
    for (const auto& [key, table] : model_.tables())
      if (table.is_partitioned)
        for (const ExclusionConstraintDef& exclusion : table.exclusion_constraints)
          if (!valid(DumpKey{key.first, exclusion.name})) moving.emplace_back(key, exclusion.name);
    for (const auto& [key, name] : moving) {
      auto& exclusions = model_.tables().at(key).exclusion_constraints;
      auto exclusion = std::find_if(exclusions.begin(), exclusions.end(),
                                    [&](const ExclusionConstraintDef& e) { return e.name == name; });
      TableForeignKeys& group = model_.foreign_keys()[key];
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
    for (auto& [key, group] : model_.indexes())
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
    for (const auto& [key, group] : model_.indexes())
      for (const IndexDef& index : group.indexes) owners_.emplace(DumpKey{group.schema, index.name}, key);
    for (const auto& [key, table] : model_.tables()) {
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

}  // namespace

void finish_partitioned_indexes(DumpModel& model) {
  PartitionedIndexes(model).settle();
}

}  // namespace kt
