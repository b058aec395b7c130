// The globals/ tree of a dump run: which roles the schema dump makes relevant, and the files,
// which must be the bytes the live extraction writes for the same cluster.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dump/globals.h"
#include "dump/reader.h"
#include "dump/registry.h"
#include "output/tree.h"
#include "test_support.h"

namespace kt {
namespace {

using Files = std::map<std::string, std::string>;

// A record with the defaults for all but the name. Tests that need more set the fields afterwards.
RoleRecord named_role(std::string name) {
  RoleRecord role;
  role.rolname = std::move(name);
  return role;
}

// On a failed parse this records the failure and hands back an empty dump, as it cannot use ASSERT
// while returning a value. Tests that go on from there compare against that empty dump.
GlobalsDump parse_ok(const std::string& text) {
  Result<GlobalsDump> parsed = parse_globals_dump(text);
  EXPECT_TRUE(parsed.has_value()) << parsed.error().one_line();
  return parsed.value_or(GlobalsDump{});
}

// An empty grantee stands for PUBLIC. The privilege itself does not matter to these tests, which
// ask only which roles are named.
AclEntry grant_to(std::string grantee) {
  AclEntry entry;
  entry.grantee = std::move(grantee);
  entry.privileges = {"select"};
  return entry;
}

// Gives a role-wide record: the schema is empty and the kind is "a", a stored privilege as opposed
// to the built-in "d". As the expected files show, the object types used here are "r" for tables,
// "f" for functions and "S" for sequences.
DefaultPrivilegeRecord default_privilege(std::string for_role, std::string grantee, std::string privilege,
                                         std::string objtype = "r", bool with_grant_option = false) {
  return DefaultPrivilegeRecord{
      "",  std::move(for_role), std::move(objtype), std::move(grantee), std::move(privilege),
      "a", with_grant_option};
}

// An empty owner is allowed, for tests in which only the grants are to name a role.
TableDef table(std::string schema, std::string name, std::string owner,
               std::vector<AclEntry> privileges = {}) {
  TableDef t;
  t.schema = std::move(schema);
  t.name = std::move(name);
  t.owner = std::move(owner);
  t.privileges = std::move(privileges);
  return t;
}

void add_table(DumpModel& model, TableDef t) {
  // The key is copied out of the table first, because the next line moves the table away.
  DumpKey key{t.schema, t.name};
  model.tables().emplace(std::move(key), std::move(t));
}

// What one run leaves behind, gathered so that a test can look at the files and at both output
// streams after the folder is out of scope.
struct TreeRun {
  Result<void> result;
  // Relative path to contents; comparing it with a whole map also shows that no further file was
  // written.
  Files files;
  std::string out;
  std::string err;
};

// Runs the dump side of the comparison: from the model and the parsed globals, through
// write_globals_tree, to the files. An empty database means that the run knows no database name.
TreeRun write_tree(const DumpModel& model, const GlobalsDump& globals, std::string database = "shop") {
  test::TempDir dir;
  Settings settings;
  settings.output_dir = dir.path() / "out";
  settings.database = std::move(database);
  OutputTree tree(settings.output_dir, WriteMode::direct);
  // Each capture must be ended by its GetCaptured call before the same stream is captured again,
  // since googletest allows one at a time. So nothing between here and those calls may return
  // early.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Result<void> result = write_globals_tree(settings, tree, model, globals);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  // The files are read into memory here, while dir is still in scope.
  return {std::move(result), test::files_below(settings.output_dir), std::move(out), std::move(err)};
}

// Runs the live side: it takes finished records and goes straight to write_globals_files, with no
// model, no parsing and no choice of relevant roles. Its files are what write_tree is measured
// against.
Files write_live(const GlobalsRecords& records, std::string database = "shop") {
  test::TempDir dir;
  Settings settings;
  settings.output_dir = dir.path() / "out";
  OutputTree tree(settings.output_dir, WriteMode::direct);
  Result<void> result = write_globals_files(tree, records, database);
  EXPECT_TRUE(result) << result.error().one_line();
  return test::files_below(settings.output_dir);
}

// ---- Which roles the model names -------------------------------------------------------------

TEST(GlobalsModelRoles, OwnersGranteesAndDefaultPrivilegeRoles) {
  // Each object gets role names of its own, so that a missing or surplus name in the final
  // comparison points to the collection that was skipped or wrongly read.
  DumpModel model;
  SchemaDef schema;
  schema.name = "s";
  schema.owner = "schema_owner";
  // The second grant is to PUBLIC, written as an empty name, which must not turn up as a role.
  schema.privileges = {grant_to("schema_user"), grant_to("")};
  model.schemas().emplace("s", schema);
  add_table(model, table("s", "t", "table_owner", {grant_to("table_reader")}));
  ViewDef view;
  view.owner = "view_owner";
  view.privileges = {grant_to("view_reader")};
  model.views().emplace(DumpKey{"s", "v"}, view);
  // Materialized views share the ViewDef type with views but have a collection of their own, so
  // they need a separate entry to be covered.
  ViewDef matview;
  matview.owner = "matview_owner";
  model.materialized_views().emplace(DumpKey{"s", "m"}, matview);
  SequenceDef sequence;
  sequence.owner = "sequence_owner";
  sequence.privileges = {grant_to("sequence_user")};
  model.sequences().emplace(DumpKey{"s", "q"}, sequence);
  TypeDef type;
  type.owner = "type_owner";
  model.types().emplace(DumpKey{"s", "ty"}, type);
  DomainDef domain;
  domain.owner = "domain_owner";
  domain.privileges = {grant_to("domain_user")};
  model.domains().emplace(DumpKey{"s", "d"}, domain);
  // Overloads share one key, with a vector below it. The second function has its own owner and
  // grantee, so looking only at the first overload would lose both.
  RoutineDef f1, f2, procedure;
  f1.owner = "function_owner";
  f2.owner = "overload_owner";
  f2.privileges = {grant_to("function_caller")};
  procedure.owner = "procedure_owner";
  model.functions().emplace(DumpKey{"s", "f"}, std::vector<RoutineDef>{f1, f2});
  model.procedures().emplace(DumpKey{"s", "p"}, std::vector<RoutineDef>{procedure});
  AggregateDef aggregate;
  aggregate.owner = "aggregate_owner";
  aggregate.privileges = {grant_to("aggregate_caller")};
  model.aggregates().emplace(DumpKey{"s", "a"}, std::vector<AggregateDef>{aggregate});
  CollationDef collation;
  collation.owner = "collation_owner";
  model.collations().emplace(DumpKey{"s", "c"}, collation);
  StatisticsDef statistics;
  statistics.owner = "statistics_owner";
  model.statistics().emplace(DumpKey{"s", "st"}, statistics);
  TsDictionaryDef dictionary;
  dictionary.owner = "dictionary_owner";
  model.ts_dictionaries().emplace(DumpKey{"s", "dict"}, dictionary);
  TsConfigurationDef configuration;
  configuration.owner = "configuration_owner";
  model.ts_configurations().emplace(DumpKey{"s", "cfg"}, configuration);
  OperatorDef op;
  op.owner = "operator_owner";
  // Operators are a plain list and not a keyed collection, so the collector has to walk them
  // differently.
  model.operators().push_back(op);
  // Here the schema is filled in; both the role whose defaults these are and the grantee count.
  model.default_privileges_in_schema() = {
      DefaultPrivilegeRecord{"s", "schema_default_role", "r", "schema_default_grantee", "SELECT", "a"}};
  // Role-wide default privileges name their role and grantees (PUBLIC left out), but not
  // through the built-in defaults beside the stored list.
  model.default_privileges_role_wide() = {default_privilege("wide_role", "wide_grantee", "SELECT"),
                                        default_privilege("wide_role_public", "", "EXECUTE", "f")};
  // The same role as in the stored list, but a grantee named nowhere else: if kind "d" were read,
  // wide_built_in would appear in the result.
  DefaultPrivilegeRecord built_in = default_privilege("wide_role", "wide_built_in", "SELECT");
  built_in.kind = "d";
  model.default_privileges_role_wide().push_back(built_in);
  // Not consulted: policies, rules, casts, extensions, the per-table groups.
  PolicyDef policy;
  policy.schema = "s";
  policy.table = "t";
  policy.name = "p";
  // Named by the policy alone, so its absence below shows that policies are passed over.
  policy.roles = {"policy_role"};
  model.policies().push_back(policy);

  // Neither the empty PUBLIC name, nor wide_built_in, nor policy_role is in the set. Login or
  // group makes no difference at this stage, as the function sees only the model and not the
  // globals dump.
  EXPECT_EQ(collect_model_roles(model),
            (std::set<std::string>{
                "aggregate_caller", "aggregate_owner",        "collation_owner",     "configuration_owner",
                "dictionary_owner", "domain_owner",           "domain_user",         "function_caller",
                "function_owner",   "matview_owner",          "operator_owner",      "overload_owner",
                "procedure_owner",  "schema_default_grantee", "schema_default_role", "schema_owner",
                "schema_user",      "sequence_owner",         "sequence_user",       "statistics_owner",
                "table_owner",      "table_reader",           "type_owner",          "view_owner",
                "view_reader",      "wide_grantee",           "wide_role",           "wide_role_public"}));
}

TEST(GlobalsModelRoles, EmptyModelNamesNoRole) {
  // Without objects the set is empty: no role, such as a superuser, is added by default.
  EXPECT_TRUE(collect_model_roles(DumpModel{}).empty());
}

// ---- The relevance tests ---------------------------------------------------------------------

TEST(GlobalsRelevance, GroupRolesAndMemberships) {
  // One plain group, one login role and two names near the pg_ prefix, to try each condition by
  // itself.
  const GlobalsDump globals = parse_ok(
      "CREATE ROLE grp;\nCREATE ROLE usr WITH LOGIN;\nCREATE ROLE pg_special;\nCREATE ROLE \"Pg_upper\";");
  EXPECT_TRUE(is_relevant_group_role(globals, "grp"));
  // The prefix check is case-sensitive: Pg_upper is an ordinary group, pg_special a built-in role.
  EXPECT_TRUE(is_relevant_group_role(globals, "Pg_upper"));
  EXPECT_FALSE(is_relevant_group_role(globals, "usr"));
  EXPECT_FALSE(is_relevant_group_role(globals, "pg_special"));
  // A group role must have a record in the dump; merely not being a login role is not enough.
  EXPECT_FALSE(is_relevant_group_role(globals, "absent"));

  // Memberships are judged more loosely than roles: a name absent from the dump passes here, on
  // either side. What rules a membership out is a login role or a pg_ name, and the four checks
  // below try each of these as member and as group.
  EXPECT_TRUE(is_group_membership(globals, {"grp", "absent", false}));
  EXPECT_TRUE(is_group_membership(globals, {"absent", "other", true}));
  EXPECT_FALSE(is_group_membership(globals, {"usr", "grp", false}));
  EXPECT_FALSE(is_group_membership(globals, {"grp", "usr", false}));
  EXPECT_FALSE(is_group_membership(globals, {"grp", "pg_read_all_data", false}));
  EXPECT_FALSE(is_group_membership(globals, {"pg_x", "grp", false}));
}

TEST(GlobalsRelevance, DefaultPrivilegesAndSettings) {
  // The roles already found relevant; the checks below test only against this list.
  const std::vector<std::string> relevant = {"a", "b"};
  // A grant to PUBLIC is kept even though login_user is not in the list: the grantee decides, not
  // the role whose defaults they are.
  EXPECT_TRUE(keep_global_default_privilege(default_privilege("login_user", "", "SELECT"), relevant));
  EXPECT_TRUE(keep_global_default_privilege(default_privilege("login_user", "b", "SELECT"), relevant));
  // The opposite case: the role a is relevant, but its grantee c is not, and that is enough to
  // drop the row.
  EXPECT_FALSE(keep_global_default_privilege(default_privilege("a", "c", "SELECT"), relevant));
  // What a role keeps of its own privileges counts, so that what it lost can be told.
  EXPECT_TRUE(
      keep_global_default_privilege(default_privilege("login_user", "login_user", "SELECT"), relevant));

  // The last field of the row says whether the setting is bound to the database: false for one
  // that holds in every database, true for one in the run's own.
  EXPECT_EQ(setting_in_scope(relevant, "shop", {"a", "work_mem to '1MB'", std::nullopt}),
            (RoleSettingRow{"a", "work_mem to '1MB'", false}));
  EXPECT_EQ(setting_in_scope(relevant, "shop", {"b", "work_mem to '1MB'", "shop"}),
            (RoleSettingRow{"b", "work_mem to '1MB'", true}));
  // A setting for another database is dropped although its role is relevant.
  EXPECT_EQ(setting_in_scope(relevant, "shop", {"b", "work_mem to '1MB'", "other"}), std::nullopt);
  EXPECT_EQ(setting_in_scope(relevant, "", {"b", "work_mem to '1MB'", "shop"}), std::nullopt);
  // The names are simply compared: the empty run database matches an empty setting database but
  // not "shop". An empty name is still a database, so the row says true, unlike nullopt.
  EXPECT_EQ(setting_in_scope(relevant, "", {"b", "work_mem to '1MB'", ""}),
            (RoleSettingRow{"b", "work_mem to '1MB'", true}));
  // The role is checked too: c is not relevant, so even a setting for every database is left out.
  EXPECT_EQ(setting_in_scope(relevant, "shop", {"c", "work_mem to '1MB'", std::nullopt}), std::nullopt);
}

// ---- The tree ---------------------------------------------------------------------------------

TEST(GlobalsTree, GroupThatOnlyReceivesATableGrantGetsARoleFile) {
  DumpModel model;
  // The table has no owner, so the grant is the only thing that names reader.
  add_table(model, table("s", "t", "", {grant_to("reader")}));
  const GlobalsDump globals = parse_ok(
      "CREATE ROLE reader;\nALTER ROLE reader WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB NOLOGIN "
      "NOREPLICATION NOBYPASSRLS CONNECTION LIMIT 3;");
  TreeRun run = write_tree(model, globals);
  ASSERT_TRUE(run.result) << run.result.error().one_line();
  // Attributes at their defaults are left out of the statement, although the dump spells out every
  // one; only the limit of 3 remains.
  EXPECT_EQ(run.files, (Files{{"globals/roles/reader.sql", "create role \"reader\" connection limit 3;\n"}}));
  EXPECT_EQ(run.out, "Extracting globals...\n");
}

TEST(GlobalsTree, LoginOwnersAndTheirMembershipsAreLeftOut) {
  DumpModel model;
  // The owner is a login role and the grantee a group, so one of the two names must be left out.
  add_table(model, table("s", "t", "app_user", {grant_to("grp")}));
  const GlobalsDump globals = parse_ok(
      "CREATE ROLE app_user;\nALTER ROLE app_user WITH LOGIN;\nCREATE ROLE grp;\n"
      "GRANT grp TO app_user GRANTED BY postgres;\nGRANT app_user TO grp;\n"
      "ALTER ROLE app_user SET work_mem TO '8MB';");
  TreeRun run = write_tree(model, globals);
  ASSERT_TRUE(run.result);
  // The single file shows three things: app_user gets no role file, neither of the two grants
  // gives a memberships file although grp is on one side of each, and the setting of app_user
  // gives no settings file.
  EXPECT_EQ(run.files, (Files{{"globals/roles/grp.sql", "create role \"grp\";\n"}}));
}

TEST(GlobalsTree, RolesMissingFromTheGlobalsDumpAreNotRelevant) {
  DumpModel model;
  // The model names ghost as owner, but the dump has no CREATE ROLE for it; its one setting does
  // not make up for that.
  add_table(model, table("s", "t", "ghost"));
  const GlobalsDump globals = parse_ok("CREATE ROLE other;\nALTER ROLE ghost SET work_mem TO '1MB';\n");
  TreeRun run = write_tree(model, globals);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.files, Files{});
}

TEST(GlobalsTree, AGroupKnownOnlyFromMembershipsIsRelevantWithoutARoleFile) {
  DumpModel model;
  add_table(model, table("s", "t", "owner_grp"));
  // Relevance starts at owner_grp, the table's owner, and climbs from member to group: owner_grp
  // leads to parent, and parent to grandparent. It does not go back down, so bystander, another
  // member of parent, stays out with its membership and its setting.
  const GlobalsDump globals = parse_ok(
      "CREATE ROLE owner_grp;\n"
      "GRANT parent TO owner_grp WITH ADMIN OPTION;\n"
      "GRANT grandparent TO parent;\n"
      "GRANT parent TO bystander;\n"  // another member of a relevant group: not relevant
      "ALTER ROLE parent SET search_path TO 'app', 'public';\n"
      "ALTER ROLE bystander SET work_mem TO '1MB';\n");
  TreeRun run = write_tree(model, globals);
  ASSERT_TRUE(run.result);
  // Parent has no CREATE ROLE and therefore no record to write a role file from, but its
  // membership and its setting are written all the same. The same goes for grandparent, which has
  // no setting.
  EXPECT_EQ(run.files,
            (Files{
                {"globals/roles/owner_grp.sql", "create role \"owner_grp\";\n"},
                {"globals/role_memberships.sql",
                 "grant \"parent\" to \"owner_grp\" with admin option;\n\n"
                 "grant \"grandparent\" to \"parent\";\n"},
                {"globals/settings.sql", "alter role \"parent\" set search_path to 'app', 'public';\n"},
            }));
}

TEST(GlobalsTree, PolicyRolesDoNotMakeARoleRelevant) {
  DumpModel model;
  PolicyDef policy;
  policy.schema = "s";
  policy.table = "t";
  policy.name = "p";
  policy.roles = {"policy_grp"};
  model.policies().push_back(policy);
  // The role exists in the dump and is a group, so only the policy being disregarded explains the
  // empty result.
  TreeRun run = write_tree(model, parse_ok("CREATE ROLE policy_grp;"));
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.files, Files{});
}

