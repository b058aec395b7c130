// Statement dispatch: which parser reads which statement, the refusals, data statements and
// the line context of an error.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dump/dispatch.h"
#include "dump/parse/parsers.h"
#include "dump/parse/routines.h"
#include "dump/registry.h"
#include "dump_test_support.h"
#include "sql/format.h"

namespace kt {
namespace {

using Parser = Result<void> (*)(DumpModel&, const DumpStatement&);

// What a statement did to a fresh model: the error chain, or the model.
struct Outcome {
  std::vector<std::string> error;
  DumpModel model;

  bool operator==(const Outcome&) const = default;
};

Outcome through_dispatch(const std::string& text) {
  Outcome outcome;
  auto result = dispatch_statement(outcome.model, DumpStatement{text, 1});
  if (!result) outcome.error = result.error().chain();
  return outcome;
}

Outcome through_parser(Parser parser, const std::string& text) {
  Outcome outcome;
  auto result = parser(outcome.model, DumpStatement{text, 1});
  if (!result) outcome.error = result.error().chain();
  return outcome;
}

std::vector<std::string> chain_of(const Result<DumpModel>& result) {
  return result ? std::vector<std::string>{} : result.error().chain();
}

// Each statement reaches the parser named beside it: dispatching does exactly what calling
// that parser does. Both well-formed statements and ones their parser refuses are routed
// by their leading words alone.
TEST(DumpCoreDispatch, EveryKindReachesItsParser) {
  struct Case {
    std::string text;
    Parser parser;
  };
  const std::vector<Case> cases = {
      {"CREATE SCHEMA shop", parse_create_schema},
      {"CREATE SCHEMA", parse_create_schema},
      {"CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA public", parse_create_extension},
      {"CREATE COLLATION s.c (provider = icu, locale = 'und')", parse_create_collation},
      {"CREATE CAST (integer AS s.t) WITH FUNCTION s.f(integer)", parse_create_cast},
      {"CREATE DOMAIN s.d AS integer", parse_create_domain},
      {"CREATE TYPE s.mood AS ENUM ('a')", parse_create_type},
      {"CREATE SEQUENCE s.q START WITH 1", parse_create_sequence},
      {"CREATE UNLOGGED SEQUENCE s.q START WITH 1", parse_create_sequence},
      {"CREATE MATERIALIZED VIEW s.m AS SELECT 1 WITH NO DATA", parse_create_matview},
      {"CREATE VIEW s.v AS SELECT 1", parse_create_view},
      {"CREATE OR REPLACE VIEW s.v AS SELECT 1", parse_create_view},
      {"CREATE UNIQUE INDEX i ON s.t USING btree (a)", parse_create_index},
      {"CREATE INDEX i ON s.t USING btree (a)", parse_create_index},
      {"CREATE TRIGGER tr BEFORE INSERT ON s.t FOR EACH ROW EXECUTE FUNCTION s.f()", parse_create_trigger},
      {"CREATE CONSTRAINT TRIGGER tr AFTER INSERT ON s.t FOR EACH ROW EXECUTE FUNCTION s.f()",
       parse_create_trigger},
      {"CREATE RULE r AS ON INSERT TO s.t DO INSTEAD NOTHING", parse_create_rule},
      {"CREATE POLICY p ON s.t USING (true)", parse_create_policy},
      {"CREATE STATISTICS s.st ON a, b FROM s.t", parse_create_statistics},
      {"CREATE OPERATOR s.=== (FUNCTION = s.f, LEFTARG = integer, RIGHTARG = integer)",
       parse_create_operator},
      {"CREATE OPERATOR CLASS s.c FOR TYPE integer USING btree AS OPERATOR 1 <", parse_create_operator},
      {"CREATE OPERATOR FAMILY s.f USING btree", parse_create_operator},
      {"ALTER OPERATOR FAMILY s.f USING btree ADD OPERATOR 1 <(integer,integer)",
       refuse_alter_operator_family},
      {"ALTER OPERATOR FAMILY s.f USING btree OWNER TO postgres", refuse_alter_operator_family},
      {"CREATE AGGREGATE s.a(integer) (SFUNC = int4pl, STYPE = integer)", parse_create_aggregate},
      {"CREATE TEXT SEARCH DICTIONARY s.d (TEMPLATE = pg_catalog.simple)", parse_create_ts_dictionary},
      {"CREATE TEXT SEARCH CONFIGURATION s.c (PARSER = pg_catalog.\"default\")",
       parse_create_ts_configuration},
      {"CREATE FUNCTION s.f() RETURNS integer LANGUAGE sql AS $$select 1$$", parse_create_function},
      {"CREATE OR REPLACE FUNCTION s.f() RETURNS integer LANGUAGE sql AS $$select 1$$", parse_create_function},
      {"CREATE PROCEDURE s.p() LANGUAGE sql AS $$select 1$$", parse_create_procedure},
      {"CREATE OR REPLACE PROCEDURE s.p() LANGUAGE sql AS $$select 1$$", parse_create_procedure},
      {"CREATE TABLE s.t (\n    a integer\n)", parse_create_table},
      {"CREATE UNLOGGED TABLE s.t (\n    a integer\n)", parse_create_table},
      {"ALTER TEXT SEARCH CONFIGURATION s.c ADD MAPPING FOR word WITH simple", parse_ts_add_mapping},
      {"ALTER TABLE ONLY s.t ADD CONSTRAINT t_pkey PRIMARY KEY (a)", parse_alter_table},
      {"ALTER TABLE s.t OWNER TO postgres", parse_alter_table},
      {"ALTER INDEX s.parent_idx ATTACH PARTITION s.child_idx", alter_index_attach},
      {"ALTER SEQUENCE s.q OWNED BY s.t.a", parse_alter_sequence},
      {"ALTER STATISTICS s.st SET STATISTICS 10", parse_alter_statistics},
      {"ALTER DEFAULT PRIVILEGES FOR ROLE r IN SCHEMA s GRANT SELECT ON TABLES TO x",
       apply_default_privileges},
      {"ALTER FUNCTION s.f() OWNER TO postgres", apply_owner},
      {"ALTER TYPE s.mood OWNER TO postgres", apply_owner},
      {"ALTER SCHEMA s OWNER TO postgres", apply_owner},
      {"ALTER VIEW s.v OWNER TO postgres", apply_owner},
      {"COMMENT ON TABLE s.t IS 'x'", apply_comment},
      {"COMMENT ON CONSTRAINT c ON s.t IS 'x'", apply_comment},
      {"GRANT SELECT ON TABLE s.t TO x", apply_grant},
      {"REVOKE ALL ON FUNCTION s.f() FROM PUBLIC", apply_grant},
      {"SELECT pg_catalog.set_config('search_path', 'app', false)", parse_select},
      {"SELECT pg_catalog.setval('s.q', 3, true)", parse_select},
      {"SET search_path = app, public", parse_set},
      {"RESET search_path", parse_reset},
      {"DROP TABLE IF EXISTS s.t", skip_drop},
      {"ALTER DOMAIN s.d OWNER TO x", parse_alter_domain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome dispatched = through_dispatch(c.text);
    EXPECT_EQ(dispatched, through_parser(c.parser, c.text));
    if (!dispatched.error.empty()) {
      EXPECT_NE(dispatched.error.front(), kNoParserMessage);
      EXPECT_NE(dispatched.error.front(), kPgDumpallMessage);
    }
  }
}

// Leading words match word by word, in any letter case, with any white space between them;
// a longer phrase wins over the shorter one it starts with.
TEST(DumpCoreDispatch, LeadingWordsMatchCaseInsensitivelyAcrossWhiteSpace) {
  struct Case {
    std::string text;
    Parser parser;
  };
  const std::vector<Case> cases = {
      {"create schema shop", parse_create_schema},
      {"Create\n  Table s.t (\n    a integer\n)", parse_create_table},
      {"create Unlogged\ttable s.t (a integer)", parse_create_table},
      {"alter default privileges for role r grant select on tables to x", apply_default_privileges},
      {"ALTER\tTEXT SEARCH\nCONFIGURATION s.c ADD MAPPING FOR word WITH simple", parse_ts_add_mapping},
      {"comment\non table s.t is 'x'", apply_comment},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(through_dispatch(c.text), through_parser(c.parser, c.text));
  }
}

TEST(DumpCoreDispatch, UnknownKindsHaveNoParser) {
  for (std::string text :
       {"CREATE FOREIGN TABLE s.f (a integer) SERVER x", "CREATE TABLESPACE t LOCATION '/x'", "SELECT 1",
        "SELECT app.setval(1)", "CREATEX SCHEMA s", "DROPPED TABLE s.t", "CREATE", "ALTERED TABLE s.t",
        "COMMENT s.t", "BEGIN ISOLATION LEVEL SERIALIZABLE", "REFRESH VIEW s.v"}) {
    EXPECT_EQ(through_dispatch(text).error, std::vector<std::string>{kNoParserMessage}) << text;
  }
}

TEST(DumpCoreDispatch, RolesMeanAPgDumpallFile) {
  for (std::string text : {"CREATE ROLE app", "create role app", "ALTER ROLE app WITH NOLOGIN"}) {
    EXPECT_EQ(through_dispatch(text).error, std::vector<std::string>{kPgDumpallMessage}) << text;
  }
  auto result = parse_dump_statements({{"CREATE ROLE app", 7}, {"ALTER ROLE app WITH LOGIN", 8}});
  EXPECT_EQ(chain_of(result),
            (std::vector<std::string>{"dump line 7: cannot read this statement: CREATE ROLE app",
                                      kPgDumpallMessage}));
}

// pg_dump --create writes the database's own statements: its creation, owner, settings, its
// roles' settings in it, comment and privileges. After its CREATE DATABASE they are skipped (the
// model names the database, for the warning); without one, or with a second one, they are
// refused as in any other dump.
TEST(DumpCoreDispatch, TheStatementsOfADumpThatCreatesItsDatabaseOnItAreSkipped) {
  const std::vector<std::string> on_the_database = {
      "ALTER DATABASE shop OWNER TO app",
      "ALTER DATABASE shop SET work_mem TO '8MB'",
      "ALTER DATABASE shop CONNECTION LIMIT = 20",
      "ALTER DATABASE shop IS_TEMPLATE = true",
      "ALTER ROLE app IN DATABASE shop SET search_path TO 'app', 'public'",
      "COMMENT ON DATABASE shop IS 'the shop'",
      "REVOKE CONNECT,TEMPORARY ON DATABASE shop FROM PUBLIC",
      "GRANT CONNECT ON DATABASE shop TO app",
      "GRANT ALL ON DATABASE shop TO app WITH GRANT OPTION",
  };
  std::vector<DumpStatement> statements = {
      {"CREATE DATABASE shop WITH TEMPLATE = template0 ENCODING = 'UTF8'", 1}};
  for (const std::string& text : on_the_database) statements.push_back({text, statements.size() + 1});
  statements.push_back({"CREATE SCHEMA app", statements.size() + 1});
  Result<DumpModel> model = parse_dump_statements(statements);
  ASSERT_TRUE(model) << model.error().one_line();
  EXPECT_EQ(model->database, "shop");
  Result<DumpModel> without = parse_dump_statements({{"CREATE SCHEMA app", 1}});
  ASSERT_TRUE(without);
  without->database = "shop";
  EXPECT_EQ(*model, *without);

  for (const std::string& text : on_the_database) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(through_dispatch(text).error.empty());
  }
  EXPECT_EQ(through_dispatch("ALTER ROLE app IN DATABASE shop SET work_mem TO '1MB'").error,
            std::vector<std::string>{kPgDumpallMessage});
  EXPECT_EQ(
      chain_of(parse_dump_statements({{"CREATE DATABASE shop", 1}, {"CREATE DATABASE \"Other\"", 2}})),
      (std::vector<std::string>{"dump line 2: cannot read this statement: CREATE DATABASE \"Other\"",
                                "a second CREATE DATABASE, after the one of \"shop\": kelpie reads the dump "
                                "of one database"}));
}

TEST(DumpCoreDispatch, DataStatementsOnlySetTheFlag) {
  for (std::string text :
       {"INSERT INTO s.t VALUES (1, 'x')", "insert  into s.t VALUES (1)", "COPY s.t TO '/tmp/x'",
        "INSERT INTO s.t VALUES\n\t(1),\n\t(2)", "INSERT INTO s.t (a, b) VALUES (1, 2)",
        "REFRESH MATERIALIZED VIEW s.mv", "SELECT pg_catalog.setval('s.q', 1, false)",
        // Large objects: their contents and their decorations.
        "SELECT pg_catalog.lo_create('16400')", "SELECT pg_catalog.lo_open('16400', 131072)",
        "SELECT pg_catalog.lowrite(0, '\\x41')", "SELECT pg_catalog.lo_close(0)",
        "SELECT pg_catalog.lo_unlink(oid) FROM pg_catalog.pg_largeobject_metadata WHERE oid = '16400'",
        "ALTER LARGE OBJECT 16400 OWNER TO app", "COMMENT ON LARGE OBJECT 16400 IS 'x'",
        "GRANT SELECT ON LARGE OBJECT 16400 TO reader", "REVOKE ALL ON LARGE OBJECT 16400 FROM PUBLIC",
        // Planner statistics (pg_dump 18 --with-statistics).
        "SELECT * FROM pg_catalog.pg_restore_relation_stats(\n"
        "\t'version', '180000'::integer,\n\t'schemaname', 's',\n\t'relname', 't',\n"
        "\t'relpages', '0'::integer\n)",
        "SELECT * FROM pg_catalog.pg_restore_attribute_stats(\n"
        "\t'version', '180000'::integer,\n\t'schemaname', 's',\n\t'relname', 't',\n"
        "\t'attname', 'a',\n\t'inherited', 'f'::boolean,\n\t'null_frac', '0'::real\n)"}) {
    SCOPED_TRACE(text);
    Outcome outcome = through_dispatch(text);
    EXPECT_TRUE(outcome.error.empty());
    DumpModel expected;
    expected.data_statements_skipped = true;
    EXPECT_EQ(outcome.model, expected);
  }
  // "INSERT" alone, or INSERT without INTO, is no data statement this reader knows; nor is a
  // SELECT * FROM any other function.
  EXPECT_EQ(through_dispatch("INSERT s.t VALUES (1)").error, std::vector<std::string>{kNoParserMessage});
  EXPECT_EQ(through_dispatch("SELECT * FROM pg_catalog.setval('s.q', 1, false)").error,
            std::vector<std::string>{kNoParserMessage});

  auto only_data = parse_dump_statements({{"INSERT INTO s.t VALUES (1)", 3}, {"COPY s.t FROM '/x'", 4}});
  ASSERT_TRUE(only_data) << only_data.error().one_line();
  EXPECT_TRUE(only_data->data_statements_skipped);
  auto empty = parse_dump_statements({});
  ASSERT_TRUE(empty) << empty.error().one_line();
  DumpModel flagged = *empty;
  flagged.data_statements_skipped = true;
  EXPECT_EQ(*only_data, flagged);
}

// pg_dump comments on a domain's checks right after the domain, before it adds a check NOT VALID:
// the comment waits for its check, and one whose check never comes fails the dump.
TEST(DumpCoreDispatch, ACommentOnADomainCheckWaitsForTheCheck) {
  const std::vector<DumpStatement> statements = {
      {"CREATE SCHEMA app", 1},
      {"CREATE DOMAIN app.d AS integer", 2},
      {"COMMENT ON CONSTRAINT \"Late \"\"1\"\"\" ON DOMAIN app.d IS 'later'", 3},
      {"ALTER DOMAIN app.d ADD CONSTRAINT \"Late \"\"1\"\"\" CHECK ((VALUE > 0)) NOT VALID", 4},
  };
  auto result = parse_dump_statements(statements);
  ASSERT_TRUE(result) << result.error().one_line();
  const DomainDef& domain = result->domains().at({"app", "d"});
  ASSERT_EQ(domain.not_valid_constraints.size(), 1u);
  EXPECT_EQ(domain.not_valid_constraints[0].comment, "later");
  EXPECT_TRUE(result->pending_domain_check_comments.empty());

  auto orphan = parse_dump_statements({statements[0], statements[1], statements[2]});
  EXPECT_EQ(chain_of(orphan),
            (std::vector<std::string>{"COMMENT ON CONSTRAINT \"Late \"\"1\"\"\" ON DOMAIN "
                                      "\"app\".\"d\" for a domain constraint the dump never "
                                      "created"}));
}

// An empty dump still has the schema public that every database has, as a new one has it.
TEST(DumpCoreDispatch, AnEmptyListGivesTheModelOfANewDatabase) {
  auto result = parse_dump_statements({});
  ASSERT_TRUE(result) << result.error().one_line();
  DumpModel expected = new_dump_model();
  expected.schemas().at("public").privileges = {AclEntry{"", {"usage"}, true, false}};
  EXPECT_EQ(*result, expected);
  EXPECT_FALSE(result->data_statements_skipped);
}

// plpgsql comes with every new database, so pg_dump leaves it out; a dump that creates it itself
// (one that dropped and made it again) has it once.
TEST(DumpCoreDispatch, PlpgsqlIsThereUnlessTheDumpCreatesIt) {
  auto implicit = parse_dump_statements({{"CREATE EXTENSION hstore WITH SCHEMA public", 1}});
  ASSERT_TRUE(implicit) << implicit.error().one_line();
  EXPECT_EQ(implicit->extensions(),
            (std::vector<ExtensionDef>{{"hstore", "public"}, {"plpgsql", "pg_catalog"}}));
  auto created = parse_dump_statements({{"CREATE EXTENSION IF NOT EXISTS plpgsql WITH SCHEMA app", 1}});
  ASSERT_TRUE(created) << created.error().one_line();
  EXPECT_EQ(created->extensions(), (std::vector<ExtensionDef>{{"plpgsql", "app"}}));
}

// pg_dump writes only what differs from a new database's public: the grants and revokes
// against its initial access list, the owner and the comment. The file then reads as the live
// extraction's, whose privileges differ from the owner's defaults alone.
TEST(DumpCoreDispatch, ThePublicSchemaIsChangedByWhatTheDumpSays) {
  struct Case {
    std::string label;
    std::vector<std::string> statements;
    std::string owner;
    std::vector<AclEntry> privileges;
    std::optional<std::string> comment;
  };
  const AclEntry public_usage{"", {"usage"}, true, false};
  const std::vector<Case> cases = {
      {"untouched", {}, "pg_database_owner", {public_usage}, "standard public schema"},
      {"a grant",
       {"GRANT USAGE ON SCHEMA public TO reader"},
       "pg_database_owner",
       {public_usage, AclEntry{"reader", {"usage"}, true, false}},
       "standard public schema"},
      {"PUBLIC's usage revoked",
       {"REVOKE USAGE ON SCHEMA public FROM PUBLIC"},
       "pg_database_owner",
       {AclEntry{"", {"usage"}, false, false}},
       "standard public schema"},
      {"CREATE granted to PUBLIC",
       {"GRANT CREATE ON SCHEMA public TO PUBLIC"},
       "pg_database_owner",
       {AclEntry{"", {"all"}, true, false}},
       "standard public schema"},
      {"the owner's privileges revoked",
       {"REVOKE ALL ON SCHEMA public FROM pg_database_owner",
        "GRANT USAGE ON SCHEMA public TO pg_database_owner"},
       "pg_database_owner",
       {AclEntry{"pg_database_owner", {"create"}, false, false}, public_usage},
       "standard public schema"},
      {"a new owner, comment and grant option",
       {"ALTER SCHEMA public OWNER TO app", "COMMENT ON SCHEMA public IS 'mine'",
        "GRANT ALL ON SCHEMA public TO \"Writer\" WITH GRANT OPTION"},
       "app",
       {public_usage, AclEntry{"Writer", {"all"}, true, true}},
       "mine"},
      {"the comment removed",
       {"COMMENT ON SCHEMA public IS NULL"},
       "pg_database_owner",
       {public_usage},
       std::nullopt},
      // A dump that creates public itself treats it like any other schema.
      {"created by the dump",
       {"CREATE SCHEMA public", "GRANT USAGE ON SCHEMA public TO reader"},
       "",
       {AclEntry{"reader", {"usage"}, true, false}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<DumpStatement> statements;
    for (const std::string& text : c.statements) statements.push_back({text, 1});
    auto model = parse_dump_statements(statements);
    ASSERT_TRUE(model) << c.label << ": " << model.error().one_line();
    const SchemaDef& schema = model->schemas().at("public");
    EXPECT_EQ(schema.owner, c.owner) << c.label;
    EXPECT_EQ(schema.privileges, c.privileges) << c.label;
    EXPECT_EQ(schema.comment, c.comment) << c.label;
  }
}

// The first failing statement ends the run with its line and preview over the cause; the
// statements after it are not read.
TEST(DumpCoreDispatch, TheFirstFailureNamesItsLine) {
  auto result = parse_dump_statements({
      {"INSERT INTO s.t VALUES (1)", 2},
      {"CREATE   FOREIGN\n   TABLE s.t (\n    a integer\n) SERVER x", 10},
      {"CREATE ROLE later", 20},
  });
  EXPECT_EQ(chain_of(result),
            (std::vector<std::string>{
                "dump line 10: cannot read this statement: CREATE FOREIGN TABLE s.t ( a integer ) SERVER x",
                kNoParserMessage}));

  // A parser's own error becomes the cause, under the same outer line.
  const std::string bad = "CREATE SCHEMA";
  Outcome direct = through_parser(parse_create_schema, bad);
  ASSERT_FALSE(direct.error.empty());
  std::vector<std::string> expected = {"dump line 5: cannot read this statement: CREATE SCHEMA"};
  expected.insert(expected.end(), direct.error.begin(), direct.error.end());
  EXPECT_EQ(chain_of(parse_dump_statements({{bad, 5}})), expected);
}

TEST(DumpCoreDispatch, ErrorContextPreviewsTheStatement) {
  EXPECT_TRUE(statement_error_context({}, DumpStatement{"anything", 3}));

  std::string long_text = "COMMENT ON TABLE s.t IS '" + std::string(200, 'x') + "'";
  auto wrapped = statement_error_context(fail("inner"), DumpStatement{long_text, 42});
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().chain(),
            (std::vector<std::string>{
                "dump line 42: cannot read this statement: " + statement_preview(long_text), "inner"}));
  EXPECT_TRUE(wrapped.error().message().ends_with("…"));
  // The line of a named dump is named with it, as a model read from it names it.
  auto named = statement_error_context(fail("inner"), DumpStatement{"x", 7}, "schema.sql");
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message(), "schema.sql line 7: cannot read this statement: x");
  Result<DumpModel> model = parse_dump_statements({{"CREATE SCHEMA s", 1}}, std::nullopt, "schema.sql");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->source, "schema.sql");
}

// Statements that hold nothing for the tree: transaction brackets (pg_dump writes them around
// large-object data) and session settings. The search path is kept for the extensions.
TEST(DumpCoreDispatch, SessionStatementsHoldNothing) {
  for (std::string text :
       {"BEGIN", "COMMIT", "begin", "SET statement_timeout = 0", "RESET SESSION AUTHORIZATION",
        "SELECT pg_catalog.set_config('check_function_bodies', 'false', false)"}) {
    SCOPED_TRACE(text);
    Outcome outcome = through_dispatch(text);
    EXPECT_TRUE(outcome.error.empty());
    EXPECT_EQ(outcome.model, DumpModel{});
  }
  DumpModel expected;
  expected.search_path_schema = "app";
  EXPECT_EQ(through_dispatch("SET search_path = app, public").model, expected);
}

// Statements on the kinds the tree does not hold are read no further: whatever they say (a
// password, a form no parser knows) changes nothing else. The objects are counted per kind, by
// the statement that makes them (a security label is an object of its own).
TEST(DumpCoreDispatch, KindsTheTreeDoesNotHoldAreCounted) {
  struct Case {
    std::string text;
    SkippedKind kind;
  };
  const std::vector<Case> cases = {
      {"CREATE EVENT TRIGGER e ON ddl_command_start\n   EXECUTE FUNCTION s.f()", SkippedKind::kEventTriggers},
      {"ALTER EVENT TRIGGER e OWNER TO app", SkippedKind::kEventTriggers},
      {"ALTER EVENT TRIGGER e ENABLE ALWAYS", SkippedKind::kEventTriggers},
      {"COMMENT ON EVENT TRIGGER e IS 'x'", SkippedKind::kEventTriggers},
      {"CREATE PUBLICATION p FOR ALL TABLES WITH (publish = 'insert')", SkippedKind::kPublications},
      {"ALTER PUBLICATION p ADD TABLE ONLY s.t", SkippedKind::kPublications},
      {"ALTER PUBLICATION p ADD TABLES IN SCHEMA s", SkippedKind::kPublications},
      {"ALTER PUBLICATION p OWNER TO app", SkippedKind::kPublications},
      {"COMMENT ON PUBLICATION p IS 'x'", SkippedKind::kPublications},
      {"CREATE SUBSCRIPTION sub CONNECTION 'host=h password=secret' PUBLICATION p WITH (connect = false)",
       SkippedKind::kSubscriptions},
      {"ALTER SUBSCRIPTION sub OWNER TO app", SkippedKind::kSubscriptions},
      {"COMMENT ON SUBSCRIPTION sub IS 'x'", SkippedKind::kSubscriptions},
      {"CREATE FOREIGN DATA WRAPPER w", SkippedKind::kForeignDataWrappers},
      {"ALTER FOREIGN DATA WRAPPER w OWNER TO app", SkippedKind::kForeignDataWrappers},
      {"COMMENT ON FOREIGN DATA WRAPPER w IS 'x'", SkippedKind::kForeignDataWrappers},
      {"GRANT ALL ON FOREIGN DATA WRAPPER w TO PUBLIC", SkippedKind::kForeignDataWrappers},
      {"CREATE SERVER srv FOREIGN DATA WRAPPER w OPTIONS (\n    host 'h'\n)", SkippedKind::kForeignServers},
      {"ALTER SERVER srv OWNER TO app", SkippedKind::kForeignServers},
      {"COMMENT ON SERVER srv IS 'x'", SkippedKind::kForeignServers},
      {"GRANT USAGE ON FOREIGN SERVER srv TO app", SkippedKind::kForeignServers},
      {"REVOKE ALL ON FOREIGN SERVER srv FROM PUBLIC", SkippedKind::kForeignServers},
      {"CREATE USER MAPPING FOR app SERVER srv OPTIONS (\n    password 'secret'\n)",
       SkippedKind::kUserMappings},
      {"ALTER USER MAPPING FOR app SERVER srv OPTIONS (SET password 'new')", SkippedKind::kUserMappings},
      {"SECURITY LABEL FOR selinux ON TABLE s.t IS 'system_u:object_r:sepgsql_table_t:s0'",
       SkippedKind::kSecurityLabels},
      {"SECURITY LABEL ON ROLE app IS 'x'", SkippedKind::kSecurityLabels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome outcome = through_dispatch(c.text);
    EXPECT_TRUE(outcome.error.empty());
    DumpModel expected;
    if (c.text.starts_with("CREATE") || c.text.starts_with("SECURITY"))
      expected.skipped_objects[static_cast<size_t>(c.kind)].insert(c.text);
    EXPECT_EQ(outcome.model, expected);
  }
  auto model = parse_dump_statements({{"CREATE SERVER a FOREIGN DATA WRAPPER w", 1},
                                      {"CREATE SERVER b FOREIGN DATA WRAPPER w", 2},
                                      {"GRANT USAGE ON FOREIGN SERVER b TO app", 3},
                                      {"CREATE PUBLICATION p", 4}});
  ASSERT_TRUE(model) << model.error().one_line();
  EXPECT_EQ(skipped_counts(*model)[static_cast<size_t>(SkippedKind::kForeignServers)], 2u);
  EXPECT_EQ(skipped_counts(*model)[static_cast<size_t>(SkippedKind::kPublications)], 1u);
}

// A table (not a partitioned one) or materialized view is counted when it is created with an
// access method other than heap: the one its USING clause names, else the one the dump's last
// SET default_table_access_method (or set_config) made the default, as pg_dump writes it.
TEST(DumpCoreDispatch, TablesStoredByAnAccessMethodOtherThanHeapAreCounted) {
  const std::string table = "CREATE TABLE s.t (\n    a integer\n)";
  const std::string matview = "CREATE MATERIALIZED VIEW s.mv AS\n SELECT 1 AS one\n  WITH NO DATA";
  struct Case {
    std::vector<std::string> statements;
    size_t counted;
  };
  const std::vector<Case> cases = {
      {{"SET default_table_access_method = heap2", table}, 1},
      {{"SET default_table_access_method = heap2", "CREATE UNLOGGED TABLE s.t (a integer)"}, 1},
      {{"SET default_table_access_method = heap2", matview}, 1},
      {{"SET default_table_access_method = heap", table, matview}, 0},
      {{"SET default_table_access_method = heap2", "SET default_table_access_method = heap", table}, 0},
      {{"SET default_table_access_method = heap2", "CREATE TABLE s.p (a integer)\nPARTITION BY LIST (a)"}, 0},
      {{"SET default_table_access_method = heap2", "SET SESSION default_table_access_method TO DEFAULT", table}, 0},
      {{"SET default_table_access_method = heap2", "RESET default_table_access_method", table}, 0},
      {{"SET default_table_access_method = HEAP", table}, 0},
      {{"SET default_table_access_method = \"HEAP\"", table}, 1},
      {{"SET default_table_access_method TO 'heap2'", table}, 1},
      {{"SELECT pg_catalog.set_config('default_table_access_method', 'heap2', false)", table}, 1},
      {{"CREATE TABLE s.t (a integer) USING heap2", "CREATE TABLE s.u (a integer) USING heap2 WITH (fillfactor='70')"}, 2},
      {{"SET default_table_access_method = heap2", "CREATE TABLE s.t (a integer) USING Heap"}, 0},
      {{"CREATE MATERIALIZED VIEW s.mv USING heap2 AS SELECT 1 AS one"}, 1},
      {{"CREATE MATERIALIZED VIEW s.mv AS SELECT a FROM s.t JOIN s.u USING (a)"}, 0},
  };
  // Through the reader, which keeps the session statements the import reads.
  const auto model_of = [](const std::string& text) -> Result<DumpModel> {
    SplitDump dump = KT_TRY(split_dump(text, true));
    return parse_dump_statements(std::move(dump.statements));
  };
  for (const Case& c : cases) {
    std::string text = "CREATE SCHEMA s;\n";
    for (const std::string& statement : c.statements) text += statement + ";\n";
    SCOPED_TRACE(text);
    auto model = model_of(text);
    ASSERT_TRUE(model) << model.error().one_line();
    EXPECT_EQ(skipped_counts(*model)[static_cast<size_t>(SkippedKind::kTableAccessMethods)], c.counted);
  }
}

// pg_dump --clean writes its DROP statements before every other one: they remove nothing from
// the schema being read. A DROP after the dump created anything would remove what it holds.
TEST(DumpCoreDispatch, DropsBeforeTheFirstObjectRemoveNothing) {
  const std::vector<DumpStatement> drops = {
      {"DROP EVENT TRIGGER IF EXISTS e", 1},
      {"ALTER TABLE IF EXISTS ONLY app.t DROP CONSTRAINT IF EXISTS t_pkey", 2},
      {"ALTER TABLE ONLY app.t DROP CONSTRAINT t_pkey", 3},
      {"ALTER TABLE IF EXISTS app.t ALTER COLUMN id DROP DEFAULT", 4},
      {"DROP TABLE IF EXISTS app.t", 5},
      {"DROP SCHEMA IF EXISTS app", 6},
      {"DROP SCHEMA public", 7},
      {"DROP EXTENSION IF EXISTS hstore", 8},
      {"ALTER DOMAIN app.d DROP CONSTRAINT IF EXISTS d_check", 9},
      {"ALTER DOMAIN app.d DROP CONSTRAINT d_check", 10},
  };
  std::vector<DumpStatement> dump = drops;
  dump.push_back({"CREATE SCHEMA app", 11});
  dump.push_back({"CREATE TABLE app.t (\n    id integer NOT NULL\n)", 12});
  auto model = parse_dump_statements(dump);
  ASSERT_TRUE(model) << model.error().one_line();
  auto plain = parse_dump_statements(
      {{"CREATE SCHEMA app", 11}, {"CREATE TABLE app.t (\n    id integer NOT NULL\n)", 12}});
  ASSERT_TRUE(plain) << plain.error().one_line();
  EXPECT_EQ(*model, *plain);

  for (const DumpStatement& drop : drops) {
    auto late =
        parse_dump_statements({{"CREATE SCHEMA app", 1}, {"CREATE TABLE app.t (id integer)", 2}, drop});
    EXPECT_EQ(chain_of(late), (std::vector<std::string>{"dump line " + std::to_string(drop.line) +
                                                            ": cannot read this statement: " + drop.text,
                                                        kDropAfterCreateMessage}));
  }
}

// pg_dump --use-set-session-authorization gives owners by SET SESSION AUTHORIZATION before the
// objects, not by ALTER … OWNER TO after them: the dump reads as the same one with owners
// given the usual way. A role made current only to grant as the grantor, or DEFAULT, owns
// nothing.
TEST(DumpCoreDispatch, SessionAuthorizationOwnsWhatIsCreatedUnderIt) {
  struct Owned {
    std::string create;
    std::string alter_owner;  // ALTER … OWNER TO <role>, the role left out
    std::string role;
  };
  const std::vector<Owned> objects = {
      {"CREATE SCHEMA app;", "ALTER SCHEMA app OWNER TO", "o1"},
      {"CREATE TYPE app.mood AS ENUM (\n    'a',\n    'b'\n);", "ALTER TYPE app.mood OWNER TO", "o2"},
      {"CREATE DOMAIN app.posint AS integer\n\tCONSTRAINT posint_check CHECK ((VALUE > 0));",
       "ALTER DOMAIN app.posint OWNER TO", "O 3"},
      {"CREATE FUNCTION app.f(a integer) RETURNS integer\n    LANGUAGE sql\n    AS $$select a$$;",
       "ALTER FUNCTION app.f(a integer) OWNER TO", "o1"},
      {"CREATE PROCEDURE app.p(IN a integer)\n    LANGUAGE sql\n    AS $$select 1$$;",
       "ALTER PROCEDURE app.p(IN a integer) OWNER TO", "o2"},
      {"CREATE AGGREGATE app.total(integer) (\n    SFUNC = int4pl,\n    STYPE = integer\n);",
       "ALTER AGGREGATE app.total(integer) OWNER TO", "o1"},
      {"CREATE OPERATOR app.=== (\n    FUNCTION = int4eq,\n    LEFTARG = integer,\n    RIGHTARG = "
       "integer\n);",
       "ALTER OPERATOR app.=== (integer, integer) OWNER TO", "o2"},
      {"CREATE COLLATION app.c (provider = icu, locale = 'und');", "ALTER COLLATION app.c OWNER TO", "o1"},
      {"CREATE TABLE app.t (\n    id integer NOT NULL,\n    n integer\n);", "ALTER TABLE app.t OWNER TO",
       "o2"},
      {"CREATE SEQUENCE app.s\n    START WITH 1\n    INCREMENT BY 1\n    NO MINVALUE\n    NO MAXVALUE\n    "
       "CACHE 1;",
       "ALTER SEQUENCE app.s OWNER TO", "o1"},
      {"CREATE VIEW app.v AS\n SELECT 1 AS one;", "ALTER VIEW app.v OWNER TO", "o2"},
      {"CREATE MATERIALIZED VIEW app.mv AS\n SELECT 1 AS one\n  WITH NO DATA;",
       "ALTER MATERIALIZED VIEW app.mv OWNER TO", "o1"},
      {"CREATE TEXT SEARCH DICTIONARY app.d (\n    TEMPLATE = pg_catalog.simple );",
       "ALTER TEXT SEARCH DICTIONARY app.d OWNER TO", "o2"},
      {"CREATE TEXT SEARCH CONFIGURATION app.cfg (\n    PARSER = pg_catalog.\"default\" );",
       "ALTER TEXT SEARCH CONFIGURATION app.cfg OWNER TO", "o1"},
      {"CREATE STATISTICS app.st ON id, n FROM app.t;", "ALTER STATISTICS app.st OWNER TO", "o2"},
  };
  // Owned by nobody the dump names, either way; a grant made as its grantor in between.
  const std::string unowned =
      "SET SESSION AUTHORIZATION o1;\nGRANT SELECT ON TABLE app.t TO o2;\nRESET SESSION AUTHORIZATION;\n"
      "CREATE TABLE app.u (\n    x integer\n);\n";
  std::string with_session;
  std::string with_alter;
  for (const Owned& object : objects) {
    with_session += fmt::format("SET SESSION AUTHORIZATION '{}';\n{}\n", object.role, object.create);
    with_alter += fmt::format("{}\n{} {};\n", object.create, object.alter_owner, quote_ident(object.role));
  }
  with_session += "SET SESSION AUTHORIZATION DEFAULT;\nCREATE TABLE app.w (\n    x integer\n);\n" + unowned;
  with_alter += "CREATE TABLE app.w (\n    x integer\n);\n" + unowned;

  const auto model_of = [](const std::string& text) -> Result<DumpModel> {
    SplitDump dump = KT_TRY(split_dump(text, true));
    return parse_dump_statements(std::move(dump.statements));
  };
  auto session_model = model_of(with_session);
  ASSERT_TRUE(session_model) << session_model.error().one_line();
  auto alter_model = model_of(with_alter);
  ASSERT_TRUE(alter_model) << alter_model.error().one_line();
  EXPECT_EQ(session_model->tables().at({"app", "t"}).owner, "o2");
  EXPECT_EQ(session_model->tables().at({"app", "u"}).owner, "");
  EXPECT_EQ(session_model->tables().at({"app", "w"}).owner, "");
  EXPECT_EQ(session_model->domains().at({"app", "posint"}).owner, "O 3");
  EXPECT_EQ(*session_model, *alter_model);
}

}  // namespace
}  // namespace kt
