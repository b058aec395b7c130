// CREATE SCHEMA and CREATE EXTENSION statements of a dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/dispatch.h"
#include "dump/parse/parsers.h"
#include "dump/reader.h"
#include "dump/registry.h"

namespace kt {
namespace {

Result<void> schema(DumpModel& model, std::string text) {
  return parse_create_schema(model, DumpStatement{std::move(text), 1});
}

Result<void> extension(DumpModel& model, std::string text) {
  return parse_create_extension(model, DumpStatement{std::move(text), 1});
}

// Sets the name alone and leaves the other fields at their defaults, which is the state expected
// after a plain CREATE SCHEMA.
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
  // An unquoted name keeps its case here (MixedCase stays MixedCase), although the server would
  // fold it to lower case. Inside quotes a doubled quote stands for one and a dot belongs to the
  // name, so "Odd ""Name"".x" is a single name. The AUTHORIZATION clause is accepted, yet the
  // expected record carries no owner from it.
  const std::vector<Case> cases = {
      {"CREATE SCHEMA shop", "shop"},
      {"CREATE SCHEMA \"Sales EU\"", "Sales EU"},
      {"CREATE SCHEMA \"Odd \"\"Name\"\".x\"", "Odd \"Name\".x"},
      {"CREATE SCHEMA \"données\"", "données"},
      {"CREATE SCHEMA MixedCase AUTHORIZATION someone", "MixedCase"},
      {"CREATE SCHEMA IF NOT EXISTS shop", "shop"},
      {"CREATE SCHEMA IF NOT EXISTS\n  \"Shop\"", "Shop"},
      // The words in any case, with any white space between them.
      {"CREATE SCHEMA if not exists shop", "shop"},
      {"CREATE SCHEMA IF  NOT\tEXISTS shop", "shop"},
      {"CREATE  SCHEMA shop", "shop"},
      {"create schema shop", "shop"},
      // A schema whose name begins like the words is that name.
      {"CREATE SCHEMA if_x", "if_x"},
      {"CREATE SCHEMA if", "if"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    ASSERT_TRUE(schema(model, c.statement).has_value()) << c.statement;
    // The whole map is compared, so the key must equal the recorded name and no second schema may
    // appear.
    std::map<std::string, SchemaDef> expected = {{c.name, bare_schema(c.name)}};
    EXPECT_EQ(model.schemas(), expected) << c.statement;
  }
}

TEST(CreateSchema, ARepeatedSchemaKeepsTheFirstRecord) {
  DumpModel model;
  ASSERT_TRUE(schema(model, "CREATE SCHEMA sales").has_value());
  // The owner and comment are put in by hand as markers. If the second CREATE replaced the record
  // instead of keeping it, both would be lost.
  model.schemas()["sales"].owner = "alice";
  model.schemas()["sales"].comment = "kept";
  ASSERT_TRUE(schema(model, "CREATE SCHEMA IF NOT EXISTS sales").has_value());
  // The size is checked before the lookups, because operator[] on a map adds an entry for an
  // absent key.
  ASSERT_EQ(model.schemas().size(), 1u);
  EXPECT_EQ(model.schemas()["sales"].owner, "alice");
  EXPECT_EQ(model.schemas()["sales"].comment, "kept");
}

TEST(CreateSchema, RefusesAStatementWithoutAName) {
  // In the last text the words IF NOT EXISTS use up everything after SCHEMA, so IF must not be
  // taken as the name, while the table above accepts a lone `if` as one. A parenthesis cannot
  // start a name either.
  for (std::string text : {"CREATE SCHEMA", "CREATE SCHEMA (x)", "CREATE SCHEMA IF NOT EXISTS"}) {
    DumpModel model;
    auto result = schema(model, text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().message(), "expected a schema name after CREATE SCHEMA");
    EXPECT_TRUE(model.schemas().empty());
  }
}

TEST(CreateSchema, RefusesOtherLeadingWords) {
  DumpModel model;
  // A name does follow, so the refusal has to come from the leading words. They differ from the
  // right ones in the last letter only, which means a match on a shared prefix would not be
  // enough.
  auto result = schema(model, "CREATE SCHEMé  x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "expected the leading words `CREATE SCHEMA`");
  EXPECT_TRUE(model.schemas().empty());
}

TEST(CreateExtension, RecordsNameAndSchema) {
  struct Case {
    std::string statement;
    ExtensionDef expected;
  };
  // The word SCHEMA is found in any case and without WITH before it, but not inside a literal:
  // VERSION 'SCHEMA y' WITH SCHEMA z gives z, not y. VERSION and CASCADE are accepted and leave
  // nothing in the record.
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
    EXPECT_EQ(model.extensions(), std::vector<ExtensionDef>{c.expected}) << c.statement;
  }
}

// One name is one extension of the database, whatever schema holds it: a second CREATE
// EXTENSION of the name is refused as the server refuses it, and IF NOT EXISTS leaves the first.
TEST(CreateExtension, KeepsTheListSortedByNameAndEachNameOnce) {
  DumpModel model;
  // All four statements succeed but leave three entries. The third finds b already there and,
  // thanks to IF NOT EXISTS, keeps it in schema one. The fourth adds B as a separate name, since
  // case counts, and byte order puts B before a and b.
  for (std::string text : {"CREATE EXTENSION b WITH SCHEMA one", "CREATE EXTENSION a WITH SCHEMA one",
                           "CREATE EXTENSION IF NOT EXISTS b WITH SCHEMA two", "CREATE EXTENSION B WITH SCHEMA one"}) {
    ASSERT_TRUE(extension(model, text).has_value()) << text;
  }
  const std::vector<ExtensionDef> expected = {{"B", "one"}, {"a", "one"}, {"b", "one"}};
  EXPECT_EQ(model.extensions(), expected);
  // Without IF NOT EXISTS the same name is an error even though the schema differs, because the
  // name alone identifies an extension.
  auto again = extension(model, "CREATE EXTENSION b WITH SCHEMA two");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "the dump defines the extension \"b\" twice: at line 1 and at line 1");
  EXPECT_EQ(model.extensions(), expected);
}

TEST(CreateExtension, RefusesAStatementWithoutAName) {
  struct Case {
    std::string statement;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"CREATE EXTENSION", "expected an extension name after CREATE EXTENSION"},
      {"CREATE EXTENSION IF NOT EXISTS", "expected an extension name after CREATE EXTENSION"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    // An entry is already in the list, so a parser that appended a half-read record before finding
    // the name absent would show up as a second element.
    model.extensions().push_back({"kept", "s"});
    auto result = extension(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(model.extensions(), (std::vector<ExtensionDef>{{"kept", "s"}}));
  }
}

// Without WITH SCHEMA (a dump edited by hand) the extension goes where the dump's search path
// creates objects: the first schema it names but "$user", else public. The reader keeps the
// statements that set the search path for this.
TEST(CreateExtension, WithoutASchemaGoesWhereTheSearchPathCreates) {
  struct Case {
    std::string dump;
    std::string schema;
  };
  // Unlike the names in CREATE statements, an unquoted path entry is folded, so Upper gives upper.
  // The set_config value is a string holding a list of its own: '"$user", "A, B", c' is cut
  // outside the double quotes, "$user" is passed over and "A, B" is taken whole. DEFAULT and RESET
  // both lead back to public.
  const std::vector<Case> cases = {
      {"CREATE EXTENSION IF NOT EXISTS hstore;", "public"},
      {"SELECT pg_catalog.set_config('search_path', '', false);\nCREATE EXTENSION hstore;", "public"},
      {"SET search_path = app, public;\nCREATE EXTENSION hstore VERSION '1.8';", "app"},
      {"set search_path to \"$user\", \"My App\";\nCREATE EXTENSION hstore;", "My App"},
      {"SET SESSION search_path = 'Lit', x;\nCREATE EXTENSION hstore;", "Lit"},
      {"SET search_path = Upper;\nCREATE EXTENSION hstore;", "upper"},
      {"SELECT pg_catalog.set_config('search_path', '\"$user\", \"A, B\", c', false);\nCREATE EXTENSION "
       "hstore;",
       "A, B"},
      {"SET search_path = app;\nSET search_path TO DEFAULT;\nCREATE EXTENSION hstore;", "public"},
      {"SET search_path = app;\nRESET search_path;\nCREATE EXTENSION hstore;", "public"},
      // Another setting leaves the path alone; a named schema wins over it.
      {"SET search_path = app;\nSET work_mem = '64MB';\nCREATE EXTENSION hstore;", "app"},
      {"SET search_path = app;\nCREATE EXTENSION hstore WITH SCHEMA ext;", "ext"},
      {"SET search_path = app;\nCREATE EXTENSION hstore VERSION 'schema x';", "app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump);
    auto statements = split_dump_statements(c.dump, true);
    ASSERT_TRUE(statements.has_value()) << statements.error().one_line();
    // The statements go through in one call because a SET must still be in force when a later
    // CREATE EXTENSION is read; the single-statement helper could not show that.
    auto model = parse_dump_statements(*statements);
    ASSERT_TRUE(model.has_value()) << model.error().one_line();
    // The plpgsql entry is expected although no dump text here creates it, so reading a whole dump
    // adds it. It comes second because the list is sorted by name.
    EXPECT_EQ(model->extensions(),
              (std::vector<ExtensionDef>{{"hstore", c.schema}, {"plpgsql", "pg_catalog"}}));
  }
}

}  // namespace
}  // namespace kt