TEST(GlobalsTree, SettingsForEveryDatabaseThenThisOne) {
  DumpModel model;
  add_table(model, table("s", "t", "grp"));
  // The setting for every database comes last in the dump and first in the file, so the file's
  // order is not that of the statements.
  const GlobalsDump globals = parse_ok(
      "CREATE ROLE grp;\n"
      "ALTER ROLE grp IN DATABASE shop SET work_mem TO '64MB';\n"
      "ALTER ROLE grp IN DATABASE other SET work_mem TO '1GB';\n"
      "ALTER ROLE grp SET statement_timeout TO '5s';\n");
  TreeRun with_database = write_tree(model, globals, "shop");
  ASSERT_TRUE(with_database.result);
  EXPECT_EQ(with_database.files.at("globals/settings.sql"),
            "alter role \"grp\" set statement_timeout to '5s';\n\n"
            "alter role \"grp\" in database \"shop\" set work_mem to '64MB';\n");

  // With no database name the setting for shop is dropped as well, rather than being written as if
  // it held in every database.
  TreeRun without_database = write_tree(model, globals, "");
  ASSERT_TRUE(without_database.result);
  EXPECT_EQ(without_database.files.at("globals/settings.sql"),
            "alter role \"grp\" set statement_timeout to '5s';\n");
}

