// CREATE SCHEMA and CREATE EXTENSION statements of a dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/parse/parsers.h"

namespace kt {
namespace {

Result<void> schema(DumpModel& model, std::string text) {
  return parse_create_schema(model, DumpStatement{std::move(text), 1});
}

Result<void> extension(DumpModel& model, std::string text) {
  return parse_create_extension(model, DumpStatement{std::move(text), 1});
}

SchemaDef bare_schema(std::string name) {
  SchemaDef def;
  def.name = std::move(name);
  return def;
}

TEST(CreateSchema, ReadsTheNameAsWritten) {
  struct Case {
    std::string statement;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"CREATE SCHEMA shop", "shop"},
      {"CREATE SCHEMA \"Sales EU\"", "Sales EU"},
      {"CREATE SCHEMA \"Odd \"\"Name\"\".x\"", "Odd \"Name\".x"},
      {"CREATE SCHEMA \"données\"", "données"},
      {"CREATE SCHEMA MixedCase AUTHORIZATION someone", "MixedCase"},
      {"CREATE SCHEMA IF NOT EXISTS shop", "shop"},
      {"CREATE SCHEMA IF NOT EXISTS\n  \"Shop\"", "Shop"},
      // Only the upper-case, single-blank form of IF NOT EXISTS is skipped.
      {"CREATE SCHEMA if not exists shop", "if"},
      {"CREATE SCHEMA IF  NOT EXISTS shop", "IF"},
      // The leading words are stepped over by their single-blank length.
      {"CREATE  SCHEMA shop", "A"},
      {"create schema shop", "shop"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    ASSERT_TRUE(schema(model, c.statement).has_value()) << c.statement;
    std::map<std::string, SchemaDef> expected = {{c.name, bare_schema(c.name)}};
    EXPECT_EQ(model.schemas, expected) << c.statement;
  }
}

TEST(CreateSchema, ARepeatedSchemaKeepsTheFirstRecord) {
  DumpModel model;
  ASSERT_TRUE(schema(model, "CREATE SCHEMA sales").has_value());
  model.schemas["sales"].owner = "alice";
  model.schemas["sales"].comment = "kept";
  ASSERT_TRUE(schema(model, "CREATE SCHEMA IF NOT EXISTS sales").has_value());
  ASSERT_EQ(model.schemas.size(), 1u);
  EXPECT_EQ(model.schemas["sales"].owner, "alice");
  EXPECT_EQ(model.schemas["sales"].comment, "kept");
}

TEST(CreateSchema, RefusesAStatementWithoutAName) {
  for (std::string text : {"CREATE SCHEMA", "CREATE SCHEMA (x)", "CREATE SCHEMA IF NOT EXISTS"}) {
    DumpModel model;
    auto result = schema(model, text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().message(), "expected a schema name after CREATE SCHEMA");
    EXPECT_TRUE(model.schemas.empty());
  }
}

TEST(CreateSchema, RefusesACutInsideACharacter) {
  DumpModel model;
  // Two blanks move the fixed cut onto the second byte of the "é".
  auto result = schema(model, "CREATE SCHEMé  x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "expected the leading words `CREATE SCHEMA` separated by single blanks");
  EXPECT_TRUE(model.schemas.empty());
}

TEST(CreateExtension, RecordsNameAndSchema) {
  struct Case {
    std::string statement;
    ExtensionDef expected;
  };
  const std::vector<Case> cases = {
      {"CREATE EXTENSION IF NOT EXISTS plpgsql WITH SCHEMA pg_catalog", {"plpgsql", "pg_catalog"}},
      {"CREATE EXTENSION hstore WITH SCHEMA public VERSION '1.8'", {"hstore", "public"}},
      {"CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA \"Ext_Trgm\"", {"pg_trgm", "Ext_Trgm"}},
      {"CREATE EXTENSION \"uuid-ossp\" schema \"My \"\"Ext\"\"\" CASCADE", {"uuid-ossp", "My \"Ext\""}},
      {"CREATE EXTENSION x VERSION 'SCHEMA y' WITH SCHEMA z", {"x", "z"}},
      {"CREATE EXTENSION x WITH SCHEMA", {"x", ""}},
  };
  for (const Case& c : cases) {
    DumpModel model;
    ASSERT_TRUE(extension(model, c.statement).has_value()) << c.statement;
    EXPECT_EQ(model.extensions, std::vector<ExtensionDef>{c.expected}) << c.statement;
  }
}

TEST(CreateExtension, KeepsTheListSortedByNameAndRepeatsInStatementOrder) {
  DumpModel model;
  for (std::string text : {"CREATE EXTENSION b WITH SCHEMA one", "CREATE EXTENSION a WITH SCHEMA one",
                           "CREATE EXTENSION b WITH SCHEMA two", "CREATE EXTENSION B WITH SCHEMA one"}) {
    ASSERT_TRUE(extension(model, text).has_value()) << text;
  }
  const std::vector<ExtensionDef> expected = {{"B", "one"}, {"a", "one"}, {"b", "one"}, {"b", "two"}};
  EXPECT_EQ(model.extensions, expected);
}

TEST(CreateExtension, RefusesAStatementWithoutSchemaOrName) {
  struct Case {
    std::string statement;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"CREATE EXTENSION hstore", "expected `WITH SCHEMA <schema>` on a CREATE EXTENSION"},
      {"CREATE EXTENSION hstore VERSION 'schema x'", "expected `WITH SCHEMA <schema>` on a CREATE EXTENSION"},
      {"CREATE EXTENSION hstore WITH SCHEMAS x", "expected `WITH SCHEMA <schema>` on a CREATE EXTENSION"},
      {"CREATE EXTENSION", "expected an extension name after CREATE EXTENSION"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    model.extensions.push_back({"kept", "s"});
    auto result = extension(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(model.extensions, (std::vector<ExtensionDef>{{"kept", "s"}}));
  }
}

}  // namespace
}  // namespace kt
