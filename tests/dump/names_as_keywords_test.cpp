// Names that are key words of the statements pg_dump writes about them: pg_dump leaves an
// unreserved key word unquoted (a schema owner, a column attach, a sequence owned, a type
// public.storage, a role restrictive), so every parser finds its key words in their place in
// the statement's grammar, never anywhere in its text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dump/dispatch.h"
#include "dump/registry.h"
#include "dump_test_support.h"

namespace kt {
namespace {

// Feeds short dumps whose names spell clause words through parse_dump_statements and checks the
// model that comes out. A table of cases pairs a label and a list of statements with a check
// callback. The loop at the end numbers the statements of a case, parses them together into a
// model of their own, and calls the check only when parsing succeeded, so the callbacks can read
// the model without testing for an error.
struct Case {
  std::string label;
  std::vector<std::string> statements;
  std::function<void(const DumpModel&)> check;
};

const TableDef& table(const DumpModel& model, const std::string& schema, const std::string& name) {
  return model.tables().at({schema, name});
}

// Compares names exactly and returns a reference into the model, so the result is valid only while
// the model lives. A column that was not parsed raises an exception instead of giving the check a
// default value to compare.
const ColumnDef& column(const DumpModel& model, const std::string& schema, const std::string& name,
                        const std::string& column_name) {
  for (const ColumnDef& c : table(model, schema, name).columns)
    if (c.name == column_name) return c;
  throw std::runtime_error("no column " + column_name);
}

TEST(NamesAsKeywords, EveryParserReadsItsKeywordsInTheirPlace) {
  // Two cases share this table. In its last column the same word is the column name, the schema of
  // the type and the schema of the default's function, so only the position tells the three apart.
  const std::string kOwnerTable =
      "CREATE TABLE owner.attach (\n    id integer,\n    owner text,\n"
      "    attach integer,\n    storage public.storage,\n"
      "    compression compression.level DEFAULT compression.low()\n)";
  const std::vector<Case> cases = {
      {"columns named like actions",
       {"CREATE SCHEMA owner", kOwnerTable, "ALTER TABLE owner.attach OWNER TO owner",
        "ALTER TABLE ONLY owner.attach ALTER COLUMN owner SET DEFAULT 'x'::text",
        "ALTER TABLE ONLY owner.attach ALTER COLUMN attach SET STATISTICS 5",
        "ALTER TABLE ONLY owner.attach ALTER COLUMN owner SET STORAGE main"},
       [](const DumpModel& m) {
         // In `ALTER TABLE owner.attach OWNER TO owner` the word is first a schema, then the
         // clause, then the role; the last one is expected here.
         EXPECT_EQ(table(m, "owner", "attach").owner, "owner");
         EXPECT_EQ(column(m, "owner", "attach", "owner").default_expr, "'x'::text");
         EXPECT_EQ(column(m, "owner", "attach", "owner").storage, "main");
         EXPECT_EQ(column(m, "owner", "attach", "attach").statistics, 5);
       }},
      {"types and defaults in schemas named like clauses",
       {kOwnerTable},
       [](const DumpModel& m) {
         EXPECT_EQ(column(m, "owner", "attach", "storage").data_type, "public.storage");
         EXPECT_EQ(column(m, "owner", "attach", "compression").data_type, "compression.level");
         EXPECT_EQ(column(m, "owner", "attach", "compression").default_expr, "compression.low()");
         // No COMPRESSION clause is written, so the field stays empty although the word occurs
         // three times in the column's definition.
         EXPECT_EQ(column(m, "owner", "attach", "compression").compression, std::nullopt);
       }},
      {"a sequence named owned",
       {"CREATE SEQUENCE s.owned", "ALTER SEQUENCE s.owned OWNER TO app",
        "CREATE TABLE s.t (\n    id integer\n)", "ALTER SEQUENCE s.owned OWNED BY s.t.id"},
       [](const DumpModel& m) {
         EXPECT_EQ(m.sequences().at({"s", "owned"}).owner, "app");
         // `OWNED BY s.t.id` ends up on the column id of s.t, which lists the sequence by its bare
         // name, without the schema s.
         EXPECT_EQ(m.tables().at({"s", "t"}).columns.at(0).owned_sequences, std::vector<std::string>{"owned"});
       }},
      {"a schema named owner",
       {"CREATE SCHEMA owner", "ALTER SCHEMA owner OWNER TO app",
        "CREATE FUNCTION owner.f(owner integer) "
        "RETURNS integer LANGUAGE sql AS $$select 1$$",
        "ALTER FUNCTION owner.f(owner integer) OWNER TO app"},
       [](const DumpModel& m) {
         EXPECT_EQ(m.schemas().at("owner").owner, "app");
         // The key has no argument types, so its value is a sequence of definitions. The parameter
         // named owner must not be taken for the OWNER TO clause.
         EXPECT_EQ(m.functions().at({"owner", "f"}).front().owner, "app");
       }},
      {"a role named schema and a schema named role",
       {"ALTER DEFAULT PRIVILEGES FOR ROLE schema IN SCHEMA role GRANT SELECT ON TABLES TO grant_role"},
       [](const DumpModel& m) {
         // The granted privilege first, then the built-in defaults of that role.
         ASSERT_FALSE(m.default_privileges_in_schema().empty());
         // `FOR ROLE schema IN SCHEMA role` crosses the two words: the role comes from the first
         // clause and the schema from the second.
         EXPECT_EQ(m.default_privileges_in_schema()[0].for_role, "schema");
         EXPECT_EQ(m.default_privileges_in_schema()[0].schema, "role");
         EXPECT_EQ(m.default_privileges_in_schema()[0].grantee, "grant_role");
       }},
      {"a role named restrictive",
       {"CREATE POLICY p ON s.t TO restrictive USING ((id > 0))",
        "CREATE POLICY q ON s.t AS RESTRICTIVE TO restrictive USING (true)"},
       [](const DumpModel& m) {
         ASSERT_EQ(m.policies().size(), 2u);
         // Policy p has no AS clause, so it is permissive; the word after TO is only its role.
         EXPECT_TRUE(m.policies()[0].permissive);
         EXPECT_FALSE(m.policies()[1].permissive);
         EXPECT_EQ(m.policies()[1].roles, std::vector<std::string>{"restrictive"});
       }},
      {"a statistics object in a schema named set",
       {"CREATE STATISTICS set.st ON a, b FROM set.t", "ALTER STATISTICS set.st OWNER TO app",
        "ALTER STATISTICS set.st SET STATISTICS 200"},
       [](const DumpModel& m) {
         EXPECT_EQ(m.statistics().at({"set", "st"}).owner, "app");
         EXPECT_EQ(m.statistics().at({"set", "st"}).target, 200);
       }},
      {"a text search configuration named mapping",
       {"CREATE TEXT SEARCH CONFIGURATION s.mapping (\n    PARSER = pg_catalog.\"default\" )",
        "ALTER TEXT SEARCH CONFIGURATION s.mapping OWNER TO app",
        "ALTER TEXT SEARCH CONFIGURATION s.mapping\n    ADD MAPPING FOR word WITH simple"},
       [](const DumpModel& m) {
         EXPECT_EQ(m.ts_configurations().at({"s", "mapping"}).owner, "app");
         EXPECT_EQ(m.ts_configurations().at({"s", "mapping"}).mappings.size(), 1u);
       }},
      {"an index in a schema named partition",
       {"CREATE INDEX i ON ONLY partition.p USING btree (k)", "CREATE INDEX c_k_idx ON partition.c USING btree (k)",
        "ALTER INDEX partition.i ATTACH PARTITION partition.c_k_idx"},
       [](const DumpModel& m) {
         EXPECT_EQ(m.indexes().at({"partition", "p"}).indexes.size(), 1u);
         // The index on partition.c was parsed, yet attaching it to partition.i leaves no entry
         // for that table. The map is keyed by table, not by index.
         EXPECT_FALSE(m.indexes().contains({"partition", "c"}));
       }},
      {"a foreign key to a table named deferred",
       {"ALTER TABLE ONLY s.refs\n    ADD CONSTRAINT refs_d_fkey FOREIGN KEY (d) REFERENCES s.deferred(id)"},
       [](const DumpModel& m) {
         const ForeignKeyDef& key = m.foreign_keys().at({"s", "refs"}).foreign_keys.at(0);
         EXPECT_EQ(key.ref_table, "deferred");
         // Both flags stay false because the statement has no DEFERRABLE or INITIALLY clause; the
         // word occurs only as the table name.
         EXPECT_FALSE(key.is_deferrable);
         EXPECT_FALSE(key.is_deferred);
       }},
      {"a column named exclude",
       {"CREATE TABLE s.t (\n    exclude integer,\n    generated public.generated\n)"},
       [](const DumpModel& m) {
         EXPECT_EQ(column(m, "s", "t", "exclude").data_type, "integer");
         EXPECT_EQ(column(m, "s", "t", "generated").data_type, "public.generated");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<DumpStatement> statements;
    // The size is read before the push, so the statements are numbered 1, 2, 3 and so on.
    for (const std::string& text : c.statements) statements.push_back({text, statements.size() + 1});
    auto model = parse_dump_statements(statements);
    // Must come before `*model`, which is valid only after a successful parse. Being fatal, it
    // also skips the remaining cases.
    ASSERT_TRUE(model.has_value()) << model.error().one_line();
    c.check(*model);
  }
}

}  // namespace
}  // namespace kt