// The grants left out are told, one per role, object type and grantee: two privileges of one
// grant count once.
TEST(GlobalsTree, RoleWideDefaultPrivilegesToPublicOrRelevantRoles) {
  DumpModel model;
  add_table(model, table("s", "t", "", {grant_to("readers")}));
  // Deployer and strangers are login roles. A login role may be the one whose defaults are
  // granted, but it may not receive them.
  model.default_privileges_role_wide() = {
      default_privilege("deployer", "", "EXECUTE", "f"),     // login role, to PUBLIC: kept
      default_privilege("deployer", "readers", "SELECT"),    // to a relevant group: kept
      default_privilege("deployer", "strangers", "UPDATE"),  // to a login role: left out
      default_privilege("deployer", "strangers", "SELECT"),  // the same grant
      default_privilege("deployer", "strangers", "EXECUTE", "f"),   // another grant to it
      default_privilege("readers", "pg_read_all_data", "SELECT"),  // to a built-in role: left out
      default_privilege("deployer", "readers", "INSERT"),
      // Groups named only here are made relevant by it: their role files and the statement.
      default_privilege("idle_owner", "idle_reader", "SELECT"),
  };
  const GlobalsDump globals = parse_ok(
      "CREATE ROLE deployer WITH LOGIN;\nCREATE ROLE readers;\nCREATE ROLE strangers WITH LOGIN;\n"
      "CREATE ROLE idle_owner;\nCREATE ROLE idle_reader;");
  TreeRun run = write_tree(model, globals);
  ASSERT_TRUE(run.result);
  // The two privileges for readers on tables become one statement, although other records stand
  // between them. Deployer gets no role file, being a login role, yet it is named in the
  // statements.
  EXPECT_EQ(
      run.files,
      (Files{
          {"globals/roles/readers.sql", "create role \"readers\";\n"},
          {"globals/roles/idle_owner.sql", "create role \"idle_owner\";\n"},
          {"globals/roles/idle_reader.sql", "create role \"idle_reader\";\n"},
          {"globals/default_privileges.sql",
           "alter default privileges for role \"deployer\" grant select, insert on tables to \"readers\";\n\n"
           "alter default privileges for role \"deployer\" grant execute on functions to public;\n\n"
           "alter default privileges for role \"idle_owner\" grant select on tables to \"idle_reader\";\n"},
      }));
  // Four records are left out but three grants are counted: strangers on tables, with UPDATE and
  // SELECT as one, strangers on functions, and pg_read_all_data on tables.
  EXPECT_EQ(run.err,
            "warning: 3 role-wide default privilege grants to LOGIN or built-in roles left out: the globals/ "
            "tree holds no such role\n");

  // One grant is told in the singular; none, not at all.
  model.default_privileges_role_wide().resize(3);
  TreeRun one = write_tree(model, globals);
  ASSERT_TRUE(one.result);
  EXPECT_EQ(one.err,
            "warning: 1 role-wide default privilege grant to a LOGIN or built-in role left out: the globals/ "
            "tree holds no such role\n");
  // Drops the grant to strangers as well; the two that remain are both kept, and nothing is
  // reported.
  model.default_privileges_role_wide().resize(2);
  EXPECT_EQ(write_tree(model, globals).err, "");
}

