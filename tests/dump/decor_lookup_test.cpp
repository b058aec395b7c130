// The one lookup behind COMMENT ON, ALTER … OWNER TO and GRANT/REVOKE: for every kind a
// decoration can name, each of the three decorations finds the same record, or fails the same
// way, naming the statement's line, when the dump never created the object; a decoration a kind
// does not take is refused, never dropped.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "decor_model.h"
#include "dump/dispatch.h"
#include "dump/registry.h"

namespace kt {
namespace {

using namespace decor_test;

// The sample model with a primary key and a unique constraint on app.shared.
DumpModel lookup_model() {
  DumpModel m = sample_model();
  TableDef& shared = m.tables().at({"app", "shared"});
  shared.primary_key = {"id"};
  shared.pk_name = "shared_pkey";
  UniqueConstraintDef unique;
  unique.name = "shared_code_key";
  unique.columns = {"code"};
  shared.unique_constraints = {unique};
  return m;
}

// One kind: the words after COMMENT ON, ALTER and GRANT … ON, a reference to an object of the
// sample, one to an object it lacks, and the fields of the record the first one names (null
// where the kind takes no such decoration).
struct KindCase {
  std::string word;
  std::string present;
  std::string absent;
  std::function<std::optional<std::string>*(DumpModel&)> comment;
  std::function<std::string*(DumpModel&)> owner;
  std::function<std::vector<AclEntry>*(DumpModel&)> privileges;
};

std::vector<KindCase> kind_cases() {
  auto type = [](DumpModel& m) -> TypeDef& { return m.types().at({"app", "mood"}); };
  auto domain = [](DumpModel& m) -> DomainDef& { return m.domains().at({"app", "posint"}); };
  auto sequence = [](DumpModel& m) -> SequenceDef& { return m.sequences().at({"app", "seq"}); };
  auto table = [](DumpModel& m) -> TableDef& { return m.tables().at({"app", "orders"}); };
  auto view = [](DumpModel& m) -> ViewDef& { return m.views().at({"app", "v"}); };
  auto matview = [](DumpModel& m) -> ViewDef& { return m.materialized_views().at({"app", "mv"}); };
  auto function = [](DumpModel& m) -> RoutineDef& { return m.functions().at({"app", "f"})[0]; };
  auto procedure = [](DumpModel& m) -> RoutineDef& { return m.procedures().at({"app", "p"})[0]; };
  auto aggregate = [](DumpModel& m) -> AggregateDef& { return m.aggregates().at({"app", "agg"})[0]; };
  auto collation = [](DumpModel& m) -> CollationDef& { return m.collations().at({"app", "c"}); };
  auto statistics = [](DumpModel& m) -> StatisticsDef& { return m.statistics().at({"app", "st"}); };
  auto dictionary = [](DumpModel& m) -> TsDictionaryDef& { return m.ts_dictionaries().at({"app", "d"}); };
  auto configuration = [](DumpModel& m) -> TsConfigurationDef& { return m.ts_configurations().at({"app", "cfg"}); };
  auto schema = [](DumpModel& m) -> SchemaDef& { return m.schemas().at("app"); };
#define KT_FIELDS(get)                                                           \
  [get](DumpModel& m) { return &get(m).comment; }, [get](DumpModel& m) { return &get(m).owner; }, \
      [get](DumpModel& m) { return &get(m).privileges; }
#define KT_OWNED(get) \
  [get](DumpModel& m) { return &get(m).comment; }, [get](DumpModel& m) { return &get(m).owner; }, nullptr
  std::vector<KindCase> cases = {
      {"SCHEMA", "app", "nowhere", KT_FIELDS(schema)},
      {"TYPE", "app.mood", "app.none", KT_FIELDS(type)},
      {"DOMAIN", "app.posint", "app.none", KT_FIELDS(domain)},
      {"SEQUENCE", "app.seq", "other.none", KT_FIELDS(sequence)},
      {"TABLE", "app.orders", "app.none", KT_FIELDS(table)},
      {"VIEW", "app.v", "app.none", KT_OWNED(view)},
      {"MATERIALIZED VIEW", "app.mv", "app.none", KT_OWNED(matview)},
      {"FUNCTION", "app.f(integer)", "app.none(integer)", KT_FIELDS(function)},
      {"PROCEDURE", "app.p(text, bigint)", "app.none()", KT_FIELDS(procedure)},
      {"AGGREGATE", "app.agg(integer)", "app.none(integer)", KT_FIELDS(aggregate)},
      {"COLLATION", "app.c", "app.none", KT_OWNED(collation)},
      {"STATISTICS", "app.st", "app.none", KT_OWNED(statistics)},
      {"TEXT SEARCH DICTIONARY", "app.d", "app.none", KT_OWNED(dictionary)},
      {"TEXT SEARCH CONFIGURATION", "app.cfg", "app.none", KT_OWNED(configuration)},
      {"OPERATOR", "app.=== (integer, integer)", "app.<> (integer, integer)",
       [](DumpModel& m) { return &m.operators()[0].comment; }, [](DumpModel& m) { return &m.operators()[0].owner; },
       nullptr},
      {"INDEX", "app.other", "app.none",
       [](DumpModel& m) { return &m.indexes().at({"app", "orders"}).indexes[1].comment; }, nullptr, nullptr},
      // The index behind a primary key or a unique constraint.
      {"INDEX", "app.shared_pkey", "app.shared_none",
       [](DumpModel& m) { return &m.tables().at({"app", "shared"}).pk_index_comment; }, nullptr, nullptr},
      {"INDEX", "app.shared_code_key", "other.shared_code_key",
       [](DumpModel& m) { return &m.tables().at({"app", "shared"}).unique_constraints[0].index_comment; },
       nullptr, nullptr},
      // A trigger or a rule of a table that exists, under another name.
      {"TRIGGER", "u ON app.orders", "v ON app.orders",
       [](DumpModel& m) { return &m.triggers().at({"app", "orders"}).triggers[1].comment; }, nullptr, nullptr},
      {"RULE", "r ON app.orders", "s ON app.orders", [](DumpModel& m) { return &m.rules()[0].comment; }, nullptr,
       nullptr},
      {"POLICY", "q ON app.orders", "z ON app.orders", [](DumpModel& m) { return &m.policies()[2].comment; },
       nullptr, nullptr},
      {"EXTENSION", "hstore", "postgis", [](DumpModel& m) { return &m.extensions()[0].comment; }, nullptr, nullptr},
  };
#undef KT_FIELDS
#undef KT_OWNED
  return cases;
}

// The statement of one decoration on `reference`.
std::string comment_statement(const KindCase& c, const std::string& reference) {
  return "COMMENT ON " + c.word + " " + reference + " IS 'noted'";
}
std::string owner_statement(const KindCase& c, const std::string& reference) {
  return "ALTER " + c.word + " " + reference + " OWNER TO keeper";
}
std::string grant_statement(const KindCase& c, const std::string& reference) {
  return "GRANT ALL ON " + c.word + " " + reference + " TO reader";
}

// Runs one statement, given as line 7 of a dump, through the dispatcher, whose errors name the
// statement's line.
Result<void> run(DumpModel& model, const std::string& text) {
  const DumpStatement statement{text, 7};
  return statement_error_context(dispatch_statement(model, statement), statement);
}

TEST(DecorationLookup, EachDecorationFindsTheRecordItNames) {
  for (const KindCase& c : kind_cases()) {
    if (c.comment) {
      DumpModel model = lookup_model();
      const std::string statement = comment_statement(c, c.present);
      ASSERT_EQ(outcome(run(model, statement)), "ok") << statement;
      EXPECT_EQ(*c.comment(model), std::optional<std::string>("noted")) << statement;
    }
    if (c.owner) {
      DumpModel model = lookup_model();
      const std::string statement = owner_statement(c, c.present);
      ASSERT_EQ(outcome(run(model, statement)), "ok") << statement;
      EXPECT_EQ(*c.owner(model), "keeper") << statement;
    }
    if (c.privileges) {
      DumpModel model = lookup_model();
      const std::string statement = grant_statement(c, c.present);
      ASSERT_EQ(outcome(run(model, statement)), "ok") << statement;
      EXPECT_EQ(*c.privileges(model), (std::vector<AclEntry>{{"reader", {"all"}, true, false}})) << statement;
    }
  }
}

TEST(DecorationLookup, AnObjectTheDumpNeverCreatedFailsEveryDecorationNamingTheLine) {
  for (const KindCase& c : kind_cases()) {
    std::vector<std::string> statements;
    if (c.comment) statements.push_back(comment_statement(c, c.absent));
    if (c.owner) statements.push_back(owner_statement(c, c.absent));
    if (c.privileges) statements.push_back(grant_statement(c, c.absent));
    for (const std::string& statement : statements) {
      DumpModel model = lookup_model();
      const std::string message = outcome(run(model, statement));
      EXPECT_TRUE(message.starts_with("dump line 7: ")) << statement << ": " << message;
      EXPECT_TRUE(message.ends_with("the dump never created") || message.ends_with("an unknown object") ||
                  message.ends_with("an unknown overload"))
          << statement << ": " << message;
      EXPECT_EQ(model_difference(model, lookup_model()), "") << statement;
    }
  }
}

TEST(DecorationLookup, ADecorationAKindDoesNotTakeIsRefused) {
  for (const KindCase& c : kind_cases()) {
    std::vector<std::string> statements;
    if (!c.owner && c.word != "INDEX") statements.push_back(owner_statement(c, c.present));
    if (!c.privileges) statements.push_back(grant_statement(c, c.present));
    for (const std::string& statement : statements) {
      DumpModel model = lookup_model();
      const std::string message = outcome(run(model, statement));
      EXPECT_NE(message.find("kelpie has no parser for"), std::string::npos) << statement << ": " << message;
      EXPECT_EQ(model_difference(model, lookup_model()), "") << statement;
    }
  }
}

}  // namespace
}  // namespace kt
