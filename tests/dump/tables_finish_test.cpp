// Finishing the tables of a dump: a partition keeps only the checks, exclusion constraints,
// column defaults, column storage and compression and NOT NULL constraints that are its own, as
// the live extraction reads them, where pg_dump repeats its parent's.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dump/finish.h"
#include "dump/registry.h"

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
  auto add = [&](TableDef def) { model.tables()[{def.schema, def.name}] = std::move(def); };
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
    const TableDef& def = model.tables().at({"s", e.table});
    EXPECT_EQ(check_names(def), e.checks) << e.table;
    EXPECT_EQ(defaults(def), e.defaults) << e.table;
  }
}

// A column's storage and compression, absent for the default.
struct ColumnSettings {
  std::optional<std::string> storage;
  std::optional<std::string> compression;

  bool operator==(const ColumnSettings&) const = default;
};

// A table of text columns with the settings given, and the exclusion constraints given as
// (name, definition).
TableDef settings_table(std::string name, std::optional<std::string> parent,
                        std::vector<std::pair<std::string, ColumnSettings>> columns,
                        std::vector<std::pair<std::string, std::string>> exclusions) {
  TableDef def = table(std::move(name), std::move(parent), {}, {});
  for (auto& [column_name, settings] : columns) {
    ColumnDef column;
    column.name = std::move(column_name);
    column.data_type = "text";
    column.storage = std::move(settings.storage);
    column.compression = std::move(settings.compression);
    def.columns.push_back(std::move(column));
  }
  for (auto& [exclusion_name, definition] : exclusions)
    def.exclusion_constraints.push_back({std::move(exclusion_name), std::move(definition)});
  return def;
}

TEST(FinishTables, PartitionsKeepTheExclusionsAndColumnSettingsOfTheirOwn) {
  const std::optional<std::string> none;
  const std::string server_default(kDefaultSetting);
  const std::string by_id = "EXCLUDE USING btree (id WITH =)";
  const std::string by_during = "EXCLUDE USING gist (during WITH &&)";
  DumpModel model;
  auto add = [&](TableDef def) { model.tables()[{def.schema, def.name}] = std::move(def); };
  // pg_dump repeats on every partition the storage and compression that `partition of` gives
  // it, and adds the exclusion constraints it inherits as its own, attaching their indexes to
  // their parents'.
  auto attach = [&](std::string index, std::string parent_index) {
    model.attached_indexes[{"s", std::move(index)}] = {"s", std::move(parent_index)};
  };
  attach("p_1_id_excl", "p_id_excl");
  attach("p_2_id_excl", "p_id_excl");
  attach("p_2a_id_excl", "p_2_id_excl");
  attach("p_2a_during_excl", "p_2_own");
  attach("p_3_id_excl", "p_id_excl");
  add(settings_table("p", none, {{"id", {}}, {"body", {"external", "pglz"}}, {"note", {}}},
                     {{"p_id_excl", by_id}}));
  add(settings_table("p_1", "s.p", {{"id", {}}, {"body", {"external", "pglz"}}, {"note", {}}},
                     {{"p_1_id_excl", by_id}}));
  add(settings_table("p_2", "s.p",
                     {{"id", {"main", none}}, {"body", {none, "pglz"}}, {"note", {"main", "lz4"}}},
                     {{"p_2_id_excl", by_id}, {"p_2_own", by_during}}));
  // One level further down it compares with the middle level as the dump has it.
  add(settings_table("p_2a", "s.p_2", {{"id", {"main", none}}, {"body", {none, "pglz"}}, {"note", {}}},
                     {{"p_2a_id_excl", by_id}, {"p_2a_during_excl", by_during}}));
  // Attached with one of its own equal to the parent's, it has both: the one whose index is
  // attached is the parent's.
  add(settings_table("p_3", "s.p", {{"id", {}}}, {{"p_3_id_excl", by_id}, {"p_3_mine", by_id}}));
  // A parent the dump does not hold: all stays.
  add(settings_table("orphan", "s.gone", {{"body", {"external", "pglz"}}}, {{"orphan_id_excl", by_id}}));
  add(settings_table("plain", none, {{"body", {"external", "pglz"}}}, {{"plain_id_excl", by_id}}));

  finish_dump_tree(model);

  struct Expected {
    std::string table;
    std::vector<std::string> exclusions;
    std::map<std::string, ColumnSettings> settings;
  };
  const Expected expected[] = {
      {"p", {"p_id_excl"}, {{"id", {}}, {"body", {"external", "pglz"}}, {"note", {}}}},
      {"p_1", {}, {{"id", {}}, {"body", {}}, {"note", {}}}},
      {"p_2",
       {"p_2_own"},
       {{"id", {"main", none}}, {"body", {server_default, none}}, {"note", {"main", "lz4"}}}},
      {"p_2a", {}, {{"id", {}}, {"body", {}}, {"note", {server_default, server_default}}}},
      {"p_3", {"p_3_mine"}, {{"id", {}}}},
      {"orphan", {"orphan_id_excl"}, {{"body", {"external", "pglz"}}}},
      {"plain", {"plain_id_excl"}, {{"body", {"external", "pglz"}}}},
  };
  for (const Expected& e : expected) {
    const TableDef& def = model.tables().at({"s", e.table});
    std::vector<std::string> exclusions;
    for (const ExclusionConstraintDef& exclusion : def.exclusion_constraints)
      exclusions.push_back(exclusion.name);
    EXPECT_EQ(exclusions, e.exclusions) << e.table;
    std::map<std::string, ColumnSettings> settings;
    for (const ColumnDef& column : def.columns) settings[column.name] = {column.storage, column.compression};
    EXPECT_EQ(settings, e.settings) << e.table;
  }
}