TEST(GlobalsTree, NothingRelevantWritesNoFileButSaysSo) {
  DumpModel model;
  // The only role named is a login role. The group idle exists in the dump but nothing in the
  // model names it, so it is not relevant either.
  add_table(model, table("s", "t", "postgres"));
  TreeRun run = write_tree(model, parse_ok("CREATE ROLE postgres WITH LOGIN SUPERUSER;\nCREATE ROLE idle;"));
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.files, Files{});
  // The progress line is printed before it is known whether there is anything to write, so it does
  // not mean that files follow.
  EXPECT_EQ(run.out, "Extracting globals...\n");
  EXPECT_EQ(run.err, "");
}

TEST(GlobalsTree, AWriteErrorEndsTheRun) {
  test::TempDir dir;
  Settings settings;
  settings.output_dir = dir.path() / "out";
  // A plain file takes the path of the globals folder, so creating the folder must fail, whatever
  // rights the test runs with.
  test::write_file(settings.output_dir / "globals", "a file where the folder belongs\n");
  DumpModel model;
  add_table(model, table("s", "t", "grp"));
  OutputTree tree(settings.output_dir, WriteMode::direct);
  // Keeps the progress line out of the test's own output. The capture is ended before the ASSERT
  // below, which could otherwise return with stdout still redirected.
  testing::internal::CaptureStdout();
  Result<void> result = write_globals_tree(settings, tree, model, parse_ok("CREATE ROLE grp;"));
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(result);
  // Looks for a part only, so the rest of the message does not matter to this test.
  EXPECT_NE(result.error().one_line().find("Failed to create directory"), std::string::npos)
      << result.error().one_line();
}

