// The dedicated extension schemas of a dump: extension schemas that none of the dump's own
// objects use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/extension_schemas.h"
#include "dump/registry.h"

namespace kt {
namespace {

using Names = std::vector<std::string>;

DumpModel with_extensions(std::vector<ExtensionDef> extensions) {
  DumpModel model;
  model.extensions() = std::move(extensions);
  return model;
}

TEST(DumpCoreExtensionSchemas, SchemasWithoutOwnObjectsAreDedicated) {
  // Each kind of object that counts as a use of its schema.
  struct Case {
    std::string kind;
    void (*add)(DumpModel&);
  };
  static const DumpKey k{"ext", "x"};
  const std::vector<Case> uses = {
      {"type", [](DumpModel& m) { m.types()[k] = TypeDef{}; }},
      {"domain", [](DumpModel& m) { m.domains()[k] = DomainDef{}; }},
      {"sequence", [](DumpModel& m) { m.sequences()[k] = SequenceDef{}; }},
      {"table", [](DumpModel& m) { m.tables()[k] = TableDef{}; }},
      {"view", [](DumpModel& m) { m.views()[k] = ViewDef{}; }},
      {"materialized view", [](DumpModel& m) { m.materialized_views()[k] = ViewDef{}; }},
      {"function", [](DumpModel& m) { m.functions()[k] = {RoutineDef{}}; }},
      {"procedure", [](DumpModel& m) { m.procedures()[k] = {RoutineDef{}}; }},
      {"aggregate", [](DumpModel& m) { m.aggregates()[k] = {AggregateDef{}}; }},
      {"collation", [](DumpModel& m) { m.collations()[k] = CollationDef{}; }},
      {"text search dictionary", [](DumpModel& m) { m.ts_dictionaries()[k] = TsDictionaryDef{}; }},
      {"text search configuration", [](DumpModel& m) { m.ts_configurations()[k] = TsConfigurationDef{}; }},
  };
  for (const auto& use : uses) {
    DumpModel model = with_extensions({{"hstore", "ext"}});
    use.add(model);
    EXPECT_EQ(dump_extension_schemas(model), Names{}) << use.kind;
  }

  // Objects that do not count: operators, casts, statistics, per-table groups, policies, rules,
  // default privileges and the schema record itself.
  DumpModel model = with_extensions({{"hstore", "ext"}});
  model.schemas()["ext"].name = "ext";
  model.operators().emplace_back().schema = "ext";
  model.casts().emplace_back().source_schema = "ext";
  model.statistics()[k].schema = "ext";
  model.indexes()[k].schema = "ext";
  model.triggers()[k].schema = "ext";
  model.foreign_keys()[k].schema = "ext";
  model.policies().emplace_back().schema = "ext";
  model.rules().emplace_back().schema = "ext";
  model.default_privileges_in_schema().emplace_back().schema = "ext";
  EXPECT_EQ(dump_extension_schemas(model), Names{"ext"});
}

TEST(DumpCoreExtensionSchemas, OnePerExtensionInListOrder) {
  DumpModel model = with_extensions({{"btree_gist", "shared"},
                                     {"citext", "public"},
                                     {"hstore", "shared"},
                                     {"pg_trgm", "app"},
                                     {"uuid-ossp", "Shared"}});
  model.tables()[{"app", "t"}] = TableDef{};
  // public is treated like any other schema; repeats are kept for the caller to remove; names
  // compare byte for byte.
  EXPECT_EQ(dump_extension_schemas(model), (Names{"shared", "public", "shared", "Shared"}));
}

TEST(DumpCoreExtensionSchemas, NoExtensionsNoSchemas) {
  DumpModel model;
  model.tables()[{"public", "t"}] = TableDef{};
  EXPECT_EQ(dump_extension_schemas(model), Names{});
  EXPECT_EQ(dump_extension_schemas(DumpModel{}), Names{});
}

TEST(DumpCoreExtensionSchemas, SchemasNotInTheUsedList) {
  const std::vector<ExtensionDef> extensions = {{"a", "x"}, {"b", "y"}, {"c", "x"}};
  EXPECT_EQ(schemas_not_in(extensions, {"y"}), (Names{"x", "x"}));
  EXPECT_EQ(schemas_not_in(extensions, {"x", "y"}), Names{});
  EXPECT_EQ(schemas_not_in(extensions, {}), (Names{"x", "y", "x"}));
}

}  // namespace
}  // namespace kt