// A partitioned table's exclusion constraint that not every partition's index is attached to
// (pg_dump adds each ON ONLY the table) goes to the table's foreign-key file; the partitions
// keep theirs that are not attached, even of the same definition.
TEST(FinishTables, AnExclusionNotEveryPartitionHasGoesToTheForeignKeyFile) {
  const std::string by_id = "EXCLUDE USING btree (id WITH =)";
  DumpModel model;
  auto add = [&](TableDef def, bool partitioned) {
    def.is_partitioned = partitioned;
    model.tables()[{def.schema, def.name}] = std::move(def);
  };
  add(settings_table("w", std::nullopt, {{"id", {}}}, {{"w_id_excl", by_id}, {"w_whole", by_id}}), true);
  add(settings_table("w_1", "\"s\".\"w\"", {{"id", {}}}, {{"w_1_own", by_id}, {"w_1_whole", by_id}}), false);
  add(settings_table("w_2", "\"s\".\"w\"", {{"id", {}}}, {{"w_2_whole", by_id}}), false);
  model.attached_indexes[{"s", "w_1_whole"}] = {"s", "w_whole"};
  model.attached_indexes[{"s", "w_2_whole"}] = {"s", "w_whole"};

  finish_dump_tree(model);

  auto names = [](const std::vector<ExclusionConstraintDef>& exclusions) {
    std::vector<std::string> found;
    for (const ExclusionConstraintDef& exclusion : exclusions) found.push_back(exclusion.name);
    return found;
  };
  EXPECT_EQ(names(model.tables().at({"s", "w"}).exclusion_constraints), std::vector<std::string>{"w_whole"});
  ASSERT_TRUE(model.foreign_keys().contains({"s", "w"}));
  EXPECT_EQ(names(model.foreign_keys().at({"s", "w"}).exclusions), std::vector<std::string>{"w_id_excl"});
  EXPECT_EQ(names(model.tables().at({"s", "w_1"}).exclusion_constraints), std::vector<std::string>{"w_1_own"});
  EXPECT_TRUE(model.tables().at({"s", "w_2"}).exclusion_constraints.empty());
}

// A column's NOT NULL constraint as a text: "-" without one; else "not null", then the name,
// " not valid", " no inherit" and " own too" as the record has them.
std::string not_null_text(const ColumnDef& column) {
  if (!column.not_null) return "-";
  return "not null" + (column.not_null_name ? " " + *column.not_null_name : std::string()) +
         (column.not_null_valid ? "" : " not valid") + (column.not_null_no_inherit ? " no inherit" : "") +
         (column.not_null_own_too ? " own too" : "");
}

// A table of integer columns with the NOT NULL constraints given as (column, name, valid,
// no inherit); the other columns are nullable.
struct NotNull {
  std::string column;
  std::optional<std::string> name;
  bool valid = true;
  bool no_inherit = false;
};

TableDef not_null_table(std::string name, std::optional<std::string> parent, std::vector<std::string> columns,
                        std::vector<NotNull> not_nulls) {
  TableDef def = table(std::move(name), std::move(parent), {}, {});
  for (std::string& column_name : columns) {
    ColumnDef column;
    column.name = std::move(column_name);
    column.data_type = "integer";
    for (const NotNull& not_null : not_nulls) {
      if (not_null.column != column.name) continue;
      column.not_null = true;
      column.not_null_name = not_null.name;
      column.not_null_valid = not_null.valid;
      column.not_null_no_inherit = not_null.no_inherit;
    }
    def.columns.push_back(std::move(column));
  }
  return def;
}