// ---- Equal to the live extraction ------------------------------------------------------------
//
// pg_dumpall has no copy among the test tools (tests/globals reads a real one of the machine's
// own client, whose version is older), so these two files are written by hand in the
// exact layout pg_dumpall --globals-only gives for servers 16 and 17: the section comments and
// blank lines, CREATE ROLE followed by ALTER ROLE … WITH and all eight attribute pairs, the
// password hash, VALID UNTIL last, names quoted only where needed, list settings split into
// one literal per element, escape-string literals for values with a backslash, grants ordered
// by group and member with the 16+ WITH INHERIT / SET options and GRANTED BY, and (17.6 and
// later) the \restrict and \unrestrict lines.

const char* const kGlobals16 = R"(--
-- PostgreSQL database cluster dump
--

SET default_transaction_read_only = off;

SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

--
-- Roles
--

CREATE ROLE "Report Readers";
ALTER ROLE "Report Readers" WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB NOLOGIN NOREPLICATION NOBYPASSRLS;
CREATE ROLE app_owner;
ALTER ROLE app_owner WITH NOSUPERUSER NOINHERIT NOCREATEROLE CREATEDB NOLOGIN NOREPLICATION NOBYPASSRLS CONNECTION LIMIT 5 VALID UNTIL '2030-01-01 00:00:00+00';
CREATE ROLE app_user;
ALTER ROLE app_user WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB LOGIN NOREPLICATION NOBYPASSRLS PASSWORD 'SCRAM-SHA-256$4096:c2FsdHNhbHRzYWx0$c3RvcmVka2V5:c2VydmVya2V5';
CREATE ROLE postgres;
ALTER ROLE postgres WITH SUPERUSER INHERIT CREATEROLE CREATEDB LOGIN REPLICATION BYPASSRLS;

--
-- User Configurations
--

--
-- User Config "app_owner"
--

ALTER ROLE app_owner SET search_path TO '$user', 'app', 'public', ' x ', '';
ALTER ROLE app_owner SET "DateStyle" TO 'ISO, MDY';
ALTER ROLE app_owner SET "app.data_dir" TO E'C:\\data\\it''s';

