// Finishing the tables of a dump: a partition keeps only the checks and column defaults that are
// its own, as the live extraction reads them, where pg_dump repeats its parent's.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dump/finish.h"

namespace kt {
namespace {

// A table of integer columns, each with the default given (absent: none), and the checks named.
TableDef table(std::string name, std::optional<std::string> parent,
               std::vector<std::pair<std::string, std::optional<std::string>>> columns,
               std::vector<std::string> checks) {
  TableDef def;
  def.schema = "s";
  def.name = std::move(name);
  def.parent_table = std::move(parent);
  def.is_partition = def.parent_table.has_value();
  def.has_local_primary_key = true;
  for (auto& [column_name, default_expr] : columns) {
    ColumnDef column;
    column.name = std::move(column_name);
    column.data_type = "integer";
    column.default_expr = std::move(default_expr);
    def.columns.push_back(std::move(column));
  }
  for (std::string& check : checks)
    def.check_constraints.push_back({std::move(check), "CHECK ((n > 0))", {}});
  return def;
}

std::vector<std::string> check_names(const TableDef& def) {
  std::vector<std::string> names;
  for (const CheckConstraintDef& check : def.check_constraints) names.push_back(check.name);
  return names;
}

std::map<std::string, std::optional<std::string>> defaults(const TableDef& def) {
  std::map<std::string, std::optional<std::string>> found;
  for (const ColumnDef& column : def.columns) found[column.name] = column.default_expr;
  return found;
}

TEST(FinishTables, PartitionsKeepTheChecksAndDefaultsOfTheirOwn) {
  const std::optional<std::string> none;
  const std::string dropped(kDroppedDefault);
  DumpModel model;
  auto add = [&](TableDef def) { model.tables[{def.schema, def.name}] = std::move(def); };
  // The statements of pg_dump: every partition a table of its own with its parent's checks
  // and defaults repeated, DEFAULT NULL where the parent has a default the partition lacks.
  add(table("p", none, {{"id", none}, {"status", "'new'::text"}, {"n", "0"}}, {"p_n_check", "p_nv"}));
  add(table("p_1", "s.p", {{"id", none}, {"status", "'old'::text"}, {"n", "0"}}, {"p_1_own", "p_n_check"}));
  add(table("p_2", "s.p", {{"id", none}, {"status", dropped}, {"n", "0"}}, {"p_2_own", "p_n_check"}));
  add(table("p_2a", "s.p_2", {{"id", none}, {"status", none}, {"n", "1"}}, {"p_n_check"}));
  // Sorts before its partition: what it hands on is taken before it loses its parent's part.
  add(table("p_3", "s.p", {{"id", none}, {"status", "'new'::text"}, {"n", "0"}}, {"p_n_check", "p_nv"}));
  add(table("p_3a", "s.p_3", {{"id", "7"}, {"status", "'new'::text"}, {"n", "3"}},
            {"p_3a_own", "p_n_check", "p_nv"}));
  // A parent the dump does not hold: nothing is known to be inherited.
  add(table("orphan", "s.gone", {{"id", dropped}, {"n", "0"}}, {"p_n_check"}));
  // A table of plain inheritance is never a partition in a dump; a table without a parent
  // keeps everything.
  add(table("plain", none, {{"id", "1"}}, {"p_n_check"}));

  finish_dump_tree(model);

  struct Expected {
    std::string table;
    std::vector<std::string> checks;
    std::map<std::string, std::optional<std::string>> defaults;
  };
  const Expected expected[] = {
      {"p", {"p_n_check", "p_nv"}, {{"id", none}, {"status", "'new'::text"}, {"n", "0"}}},
      {"p_1", {"p_1_own"}, {{"id", none}, {"status", "'old'::text"}, {"n", none}}},
      {"p_2", {"p_2_own"}, {{"id", none}, {"status", dropped}, {"n", none}}},
      // The parent's DEFAULT NULL is no default to lack.
      {"p_2a", {}, {{"id", none}, {"status", none}, {"n", "1"}}},
      {"p_3", {}, {{"id", none}, {"status", none}, {"n", none}}},
      {"p_3a", {"p_3a_own"}, {{"id", "7"}, {"status", none}, {"n", "3"}}},
      {"orphan", {"p_n_check"}, {{"id", dropped}, {"n", "0"}}},
      {"plain", {"p_n_check"}, {{"id", "1"}}},
  };
  for (const Expected& e : expected) {
    const TableDef& def = model.tables.at({"s", e.table});
    EXPECT_EQ(check_names(def), e.checks) << e.table;
    EXPECT_EQ(defaults(def), e.defaults) << e.table;
  }
}

}  // namespace
}  // namespace kt