// Expects the `not_null_text` of every column of each table named, in column order.
void expect_not_null_texts(const DumpModel& model,
                           const std::map<std::string, std::vector<std::string>>& expected) {
  for (const auto& [name, texts] : expected) {
    std::vector<std::string> found;
    for (const ColumnDef& column : model.tables().at({"s", name}).columns)
      found.push_back(not_null_text(column));
    EXPECT_EQ(found, texts) << name;
  }
}

TEST(FinishTables, PartitionsKeepTheNotNullConstraintsOfTheirOwn) {
  const std::optional<std::string> none;
  DumpModel model;
  auto add = [&](TableDef def) { model.tables()[{def.schema, def.name}] = std::move(def); };
  // pg_dump repeats on every partition the NOT NULL of its parent's columns (pg_dump 18 under the
  // parent's constraint name) beside those of its own, which a column its parent leaves
  // nullable may have: valid or not, named or not, marked NO INHERIT or not.
  add(not_null_table("p", none, {"id", "a", "b"}, {{"id", none}}));
  add(not_null_table("p_1", "s.p", {"id", "a", "b"},
                     {{"id", "p_id_not_null"}, {"a", none}, {"b", "own_b", true, true}}));
  add(not_null_table("p_2", "s.p", {"id", "a", "b"}, {{"id", none}, {"a", "p_2_late", false}}));
  // One level further down it compares with the middle level as the dump has it: the NOT NULL
  // of p_2's own is p_2a's parent's.
  add(not_null_table("p_2a", "s.p_2", {"id", "a", "b"}, {{"id", none}, {"a", "p_2_late"}, {"b", none}}));
  // A parent the dump does not hold, and no parent at all: all stays.
  add(not_null_table("orphan", "s.gone", {"id", "a"}, {{"id", "p_id_not_null"}, {"a", none}}));
  add(not_null_table("plain", none, {"id"}, {{"id", "own", false, true}}));

  finish_dump_tree(model);

  const std::map<std::string, std::vector<std::string>> expected = {
      {"p", {"not null", "-", "-"}},
      {"p_1", {"-", "not null", "not null own_b no inherit"}},
      {"p_2", {"-", "not null p_2_late not valid", "-"}},
      {"p_2a", {"-", "-", "not null"}},
      {"orphan", {"not null p_id_not_null", "not null"}},
      {"plain", {"not null own not valid no inherit"}},
  };
  expect_not_null_texts(model, expected);
}

// A dump of PostgreSQL 18 adds to a partition only the NOT NULL not valid that the partition
// holds as its own: where its parent has one on the column, the partition's is its parent's
// too. One the partition takes from its parent, at any level, is not its own.
TEST(FinishTables, APartitionsOwnNotNullNotValidIsItsParentsTooWhereTheParentHasOne) {
  const std::optional<std::string> none;
  DumpModel model;
  model.server_major = 18;
  auto add = [&](TableDef def) { model.tables()[{def.schema, def.name}] = std::move(def); };
  add(not_null_table("q", none, {"a", "b"}, {{"a", "q_a", false}}));
  add(not_null_table("q_1", "s.q", {"a", "b"}, {{"a", "q_1_a", false}, {"b", "q_1_b", false}}));
  add(not_null_table("q_2", "s.q", {"a", "b"}, {{"a", "q_a", false}}));
  add(not_null_table("q_3", "s.q", {"a", "b"}, {}));
  // a middle level that takes the top's, and a partition of it with its own
  add(not_null_table("q_4", "s.q", {"a", "b"}, {}));
  add(not_null_table("q_4a", "s.q_4", {"a", "b"}, {{"a", "q_4a_a", false}}));

  finish_dump_tree(model);

  const std::map<std::string, std::vector<std::string>> expected = {
      {"q", {"not null q_a not valid", "-"}},
      {"q_1", {"not null q_1_a not valid own too", "not null q_1_b not valid"}},
      {"q_2", {"not null q_a not valid own too", "-"}},
      {"q_3", {"not null q_a not valid", "-"}},
      {"q_4", {"not null q_a not valid", "-"}},
      {"q_4a", {"not null q_4a_a not valid own too", "-"}},
  };
  expect_not_null_texts(model, expected);
}

}  // namespace
}  // namespace kt