--
-- User Config "app_user"
--

ALTER ROLE app_user SET work_mem TO '16MB';


--
-- Role memberships
--

GRANT "Report Readers" TO app_owner WITH ADMIN OPTION, INHERIT TRUE GRANTED BY postgres;
GRANT "Report Readers" TO app_user WITH INHERIT FALSE, SET FALSE GRANTED BY postgres;
GRANT app_owner TO app_user WITH INHERIT TRUE GRANTED BY postgres;
GRANT pg_read_all_data TO "Report Readers" WITH INHERIT TRUE GRANTED BY postgres;




--
-- Tablespaces
--

CREATE TABLESPACE fastspace OWNER postgres LOCATION '/srv/pg/fast';


--
-- PostgreSQL database cluster dump complete
--

)";

const char* const kGlobals17 = R"(--
-- PostgreSQL database cluster dump
--

\restrict Xq3f9LkP2mZr8TvB1nW7yC4hJ6dK0sGaUeRoIiQtNcVxEbHlMpYwDzFjAuSg5O

SET default_transaction_read_only = off;

SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

--
-- Roles
--

CREATE ROLE "Odd ""Group""";
ALTER ROLE "Odd ""Group""" WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB NOLOGIN NOREPLICATION BYPASSRLS;
CREATE ROLE auditor;
ALTER ROLE auditor WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB NOLOGIN NOREPLICATION NOBYPASSRLS CONNECTION LIMIT 0;
CREATE ROLE postgres;
ALTER ROLE postgres WITH SUPERUSER INHERIT CREATEROLE CREATEDB LOGIN REPLICATION BYPASSRLS PASSWORD 'SCRAM-SHA-256$4096:YWJjZGVmZ2hpamtsbW5vcA==$c3RvcmVk:c2VydmVy';
CREATE ROLE writer;
ALTER ROLE writer WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB NOLOGIN NOREPLICATION NOBYPASSRLS;

--
-- User Configurations
--

--
-- User Config "auditor"
--

ALTER ROLE auditor SET temp_tablespaces TO 'fastspace';
ALTER ROLE auditor SET statement_timeout TO '30s';


--
-- Role memberships
--

GRANT "Odd ""Group""" TO auditor WITH INHERIT TRUE GRANTED BY postgres;
GRANT auditor TO writer WITH ADMIN OPTION, INHERIT TRUE GRANTED BY postgres;
GRANT writer TO "Odd ""Group""" WITH INHERIT TRUE GRANTED BY postgres;






\unrestrict Xq3f9LkP2mZr8TvB1nW7yC4hJ6dK0sGaUeRoIiQtNcVxEbHlMpYwDzFjAuSg5O

--
-- PostgreSQL database cluster dump complete
--

)";

TEST(GlobalsSamples, Version16ParsesToTheRecords) {
  GlobalsDump globals = parse_ok(kGlobals16);
  RoleRecord readers = named_role("Report Readers");
  RoleRecord owner = named_role("app_owner");
  owner.rolinherit = false;
  owner.rolcreatedb = true;
  owner.rolconnlimit = 5;
  owner.rolvaliduntil = "2030-01-01 00:00:00+00";
  // All defaults: LOGIN goes into login_roles and the password is not kept in the record.
  RoleRecord user = named_role("app_user");
  RoleRecord postgres = named_role("postgres");
  postgres.rolsuper = postgres.rolcreaterole = postgres.rolcreatedb = postgres.rolreplication =
      postgres.rolbypassrls = true;
  EXPECT_EQ(
      globals.roles,
      (std::map<std::string, RoleRecord>{
          {"Report Readers", readers}, {"app_owner", owner}, {"app_user", user}, {"postgres", postgres}}));
  // Only the two names with LOGIN; the NOLOGIN that the others carry must not enter them.
  EXPECT_EQ(globals.login_roles, (std::set<std::string>{"app_user", "postgres"}));
  // app_owner does not inherit, but its membership was granted WITH INHERIT TRUE.
  EXPECT_EQ(globals.memberships,
            (std::vector<MembershipRecord>{{"app_owner", "Report Readers", true, true, true, false},
                                           {"app_user", "Report Readers", false, false, false},
                                           {"app_user", "app_owner", false},
                                           {"Report Readers", "pg_read_all_data", false}}));
  // The SET lines at the top of the dump belong to no role and give no setting. The last element
  // of search_path is an empty literal, and ' x ' keeps its blanks, so elements are neither
  // trimmed nor dropped.
  EXPECT_EQ(globals.settings,
            (std::vector<RoleSetting>{
                {"app_owner", "search_path to '$user', 'app', 'public', ' x ', ''", std::nullopt},
                {"app_owner", "DateStyle to 'ISO, MDY'", std::nullopt},
                {"app_owner", "app.data_dir to 'C:\\data\\it''s'", std::nullopt},
                {"app_user", "work_mem to '16MB'", std::nullopt},
            }));
}

