// A hand-built dump model holding one or more records of every kind that a decoration statement
// can name, and a whole-model comparison, for the tests of the decoration parsers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "dump/model.h"
#include "dump/reader.h"
#include "dump/registry.h"

namespace kt::decor_test {

inline RoutineDef routine(std::string schema, std::string name, std::vector<std::string> arg_types) {
  RoutineDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.arg_types = std::move(arg_types);
  return def;
}

inline AggregateDef aggregate(std::string schema, std::string name, std::vector<std::string> arg_types) {
  AggregateDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.arg_types = std::move(arg_types);
  return def;
}

inline OperatorDef op(std::string schema, std::string symbol, std::optional<std::string> left,
                      std::optional<std::string> right) {
  OperatorDef def;
  def.schema = std::move(schema);
  def.name = std::move(symbol);
  def.leftarg = std::move(left);
  def.rightarg = std::move(right);
  return def;
}

template <class Def>
Def named(std::string schema, std::string name) {
  Def def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  return def;
}

// The model the tests decorate:
// - schemas app and `Odd "S"`; extension hstore in ext;
// - types app.mood (enum) and app.address (composite); domain app.posint;
// - sequence app.seq; tables app.orders (identity column id) and app.shared;
//   views app.shared (hidden behind the table) and app.v; materialized views app.v (hidden
//   behind the view) and app.mv; table `Odd "S"`.`Mixed Case` in schema `Odd "S"`;
// - functions app.f(integer), app.f(integer, text), app.f(); procedure app.p(text, bigint);
//   function app.g(integer); aggregates app.agg(integer), app.cnt() and app.g(text);
// - operators app.=== (integer, integer) then app.=== (bigint, bigint);
// - cast integer -> app.mood; collation, statistics, text search dictionary and configuration app.c / app.st / app.d / app.cfg;
// - rule app.orders r; indexes app.orders: idx, other, idx; app.shared: idx2; `Odd "S"`.t: idx;
//   triggers app.orders: t, u, t; policies app.orders p, app.shared p, app.orders q.
inline DumpModel sample_model() {
  DumpModel m;
  SchemaDef app;
  app.name = "app";
  m.schemas()["app"] = app;
  SchemaDef odd;
  odd.name = "Odd \"S\"";
  m.schemas()[odd.name] = odd;
  m.extensions() = {ExtensionDef{"hstore", "ext"}};

  TypeDef mood = named<TypeDef>("app", "mood");
  mood.body = EnumType{{"sad", "happy"}};
  m.types()[{"app", "mood"}] = mood;
  TypeDef address = named<TypeDef>("app", "address");
  address.body = CompositeType{{{"street", "text"}}};
  m.types()[{"app", "address"}] = address;
  DomainDef posint = named<DomainDef>("app", "posint");
  posint.base_type = "integer";
  m.domains()[{"app", "posint"}] = posint;

  m.sequences()[{"app", "seq"}] = named<SequenceDef>("app", "seq");
  TableDef orders = named<TableDef>("app", "orders");
  ColumnDef id;
  id.name = "id";
  id.data_type = "integer";
  id.generation = generation::Identity{true};
  ColumnDef total;
  total.name = "total";
  total.data_type = "numeric";
  orders.columns = {id, total};
  m.tables()[{"app", "orders"}] = orders;
  m.tables()[{"app", "shared"}] = named<TableDef>("app", "shared");
  m.tables()[{"Odd \"S\"", "Mixed Case"}] = named<TableDef>("Odd \"S\"", "Mixed Case");
  m.views()[{"app", "shared"}] = named<ViewDef>("app", "shared");
  m.views()[{"app", "v"}] = named<ViewDef>("app", "v");
  m.materialized_views()[{"app", "v"}] = named<ViewDef>("app", "v");
  m.materialized_views()[{"app", "mv"}] = named<ViewDef>("app", "mv");

  m.functions()[{"app", "f"}] = {routine("app", "f", {"integer"}), routine("app", "f", {"integer", "text"}),
                               routine("app", "f", {})};
  m.functions()[{"app", "g"}] = {routine("app", "g", {"integer"})};
  m.procedures()[{"app", "p"}] = {routine("app", "p", {"text", "bigint"})};
  m.aggregates()[{"app", "agg"}] = {aggregate("app", "agg", {"integer"})};
  m.aggregates()[{"app", "cnt"}] = {aggregate("app", "cnt", {})};
  m.aggregates()[{"app", "g"}] = {aggregate("app", "g", {"text"})};

  m.operators() = {op("app", "===", "integer", "integer"), op("app", "===", "bigint", "bigint")};
  m.casts() = {CastDef{"pg_catalog", "int4", "app", "mood", "i", "e", {}, {}}};
  m.collations()[{"app", "c"}] = named<CollationDef>("app", "c");
  m.statistics()[{"app", "st"}] = named<StatisticsDef>("app", "st");
  m.ts_dictionaries()[{"app", "d"}] = named<TsDictionaryDef>("app", "d");
  m.ts_configurations()[{"app", "cfg"}] = named<TsConfigurationDef>("app", "cfg");

  RuleDef rule;
  rule.schema = "app";
  rule.table = "orders";
  rule.name = "r";
  m.rules() = {rule};
  m.indexes()[{"app", "orders"}] = TableIndexes{"app",
                                              "orders",
                                              {{"idx", "CREATE INDEX idx", {}},
                                               {"other", "CREATE INDEX other", {}},
                                               {"idx", "CREATE INDEX idx ON x", {}}}};
  m.indexes()[{"app", "shared"}] = TableIndexes{"app", "shared", {{"idx2", "CREATE INDEX idx2", {}}}};
  m.indexes()[{"Odd \"S\"", "t"}] = TableIndexes{"Odd \"S\"", "t", {{"idx", "CREATE INDEX idx", {}}}};
  m.triggers()[{"app", "orders"}] = TableTriggers{
      "app",
      "orders",
      {{"t", "CREATE TRIGGER t", {}}, {"u", "CREATE TRIGGER u", {}}, {"t", "CREATE TRIGGER t2", {}}}};
  for (const auto& [table, name] : {std::pair{"orders", "p"}, {"shared", "p"}, {"orders", "q"}}) {
    PolicyDef policy;
    policy.schema = "app";
    policy.table = table;
    policy.name = name;
    policy.command = "*";
    m.policies().push_back(policy);
  }
  return m;
}

// The name of the first field in which the two models differ; empty when they are equal.
inline std::string model_difference(const DumpModel& a, const DumpModel& b) {
#define KT_DECOR_FIELD(field) \
  if (!(a.field() == b.field())) return #field;
#define KT_DECOR_STATE(field) \
  if (!(a.field == b.field)) return #field;
  KT_DECOR_FIELD(extensions)
  KT_DECOR_FIELD(operators)
  KT_DECOR_FIELD(casts)
  KT_DECOR_FIELD(policies)
  KT_DECOR_FIELD(rules)
  KT_DECOR_FIELD(default_privileges_in_schema)
  KT_DECOR_FIELD(default_privileges_role_wide)
  KT_DECOR_FIELD(schemas)
  KT_DECOR_FIELD(types)
  KT_DECOR_FIELD(domains)
  KT_DECOR_FIELD(sequences)
  KT_DECOR_FIELD(tables)
  KT_DECOR_FIELD(views)
  KT_DECOR_FIELD(materialized_views)
  KT_DECOR_FIELD(functions)
  KT_DECOR_FIELD(procedures)
  KT_DECOR_FIELD(aggregates)
  KT_DECOR_FIELD(collations)
  KT_DECOR_FIELD(statistics)
  KT_DECOR_FIELD(indexes)
  KT_DECOR_FIELD(triggers)
  KT_DECOR_FIELD(foreign_keys)
  KT_DECOR_FIELD(ts_dictionaries)
  KT_DECOR_FIELD(ts_configurations)
  KT_DECOR_STATE(data_statements_skipped)
  KT_DECOR_STATE(skipped_objects)
#undef KT_DECOR_FIELD
#undef KT_DECOR_STATE
  return {};
}

// The statement as the dump reader would hand it over.
inline DumpStatement stmt(std::string text) {
  return DumpStatement{std::move(text), 1};
}

// The message chain of a failed result, joined; "ok" for success.
inline std::string outcome(const Result<void>& result) {
  return result ? "ok" : result.error().one_line();
}

using Parser = Result<void> (*)(DumpModel&, const DumpStatement&);

// A statement that succeeds, and what it changes in the sample model (nothing when `change` is
// empty).
struct Applies {
  std::string statement;
  std::function<void(DumpModel&)> change;
};

// A statement that fails with `message` and leaves the sample model as it was.
struct Fails {
  std::string statement;
  std::string message;
};

// Applies each statement to a fresh sample model and compares the whole model.
inline void expect_applies(Parser parser, const std::vector<Applies>& cases) {
  for (const Applies& c : cases) {
    DumpModel model = sample_model();
    DumpModel expected = sample_model();
    if (c.change) c.change(expected);
    EXPECT_EQ(outcome(parser(model, stmt(c.statement))), "ok") << c.statement;
    EXPECT_EQ(model_difference(model, expected), "") << c.statement;
  }
}

inline void expect_fails(Parser parser, const std::vector<Fails>& cases) {
  for (const Fails& c : cases) {
    DumpModel model = sample_model();
    EXPECT_EQ(outcome(parser(model, stmt(c.statement))), c.message) << c.statement;
    EXPECT_EQ(model_difference(model, sample_model()), "") << c.statement;
  }
}

}  // namespace kt::decor_test
