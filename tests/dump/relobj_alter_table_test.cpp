// The ALTER TABLE statements of a dump that concern triggers, rules and views: the enabled state
// of a trigger or rule, a partition's clone of its parent's trigger, and a view's column
// defaults. Statements go through the dispatcher, as in a dump.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dump/dispatch.h"
#include "dump/parse/decorations.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"

namespace kt {
namespace {

// Tables s.t and s.part, view s.v; triggers b and d on s.t; rule r on s.t.
DumpModel sample() {
  DumpModel model;
  for (const char* statement : {
           "CREATE TABLE s.t (\n    id integer\n)",
           "CREATE TABLE s.part (\n    id integer\n)",
           "CREATE VIEW s.v AS\n SELECT t.id AS z,\n    t.id AS \"A b\"\n   FROM s.t",
           "CREATE TRIGGER b AFTER INSERT ON s.t FOR EACH ROW EXECUTE FUNCTION s.f()",
           "CREATE TRIGGER d AFTER INSERT ON s.t FOR EACH ROW EXECUTE FUNCTION s.f()",
           "CREATE RULE r AS\n    ON DELETE TO s.t DO INSTEAD NOTHING",
       }) {
    Result<void> result = dispatch_statement(model, DumpStatement{statement, 1});
    EXPECT_TRUE(result) << statement << ": " << result.error().one_line();
  }
  return model;
}

Result<void> run(DumpModel& model, const std::string& statement) {
  return dispatch_statement(model, DumpStatement{statement, 1});
}

TEST(AlterTableEnabledState, ReadsTheActionWords) {
  struct Case {
    std::string action;
    std::optional<EnabledStateAction> read;
  };
  const Case cases[] = {
      {"DISABLE TRIGGER t", EnabledStateAction{"D", false, "t"}},
      {"ENABLE TRIGGER \"T \"\"x\"\"\";", EnabledStateAction{"O", false, "T \"x\""}},
      {" enable replica trigger t ", EnabledStateAction{"R", false, "t"}},
      {"ENABLE\n\tALWAYS RULE r", EnabledStateAction{"A", true, "r"}},
      {"DISABLE RULE \"all\"", EnabledStateAction{"D", true, "all"}},
      // Not one object, or not these forms at all.
      {"DISABLE TRIGGER ALL", std::nullopt},
      {"ENABLE TRIGGER user", std::nullopt},
      {"ENABLE ROW LEVEL SECURITY", std::nullopt},
      {"DISABLE TRIGGER t CASCADE", std::nullopt},
      {"ENABLE REPLICA IDENTITY FULL", std::nullopt},
      {"OWNER TO alice", std::nullopt},
      {"DISABLE TRIGGER", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_enabled_state_action(c.action), c.read) << c.action;
}

TEST(AlterTableEnabledState, SetsTheStateOfTheNamedTriggerOrRule) {
  DumpModel model = sample();
  for (const char* statement : {
           "ALTER TABLE s.t DISABLE TRIGGER d;",
           "ALTER TABLE ONLY s.t ENABLE ALWAYS TRIGGER b",
           "ALTER TABLE s.t ENABLE REPLICA RULE r",
       })
    ASSERT_TRUE(run(model, statement)) << statement;
  const std::vector<TriggerDef>& triggers = model.triggers().at({"s", "t"}).triggers;
  ASSERT_EQ(triggers.size(), 2u);
  EXPECT_EQ(triggers[0].enabled, "A");
  EXPECT_EQ(triggers[1].enabled, "D");
  EXPECT_FALSE(triggers[0].inherited || triggers[1].inherited);
  EXPECT_EQ(model.rules().at(0).enabled, "R");
  // ENABLE sets the default back.
  ASSERT_TRUE(run(model, "ALTER TABLE s.t ENABLE TRIGGER d"));
  EXPECT_EQ(model.triggers().at({"s", "t"}).triggers[1].enabled, "O");
}

// pg_dump writes the state of a partition's clone of its parent's trigger when it differs from
// the parent's, with no CREATE TRIGGER: the clone joins the partition's triggers in name order.
TEST(AlterTableEnabledState, AnUnknownTriggerIsAPartitionsClone) {
  DumpModel model = sample();
  ASSERT_TRUE(run(model, "ALTER TABLE s.part DISABLE TRIGGER m"));
  ASSERT_TRUE(run(model, "ALTER TABLE s.part ENABLE TRIGGER c"));
  ASSERT_TRUE(run(model, "ALTER TABLE s.t DISABLE TRIGGER c"));
  // The internal triggers behind a foreign key are not part of the tree.
  ASSERT_TRUE(run(model, "ALTER TABLE s.part DISABLE TRIGGER \"RI_ConstraintTrigger_c_16390\""));
  ASSERT_TRUE(run(model, "ALTER TABLE s.v DISABLE TRIGGER \"RI_ConstraintTrigger_a_16391\""));

  auto clone = [](std::string name, std::string enabled) {
    TriggerDef def;
    def.name = std::move(name);
    def.enabled = std::move(enabled);
    def.inherited = true;
    return def;
  };
  EXPECT_EQ(model.triggers().at({"s", "part"}),
            (TableTriggers{"s", "part", {clone("c", "O"), clone("m", "D")}}));
  std::vector<std::string> names;
  for (const TriggerDef& trigger : model.triggers().at({"s", "t"}).triggers) names.push_back(trigger.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_FALSE(model.triggers().contains({"s", "v"}));
}

TEST(AlterTableViewDefault, KeepsTheDefaultsInStatementOrder) {
  DumpModel model = sample();
  for (const char* statement : {
           "ALTER TABLE ONLY s.v ALTER COLUMN z SET DEFAULT 0;",
           "ALTER TABLE ONLY s.v ALTER COLUMN \"A b\" SET DEFAULT 'x; y'::text",
           "alter table s.v alter \"A b\" set default 'none'::text",
       })
    ASSERT_TRUE(run(model, statement)) << statement;
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(model.views().at({"s", "v"}).column_defaults, (Pairs{{"z", "0"}, {"A b", "'none'::text"}}));
  // Other actions on a view, and every action on a table, go on to the table parser.
  ASSERT_TRUE(run(model, "ALTER TABLE s.v OWNER TO alice"));
  EXPECT_EQ(model.views().at({"s", "v"}).owner, "alice");
  ASSERT_TRUE(run(model, "ALTER TABLE s.t ENABLE ROW LEVEL SECURITY"));
  EXPECT_TRUE(model.tables().at({"s", "t"}).row_security);
}

TEST(AlterTableObjects, RefusesWhatTheDumpNeverCreatedAndLeavesTheModelAlone) {
  struct Case {
    std::string statement;
    std::string message;
  };
  const Case cases[] = {
      {"ALTER TABLE s.t DISABLE RULE nope", "ALTER TABLE … RULE for a rule the dump never created"},
      {"ALTER TABLE s.part DISABLE RULE r", "ALTER TABLE … RULE for a rule the dump never created"},
      {"ALTER TABLE s.none DISABLE TRIGGER b", "ALTER TABLE … TRIGGER for a relation the dump never created"},
      {"ALTER TABLE s.t DISABLE TRIGGER ALL", "kelpie has no parser for this ALTER TABLE action"},
      {"ALTER TABLE ONLY s.v ALTER COLUMN z DROP DEFAULT",
       "expected `ALTER COLUMN <column> SET DEFAULT <expression>` on a view"},
      {"ALTER TABLE ONLY s.v ALTER COLUMN z SET DEFAULT ;", "expected an expression after SET DEFAULT"},
  };
  for (const Case& c : cases) {
    DumpModel model = sample();
    Result<void> result = run(model, c.statement);
    ASSERT_FALSE(result) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    EXPECT_EQ(model, sample()) << c.statement;
  }
}

}  // namespace
}  // namespace kt