// The schema dump that goes with both samples: app_owner owns, "Report Readers" and writer
// hold grants, auditor only owns a text search dictionary, app_user and postgres (login roles)
// own things too. The role-wide default privileges are what pg_dump writes for them: the
// grants beyond the built-in default, ALL where a grantee holds the whole set, WITH GRANT
// OPTION apart.
DumpModel sample_model() {
  DumpModel model;
  SchemaDef schema;
  schema.name = "app";
  schema.owner = "app_owner";
  schema.privileges = {grant_to("Report Readers")};
  model.schemas().emplace("app", schema);
  add_table(model, table("app", "orders", "app_owner", {grant_to("Report Readers"), grant_to("app_user")}));
  add_table(model, table("app", "audit", "postgres", {grant_to("writer")}));
  TsDictionaryDef dictionary;
  dictionary.owner = "auditor";
  model.ts_dictionaries().emplace(DumpKey{"app", "dict"}, dictionary);
  // Object type, grantee and grant option are varied so that grouping can be seen: USAGE with
  // grant option and SELECT without it, both on sequences to the same grantee, may not share a
  // statement. The grant to app_user goes to a login role and must drop out.
  model.default_privileges_role_wide() = {default_privilege("app_owner", "Report Readers", "SELECT"),
                                        default_privilege("app_owner", "app_user", "SELECT"),
                                        default_privilege("app_owner", "Report Readers", "ALL", "f"),
                                        default_privilege("app_owner", "Report Readers", "USAGE", "S", true),
                                        default_privilege("app_owner", "Report Readers", "SELECT", "S"),
                                        default_privilege("postgres", "", "SELECT")};
  return model;
}

// The rows the live role-wide default-privileges query gives for the same default ACLs (each
// role's own full privileges as stored, kind "a", and as built in, kind "d"; for functions
// PUBLIC's EXECUTE too), kept as the live extraction keeps them for `relevant`.
std::vector<DefaultPrivilegeRecord> live_default_privileges(const std::vector<std::string>& relevant) {
  std::vector<DefaultPrivilegeRecord> rows;
  // Adds a role's own seven table privileges twice, as stored and as built in, which makes 14
  // rows. The two sets are equal, so nothing was granted or taken away, and the expected file has
  // no statement for them.
  auto owner_rows = [&](const std::string& role) {
    for (const char* kind : {"a", "d"}) {
      for (const char* privilege :
           {"INSERT", "SELECT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "TRIGGER"}) {
        rows.push_back({"", role, "r", role, privilege, kind});
      }
    }
  };
  owner_rows("app_owner");
  rows.push_back(default_privilege("app_owner", "Report Readers", "SELECT"));
  rows.push_back(default_privilege("app_owner", "app_user", "SELECT"));
  for (const char* kind : {"a", "d"}) {
    // PUBLIC's EXECUTE is built in for functions; having the row under both kinds shows it as
    // unchanged, so it gives no grant.
    rows.push_back({"", "app_owner", "f", "", "EXECUTE", kind});
    rows.push_back({"", "app_owner", "f", "app_owner", "EXECUTE", kind});
  }
  // The live rows say EXECUTE where the model says ALL. EXECUTE is the whole set for a function,
  // so both sides must end up as `grant all on functions`.
  rows.push_back(default_privilege("app_owner", "Report Readers", "EXECUTE", "f"));
  for (const char* kind : {"a", "d"}) {
    for (const char* privilege : {"SELECT", "UPDATE", "USAGE"})
      rows.push_back({"", "app_owner", "S", "app_owner", privilege, kind});
  }
  // SELECT comes before USAGE here and after it in sample_model, so the files can agree only if
  // the writer puts the rows in an order of its own.
  rows.push_back(default_privilege("app_owner", "Report Readers", "SELECT", "S"));
  rows.push_back(default_privilege("app_owner", "Report Readers", "USAGE", "S", true));
  owner_rows("postgres");
  rows.push_back(default_privilege("postgres", "", "SELECT"));
  // Uses the same function as the relevance tests above, and last, so the list can be written out
  // in full for either sample and cut to the roles given.
  std::erase_if(
      rows, [&](const DefaultPrivilegeRecord& row) { return !keep_global_default_privilege(row, relevant); });
  return rows;
}

TEST(GlobalsSamples, Version16GivesTheLiveFiles) {
  TreeRun run = write_tree(sample_model(), parse_ok(kGlobals16));
  ASSERT_TRUE(run.result) << run.result.error().one_line();

  // What the live extraction reads from the same cluster: the relevant groups, their
  // pg_roles rows, every group-to-group membership, the role-wide default ACL rows and the
  // stored setconfig entries turned into settings by render_setting.
  GlobalsRecords live;
  // The other names in the model do not qualify: app_user and postgres are login roles, and writer
  // is not in this dump.
  live.relevant = {"Report Readers", "app_owner"};
  RoleRecord readers = named_role("Report Readers");
  RoleRecord owner = named_role("app_owner");
  owner.rolinherit = false;
  owner.rolcreatedb = true;
  owner.rolconnlimit = 5;
  owner.rolvaliduntil = "2030-01-01 00:00:00+00";
  live.roles = {readers, owner};
  // One of the sample's four grants is left: two have app_user, a login role, as member, and the
  // fourth is for a pg_ role.
  live.memberships = {{"app_owner", "Report Readers", true, true, true, false}};
  live.default_privileges = live_default_privileges(live.relevant);
  // The form in which the server stores settings: list elements in double quotes where needed,
  // other values bare. render_setting has to turn this into the same text the parser gets from the
  // dump's literals.
  for (const char* entry : {"search_path=\"$user\", app, public, \" x \", \"\"", "DateStyle=ISO, MDY",
                            "app.data_dir=C:\\data\\it's"}) {
    live.settings.push_back({"app_owner", render_setting(entry).value(), false});
  }
  const Files expected = write_live(live);
  // Shows only that both ways agree. The comparisons with literal text below are needed as well,
  // since an error shared by the two would pass here.
  EXPECT_EQ(run.files, expected);
  EXPECT_EQ(expected.at("globals/settings.sql"),
            "alter role \"app_owner\" set search_path to '$user', 'app', 'public', ' x ', '';\n\n"
            "alter role \"app_owner\" set DateStyle to 'ISO, MDY';\n\n"
            "alter role \"app_owner\" set app.data_dir to 'C:\\data\\it''s';\n");
  // `inherit true` is written because app_owner itself is NOINHERIT, so the grant departs from
  // what the member would take by itself. For a member that inherits it would be left out.
  EXPECT_EQ(expected.at("globals/role_memberships.sql"),
            "grant \"Report Readers\" to \"app_owner\" with admin option, inherit true;\n");
  EXPECT_EQ(expected.at("globals/roles/app_owner.sql"),
            "create role \"app_owner\" createdb noinherit connection limit 5 valid until '2030-01-01 "
            "00:00:00+00';\n");
  // The statements run by role, then tables, sequences and functions. The two on sequences stay
  // apart because only USAGE carries the grant option.
  EXPECT_EQ(
      expected.at("globals/default_privileges.sql"),
      "alter default privileges for role \"app_owner\" grant select on tables to \"Report Readers\";\n\n"
      "alter default privileges for role \"app_owner\" grant select on sequences to \"Report Readers\";\n\n"
      "alter default privileges for role \"app_owner\" grant usage on sequences to \"Report Readers\" with "
      "grant option;\n\n"
      "alter default privileges for role \"app_owner\" grant all on functions to \"Report Readers\";\n\n"
      "alter default privileges for role \"postgres\" grant select on tables to public;\n");
  // Two role files, and one each for memberships, settings and default privileges.
  EXPECT_EQ(run.files.size(), 5u);
}

TEST(GlobalsSamples, Version17GivesTheLiveFiles) {
  const GlobalsDump globals = parse_ok(kGlobals17);
  // Odd "Group" has BYPASSRLS but NOLOGIN, and stays a group.
  EXPECT_EQ(globals.login_roles, (std::set<std::string>{"postgres"}));
  TreeRun run = write_tree(sample_model(), globals);
  ASSERT_TRUE(run.result) << run.result.error().one_line();

  GlobalsRecords live;
  // Auditor and writer are named by the model, as owner and grantee; Odd "Group" is not, and
  // becomes relevant only as a group that auditor is a member of.
  live.relevant = {"Odd \"Group\"", "auditor", "writer"};
  RoleRecord odd = named_role("Odd \"Group\"");
  odd.rolbypassrls = true;
  RoleRecord auditor = named_role("auditor");
  // Zero must be written out as a limit; it is not the default, which is -1.
  auditor.rolconnlimit = 0;
  live.roles = {odd, auditor, named_role("writer")};
  // Listed in the order of the dump, while the file expected below runs by member: Odd "Group",
  // auditor, writer. The members inherit by themselves, so the INHERIT TRUE of the dump leaves no
  // trace in the statements.
  live.memberships = {
      {"auditor", "Odd \"Group\"", false}, {"writer", "auditor", true}, {"Odd \"Group\"", "writer", false}};
  // For these roles the grants to "Report Readers" fall away and the one from postgres to PUBLIC
  // stays.
  live.default_privileges = live_default_privileges(live.relevant);
  for (const char* entry : {"temp_tablespaces=fastspace", "statement_timeout=30s"}) {
    live.settings.push_back({"auditor", render_setting(entry).value(), false});
  }
  const Files expected = write_live(live);
  EXPECT_EQ(run.files, expected);
  EXPECT_EQ(expected.at("globals/role_memberships.sql"),
            "grant \"writer\" to \"Odd \"\"Group\"\"\";\n\n"
            "grant \"Odd \"\"Group\"\"\" to \"auditor\";\n\n"
            "grant \"auditor\" to \"writer\" with admin option;\n");
  // The file name carries the quotes of the role name as they are, while inside the statement they
  // are doubled.
  EXPECT_EQ(expected.at("globals/roles/Odd \"Group\".sql"), "create role \"Odd \"\"Group\"\"\" bypassrls;\n");
}

// A real pg_dumpall 18 file (tests/dump/data): its COMMENT ON ROLE is not a statement the
// globals reader takes.
TEST(GlobalsSamples, RealDumpWithARoleCommentStopsAtTheComment) {
  Result<std::string> text = read_dump_source(test::tests_dir() / "dump" / "data" / "sample_globals.sql");
  ASSERT_TRUE(text) << text.error().one_line();
  Result<GlobalsDump> parsed = parse_globals_dump(*text);
  ASSERT_FALSE(parsed);
  // The comment's text contains a semicolon, and the message shows the literal whole, so the
  // reader did not end the statement inside the quotes.
  EXPECT_EQ(
      parsed.error().one_line(),
      "dump line 20: kelpie has no parser for this globals statement: COMMENT ON ROLE dumpscan_reader IS "
      "'reads; the shop'");
}

}  // namespace
}  // namespace kt
